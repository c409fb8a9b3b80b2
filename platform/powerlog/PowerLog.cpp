/*
 * Holds a bounded, mutex-guarded queue of events that logging appends to and readers copy out
 * whole.
 */
#include "platform/powerlog/PowerLog.h"

#include <deque>
#include <mutex>

namespace plat::powerlog {
namespace {

struct Registry {
  std::mutex mutex;
  std::deque<RegisteredEvent> events;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

void logRegisteredEvent(int type, std::string_view name, const ValueRef& payload) {
  // The deep copy is made before the lock is taken, so a large payload does not hold up other
  // threads.
  RegisteredEvent event{type, std::string(name), payload ? payload->deepCopy() : nullptr};
  std::lock_guard<std::mutex> guard(registry().mutex);
  registry().events.push_back(std::move(event));
  // One event enters per call, so dropping one is enough: 1025 goes back to 1024.
  if (registry().events.size() > kKeptEvents) registry().events.pop_front();
}

std::vector<RegisteredEvent> registeredEvents() {
  std::lock_guard<std::mutex> guard(registry().mutex);
  return {registry().events.begin(), registry().events.end()};
}

void clearForTesting() {
  std::lock_guard<std::mutex> guard(registry().mutex);
  registry().events.clear();
}

}  // namespace plat::powerlog
