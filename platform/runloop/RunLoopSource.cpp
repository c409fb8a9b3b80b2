/*
 * Lets any thread, or a signal handler, have a handler run on the loop's thread. signal() adds to
 * an eventfd's counter, and the wait started by attach() sees it as readable, resets it and calls
 * the handler. The eventfd belongs to the source from construction to destruction, so a signal
 * sent while detached stays in the counter until the source is attached.
 */
#include "platform/runloop/RunLoopSource.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

struct RunLoopSource::Impl {
  // The descriptor would close the eventfd when destroyed, so release() must come before `impl_`
  // is reset.
  Impl(boost::asio::io_context& context, int fd) : descriptor(context, fd) {}
  boost::asio::posix::stream_descriptor descriptor;
};

std::shared_ptr<RunLoopSource> RunLoopSource::create(std::function<void()> handler) {
  auto source = std::make_shared<RunLoopSource>(std::move(handler));
  // Without its eventfd a signal would reach no one: no source at all.
  if (source->eventFd_ < 0) return nullptr;
  return source;
}

RunLoopSource::RunLoopSource(std::function<void()> handler) : handler_(std::move(handler)) {
  // Non-blocking, so neither signal() nor the read on the loop can hang.
  eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RunLoopSource::~RunLoopSource() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (impl_) {
    impl_->descriptor.release();
    impl_.reset();
  }
  if (eventFd_ >= 0) close(eventFd_);
}

void RunLoopSource::signal() {
  // Async-signal-safe: one write(2) to the eventfd, no lock.
  if (eventFd_ < 0) return;
  // Signals add up: three sent before the loop gets to them make the counter 3, which one read
  // clears, so the handler runs once.
  uint64_t one = 1;
  ssize_t n = write(eventFd_, &one, sizeof one);
  (void)n;
}

void RunLoopSource::invalidate() {
  // Outlives the lock, so the handler's captures are destroyed with `mutex_` released.
  std::function<void()> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = false;
  if (impl_) impl_->descriptor.cancel();
  dropped = std::move(handler_);
}

bool RunLoopSource::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

void RunLoopSource::attach(boost::asio::io_context& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (eventFd_ < 0 || !valid_) return;
  if (!impl_) impl_ = std::make_unique<Impl>(context, eventFd_);
  waitLocked();
}

void RunLoopSource::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (impl_) {
    impl_->descriptor.cancel();
    // Gives the eventfd back unclosed, so signals still work and the source can be attached again.
    impl_->descriptor.release();
    impl_.reset();
  }
}

void RunLoopSource::waitLocked() {
  std::weak_ptr<RunLoopSource> weak = weak_from_this();
  impl_->descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                               [weak](const boost::system::error_code& ec) {
                                 if (ec) return;
                                 std::shared_ptr<RunLoopSource> self = weak.lock();
                                 if (!self) return;
                                 std::function<void()> handler;
                                 {
                                   std::lock_guard<std::mutex> lock(self->mutex_);
                                   // Removal or invalidation may have come after this wait had
                                   // already succeeded.
                                   if (!self->valid_ || !self->impl_) return;
                                   uint64_t count = 0;
                                   // Sets the counter back to zero; otherwise the next wait would
                                   // be ready at once.
                                   ssize_t n = read(self->eventFd_, &count, sizeof count);
                                   (void)n;
                                   handler = self->handler_;
                                   // Waits again before the handler runs, so a signal sent during
                                   // the handler brings another run.
                                   self->waitLocked();
                                 }
                                 if (handler) handler();
                               });
}

}  // namespace plat
