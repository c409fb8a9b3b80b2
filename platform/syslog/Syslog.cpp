/*
 * Passes log lines to syslog(3) and then to an optional observer. The connection opens at the
 * first write() or at setIdentity(), whichever comes first. Identity and observer have separate
 * mutexes.
 */
#include "platform/syslog/Syslog.h"

#include <syslog.h>

#include <memory>
#include <mutex>

namespace plat::syslog {
namespace {

// write() hands its priority to syslog(3) unchanged, so these constants must equal the system's.
static_assert(kError == LOG_ERR && kWarning == LOG_WARNING && kNotice == LOG_NOTICE);

using Observer = std::function<void(int, std::string_view)>;

std::mutex& observerMutex() {
  // Never deleted, so logging still works while static objects are being destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}

// Replaced as a whole, so a writer calls the observer it took without the
// mutex held (an observer may log again).
std::shared_ptr<const Observer>& observerSlot() {
  static auto* slot = new std::shared_ptr<const Observer>;
  return *slot;
}

struct Identity {
  std::mutex mutex;
  // openlog(3) keeps the pointer: the text lives as long as the process.
  std::string ident = "geofixd";
  int facility = LOG_DAEMON;
  bool open = false;
};

Identity& identitySlot() {
  static auto* id = new Identity;
  return *id;
}

void openOnce() {
  Identity& id = identitySlot();
  std::lock_guard<std::mutex> guard(id.mutex);
  if (id.open) return;
  ::openlog(id.ident.c_str(), LOG_PID | LOG_NDELAY, id.facility);
  id.open = true;
}

}  // namespace

void write(int priority, std::string_view text) {
  // The text is then printed through a precision format, because a string_view need not end in a
  // zero byte and may contain percent signs.
  openOnce();
  ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> guard(observerMutex());
    observer = observerSlot();
  }
  if (observer) (*observer)(priority, text);
}

void setIdentity(std::string ident, Facility facility) {
  Identity& id = identitySlot();
  std::lock_guard<std::mutex> guard(id.mutex);
  // Closed before ident changes, since the assignment may free the text that the open log still
  // points to.
  if (id.open) ::closelog();
  id.ident = std::move(ident);
  id.facility = facility == Facility::kUser ? LOG_USER : LOG_DAEMON;
  ::openlog(id.ident.c_str(), LOG_PID | LOG_NDELAY, id.facility);
  id.open = true;
}

std::string identity() {
  Identity& id = identitySlot();
  std::lock_guard<std::mutex> guard(id.mutex);
  return id.ident;
}

void setObserverForTesting(std::function<void(int priority, std::string_view text)> observer) {
  std::lock_guard<std::mutex> guard(observerMutex());
  // An empty function clears the slot, because write() tests only the pointer and calling an empty
  // std::function throws.
  if (observer)
    observerSlot() = std::make_shared<const Observer>(std::move(observer));
  else
    observerSlot().reset();
}

}  // namespace plat::syslog
