/*
 * Checks the delivery order, removal and locking of LocalNotificationCenter. The first three tests
 * run on one thread and count or record calls. The last two hold a callback open on a poster
 * thread: `entered` tells the test that the call has begun, and `release` lets it end, so removal
 * meets a running call without depending on timing.
 */
#include "platform/notify/LocalNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using plat::LocalNotificationCenter;
using plat::ValueRef;

TEST(LocalNotificationCenterTest, DeliversToObserversOfTheNameInOrderOnThePostingThread) {
  LocalNotificationCenter centre;
  std::vector<std::string> calls;
  const auto poster = std::this_thread::get_id();
  auto record = [&](std::string tag) {
    // `tag` is copied because it is record's parameter and ends with that call; `calls` and
    // `poster` belong to the test and outlive the callbacks.
    return [&, tag](const std::string& name, const ValueRef& info) {
      EXPECT_EQ(std::this_thread::get_id(), poster);
      calls.push_back(tag + ":" + name + ":" + (info ? info->str() : "-"));
    };
  };
  centre.addObserver("a", record("1"));
  centre.addObserver("b", record("2"));
  centre.addObserver("a", record("3"));

  centre.post("a", plat::Value::string("x"));
  centre.post("b");
  centre.post("c");
  // "2" comes last because "b" was posted second, with no user information, hence the "-". The
  // post of "c" has no observer and leaves nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{"1:a:x", "3:a:x", "2:b:-"}));
  EXPECT_TRUE(&LocalNotificationCenter::shared() == &LocalNotificationCenter::shared());
}

TEST(LocalNotificationCenterTest, RemovedObserverIsNotCalledAndUnknownTokensAreIgnored) {
  LocalNotificationCenter centre;
  int calls = 0;
  auto token = centre.addObserver("n", [&](const std::string&, const ValueRef&) { ++calls; });
  EXPECT_NE(token, 0u);
  centre.post("n");
  centre.removeObserver(token);
  centre.removeObserver(token);
  centre.removeObserver(0);
  centre.post("n");
  EXPECT_EQ(calls, 1);
}

TEST(LocalNotificationCenterTest, CallbacksRunOutsideTheLock) {
  LocalNotificationCenter centre;
  int selfRemovals = 0;
  int nested = 0;
  // Declared before the callback that captures it by reference; the token is stored before the
  // first post reads it.
  LocalNotificationCenter::Token self = 0;
  self = centre.addObserver("once", [&](const std::string&, const ValueRef&) {
    ++selfRemovals;
    centre.removeObserver(self);  // must not wait for itself
    // Adding and posting here would deadlock if post still held its lock. The callback itself
    // outlives its removal because post keeps a reference to the observer.
    centre.addObserver("nested", [&](const std::string&, const ValueRef&) { ++nested; });
    centre.post("nested");
  });
  centre.post("once");
  centre.post("once");
  EXPECT_EQ(selfRemovals, 1);
  EXPECT_EQ(nested, 1);
}

TEST(LocalNotificationCenterTest, RemovalWaitsForACallbackRunningOnAnotherThread) {
  LocalNotificationCenter centre;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  auto token = centre.addObserver("slow", [&](const std::string&, const ValueRef&) {
    entered.set_value();
    released.wait();
    finished = true;
  });
  std::thread poster([&] { centre.post("slow"); });
  // Without this wait the removal could come before the post, and there would be no running call
  // to wait for.
  entered.get_future().wait();

  std::atomic<bool> removed{false};
  std::thread remover([&] {
    centre.removeObserver(token);
    // The callback sets `finished` as its last step, so a removal that returned too early would
    // find it false.
    EXPECT_TRUE(finished.load());
    removed = true;
  });
  // Gives a removal that does not wait time to show itself. A remover that starts late cannot fail
  // the check, as `removed` is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed.load());
  // Must come before the joins: both threads are held up until the callback ends.
  release.set_value();
  remover.join();
  poster.join();
  EXPECT_TRUE(removed.load());
}

TEST(LocalNotificationCenterTest, RemovalWithoutWaitingLeavesARunningCallToFinishAndStartsNoOther) {
  LocalNotificationCenter centre;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  auto token = centre.addObserver("slow", [&](const std::string&, const ValueRef&) {
    // Only the first call signals, since a second set_value on the same promise would throw; a
    // wrongly started call shows in the count instead.
    if (++calls == 1) {
      entered.set_value();
      released.wait();
    }
  });
  std::thread poster([&] { centre.post("slow"); });
  entered.get_future().wait();
  // Returns while the call still runs (waiting here would never end: the call
  // is released only after it).
  centre.removeObserver(token, false);
  release.set_value();
  poster.join();
  // The poster has been joined, so a count of 2 could come only from this post.
  centre.post("slow");
  EXPECT_EQ(calls.load(), 1);
}
