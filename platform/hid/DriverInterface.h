// plat::hid::DriverInterface: the driver interface of a coprocessor channel's
// service (its buffered history and its command method).
//
// No coprocessor exists on these hosts, so open() has no driver to reach and
// answers UNAVAILABLE; the coprocessor's own stand-in plugs a driver in by
// deriving from this class. A derived driver's operations run on the thread
// of the event system's run loop.
//
//   auto driver = plat::hid::DriverInterface::open(registry, serviceId);
//   if (!driver.ok()) log(driver.status().toString());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/hid/HidEvent.h"
#include "platform/hid/Registry.h"
#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::hid {

class DriverInterface {
 public:
  virtual ~DriverInterface() = default;

  // The driver of the registry entry `id`; UNAVAILABLE when it has none.
  static StatusOr<std::shared_ptr<DriverInterface>> open(const Registry& registry, uint64_t id);

  virtual void close() = 0;
  // Calls `each` for every buffered event, oldest first.
  virtual void deliverBufferedEvents(const std::function<void(const Event&)>& each) = 0;
  // Sends a command; the driver's answer goes to `out` (at most `outSize` bytes).
  virtual Status sendCommand(const void* bytes, size_t length, void* out, size_t outSize) = 0;
};

}  // namespace plat::hid
