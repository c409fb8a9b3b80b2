/*
 * Checks the version codes for texts at, between and beyond the table's bounds, then the device
 * answers as a simulated TV gives them.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(RWDevice, VersionCodesFollowTheReleaseTable) {
  struct Case {
    const char* version;
    int32_t code;
  } cases[] = {{"3.1.3", 0},     {"3.2", 30200},   {"4.0", 40000},  {"4.3.1", 40300}, {"6.1.4", 61000},
               {"6.2", 70000},   {"7.0.6", 70000}, {"7.1", 70100},  {"8.0", 80000},   {"8.10", 80400},
               {"8.9", 80400},   {"9.3.5", 90300}, {"9.4", 99999},  {"10.0", 99999},  {"", 0}};
  // "8.10" shows that parts compare as numbers: compared as text it would fall below "8.2" and
  // give 80100.
  for (const Case& c : cases) EXPECT_EQ(systemVersionCodeForText(c.version), c.code) << c.version;
}

TEST(RWDevice, TheSimulatedTVAnswers) {
  EXPECT_TRUE(isTV());
  EXPECT_FALSE(isPad());
  EXPECT_TRUE(isPhone());  // not a tablet
  EXPECT_FALSE(isRetina());
  EXPECT_TRUE(isLandscape());
  EXPECT_FALSE(isPortrait());
  EXPECT_TRUE(isScreenWidth414OrMore());
  EXPECT_FALSE(isScreenWidth375To414());
  EXPECT_GT(physicalMemory(), 0);
  // The predicates read the one code.
  int32_t code = systemVersionCode();
  // Expectations are derived from the code itself, so they hold whichever OS version is running.
  EXPECT_EQ(isSystemVersion8OrLater(), code >= 80000);
  EXPECT_EQ(isSystemVersion6_1(), code == 61000);
  EXPECT_EQ(isSystemVersion4_3OrEarlier(), code <= 40300);
}

}  // namespace
