#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"

#include <gtest/gtest.h>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Without the setting and without a coprocessor there is no variant, on
// every call.
TEST(GXMotionCoprocessorInterface, NoSettingNoCoprocessorIsNoneOnEveryCall) {
  GXMotionCore::getSettings()->remove("QuilletEmulation", -1);
  EXPECT_EQ(GXMotionCoprocessorInterface::instance(0), nullptr);
  GXMotionCore::getSettings()->set("QuilletEmulation", true);  // too late: the choice is made once
  EXPECT_EQ(GXMotionCoprocessorInterface::instance(0), nullptr);
  EXPECT_EQ(GXMotionCoprocessorInterface::instance(7), nullptr);
  GXMotionCore::getSettings()->remove("QuilletEmulation", -1);
}

TEST(GXMotionCoprocessorInterface, TheSettingChoosesTheEmulator) {
  GXMotionCore::getSettings()->set("QuilletEmulation", true);
  GXMotionCoprocessorInterface* variant = GXMotionCoprocessorInterface::instance(0);
  ASSERT_NE(variant, nullptr);
  EXPECT_TRUE(variant->isEmulated());
  EXPECT_FALSE(variant->isHardwareBacked());
  EXPECT_EQ(GXMotionCoprocessorInterface::instance(0), variant);
  EXPECT_STREQ(variant->name(), "GXQuilletEmulator");
  GXMotionCore::getSettings()->remove("QuilletEmulation", -1);
}

}  // namespace
