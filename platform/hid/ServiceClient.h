// plat::hid::ServiceClient: one service of the HID event system (a sensor),
// as its client holds it.
//
// A service has a registry identifier (its kernel registry entry's), a
// dictionary of properties (its usage pair among them) and accepts
// properties a client sets: those the sensor reads ("ReportInterval", in
// microseconds, paces its events). Every accepted set is recorded, in order,
// for tests. All operations are thread-safe.
//
//   auto services = client->copyServices();
//   services[0]->setProperty("ReportInterval", plat::Value::int32(10000));
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value/Value.h"

namespace plat::hid {

class ServiceClient {
 public:
  ServiceClient(uint64_t registryId, ValueRef properties);

  uint64_t registryId() const { return registryId_; }
  // "PrimaryUsagePage" and "PrimaryUsage"; -1 when absent.
  int32_t usagePage() const { return usagePage_; }
  int32_t usage() const { return usage_; }

  // A copy of the property under `key`, or null.
  ValueRef copyProperty(std::string_view key) const;
  // False, storing nothing, for a null value or while refusing (tests).
  bool setProperty(std::string_view key, ValueRef value);
  // Whether every entry of `match` (a dictionary) equals this service's.
  bool matches(const ValueRef& match) const;

  // The backend's side: called after every accepted set (not under a lock).
  void setChangeHandler(std::function<void(const std::string& key)> handler);
  // The backend's side: a property the sensor itself changes.
  void updateProperty(std::string_view key, ValueRef value);

  std::vector<std::pair<std::string, ValueRef>> propertiesSetForTesting() const;
  void refusePropertiesForTesting(bool refuse);

 private:
  const uint64_t registryId_;
  int32_t usagePage_ = -1;
  int32_t usage_ = -1;
  mutable std::mutex mutex_;
  ValueRef properties_;
  std::vector<std::pair<std::string, ValueRef>> sets_;
  bool refuse_ = false;
  std::function<void(const std::string&)> changed_;
};

}  // namespace plat::hid
