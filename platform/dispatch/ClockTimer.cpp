#include "platform/dispatch/internal/ClockTimer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <mutex>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/internal/WorkerPool.h"

namespace plat::dispatch_internal {

namespace {

// The kernel clock's wait. Cancelling an asio wait, or moving it, completes
// the old wait on the context's thread, which from any other thread means
// waking one: an owner that re-arms or disarms per exchange (a request's
// time-out) would pay a thread wake-up each time. So a wait that is running
// is kept: a later deadline lets it fire and wait again for the rest, and a
// disarmed one just finds no handler when it fires. Only an earlier deadline
// moves it.
struct KernelWait {
  explicit KernelWait(boost::asio::io_context& context) : timer(context) {}
  std::mutex mutex;
  boost::asio::steady_timer timer;
  uint64_t sequence = 0;  // of the outstanding async_wait
  bool waiting = false;
  std::chrono::steady_clock::time_point expiry;  // of the outstanding wait
  std::chrono::steady_clock::time_point due;     // of the arming
  std::function<void()> handler;                 // null: disarmed

  // With the mutex held.
  static void start(const std::shared_ptr<KernelWait>& self) {
    const uint64_t sequence = ++self->sequence;
    self->waiting = true;
    self->expiry = self->due;
    self->timer.expires_at(self->due);
    std::weak_ptr<KernelWait> weak = self;
    self->timer.async_wait([weak, sequence](const boost::system::error_code& ec) {
      std::shared_ptr<KernelWait> wait = weak.lock();
      if (!wait) return;
      std::function<void()> handler;
      {
        std::lock_guard<std::mutex> lock(wait->mutex);
        if (sequence != wait->sequence) return;  // moved to an earlier deadline
        wait->waiting = false;
        if (ec || !wait->handler) return;
        if (std::chrono::steady_clock::now() < wait->due) {
          start(wait);  // re-armed for later meanwhile
          return;
        }
        handler = std::move(wait->handler);
        wait->handler = nullptr;
      }
      handler();
    });
  }
};

// Set by a handler the manual clock posted once it has run. The clock's
// thread waits on it instead of polling: a clock move fires thousands of
// alarms, and each poll's sleep, stretched by a loaded machine, was paid
// once per alarm.
class RunSignal {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  bool isSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  // True once set; false when `until` passed first.
  bool waitUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_until(lock, until, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// A manual clock alarm's handler and what runs once it has run.
struct HeldHandler {
  std::function<void()> handler;
  std::function<void()> settle;
};

// Waits until `signal` is set, running the main context meanwhile when called
// on the main thread (the main thread runs the loop while it advances the
// clock); gives up (false) when the main context is the target but the
// caller is another thread, or after a stuck minute.
bool waitForRun(boost::asio::io_context& context, RunSignal& signal);

}  // namespace

struct ClockTimer::Impl {
  Impl(boost::asio::io_context& c, bool kernel) : context(c), kernelClock(kernel) {}
  ~Impl() {
    if (!wait) return;
    // Its handler may be re-arming it on the context's thread right now.
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->timer.cancel();
  }
  boost::asio::io_context& context;
  const bool kernelClock;
  std::shared_ptr<KernelWait> wait;  // made on first real arming
  ManualClock::Alarm alarm;
};

ClockTimer::ClockTimer(boost::asio::io_context& context, bool kernelClock)
    : impl_(std::make_unique<Impl>(context, kernelClock)) {}

ClockTimer::~ClockTimer() { cancel(); }

void ClockTimer::cancel() {
  if (impl_->wait) {
    std::function<void()> dropped;
    {
      std::lock_guard<std::mutex> lock(impl_->wait->mutex);
      dropped = std::move(impl_->wait->handler);
      impl_->wait->handler = nullptr;
    }
    // Released outside the lock: it may hold this timer's owner.
  }
  impl_->alarm.cancel();
}

void ClockTimer::arm(Clock::time_point deadline, std::function<void()> handler, std::function<void()> settle) {
  boost::asio::io_context& context = impl_->context;
  if (!impl_->kernelClock && ManualClock::installed()) {
    cancel();
    if (deadline <= Clock::now()) {
      boost::asio::post(context, std::move(handler));
      return;
    }
    // Shared with the alarm rather than moved into it: an alarm the clock
    // did not take gives its handler back.
    auto held = std::make_shared<HeldHandler>(HeldHandler{std::move(handler), std::move(settle)});
    impl_->alarm = ManualClock::schedule(deadline, [&context, held] {
      auto ran = std::make_shared<RunSignal>();
      boost::asio::post(context, [handler = std::move(held->handler), ran] {
        handler();
        ran->set();
      });
      if (!waitForRun(context, *ran)) return;
      if (held->settle) held->settle();
    });
    if (impl_->alarm.armed()) return;
    // The manual clock went away meanwhile: fall through to the real one.
    handler = std::move(held->handler);
  } else {
    impl_->alarm.cancel();
  }
  if (!impl_->wait) impl_->wait = std::make_shared<KernelWait>(context);
  KernelWait& wait = *impl_->wait;
  // The last arming's handler is replaced under the same lock that sets the
  // new one (one lock per arming), and released outside it: it may hold
  // this timer's owner.
  std::function<void()> dropped;
  std::lock_guard<std::mutex> lock(wait.mutex);
  dropped = std::move(wait.handler);
  wait.due = std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline.time_since_epoch()));
  wait.handler = std::move(handler);
  if (wait.waiting && wait.expiry <= wait.due) return;
  KernelWait::start(impl_->wait);
}

namespace {

bool waitForRun(boost::asio::io_context& context, RunSignal& signal) {
  boost::asio::io_context& mainContext = WorkerPool::mainPool().context();
  // The main thread pumps the main queue only where it is that queue's: not
  // inside another queue's task a sync runs there in place, which must not
  // see main-queue tasks run in its middle (on a worker it would not).
  const bool pumpMain = mainQueue()->isCurrent();
  if (&context == &mainContext && !pumpMain) return false;
  WorkerPool* pool = WorkerPool::currentPool();
  if (pool) pool->willBlock();
  // A stuck handler must not hang the test for ever; a minute is far beyond
  // any handler's run on a loaded machine.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool held = true;
  while (!signal.isSet()) {
    const auto now = std::chrono::steady_clock::now();
    if (now > giveUp) {
      held = false;
      break;
    }
    if (!pumpMain) {
      held = signal.waitUntil(giveUp);
      break;
    }
    if (mainContext.stopped()) mainContext.restart();
    if (mainContext.poll_one() > 0) continue;
    // What the handler waits for may come to the main queue: look again soon.
    signal.waitUntil(now + std::chrono::microseconds(50));
  }
  if (pool) pool->didUnblock();
  return held;
}

}  // namespace

void waitForQueued(DispatchQueue& queue) {
  if (queue.isCurrent()) return;
  auto ran = std::make_shared<RunSignal>();
  queue.async([ran] { ran->set(); });
  waitForRun(queue.pool().context(), *ran);
}

}  // namespace plat::dispatch_internal
