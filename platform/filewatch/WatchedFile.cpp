/*
 * Turns inotify events on a folder into a callback about one name in it. create() splits the path
 * and opens the descriptor, which the shared State then owns. schedule() puts that descriptor on a
 * read watch whose closure holds the State weakly, and when it turns readable drain() empties it
 * and calls back at most once.
 */
#include "platform/filewatch/WatchedFile.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/runloop/MainLoopReadWatch.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat {

struct WatchedFile::State {
  State(std::string leaf, int fd, std::function<void()> callback)
      : leaf(std::move(leaf)), fd(fd), callback(std::move(callback)) {}
  ~State() { close(fd); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void drain();

  std::mutex mutex;
  const std::string leaf;
  const int fd;
  const std::function<void()> callback;
  std::shared_ptr<RunLoopFdWatch> watch;
};

std::unique_ptr<WatchedFile> WatchedFile::create(std::string path, std::function<void()> callback) {
  const size_t slash = path.rfind('/');
  // A path must have a slash and a name after it: "/a/" has its last slash at 2 and size 3, so it
  // is refused.
  if (slash == std::string::npos || slash + 1 >= path.size()) return nullptr;
  // For "/x" the text before the slash is empty, so the root is named outright.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string leaf = path.substr(slash + 1);
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM) <
      0) {
    // No State exists yet to close the descriptor.
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<WatchedFile>(new WatchedFile(std::move(path), std::move(leaf), fd, std::move(callback)));
}

WatchedFile::WatchedFile(std::string path, std::string leaf, int fd, std::function<void()> callback)
    : path_(std::move(path)), state_(std::make_shared<State>(std::move(leaf), fd, std::move(callback))) {}

// The descriptor closes with the state, after any drain still under way.
WatchedFile::~WatchedFile() { unschedule(); }

bool WatchedFile::schedule() {
  std::weak_ptr<State> weak = state_;
  return scheduleReadWatch(state_->mutex, state_->watch, state_->fd, [weak] {
    if (std::shared_ptr<State> state = weak.lock()) state->drain();
  });
}

bool WatchedFile::unschedule() { return unscheduleReadWatch(state_->mutex, state_->watch); }

void WatchedFile::State::drain() {
  alignas(inotify_event) char buffer[4096];
  bool ours = false;
  // Reads until the non-blocking descriptor has nothing left, so a burst of events ends in one
  // callback.
  while (true) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<size_t>(n)) {
      inotify_event event;
      std::memcpy(&event, buffer + offset, sizeof(event));
      const size_t size = sizeof(inotify_event) + event.len;
      if (offset + size > static_cast<size_t>(n)) break;
      const char* name = buffer + offset + sizeof(inotify_event);
      // The kernel pads the name with NULs up to len; strnlen cuts them off, or the comparison
      // would fail.
      if (event.len > 0 && leaf == std::string(name, strnlen(name, event.len))) ours = true;
      // An overflow means events were lost, perhaps ours, so it counts as a change.
      if (event.mask & IN_Q_OVERFLOW) ours = true;
      offset += size;
    }
  }
  if (!ours) return;
  {
    // An unschedule() that came in meanwhile has cleared the watch, and the callback is dropped.
    // The lock ends before the callback, which may itself call unschedule() on this mutex.
    std::lock_guard<std::mutex> lock(mutex);
    if (!watch) return;
  }
  if (callback) callback();
}

}  // namespace plat
