// plat::RunLoop: the run loop of the main thread, or of a thread of its own.
//
// The main run loop, on the process's main (initial) thread, shares one
// io_context with the main queue (plat::SerialQueue::main()), so main-queue
// tasks, run-loop timers, signalled sources and fd watches all run on the
// main thread, one at a time, while the thread runs the loop.
//
// Any other thread may make a run loop of its own (forCurrentThread(), at most
// one per thread): the same timers, sources, fd watches and observers, on an
// io_context of its own that only that thread runs. Such a loop lives until
// its thread ends; what was added to it must be removed before then.
// perform() queues a callable on either kind: callables queued from one
// thread run in the order queued, one at a time, on the loop's thread, and
// the loop wakes for them.
//
// Each turn of the loop reports, to the observers that asked for them, the
// activities: kBeforeTimers and kBeforeSources, then runs one ready handler
// if any; when none is ready, kBeforeWaiting, a wait for the next handler
// (which then runs), and kAfterWaiting once that handler has returned.
// kEntry is reported when run() starts and kExit when it returns.
//
// run() returns only after stop(); runFor() also when its time is up. stop()
// may be called from any thread (and from a handler); a stop before run()
// makes the next run return at once. Timers, sources, watches and observers
// may be added and removed from any thread; their callbacks run on the main
// thread only. The loop holds what is added until it is removed or, once
// invalidated, until the next addition.
//
// Example (a thread's own loop):
//   std::thread([&] {
//     plat::RunLoop& own = plat::RunLoop::forCurrentThread();
//     own.perform([&] { own.stop(); });
//     own.run();
//   }).join();
//
// Example:
//   auto& loop = plat::RunLoop::main();
//   auto t = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + 1.0, 0,
//                                       [&](plat::RunLoopTimer&) { loop.stop(); });
//   loop.addTimer(t);
//   loop.run();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace plat {

class RunLoopTimer;
class RunLoopSource;
class RunLoopFdWatch;
class RunLoopObserver;

class RunLoop {
 public:
  enum Activity : unsigned {
    kEntry = 1u << 0,
    kBeforeTimers = 1u << 1,
    kBeforeSources = 1u << 2,
    kBeforeWaiting = 1u << 5,
    kAfterWaiting = 1u << 6,
    kExit = 1u << 7,
    kAllActivities = 0x0FFFFFFFu,
  };

  static RunLoop& main();
  // The calling thread's own run loop, made on its first call there; on the
  // main thread, main().
  static RunLoop& forCurrentThread();
  // The calling thread's run loop: main() on the main thread, the thread's
  // own once made, else null.
  static RunLoop* current();
  ~RunLoop();

  // The loop's own thread only.
  void run();
  // The loop's own thread only. True when stopped, false when the time ran out.
  bool runFor(std::chrono::nanoseconds timeout);
  void stop();
  bool isRunning() const;
  // Whether the calling thread is the loop's own.
  bool isCurrent() const;

  // Queues `block` to run on the loop's thread (in order, see above). Any thread.
  void perform(std::function<void()> block);

  void addTimer(const std::shared_ptr<RunLoopTimer>& timer);
  void removeTimer(const std::shared_ptr<RunLoopTimer>& timer);
  void addSource(const std::shared_ptr<RunLoopSource>& source);
  void removeSource(const std::shared_ptr<RunLoopSource>& source);
  // False when the loop cannot wait on the watch (out of descriptors for its
  // copy): the watch is then invalidated and not kept, so its owner only
  // releases what it opened.
  bool addFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch);
  void removeFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch);
  void addObserver(const std::shared_ptr<RunLoopObserver>& observer);
  void removeObserver(const std::shared_ptr<RunLoopObserver>& observer);

  // The timers the loop holds, invalidated ones not yet dropped among them.
  size_t timerCountForTesting() const;

 private:
  struct Owned;
  RunLoop();
  explicit RunLoop(std::thread::id thread);
  void requireOwnThread(const char* what) const;
  bool runUntil(const std::chrono::steady_clock::time_point* deadline);
  void notify(Activity activity);

  std::unique_ptr<Owned> owned_;  // a thread's own loop: its context
  boost::asio::io_context* context_;
  std::thread::id thread_;  // a thread's own loop: that thread
  mutable std::mutex mutex_;
  bool stopRequested_ = false;
  bool running_ = false;
  std::vector<std::shared_ptr<RunLoopObserver>> observers_;
  std::vector<std::shared_ptr<RunLoopTimer>> timers_;
  std::vector<std::shared_ptr<RunLoopSource>> sources_;
  std::vector<std::shared_ptr<RunLoopFdWatch>> watches_;
};

}  // namespace plat
