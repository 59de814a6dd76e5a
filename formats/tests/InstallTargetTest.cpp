/*
 * Tests the rules for where a project's files may be installed. A target must start with one of
 * the exact placeholders <PROGRAM DIR>, <SYSTEM DIR> or <WINDOWS DIR>, or a drive root.
 * CheckInstallTarget says which rule a target breaks. InstalledPath maps a target and file name to
 * a Windows path, using the given placeholder folders or, when none are given, their shortest
 * forms C:\P, C:\S and C:\W. The path limits and the case-insensitive path key are then checked
 * against those paths.
 */
#include "InstallTarget.h"

#include <gtest/gtest.h>

using namespace formats;

TEST(InstallTarget, AcceptsWhatSetupInstallsAndNamesWhyTheRestCannotBe) {
    struct Case {
        std::string target;
        TargetProblem problem;
    };
    // Both '\' and '/' separate parts, and a placeholder must stand alone or be followed by a
    // separator.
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

// Only targets rooted at <PROGRAM DIR> count, and only when nothing but a separator follows the
// placeholder.
TEST(InstallTarget, OnlyProgramDirTargetsBelongToTheInstallation) {
    EXPECT_TRUE(IsInstallationTarget("<PROGRAM DIR>"));
    EXPECT_TRUE(IsInstallationTarget("<PROGRAM DIR>\\img\\"));
    EXPECT_FALSE(IsInstallationTarget("<PROGRAM DIR>img"));
    EXPECT_FALSE(IsInstallationTarget("<SYSTEM DIR>\\"));
    EXPECT_FALSE(IsInstallationTarget("C:\\Data\\"));
}

// The name must be exactly uninstall.log, compared without regard to case.
TEST(InstallTarget, TheLogNameInAnyCase) {
    EXPECT_TRUE(IsInstallLogName("uninstall.log"));
    EXPECT_TRUE(IsInstallLogName("UnInstall.LOG"));
    EXPECT_FALSE(IsInstallLogName("uninstall.log.txt"));
    EXPECT_FALSE(IsInstallLogName("uninstall.exe"));
}

// The path a file is installed at, with the placeholders as given or as their shortest
// stand-ins, and whether Windows creates it.
TEST(InstallTarget, InstalledPathsAndTheirLimit) {
    // A default PlaceholderFolders gives the shortest forms C:\P, C:\S and C:\W, as the last three
    // cases show.
    const PlaceholderFolders none;
    const PlaceholderFolders real{"C:\\Apps\\Shop", "C:\\windows\\system32", "C:\\windows"};
    struct Case {
        const char* target;
        const char* name;
        const PlaceholderFolders& folders;
        std::string path;
    } cases[] = {
        {"<PROGRAM DIR>\\", "a.asp", real, "C:\\Apps\\Shop\\a.asp"},
        {"<PROGRAM DIR>", "a.asp", real, "C:\\Apps\\Shop\\a.asp"},
        {"<PROGRAM DIR>/img//", "a.gif", real, "C:\\Apps\\Shop\\img\\a.gif"},
        {"<SYSTEM DIR>\\", "x.dll", real, "C:\\windows\\system32\\x.dll"},
        {"<WINDOWS DIR>\\Fonts\\", "", real, "C:\\windows\\Fonts"},
        {"C:/Data/", "d.txt", real, "C:\\Data\\d.txt"},
        {"<PROGRAM DIR>\\img\\", "a.gif", none, "C:\\P\\img\\a.gif"},
        {"<SYSTEM DIR>\\", "a.gif", none, "C:\\S\\a.gif"},
        {"<WINDOWS DIR>", "a.gif", none, "C:\\W\\a.gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path, InstalledPath(c.target, c.name, c.folders)) << c.target;

    // 3 + 244 = 247 characters, the longest folder accepted; one more character is refused.
    const std::string folder247 = "C:\\" + std::string(244, 'f');
    EXPECT_TRUE(FolderFitsPathLimit(folder247));
    EXPECT_FALSE(FolderFitsPathLimit(folder247 + "g"));
    // 247 + 4 = 251 characters fits as a file, but a 248-character folder is refused even though
    // its file path is only 250 long.
    EXPECT_TRUE(FileFitsPathLimit(folder247 + "\\a.b"));
    EXPECT_FALSE(FileFitsPathLimit(folder247 + "g\\a"));  // the folder is too long for a file
    // 5 + 254 = 259 characters fits and 260 does not.
    EXPECT_TRUE(FileFitsPathLimit("C:\\f\\" + std::string(254, 'n')));
    EXPECT_FALSE(FileFitsPathLimit("C:\\f\\" + std::string(255, 'n')));
    // A folder of 300 characters is too long in the shortest installation folder.
    EXPECT_FALSE(FileFitsPathLimit(InstalledPath("<PROGRAM DIR>\\" + std::string(300, 'x') + "\\", "a", none)));

    // Keys ignore case, so two spellings of one path collide, while the same name in different
    // folders does not.
    EXPECT_EQ(InstalledPathKey("C:\\P\\Site\\UNINSTALL.exe"), InstalledPathKey("c:\\p\\site\\uninstall.EXE"));
    EXPECT_NE(InstalledPathKey("C:\\P\\uninstall.exe"), InstalledPathKey("C:\\S\\uninstall.exe"));
}
