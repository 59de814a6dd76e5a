#include "InstallTarget.h"

#include <gtest/gtest.h>

using namespace formats;

TEST(InstallTarget, AcceptsWhatSetupInstallsAndNamesWhyTheRestCannotBe) {
    struct Case {
        std::string target;
        TargetProblem problem;
    };
    const Case cases[] = {
        {"<PROGRAM DIR>", TargetProblem::none},
        {"<PROGRAM DIR>\\", TargetProblem::none},
        {"<PROGRAM DIR>\\img\\", TargetProblem::none},
        {"<PROGRAM DIR>/img/small", TargetProblem::none},
        {"<SYSTEM DIR>\\", TargetProblem::none},
        {"<WINDOWS DIR>\\Fonts\\", TargetProblem::none},
        {"C:\\Data\\", TargetProblem::none},
        {"d:/Data/Shop", TargetProblem::none},
        {"C:\\", TargetProblem::none},
        {"", TargetProblem::empty},
        {"img\\", TargetProblem::unknownRoot},
        {"\\Data\\", TargetProblem::unknownRoot},
        {"C:Data", TargetProblem::unknownRoot},
        {"\\\\server\\share\\", TargetProblem::unknownRoot},
        {"<PROGRAM FILES>\\Shop\\", TargetProblem::unknownRoot},
        {"<PROJECT NAME>\\", TargetProblem::unknownRoot},
        {"<PROGRAM DIR>img\\", TargetProblem::unknownRoot},
        {"<program dir>\\", TargetProblem::unknownRoot},
        {"<PROGRAM DIR>\\..\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\img\\..\\..\\Other\\", TargetProblem::badPart},
        {"<SYSTEM DIR>\\.\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\\\img\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\img.\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\img \\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\con\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\a:b\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\<SYSTEM DIR>\\", TargetProblem::badPart},
        {"<PROGRAM DIR>\\a*\\", TargetProblem::badPart},
        {"C:\\..\\Windows\\", TargetProblem::badPart},
        {"C:\\Data\\\\", TargetProblem::badPart},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckInstallTarget(c.target), c.problem) << c.target;
}

TEST(InstallTarget, OnlyProgramDirTargetsBelongToTheInstallation) {
    EXPECT_TRUE(IsInstallationTarget("<PROGRAM DIR>"));
    EXPECT_TRUE(IsInstallationTarget("<PROGRAM DIR>\\img\\"));
    EXPECT_FALSE(IsInstallationTarget("<PROGRAM DIR>img"));
    EXPECT_FALSE(IsInstallationTarget("<SYSTEM DIR>\\"));
    EXPECT_FALSE(IsInstallationTarget("C:\\Data\\"));
}

TEST(InstallTarget, TheLogNameInAnyCase) {
    EXPECT_TRUE(IsInstallLogName("uninstall.log"));
    EXPECT_TRUE(IsInstallLogName("UnInstall.LOG"));
    EXPECT_FALSE(IsInstallLogName("uninstall.log.txt"));
    EXPECT_FALSE(IsInstallLogName("uninstall.exe"));
}
