/*
 * Waits until the access-changed notification has been posted since the watch was made, the time
 * runs out or cancel() is called. The decision rests on the post count compared with a baseline;
 * inotify events on the folder only wake the loop to look again. An eventfd lets cancel() wake a
 * waiting poll.
 */
#include "platform/consent/AccessChangeWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "platform/consent/ConsentRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"

namespace plat::consent {

namespace {

uint64_t postCount() {
  auto record = SystemNotificationCenter::shared().record(kAccessChangedNotification);
  return record ? record->postCount : 0;
}

}  // namespace

AccessChangeWatch::AccessChangeWatch() : folder_(paths::runDirectory() + "/notify") {
  // The folder must exist before it can be watched; posters make it too.
  (void)paths::makeRunDirectory("notify");
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0) ::inotify_add_watch(inotify_, folder_.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Read after the watch is in place, so no post falls between the two.
  baseline_ = postCount();
}

AccessChangeWatch::~AccessChangeWatch() {
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

// wait() does not move the baseline, so once a post is seen a further wait returns true at once.
bool AccessChangeWatch::posted() const { return postCount() != baseline_; }

void AccessChangeWatch::cancel() {
  // Set before the write, so the woken loop finds it. The loop tests it ahead of posted(), so
  // cancelling wins over a post.
  cancelled_ = true;
  if (wake_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof(one));
  }
}

bool AccessChangeWatch::wait(double seconds) {
  using Clock = std::chrono::steady_clock;
  // The negated test turns NaN into 0 as well.
  if (!(seconds >= 0)) seconds = 0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
  for (;;) {
    if (cancelled_) return false;
    if (posted()) return true;
    // Rounded up: 0.4 ms left waits 1 ms instead of ending before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // poll ignores negative descriptors, so either one may have failed to open.
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Without an inotify watch (no descriptors left), look again now and then.
    const int timeout = static_cast<int>(std::min<long long>(left, inotify_ >= 0 ? 60'000 : 100));
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return posted();
    if (n > 0 && (fds[0].revents & POLLIN)) {
      alignas(struct inotify_event) char buffer[4096];
      // Empties the queue, since unread events would make the next poll return immediately.
      while (::read(inotify_, buffer, sizeof(buffer)) > 0) {
      }
    }
  }
}

}  // namespace plat::consent
