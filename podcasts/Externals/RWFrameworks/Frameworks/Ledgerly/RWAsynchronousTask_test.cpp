/*
 * Tests the task's three ways to end: finished, timed out and ended without an outcome, and the
 * sharing of one outcome among several completions. A manual clock moves the time-outs forward,
 * and handlers run on a serial queue that the tests drain before checking counts. The last test
 * uses real waiting, because completions run concurrently and the assertion is released through
 * the main queue.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWAsynchronousTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"

namespace {

using namespace std::chrono_literals;

class AsynchronousTaskTest : public ::testing::Test {
 protected:
  // The observer set by the time-out test refers to that test's local variables, so it must not
  // stay installed for the next test.
  void TearDown() override { plat::syslog::setObserverForTesting(nullptr); }
  // Waits until every task queued on the handler queue so far has run.
  void drainHandlers() { handlers_->sync([] {}); }

  std::shared_ptr<plat::SerialQueue> handlers_ = plat::SerialQueue::create("test.handlers");
};

TEST_F(AsynchronousTaskTest, TimeOutCallsTheExpirationHandlerOnceAndAFinishNever) {
  plat::ManualClock clock;
  std::mutex logMutex;
  std::string logged;
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    std::lock_guard lock(logMutex);
    logged += std::string(text);
  });
  // Finished in time: no expiry.
  auto early = RWAsynchronousTask::create(handlers_, 20, "early");
  std::atomic<int> earlyExpired{0}, finished{0};
  early->setExpirationHandler([&] { ++earlyExpired; });
  early->setFinishedHandler([&] { ++finished; });
  early->beginTaskOperation();
  clock.advance(5.0);
  early->finishTaskOperationWithResult(plat::Value::string("r"), nullptr);
  // The finished handler runs, then the task invalidates itself: its time-out is disarmed.
  drainHandlers();
  // The clock now stands 35 seconds after the beginning, well past the limit of 20, so a timer
  // still armed would have fired.
  clock.advance(30.0);
  drainHandlers();
  EXPECT_EQ(earlyExpired, 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(early->cancelType(), RWAsynchronousTask::kNotCancelled);

  // Timed out: the handler once, cancel type 2, the warning; a later finish does not expire again.
  auto late = RWAsynchronousTask::create(handlers_, 10, "late");
  std::atomic<int> lateExpired{0};
  late->setExpirationHandler([&] { ++lateExpired; });
  late->beginTaskOperation();
  // Nine of the ten seconds pass without effect; the one after that reaches the limit exactly,
  // which already counts as timed out.
  clock.advance(9.0);
  EXPECT_EQ(late->cancelType(), 0);
  clock.advance(1.0);
  drainHandlers();
  EXPECT_EQ(lateExpired, 1);
  EXPECT_EQ(late->cancelType(), RWAsynchronousTask::kTimedOut);
  {
    std::lock_guard lock(logMutex);
    EXPECT_NE(logged.find("[QZAsynchronousTask] WARNING: task timed out: <RWAsynchronousTask: "), std::string::npos);
    EXPECT_NE(logged.find("'late'"), std::string::npos);
  }
  // The same type again is ignored. The kExpired below does change the type, but the handler was
  // used up by the time-out, so the count stays at 1.
  late->setCancelType(RWAsynchronousTask::kTimedOut);
  late->finishTaskOperationWithResult(nullptr, RWKeyValueStoreError::transactionTimeoutError(nullptr, nullptr));
  late->setCancelType(RWAsynchronousTask::kExpired);
  drainHandlers();
  EXPECT_EQ(lateExpired, 1);

  // Never begun: never times out.
  auto idle = RWAsynchronousTask::create(handlers_, 1, "idle");
  // Shares the counter of the late task.
  idle->setExpirationHandler([&] { ++lateExpired; });
  clock.advance(100.0);
  drainHandlers();
  EXPECT_EQ(idle->cancelType(), 0);
}

// A task ended rather than finished keeps no result or error, lets its assertion go, never calls its finished
// handler and no longer times out.
TEST_F(AsynchronousTaskTest, AnEndedTaskKeepsNoOutcomeAndNeitherFinishesNorExpires) {
  plat::ManualClock clock;
  auto task = RWAsynchronousTask::create(handlers_, 10, "ended");
  std::atomic<int> expired{0}, finished{0};
  task->setExpirationHandler([&] { ++expired; });
  task->setFinishedHandler([&] { ++finished; });
  task->beginTaskOperation();
  ASSERT_TRUE(task->taskAssertion());
  // Set directly, without finishing, so that there is an outcome for endTaskOperation to clear.
  task->setResult(plat::Value::string("r"));
  task->setError(RWKeyValueStoreError::transactionTimeoutError(nullptr, nullptr));
  EXPECT_EQ(task->result()->str(), "r");
  ASSERT_TRUE(task->error());
  task->endTaskOperation();
  EXPECT_EQ(task->taskAssertion(), nullptr);
  EXPECT_EQ(task->result(), nullptr);
  EXPECT_EQ(task->error(), nullptr);
  clock.advance(30.0);
  drainHandlers();
  EXPECT_EQ(expired, 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(task->cancelType(), RWAsynchronousTask::kNotCancelled);
}

TEST_F(AsynchronousTaskTest, CompletionsShareTheOutcomeAndTheAssertionOutlivesTheSlowest) {
  auto task = RWAsynchronousTask::create(handlers_, 60, "sync");
  task->beginTaskOperation();
  // Kept by the test itself, because the task gives up its own reference when the assertion is
  // released.
  auto assertion = task->taskAssertion();
  ASSERT_TRUE(assertion && assertion->isHeld());
  std::mutex mutex;
  std::vector<std::string> heard;
  std::atomic<bool> release{false};
  for (int i = 0; i < 3; ++i)
    task->addTaskCompletionBlock([&, i](const plat::ValueRef& result, const RWKeyValueStoreError::Ref& error) {
      // The third block holds back until the test lets it go, standing in for a slow completion.
      if (i == 2) plat::testing::eventually([&] { return release.load(); }, 60s);
      std::lock_guard lock(mutex);
      heard.push_back(result->str() + " " + std::to_string(error->code));
    });
  // An empty block is dropped when added, so the count of outstanding blocks stays at three.
  task->addTaskCompletionBlock(nullptr);
  // Captures its own task; the cycle ends when the task invalidates itself after this handler and
  // clears it.
  task->setFinishedHandler([task] {
    task->invokeTaskCompletionBlocksWithBlock(
        [](const RWAsynchronousTask::Completion& c, const plat::ValueRef& r, const RWKeyValueStoreError::Ref& e) {
          c(r, e);
        });
  });
  std::atomic<int> late{0};
  task->finishTaskOperationWithResult(plat::Value::string("done"),
                                      RWKeyValueStoreError::transactionTimeoutError(nullptr, nullptr));
  // Once drained, the finished handler has already taken the collected blocks, so the one added
  // next comes too late.
  drainHandlers();
  // Added after the invocation: never called.
  task->addTaskCompletionBlock([&](const plat::ValueRef&, const RWKeyValueStoreError::Ref&) { ++late; });
  ASSERT_TRUE(plat::testing::eventually(
      [&] {
        std::lock_guard lock(mutex);
        // Blocks 0 and 1 have reported, and block 2 is still waiting for the release flag.
        return heard.size() == 2;
      },
      60s));
  // The task invalidated itself after its finished handler; the slow block still runs under the assertion.
  EXPECT_TRUE(assertion->isHeld());
  release = true;
  // The release is posted to the main queue, so the main queue has to run for the assertion to go.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !assertion->isHeld(); }, 60s));
  // Read without the mutex: the assertion goes only after all blocks have returned, so nothing
  // writes the list any more. The entries are equal, so their order does not matter.
  EXPECT_EQ(heard, (std::vector<std::string>{"done -4003", "done -4003", "done -4003"}));
  EXPECT_EQ(late, 0);
}

}  // namespace
