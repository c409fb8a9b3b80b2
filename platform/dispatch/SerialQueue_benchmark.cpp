// Hand-offs into an idle serial queue on the shared worker pool, beside a
// bare mutex + condition variable hand-off to one waiting thread.
//
// BM_AsyncIntoIdleQueueAndBack: a plain thread queues a task into an idle
// queue and waits (mutex + condition variable) for the task to signal it;
// the floor hands the same task to a thread of its own that waits on a
// condition variable, and waits for it in the same way. Both sides run in
// alternating rounds of kRound exchanges, so a busy machine weighs on both
// alike. With settled:0 each exchange follows the last at once (the queue's
// thread may still be awake); with settled:1 it starts once the pools are
// idle. Counters:
//   ratio          median over the rounds of path / floor wall time
//   p50_us, floor_p50_us   median exchange latency of each side
// BM_AsyncIntoIdleQueueOnly and BM_BareHandOffOnly run each side alone, one
// after the other, for counting the system calls of a hand-off (strace -f -c).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/CountWaiter.h"

namespace {

using Clock = std::chrono::steady_clock;
using plat::testing::medianOf;

constexpr int kRound = 64;

double microsSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

using Waiter = plat::testing::CountWaiter;

// The floor's other thread: runs each task handed to it, one at a time.
class BareThread {
 public:
  BareThread()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          for (;;) {
            cv_.wait(lock, [&] { return stop_ || task_; });
            if (stop_) return;
            std::function<void()> task = std::move(task_);
            task_ = nullptr;
            lock.unlock();
            task();
            lock.lock();
          }
        }) {}
  ~BareThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void run(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
    }
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> task_;
  bool stop_ = false;
  std::thread thread_;
};

// With `settled`, each exchange starts once the pools are idle (the queue's
// run has ended, its thread gone back to sleep), so every hand-off wakes a
// sleeping thread; the wait is not timed.
template <class Send>
double timeRound(std::vector<double>& micros, Waiter& waiter, long& n, bool settled, Send&& send) {
  double total = 0;
  for (int i = 0; i < kRound; ++i) {
    if (settled) plat::waitForDispatchIdle(std::chrono::milliseconds(1000));
    const auto t0 = Clock::now();
    send([&waiter] { waiter.signal(); });
    waiter.wait(++n);
    micros.push_back(microsSince(t0));
    total += micros.back();
  }
  return total / kRound;
}

void BM_AsyncIntoIdleQueueAndBack(benchmark::State& state) {
  auto queue = plat::SerialQueue::create("com.zarvo.benchmark.idle");
  BareThread bare;
  Waiter waiter;
  long n = 0;
  const bool settled = state.range(0) != 0;
  auto path = [&](std::function<void()> task) { queue->async(std::move(task)); };
  auto floor = [&](std::function<void()> task) { bare.run(std::move(task)); };
  std::vector<double> warm, pathMicros, floorMicros, ratios;
  timeRound(warm, waiter, n, settled, path);
  timeRound(warm, waiter, n, settled, floor);
  bool floorFirst = true;
  for (auto _ : state) {
    double f = 0, p = 0;
    if (floorFirst) f = timeRound(floorMicros, waiter, n, settled, floor);
    p = timeRound(pathMicros, waiter, n, settled, path);
    if (!floorFirst) f = timeRound(floorMicros, waiter, n, settled, floor);
    floorFirst = !floorFirst;
    if (f > 0) ratios.push_back(p / f);
  }
  state.counters["ratio"] = medianOf(ratios);
  state.counters["p50_us"] = medianOf(pathMicros);
  state.counters["floor_p50_us"] = medianOf(floorMicros);
}
BENCHMARK(BM_AsyncIntoIdleQueueAndBack)->ArgName("settled")->Arg(0)->Arg(1)->UseRealTime()->MinTime(1.0);

// Either side alone, back to back in one run, for counting each side's
// system calls (strace -f -c with a filter for one); p50_us of the two is
// the alone ratio.
template <class Send>
void alone(benchmark::State& state, Send&& send) {
  Waiter waiter;
  long n = 0;
  std::vector<double> micros;
  for (auto _ : state) timeRound(micros, waiter, n, false, send);
  state.counters["p50_us"] = medianOf(micros);
  state.SetItemsProcessed(state.iterations() * kRound);
}

void BM_AsyncIntoIdleQueueOnly(benchmark::State& state) {
  auto queue = plat::SerialQueue::create("com.zarvo.benchmark.idle");
  alone(state, [&](std::function<void()> task) { queue->async(std::move(task)); });
}
BENCHMARK(BM_AsyncIntoIdleQueueOnly)->UseRealTime();

void BM_BareHandOffOnly(benchmark::State& state) {
  BareThread bare;
  alone(state, [&](std::function<void()> task) { bare.run(std::move(task)); });
}
BENCHMARK(BM_BareHandOffOnly)->UseRealTime();

}  // namespace
