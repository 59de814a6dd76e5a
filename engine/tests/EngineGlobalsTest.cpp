/*
 * Checks the values a default-built engine Settings holds: time-out, UI flag, session locale and
 * empty language.
 */
#include "EngineGlobals.h"

#include <gtest/gtest.h>

TEST(EngineSettings, DefaultsAtLoad) {
    const engine::Settings s;
    EXPECT_EQ(300, s.timeoutSeconds);
    EXPECT_EQ(0, s.allowUI);
    EXPECT_EQ(2048u, s.sessionLcid);
    EXPECT_STREQ("", s.language);
}
