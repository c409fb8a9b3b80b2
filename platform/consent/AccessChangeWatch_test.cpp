/*
 * Runs a watch under a scoped root against posts made through the shared notification center,
 * covering a post from another thread, posts before construction or under another name, and
 * cancellation.
 */
#include "platform/consent/AccessChangeWatch.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/consent/ConsentRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::consent::AccessChangeWatch;
using plat::consent::kAccessChangedNotification;

bool post() { return plat::SystemNotificationCenter::shared().post(kAccessChangedNotification); }

TEST(AccessChangeWatchTest, APostFromAnotherThreadEndsTheWait) {
  plat::testing::ScopedPlatformRoot root;
  AccessChangeWatch watch;
  // The post may land before or during the wait; both give true because counting starts at
  // construction, so no sleep is needed. The 120 seconds only bound a failing run.
  auto waited = std::async(std::launch::async, [&] { return watch.wait(120); });
  ASSERT_TRUE(post());
  EXPECT_TRUE(waited.get());
  EXPECT_TRUE(watch.wait(0));  // the post stays seen
}

TEST(AccessChangeWatchTest, OnlyPostsAfterTheWatchBeganCount) {
  plat::testing::ScopedPlatformRoot root;
  ASSERT_TRUE(post());
  AccessChangeWatch watch;
  EXPECT_FALSE(watch.wait(0));
  // Another name in the same folder wakes the poll but is no answer.
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post("com.zarvo.other"));
  EXPECT_FALSE(watch.wait(0.01));
  ASSERT_TRUE(post());
  EXPECT_TRUE(watch.wait(0));
}

TEST(AccessChangeWatchTest, CancelEndsAWaitInProgress) {
  plat::testing::ScopedPlatformRoot root;
  AccessChangeWatch watch;
  auto waited = std::async(std::launch::async, [&] { return watch.wait(120); });
  // May run before the other thread has entered wait(); the result is false in both orders.
  watch.cancel();
  EXPECT_FALSE(waited.get());
  EXPECT_FALSE(watch.wait(120));  // cancelled for good
}

}  // namespace
