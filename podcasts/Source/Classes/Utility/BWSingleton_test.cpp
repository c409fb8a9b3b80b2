/*
 * Checks that a shared instance is built once under contention, that a subclass gets its own, and
 * that BWObjectRetainer keeps objects alive by count or for a time. The services count or block in
 * their constructors, and Tracked raises a flag in its destructor, so each test can observe
 * creation and destruction directly.
 */
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Source/Classes/Utility/BWObjectRetainer.h"

namespace {

std::atomic<int> gSlowInits{0};
std::atomic<int> gArrived{0};

class SlowService : public BWSingletonOf<SlowService> {
  friend class BWSingleton;
  SlowService() {
    ++gSlowInits;
    // Every racing thread has asked by now; they must wait for this one
    // instead of making another.
    EXPECT_TRUE(plat::testing::eventually([] { return gArrived.load() == 8; }));
  }
};

class BaseService : public BWSingletonOf<BaseService> {
 public:
  virtual int kind() const { return 1; }

 protected:
  friend class BWSingleton;
  BaseService() = default;
};

// Naming BaseService as the second template argument makes it the superclass, which is why kind()
// can override and why a separate instance has to be proved.
class DerivedService : public BWSingletonOf<DerivedService, BaseService> {
 public:
  int kind() const override { return 2; }

 private:
  friend class BWSingleton;
  DerivedService() = default;
};

// An initialiser that asks for another singleton on the same thread.
class Dependent : public BWSingletonOf<Dependent> {
 public:
  BaseService* base = nullptr;

 private:
  friend class BWSingleton;
  Dependent() : base(&BaseService::sharedInstance()) {}
};

TEST(BWSingletonTest, ConcurrentFirstCallsGetOneInstanceMadeOnce) {
  std::vector<std::thread> threads;
  // Sized before any thread starts, so each thread writes only its own slot and the vector never
  // reallocates under them.
  std::vector<SlowService*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      // Counted before asking: the SlowService constructor waits for 8 arrivals, and threads
      // blocked in sharedInstance() could not raise the count afterwards.
      ++gArrived;
      seen[i] = &SlowService::sharedInstance();
    });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(gSlowInits.load(), 1);
}

TEST(BWSingletonTest, ASubclassHasAnInstanceApartFromItsSuperclass) {
  BaseService& base = BaseService::sharedInstance();
  DerivedService& derived = DerivedService::sharedInstance();
  EXPECT_NE(static_cast<void*>(&base), static_cast<void*>(&derived));
  EXPECT_EQ(base.kind(), 1);
  EXPECT_EQ(derived.kind(), 2);
  EXPECT_EQ(&DerivedService::sharedInstance(), &derived);
  EXPECT_EQ(Dependent::sharedInstance().base, &base);
}

struct Tracked {
  explicit Tracked(std::atomic<bool>* gone) : gone(gone) {}
  ~Tracked() { *gone = true; }
  std::atomic<bool>* gone;
};

TEST(BWObjectRetainerTest, KeepsAnObjectUntilReleasedAsOftenAsItWasKept) {
  auto& retainer = BWObjectRetainer::sharedInstance();
  std::atomic<bool> gone{false};
  auto object = std::make_shared<Tracked>(&gone);
  const void* raw = object.get();
  retainer.retainObject(object);
  retainer.retainObject(object);
  EXPECT_EQ(retainer.retainCount(raw), 2u);
  object.reset();
  EXPECT_FALSE(gone);
  retainer.releaseObject(raw);
  EXPECT_TRUE(gone);
  EXPECT_EQ(retainer.retainCount(raw), 0u);
}

TEST(BWObjectRetainerTest, KeepsAnObjectForItsDurationAndNoLonger) {
  // The manual clock holds the release back however slowly the test runs.
  plat::ManualClock clock;
  auto& retainer = BWObjectRetainer::sharedInstance();
  std::atomic<bool> gone{false};
  auto object = std::make_shared<Tracked>(&gone);
  // Observes the object without keeping it, so after the reset below only the retainer's hold is
  // left.
  std::weak_ptr<Tracked> weak = object;
  retainer.retainObjectForDuration(object, 0.5);
  object.reset();
  clock.advance(0.4);
  EXPECT_FALSE(weak.expired());
  // 0.4 + 0.1 reaches the 0.5 second duration. The release may happen on another thread, hence the
  // polling.
  clock.advance(0.1);
  EXPECT_TRUE(plat::testing::eventually([&] { return gone.load(); }));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
