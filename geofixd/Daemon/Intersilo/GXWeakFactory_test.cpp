/*
 * Exercises weak handles against real dispatch silos: reading the owner inside its silo, after its
 * death, through a timer, before the factory is bound, and from the wrong silo. The tests read
 * handles inside sync blocks, or in tasks and timer handlers run by the silo, and wait for the
 * latter through atomics. The fixture holds the silo for the whole test, so a null answer there
 * comes from the owner's death or a missing binding, not from a lost silo.
 */
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/testing/Eventually.h"

namespace {

using plat::testing::eventually;

class Owner {
 public:
  explicit Owner(std::shared_ptr<GXSilo> silo) : fSilo(std::move(silo)) {}
  void poke() { ++fPokes; }
  int fPokes = 0;
  std::shared_ptr<GXSilo> fSilo;
  // Declared after fSilo because its initialiser reads fSilo; as the last member it is destroyed
  // first, so handles go null before the other fields do.
  GXWeakFactory<Owner> fWeak{this, fSilo};
};

class GXWeakFactoryTest : public testing::Test {
 protected:
  void SetUp() override { GXLog::instance()->enableStandardError(); }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXWeakTestSilo");
};

TEST_F(GXWeakFactoryTest, HandleAnswersTheOwnerInsideItsSiloAndNothingOnceItIsGone) {
  auto owner = std::make_unique<Owner>(silo);
  const GXWeakPtr<Owner> weak = owner->fWeak.weak();
  const GXWeakPtr<Owner> copy = weak;
  Owner* seen = nullptr;
  silo->sync([&] {
    seen = weak.get();
    if (auto* self = copy.get()) self->poke();
  });
  EXPECT_EQ(seen, owner.get());
  EXPECT_EQ(owner->fPokes, 1);

  // Destroyed inside its silo, as the vendor does; a task queued before the
  // owner went runs after and finds nothing.
  std::atomic<bool> ran{false};
  // Starts non-null, so the null expected at the end must have been written by the queued task.
  Owner* late = owner.get();
  silo->sync([&] {
    silo->async([&, weak] {
      late = weak.get();
      ran = true;
    });
    owner.reset();
  });
  ASSERT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(late, nullptr);
  EXPECT_FALSE(GXWeakPtr<Owner>().bound());
  EXPECT_TRUE(weak.bound());
}

TEST_F(GXWeakFactoryTest, TimerHoldingAHandleOutlivesItsOwnerHarmlessly) {
  auto owner = std::make_unique<Owner>(silo);
  std::shared_ptr<GXTimer> timer;
  std::atomic<int> fired{0};
  // Starts true, so a false at the end proves that the handler ran and got null.
  std::atomic<bool> found{true};
  silo->sync([&] {
    timer = silo->newTimer();
    timer->setHandler([&, weak = owner->fWeak.weak()] {
      found = weak.get() != nullptr;
      ++fired;
    });
  });
  silo->sync([&] {
    // The owner goes before the timer is armed, so the firing cannot find it alive.
    owner.reset();
    timer->setNextFireAfterDelay(0.001);
  });
  // The handler writes found before it raises fired, so once fired reads 1 the value of found is
  // settled.
  ASSERT_TRUE(eventually([&] { return fired.load() == 1; }));
  EXPECT_FALSE(found.load());
  // Released before the locals that the handler captures by reference leave scope.
  silo->sync([&] { timer.reset(); });
}

// An owner that learns its silo late: handles taken before answer nothing
// (logged once) and answer the owner once the factory is bound.
TEST_F(GXWeakFactoryTest, HandleOfALateBoundFactoryAnswersNullUntilTheSiloIsKnown) {
  struct LateOwner {
    GXWeakFactory<LateOwner> fWeak{this};
  };
  auto owner = std::make_unique<LateOwner>();
  const GXWeakPtr<LateOwner> early = owner->fWeak.weak();
  EXPECT_TRUE(early.bound());
  EXPECT_EQ(early.silo(), nullptr);
  testing::internal::CaptureStderr();
  // Outside any silo, yet the process goes on: an unbound cell makes get() return before it checks
  // the silo.
  EXPECT_EQ(early.get(), nullptr);
  EXPECT_EQ(early.get(), nullptr);
  const std::string logged = testing::internal::GetCapturedStderr();
  const std::string line = "used before its owner knew its silo";
  ASSERT_NE(logged.find(line), std::string::npos) << logged;
  // First and last match at the same position mean one record for two calls.
  EXPECT_EQ(logged.find(line), logged.rfind(line)) << "logged once: " << logged;

  owner->fWeak.bindSilo(silo);
  owner->fWeak.bindSilo(silo);  // the same silo again is harmless
  // The early handle shares the factory's cell, so binding reaches handles given out before it.
  EXPECT_EQ(early.silo(), silo);
  LateOwner* seen = nullptr;
  silo->sync([&] { seen = early.get(); });
  EXPECT_EQ(seen, owner.get());
  owner.reset();
  silo->sync([&] { seen = early.get(); });
  EXPECT_EQ(seen, nullptr);
}

TEST_F(GXWeakFactoryTest, HandleUsedOutsideItsSiloStopsTheProcess) {
  // This style runs the test binary afresh for each death check; a plain fork would carry over
  // only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto owner = std::make_unique<Owner>(silo);
  const GXWeakPtr<Owner> weak = owner->fWeak.weak();
  auto other = GXDispatchSilo::create("GXWeakOtherSilo");
  EXPECT_DEATH(weak.get(), "not running inside the silo");
  EXPECT_DEATH(other->sync([&] { weak.get(); }), "not running inside the silo");
  // A gone owner does not excuse the wrong silo.
  owner.reset();
  // get() checks the silo before it loads the target, so the cleared target is never reached.
  EXPECT_DEATH(weak.get(), "not running inside the silo");
  // A bound factory is bound for good.
  struct LateOwner {
    GXWeakFactory<LateOwner> fWeak{this};
  };
  LateOwner late;
  late.fWeak.bindSilo(silo);
  EXPECT_DEATH(late.fWeak.bindSilo(other), "Assert Failed");
}

}  // namespace
