/*
 * Waits on a duplicate of the caller's descriptor and runs the callback whenever it is ready.
 * attach() makes the duplicate and starts one wait per direction asked for; each wait ends after
 * one event, so waitLocked() starts the next once the callback has returned. `mutex_` guards the
 * state but is released during the callback, which may therefore invalidate or remove the watch.
 */
#include "platform/runloop/RunLoopFdWatch.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

struct RunLoopFdWatch::Impl {
  Impl(boost::asio::io_context& context, int fd) : descriptor(context, fd) {}
  boost::asio::posix::stream_descriptor descriptor;  // owns the duplicate
};

std::shared_ptr<RunLoopFdWatch> RunLoopFdWatch::create(int fd, Events events, std::function<void()> callback) {
  // It must live in a shared_ptr, or weak_from_this() in waitLocked() would give an empty pointer
  // and no callback would run.
  return std::make_shared<RunLoopFdWatch>(fd, events, std::move(callback));
}

RunLoopFdWatch::RunLoopFdWatch(int fd, Events events, std::function<void()> callback)
    : fd_(fd), events_(events), callback_(std::move(callback)) {}

RunLoopFdWatch::~RunLoopFdWatch() = default;

void RunLoopFdWatch::invalidate() {
  // Declared before the lock, so it is destroyed after the unlock: destroying what the callback
  // captured may run code that calls this watch again.
  std::function<void()> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = false;
  if (impl_) impl_->descriptor.cancel();
  dropped = std::move(callback_);
}

bool RunLoopFdWatch::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

void RunLoopFdWatch::attach(boost::asio::io_context& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!valid_ || impl_) return;
  // The asio descriptor closes what it is given, so it gets a copy and the caller's stays open. On
  // failure `impl_` stays null, which isAttached() reports.
  int dup = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return;
  impl_ = std::make_unique<Impl>(context, dup);
  // Both directions at once when both are asked for (a socket whose query
  // is still to be written waits to write and to read).
  if (events_ & kRead) waitLocked(kRead);
  if (events_ & kWrite) waitLocked(kWrite);
}

void RunLoopFdWatch::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  impl_.reset();  // cancels the wait and closes the duplicate
}

bool RunLoopFdWatch::isAttached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_ != nullptr;
}

// Call with `mutex_` held and `impl_` set. The handler holds the watch weakly, so a pending wait
// does not keep it alive.
void RunLoopFdWatch::waitLocked(Events direction) {
  std::weak_ptr<RunLoopFdWatch> weak = weak_from_this();
  auto kind = direction == kWrite ? boost::asio::posix::stream_descriptor::wait_write
                                  : boost::asio::posix::stream_descriptor::wait_read;
  impl_->descriptor.async_wait(kind, [weak, direction](const boost::system::error_code& ec) {
    if (ec) return;
    std::shared_ptr<RunLoopFdWatch> self = weak.lock();
    if (!self) return;
    std::function<void()> callback;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // A wait that had already succeeded when the watch was cancelled still arrives without an
      // error, so the state is checked again.
      if (!self->valid_ || !self->impl_) return;
      // A copy, because invalidate() called from the callback empties the member while it runs.
      callback = self->callback_;
    }
    if (callback) callback();
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->valid_ && self->impl_) self->waitLocked(direction);
  });
}

}  // namespace plat
