/*
 * Drives operations through a real queue and checks what they run, announce and leave behind. The
 * fixture's observer counts each finish and records the queue's size at that moment, and the tests
 * poll until the queue is empty before they judge the results. Waits are either 0, moved by a
 * manual clock or cut short by a cancel, except in the one test that sits out the default second.
 */
#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/operations/OperationQueue.h"
#include "platform/testing/Eventually.h"

namespace {

class BWTimedOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = plat::OperationQueue::create("com.zarvo.podcasts.test.timed");
    // One at a time, so a waiting operation holds back those queued after it.
    queue_->setMaxConcurrentOperationCount(1);
    token_ = plat::LocalNotificationCenter::shared().addObserver(
        BWTimedOperation::kFinishedNotification, [this](const std::string&, const plat::ValueRef& info) {
          // Observers run while the queue still counts the operation.
          std::lock_guard<std::mutex> lock(mutex_);
          // Runs on the posting worker while the test thread reads elsewhere, hence the lock here
          // and the atomic counter.
          countsAtFinish_.push_back(queue_->operationCount());
          EXPECT_EQ(info, nullptr);
          ++finished_;
        });
  }
  // The observer captures this, so it must be gone before the fixture is destroyed.
  void TearDown() override { plat::LocalNotificationCenter::shared().removeObserver(token_); }

  std::shared_ptr<BWTimedOperation> make(double timeout, std::function<void()> block) {
    auto op = std::make_shared<BWTimedOperation>();
    op->setTimeout(timeout);
    op->setMainBlock(std::move(block));
    return op;
  }

  std::shared_ptr<plat::OperationQueue> queue_;
  plat::LocalNotificationCenter::Token token_ = 0;
  std::mutex mutex_;
  std::vector<size_t> countsAtFinish_;
  std::atomic<int> finished_{0};
};

TEST_F(BWTimedOperationTest, Defaults) {
  BWTimedOperation op;
  EXPECT_EQ(op.timeout(), 1.0);
  EXPECT_EQ(op.operationType(), 0);
  EXPECT_FALSE(op.isExecuting());
  EXPECT_FALSE(op.isFinished());
  EXPECT_TRUE(op.isConcurrent());
  op.setOperationType(5);
  EXPECT_EQ(op.operationType(), 5);
}

TEST_F(BWTimedOperationTest, RunsItsBlockOnceOnAWorkerAndLeavesItsQueue) {
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  auto op = make(0, [&] {
    ranOn = std::this_thread::get_id();
    ++runs;
  });
  std::mutex m;
  std::vector<std::string> heard;
  op->addStateObserver([&](plat::Operation&, std::string_view key, bool prior) {
    // Each change is announced before and after; only the later one is kept, giving one entry per
    // change.
    if (prior) return;
    std::lock_guard<std::mutex> l(m);
    heard.emplace_back(key);
  });
  ASSERT_TRUE(queue_->addOperation(op));
  ASSERT_TRUE(plat::testing::eventually([&] { return queue_->operationCount() == 0; }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(op->isExecuting());
  EXPECT_TRUE(op->isFinished());
  // Safe to read once the queue is empty, because the notification is posted before the queue
  // learns of the finish.
  EXPECT_EQ(finished_.load(), 1);
  EXPECT_EQ(countsAtFinish_, (std::vector<size_t>{1}));
  std::lock_guard<std::mutex> l(m);
  // The first isExecuting comes from start(); the second and the isFinished after it come from
  // finish().
  EXPECT_EQ(heard, (std::vector<std::string>{"isExecuting", "isExecuting", "isFinished"}));
}

TEST_F(BWTimedOperationTest, TheDefaultTimeoutStillRuns) {
  std::atomic<int> runs{0};
  queue_->addOperation(make(1.0, [&] { ++runs; }));
  EXPECT_TRUE(plat::testing::eventually([&] { return runs == 1 && queue_->operationCount() == 0; }));
}

// The wait is a timer of the platform's clock: a test's manual clock moves it.
TEST_F(BWTimedOperationTest, TheWaitFollowsTheManualClock) {
  plat::ManualClock clock;
  std::atomic<int> runs{0};
  auto op = make(1.0, [&] { ++runs; });
  queue_->addOperation(op);
  // The deadline is taken from the clock when the worker arms its timer. Advancing before that
  // would leave the full second still to wait.
  ASSERT_TRUE(plat::testing::eventually([&] { return clock.pendingAlarms() == 1; }));
  // One millisecond short of the timeout, so the block must not have run; the next 0.001 completes
  // the second.
  clock.advance(0.999);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(op->isExecuting());
  clock.advance(0.001);
  ASSERT_TRUE(plat::testing::eventually([&] { return queue_->operationCount() == 0; }));
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(finished_.load(), 1);

  // Cancelled while it waits: the timer goes with the wait.
  auto waiting = make(3600, [&] { runs += 100; });
  queue_->addOperation(waiting);
  ASSERT_TRUE(plat::testing::eventually([&] { return clock.pendingAlarms() == 1; }));
  waiting->cancel();
  ASSERT_TRUE(plat::testing::eventually([&] { return queue_->operationCount() == 0; }));
  EXPECT_EQ(clock.pendingAlarms(), 0u);
  clock.advance(3600.0);
  EXPECT_EQ(runs.load(), 1);
  // A cancelled operation posts its finish too, so the count goes from 1 to 2 although the block
  // never ran.
  EXPECT_EQ(finished_.load(), 2);
}

TEST_F(BWTimedOperationTest, CancelledBeforeItStartsNeverRuns) {
  std::atomic<int> runs{0};
  auto op = make(0, [&] { ++runs; });
  op->cancel();
  queue_->addOperation(op);
  ASSERT_TRUE(plat::testing::eventually([&] { return queue_->operationCount() == 0; }));
  // start() sees the cancel and goes straight to finish(), so the operation still leaves the queue
  // and posts once.
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(finished_.load(), 1);
}

TEST_F(BWTimedOperationTest, CancelledWhileWaitingNeverRunsAndTheQueueMovesOn) {
  std::atomic<int> runs{0};
  auto waiting = make(3600, [&] { runs += 100; });
  auto next = make(0, [&] { ++runs; });
  queue_->addOperation(waiting);
  queue_->addOperation(next);
  // Waits until the first operation occupies the only slot, so the cancel meets one that is
  // waiting and one not yet started.
  ASSERT_TRUE(plat::testing::eventually([&] { return waiting->isExecuting(); }));
  queue_->cancelAllOperations();
  ASSERT_TRUE(plat::testing::eventually([&] { return queue_->operationCount() == 0; }));
  EXPECT_EQ(runs.load(), 0);  // the next one was cancelled too
  auto after = make(0, [&] { ++runs; });
  queue_->addOperation(after);
  EXPECT_TRUE(plat::testing::eventually([&] { return runs == 1; }));
  // Two cancelled operations and this one make 3. It is polled because the block runs before its
  // finish is posted.
  EXPECT_TRUE(plat::testing::eventually([&] { return finished_.load() >= 3; }));
}

}  // namespace
