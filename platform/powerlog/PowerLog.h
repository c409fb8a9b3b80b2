// plat::powerlog: the platform's power-event log.
//
// Simulation: Linux has no power-event log, so registered events are kept in
// an in-process registry in the order they arrive; tests read it. Only the
// latest kKeptEvents are kept, so a long-running process logging one per
// notification does not grow without bound. Each event
// holds a deep copy of its payload, so later changes of the caller's
// dictionary do not alter what was logged. Thread-safe.
//
//   plat::powerlog::logRegisteredEvent(4, "LocationUse", payload);
//   for (const auto& e : plat::powerlog::registeredEvents()) ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat::powerlog {

struct RegisteredEvent {
  int type;
  std::string name;
  ValueRef payload;  // a dictionary, or nullptr
};

// How many of the latest events the registry keeps.
inline constexpr size_t kKeptEvents = 1024;

// Records one registered event of `type` with its name and payload.
void logRegisteredEvent(int type, std::string_view name, const ValueRef& payload);

// The latest events recorded (at most kKeptEvents), oldest first.
std::vector<RegisteredEvent> registeredEvents();

// Test hook only: forgets every recorded event.
void clearForTesting();

}  // namespace plat::powerlog
