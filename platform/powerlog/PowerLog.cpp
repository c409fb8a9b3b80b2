#include "platform/powerlog/PowerLog.h"

#include <mutex>

namespace plat::powerlog {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<RegisteredEvent> events;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

void logRegisteredEvent(int type, std::string_view name, const ValueRef& payload) {
  RegisteredEvent event{type, std::string(name), payload ? payload->deepCopy() : nullptr};
  std::lock_guard<std::mutex> guard(registry().mutex);
  registry().events.push_back(std::move(event));
}

std::vector<RegisteredEvent> registeredEvents() {
  std::lock_guard<std::mutex> guard(registry().mutex);
  return registry().events;
}

void clearForTesting() {
  std::lock_guard<std::mutex> guard(registry().mutex);
  registry().events.clear();
}

}  // namespace plat::powerlog
