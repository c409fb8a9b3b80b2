#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWAdditions.h"

#include <gtest/gtest.h>

namespace {

// The TV shows no status bar: its frame is zero, which counts as 20.
TEST(ApplicationRWAdditions, StatusBarHeightOfAHiddenBarIs20) { EXPECT_EQ(ApplicationRWAdditions::statusBarHeight(), 20); }

}  // namespace
