/*
 * Exercises the assertion and transaction handles against the real process-wide registry. The
 * tests expect exact list sizes, so each one has to let go of its handles before it ends, or the
 * next would count them too.
 */
#include "platform/power/PowerRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/power/PowerAssertion.h"
#include "platform/power/ProcessTransaction.h"

namespace {

class PowerRegistryTest : public ::testing::Test {
 protected:
  // The refusal switch outlives a test, so it is turned off here even when a failed ASSERT leaves
  // the test early.
  void TearDown() override { plat::power::setRefuseAssertionsForTesting(false); }
};

TEST_F(PowerRegistryTest, AssertionIsListedWhileHeldAndGoneAfterReleaseOrDestruction) {
  // The creation count is not reset between tests, so the check compares the growth, not the
  // total.
  uint64_t createdBefore = plat::power::assertionsCreated();
  auto a = plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep, "work(a)", 30.0);
  auto b = plat::PowerAssertion::create(plat::PowerAssertion::kPreventIdleSystemSleep, "work(b)", 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->id(), b->id());
  EXPECT_EQ(plat::power::assertionsCreated(), createdBefore + 2);

  auto held = plat::power::heldAssertions();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].id, a->id());
  EXPECT_EQ(held[0].name, "work(a)");
  EXPECT_EQ(held[0].type, plat::PowerAssertion::kPreventSystemSleep);
  EXPECT_EQ(held[0].timeout, 30.0);
  EXPECT_GT(held[0].createdAt, 0);
  EXPECT_EQ(held[1].name, "work(b)");
  EXPECT_TRUE(plat::power::isAssertionHeld(plat::PowerAssertion::kPreventSystemSleep));

  a->release();
  // The entry is already gone; the cleared held flag keeps this call from reaching the registry.
  a->release();  // a second release is harmless
  EXPECT_FALSE(a->isHeld());
  EXPECT_FALSE(plat::power::isAssertionHeld(plat::PowerAssertion::kPreventSystemSleep));
  ASSERT_EQ(plat::power::heldAssertions().size(), 1u);
  EXPECT_EQ(plat::power::heldAssertions()[0].id, b->id());

  // This entry leaves through the destructor, where the first one left through an explicit
  // release.
  b.reset();
  EXPECT_TRUE(plat::power::heldAssertions().empty());
}

TEST_F(PowerRegistryTest, RefusedRequestsCreateNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double timeout;
  } cases[] = {{"", 10}, {"x", -1}, {"x", nan}, {"x", INFINITY}};
  // These requests are turned down by the argument checks in create, before the registry is asked.
  for (const Case& c : cases) {
    EXPECT_EQ(plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep, c.name, c.timeout), nullptr)
        << c.name << " " << c.timeout;
  }
  // 99 matches neither enumerator, so the type check refuses it although name and time-out are
  // valid.
  EXPECT_EQ(plat::PowerAssertion::create(static_cast<plat::PowerAssertion::Type>(99), "x", 1), nullptr);

  plat::power::setRefuseAssertionsForTesting(true);
  // The arguments are valid here, so the null result can come from the switch alone.
  EXPECT_EQ(plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep, "x", 1), nullptr);
  plat::power::setRefuseAssertionsForTesting(false);
  EXPECT_TRUE(plat::power::heldAssertions().empty());
  // The temporary handle dies at the end of this statement, so its entry does not leak into the
  // next test.
  EXPECT_NE(plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep, "x", 1), nullptr);
}

TEST_F(PowerRegistryTest, TransactionsAreListedUntilReleased) {
  auto t1 = plat::ProcessTransaction::create("GXDaemonStatus.keepalive");
  auto t2 = plat::ProcessTransaction::create("GXDaemonStatus.keepalive");  // names need not be unique
  auto held = plat::power::heldTransactions();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].id, t1->id());
  EXPECT_EQ(held[1].id, t2->id());
  EXPECT_EQ(held[0].name, "GXDaemonStatus.keepalive");

  t1->release();
  EXPECT_FALSE(t1->isHeld());
  ASSERT_EQ(plat::power::heldTransactions().size(), 1u);
  EXPECT_EQ(plat::power::heldTransactions()[0].id, t2->id());
  t2.reset();
  // This handle was released above, so its destructor finds the held flag cleared and removes
  // nothing.
  t1.reset();
  EXPECT_TRUE(plat::power::heldTransactions().empty());
}

}  // namespace
