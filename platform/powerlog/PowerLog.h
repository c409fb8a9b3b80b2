// plat::powerlog: the platform's power-event log.
//
// Simulation: Linux has no power-event log, so registered events are kept in
// an in-process registry in the order they arrive; tests read it. Each event
// holds a deep copy of its payload, so later changes of the caller's
// dictionary do not alter what was logged. Thread-safe.
//
//   plat::powerlog::logRegisteredEvent(4, "LocationUse", payload);
//   for (const auto& e : plat::powerlog::registeredEvents()) ...
#pragma once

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

// Records one registered event of `type` with its name and payload.
void logRegisteredEvent(int type, std::string_view name, const ValueRef& payload);

// The events recorded so far, oldest first.
std::vector<RegisteredEvent> registeredEvents();

// Test hook only: forgets every recorded event.
void clearForTesting();

}  // namespace plat::powerlog
