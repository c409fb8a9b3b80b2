#include "platform/operations/OperationQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/testing/Eventually.h"
#include "platform/testing/NoNewThreads.h"

namespace plat {
namespace {

class Block : public Operation {
 public:
  explicit Block(std::function<void()> f) : f_(std::move(f)) {}
  void main() override { f_(); }

 private:
  std::function<void()> f_;
};

// Holds its worker until opened.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(OperationQueue, WidthOnePriorityAndOrder) {
  auto q = OperationQueue::create("test.serial");
  q->setMaxConcurrentOperationCount(1);
  Gate gate;
  std::mutex m;
  std::vector<int> ran;
  auto record = [&](int n) {
    std::lock_guard<std::mutex> l(m);
    ran.push_back(n);
  };
  q->addOperation(std::make_shared<Block>([&] { gate.wait(); }));
  auto low = std::make_shared<Block>([&] { record(1); });
  low->setQueuePriority(Operation::QueuePriority::kLow);
  auto a = std::make_shared<Block>([&] { record(2); });
  auto b = std::make_shared<Block>([&] { record(3); });
  auto high = std::make_shared<Block>([&] { record(4); });
  high->setQueuePriority(Operation::QueuePriority::kVeryHigh);
  for (auto& op : {low, a, b, high}) EXPECT_TRUE(q->addOperation(op));
  EXPECT_FALSE(q->addOperation(a));  // already queued
  auto other = OperationQueue::create("test.other");
  EXPECT_FALSE(other->addOperation(b));  // queued in another queue
  EXPECT_EQ(q->operationCount(), 5u);
  gate.release();
  q->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, (std::vector<int>{4, 2, 3, 1}));
  EXPECT_EQ(q->operationCount(), 0u);
  EXPECT_TRUE(a->isFinished());
  EXPECT_FALSE(a->isExecuting());
  EXPECT_FALSE(q->addOperation(a));  // finished
}

TEST(OperationQueue, WidthRunsSideBySide) {
  auto q = OperationQueue::create("test.wide");
  q->setMaxConcurrentOperationCount(3);
  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  for (int i = 0; i < 6; ++i)
    q->addOperation(std::make_shared<Block>([&] {
      const int now = ++running;
      int seen = peak;
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      --running;
    }));
  EXPECT_TRUE(testing::eventually([&] { return running == 3; }));
  EXPECT_EQ(q->operationCount(), 6u);
  gate.release();
  q->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(peak.load(), 3);
}

// Signals when its worker lets go of it, just before that worker goes idle.
class SignalsOnEnd : public Block {
 public:
  SignalsOnEnd(std::function<void()> f, std::atomic<bool>& ended) : Block(std::move(f)), ended_(ended) {}
  ~SignalsOnEnd() override { ended_ = true; }

 private:
  std::atomic<bool>& ended_;
};

// More operations let go at once (resumed) than there are idle workers: the
// queue still runs as many side by side as its width allows, so two that
// wait for each other both get a worker.
TEST(OperationQueue, ResumingStartsAWorkerForEachOperationLetGo) {
  auto q = OperationQueue::create("test.resume");
  q->setMaxConcurrentOperationCount(2);
  std::atomic<bool> ended{false};
  q->addOperation(std::make_shared<SignalsOnEnd>([] {}, ended));
  ASSERT_TRUE(testing::eventually([&] { return ended.load(); }));  // its worker is now idle
  q->setSuspended(true);
  Gate gate;
  std::atomic<int> running{0};
  for (int i = 0; i < 2; ++i)
    q->addOperation(std::make_shared<Block>([&] {
      ++running;
      gate.wait();
    }));
  q->setSuspended(false);
  EXPECT_TRUE(testing::eventually([&] { return running == 2; }));
  gate.release();
  q->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, SuspensionAndCancelAll) {
  auto q = OperationQueue::create("test.suspend");
  q->setSuspended(true);
  std::atomic<int> ran{0};
  std::vector<std::shared_ptr<Operation>> ops;
  for (int i = 0; i < 3; ++i) {
    ops.push_back(std::make_shared<Block>([&] { ++ran; }));
    q->addOperation(ops.back());
  }
  EXPECT_TRUE(q->isSuspended());
  EXPECT_EQ(q->operationCount(), 3u);
  q->cancelAllOperations();
  for (auto& op : ops) EXPECT_TRUE(op->isCancelled());
  q->setSuspended(false);
  q->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 0);
  for (auto& op : ops) EXPECT_TRUE(op->isFinished());
}

