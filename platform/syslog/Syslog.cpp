#include "platform/syslog/Syslog.h"

#include <syslog.h>

#include <memory>
#include <mutex>

namespace plat::syslog {
namespace {

static_assert(kError == LOG_ERR && kNotice == LOG_NOTICE);

using Observer = std::function<void(int, std::string_view)>;

std::mutex& observerMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Replaced as a whole, so a writer calls the observer it took without the
// mutex held (an observer may log again).
std::shared_ptr<const Observer>& observerSlot() {
  static auto* slot = new std::shared_ptr<const Observer>;
  return *slot;
}

void openOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::openlog("geofixd", LOG_PID | LOG_NDELAY, LOG_DAEMON); });
}

}  // namespace

void write(int priority, std::string_view text) {
  openOnce();
  ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> guard(observerMutex());
    observer = observerSlot();
  }
  if (observer) (*observer)(priority, text);
}

void setObserverForTesting(std::function<void(int priority, std::string_view text)> observer) {
  std::lock_guard<std::mutex> guard(observerMutex());
  if (observer)
    observerSlot() = std::make_shared<const Observer>(std::move(observer));
  else
    observerSlot().reset();
}

}  // namespace plat::syslog
