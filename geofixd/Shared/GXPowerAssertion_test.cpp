#include "geofixd/Shared/GXPowerAssertion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/power/PowerRegistry.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class GXPowerAssertionTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::power::setRefuseAssertionsForTesting(false); }
};

TEST_F(GXPowerAssertionTest, NestedTakesHoldOnePlatformAssertionUntilTheLastRelease) {
  GXPowerAssertion assertion("GXFenceMonitorWifi", 0x1f, 30.0);
  uint64_t created = plat::power::assertionsCreated();
  GXLogCapture log;
  EXPECT_TRUE(assertion.takePowerAssertion("scan"));
  EXPECT_TRUE(assertion.takePowerAssertion("upload"));
  EXPECT_EQ(plat::power::assertionsCreated(), created + 1);

  auto held = plat::power::heldAssertions();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "com.zarvo.geofixd.GXFenceMonitorWifi.1f(scan)");
  EXPECT_EQ(held[0].timeout, 30.0);
  auto transactions = plat::power::heldTransactions();
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions[0].name, "scan");  // only the first reason names them
  EXPECT_THAT(assertion.description(), HasSubstr("taken, 1, count, 2, heldFor, "));

  EXPECT_FALSE(assertion.releasePowerAssertion());
  EXPECT_EQ(plat::power::heldAssertions().size(), 1u);
  EXPECT_TRUE(assertion.releasePowerAssertion());
  EXPECT_TRUE(plat::power::heldAssertions().empty());
  EXPECT_TRUE(plat::power::heldTransactions().empty());
  EXPECT_FALSE(assertion.releasePowerAssertion());  // unbalanced: nothing changes

  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Took, com.zarvo.geofixd.GXFenceMonitorWifi.1f(scan)\n"));
  EXPECT_THAT(text, HasSubstr("Took, inc ref, 2, com.zarvo.geofixd.GXFenceMonitorWifi.1f, thisReason, upload\n"));
  EXPECT_THAT(text, HasSubstr("Release power assertion, dec ref, 1, com.zarvo.geofixd.GXFenceMonitorWifi.1f\n"));
  EXPECT_THAT(text, HasSubstr("Release power assertion, com.zarvo.geofixd.GXFenceMonitorWifi.1f, heldFor, 0.0"));
  EXPECT_EQ(assertion.description(), "taken, 0, count, 0, heldFor, 0, id, com.zarvo.geofixd.GXFenceMonitorWifi.1f");
}

TEST_F(GXPowerAssertionTest, ReleaseWithoutTakeReturnsFalseSilently) {
  GXPowerAssertion assertion("GXHarvester", 0xabc, 10.0);
  GXLogCapture log;
  EXPECT_FALSE(assertion.releasePowerAssertion());
  EXPECT_EQ(assertion.refCount(), 0);
  EXPECT_THAT(log.text(), Not(HasSubstr("Release")));
}

TEST_F(GXPowerAssertionTest, RefusedTakeLeavesNothingAndTheNextTakeTriesAgain) {
  GXPowerAssertion assertion("GXHarvester", 0xabc, 10.0);
  plat::power::setRefuseAssertionsForTesting(true);
  GXLogCapture log;
  EXPECT_FALSE(assertion.takePowerAssertion("busy"));
  EXPECT_EQ(assertion.refCount(), 0);
  EXPECT_TRUE(plat::power::heldTransactions().empty());
  EXPECT_THAT(log.text(), HasSubstr("Fail, com.zarvo.geofixd.GXHarvester.abc(busy)\n"));

  plat::power::setRefuseAssertionsForTesting(false);
  EXPECT_TRUE(assertion.takePowerAssertion("busy"));
  EXPECT_EQ(assertion.refCount(), 1);
  EXPECT_EQ(plat::power::heldAssertions().size(), 1u);
}

TEST_F(GXPowerAssertionTest, DestroyingAHeldAssertionEndsItWhateverTheCount) {
  {
    GXPowerAssertion assertion("GXHarvester", 1, 10.0);
    ASSERT_TRUE(assertion.takePowerAssertion("a"));
    ASSERT_TRUE(assertion.takePowerAssertion("b"));
  }
  EXPECT_TRUE(plat::power::heldAssertions().empty());
  EXPECT_TRUE(plat::power::heldTransactions().empty());
}

TEST_F(GXPowerAssertionTest, DescriptionOfAFreshAssertion) {
  EXPECT_EQ(GXPowerAssertion("GXMotionState", 0xdeadbeef, 5.0).description(),
            "taken, 0, count, 0, heldFor, 0, id, com.zarvo.geofixd.GXMotionState.deadbeef");
  EXPECT_EQ(GXPowerAssertion(nullptr, 1, 5.0).description(), "taken, 0, count, 0, heldFor, 0, id, NONE");
}

}  // namespace
