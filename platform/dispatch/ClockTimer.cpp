#include "platform/dispatch/internal/ClockTimer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/internal/WorkerPool.h"

namespace plat::dispatch_internal {

struct ClockTimer::Impl {
  Impl(boost::asio::io_context& c, bool kernel) : context(c), kernelClock(kernel) {}
  boost::asio::io_context& context;
  const bool kernelClock;
  std::unique_ptr<boost::asio::steady_timer> timer;  // made on first real arming
  ManualClock::Alarm alarm;
};

ClockTimer::ClockTimer(boost::asio::io_context& context, bool kernelClock)
    : impl_(std::make_unique<Impl>(context, kernelClock)) {}

ClockTimer::~ClockTimer() { cancel(); }

void ClockTimer::cancel() {
  if (impl_->timer) impl_->timer->cancel();
  impl_->alarm.cancel();
}

void ClockTimer::arm(Clock::time_point deadline, std::function<void()> handler, std::function<void()> settle) {
  cancel();
  boost::asio::io_context& context = impl_->context;
  if (!impl_->kernelClock && ManualClock::installed()) {
    if (deadline <= Clock::now()) {
      boost::asio::post(context, std::move(handler));
      return;
    }
    impl_->alarm = ManualClock::schedule(
        deadline, [&context, handler = std::move(handler), settle = std::move(settle)]() mutable {
          auto ran = std::make_shared<std::atomic<bool>>(false);
          boost::asio::post(context, [handler = std::move(handler), ran] {
            handler();
            ran->store(true, std::memory_order_release);
          });
          if (!waitForRun(context, [&ran] { return ran->load(std::memory_order_acquire); })) return;
          if (settle) settle();
        });
    if (impl_->alarm.armed()) return;
    // The manual clock went away meanwhile: fall through to the real one.
  }
  if (!impl_->timer) impl_->timer = std::make_unique<boost::asio::steady_timer>(context);
  impl_->timer->expires_at(std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline.time_since_epoch())));
  impl_->timer->async_wait([handler = std::move(handler)](const boost::system::error_code& ec) {
    if (!ec) handler();
  });
}

bool waitForRun(boost::asio::io_context& context, const std::function<bool()>& done) {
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
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) {
      held = false;
      break;
    }
    if (pumpMain) {
      if (mainContext.stopped()) mainContext.restart();
      if (mainContext.poll_one() > 0) continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  if (pool) pool->didUnblock();
  return held;
}

void waitForQueued(DispatchQueue& queue) {
  if (queue.isCurrent()) return;
  auto ran = std::make_shared<std::atomic<bool>>(false);
  queue.async([ran] { ran->store(true, std::memory_order_release); });
  waitForRun(queue.pool().context(), [&ran] { return ran->load(std::memory_order_acquire); });
}

}  // namespace plat::dispatch_internal
