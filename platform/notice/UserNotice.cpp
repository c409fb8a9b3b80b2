/*
 * Turns a notice into one escaped line, appends it to the run folder's log, then calls the test
 * observer if one is set. The observer sits in a mutex-guarded slot that display reads and
 * setObserverForTesting replaces. A failed write does not stop the observer call.
 */
#include "platform/notice/UserNotice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"

namespace plat::notice {
namespace {

using Observer = std::function<void(int, std::string_view, std::string_view)>;

std::mutex& observerMutex() {
  // Never deleted, so a notice shown during static destruction still finds a live mutex.
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<const Observer>& observerSlot() {
  static auto* slot = new std::shared_ptr<const Observer>;
  return *slot;
}

void appendEscaped(std::string& line, std::string_view text) {
  for (char c : text) {
    switch (c) {
      // Escaping the backslash itself keeps a typed backslash and "n" distinct from a real
      // newline.
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      default: line += c;
    }
  }
}

}  // namespace

void display(int alertLevel, std::string_view header, std::string_view message) {
  std::string line = std::to_string(alertLevel);
  line += '\t';
  appendEscaped(line, header);
  line += '\t';
  appendEscaped(line, message);
  line += '\n';

  // The root itself may not exist yet; failing, the open below does nothing.
  plat::paths::makeRunDirectory().ignoreError();
  const std::string folder = plat::paths::runDirectory();
  const std::string path = folder + "/notices.log";
  // Never through a link, nor waiting on a FIFO, in the log's place.
  int fd = files::openPlainFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd >= 0) {
    (void)files::appendWhole(fd, line);
    ::close(fd);
  }

  // The copy keeps the observer alive if another thread replaces it, and calling it after
  // unlocking lets it call display or setObserverForTesting without deadlock.
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> guard(observerMutex());
    observer = observerSlot();
  }
  if (observer) (*observer)(alertLevel, header, message);
}

void setObserverForTesting(
    std::function<void(int alertLevel, std::string_view header, std::string_view message)> observer) {
  std::lock_guard<std::mutex> guard(observerMutex());
  // An empty function is stored as a null pointer, because calling it would throw.
  if (observer)
    observerSlot() = std::make_shared<const Observer>(std::move(observer));
  else
    observerSlot().reset();
}

}  // namespace plat::notice