// A running operation that notes, when cancelled, whether the one after it
// already was.
class NotesOnCancel : public Block {
 public:
  using Block::Block;
  void cancel() override {
    sawNextCancelled = next && next->isCancelled();
    Block::cancel();
  }
  std::shared_ptr<Operation> next;
  bool sawNextCancelled = false;
};

TEST(OperationQueue, CancelAllCancelsTheWaitingBeforeTheRunning) {
  auto q = OperationQueue::create("test.cancelorder");
  q->setMaxConcurrentOperationCount(1);
  Gate gate;
  std::atomic<bool> running{false};
  std::atomic<int> ranNext{0};
  auto first = std::make_shared<NotesOnCancel>([&] {
    running = true;
    gate.wait();
  });
  first->next = std::make_shared<Block>([&] { ++ranNext; });
  q->addOperation(first);
  q->addOperation(first->next);
  ASSERT_TRUE(testing::eventually([&] { return running.load(); }));
  q->cancelAllOperations();
  EXPECT_TRUE(first->sawNextCancelled);
  gate.release();
  q->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ranNext.load(), 0);
}

TEST(OperationQueue, StateObserversHearExecutingAndFinished) {
  auto q = OperationQueue::create("test.observe");
  auto op = std::make_shared<Block>([] {});
  std::mutex m;
  std::vector<std::string> heard;
  op->addStateObserver([&](Operation&, std::string_view key, bool prior) {
    std::lock_guard<std::mutex> l(m);
    heard.push_back(std::string(prior ? "will " : "did ") + std::string(key));
  });
  q->addOperation(op);
  q->waitUntilAllOperationsAreFinished();
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(heard, (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isFinished",
                                             "will isExecuting", "did isExecuting", "did isFinished"}));
}

TEST(OperationQueue, DestructionCancelsWhatIsLeft) {
  std::atomic<int> ran{0};
  auto op = std::make_shared<Block>([&] { ++ran; });
  {
    auto q = OperationQueue::create("test.end");
    q->setSuspended(true);
    q->addOperation(op);
  }
  EXPECT_TRUE(op->isCancelled());
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(ran.load(), 0);
}

// The last owner lets go inside an operation while another waits behind it:
// the one left still finishes (cancelled), and the workers that end with the
// queue's state leave nothing behind to bring the process down.
TEST(OperationQueue, LastOwnerLettingGoInsideAnOperationWithMoreQueued) {
  std::atomic<int> ranNext{0};
  auto next = std::make_shared<Block>([&] { ++ranNext; });
  // The first operation lets go only after this scope has, so its reference
  // is the last one however the threads are scheduled.
  std::promise<void> outerReleased;
  std::shared_future<void> outerGone = outerReleased.get_future().share();
  {
    auto q = OperationQueue::create("test.selfend");
    q->setMaxConcurrentOperationCount(1);
    q->setSuspended(true);
    auto holder = std::make_shared<std::shared_ptr<OperationQueue>>(q);
    q->addOperation(std::make_shared<Block>([holder, outerGone] {
      outerGone.wait();
      holder->reset();
    }));
    q->addOperation(next);
    q->setSuspended(false);
  }
  outerReleased.set_value();
  ASSERT_TRUE(testing::eventually([&] { return next->isFinished(); }));
  EXPECT_TRUE(next->isCancelled());
  EXPECT_EQ(ranNext.load(), 0);
  // The state goes with the last worker; wait for it to have gone.
  std::weak_ptr<Operation> weak = next;
  next.reset();
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
}

// Exit codes: 0 both operations ran, others say what failed.
[[noreturn]] void addWithoutAThreadThenWithOne() {
  auto q = OperationQueue::create("test.no-threads");
  std::atomic<int> ran{0};
  if (!testing::refuseNewThreads()) std::_Exit(2);
  try {
    q->addOperation(std::make_shared<Block>([&] { ++ran; }));
  } catch (const std::system_error&) {
    std::_Exit(4);  // leaving the queue counting it as running, for ever
  }
  if (!testing::allowNewThreads()) std::_Exit(2);
  q->addOperation(std::make_shared<Block>([&] { ++ran; }));
  if (!testing::eventually([&] { return ran.load() == 2; })) std::_Exit(3);
  q->waitUntilAllOperationsAreFinished();
  std::_Exit(0);
}

// An operation added when the system gives no thread for a worker waits in
// the queue (instead of the add throwing with the operation counted as
// running), and runs once a later add can start one.
TEST(OperationQueue, AnOperationAddedWithoutAThreadRunsOnceThereIsOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another uid";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(addWithoutAThreadThenWithOne(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plat
