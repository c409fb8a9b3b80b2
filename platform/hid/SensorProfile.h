// plat::hid::SensorProfile: the profile of a sensor recording: the sensors
// the recorded device has, its kernel registry entries, and the samples file.
//
// parse() reads a property list (docs/sensor-recordings.md). The stand-in
// invents no sensor: only well-formed `Sensors` entries become sensors. A bad
// entry (of `Sensors` or `Registry`) is reported in `problems` and skipped;
// a profile that is no dictionary, or whose `Samples` is not one plain file
// name beside the profile (no "/", not "." or ".."), is refused.
//
//   auto profile = plat::hid::SensorProfile::parse(bytes.data(), bytes.size());
//   if (profile.ok()) for (const auto& s : profile->sensors) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::hid {

class SensorProfile {
 public:
  struct Sensor {
    std::string name;  // "accelerometer", "gyro", "magnetometer", "pressure"
    int32_t eventType = 0;
    int32_t usagePage = 0;
    int32_t usage = 0;
  };
  struct RegistryEntry {
    std::string name;
    std::string className;
    ValueRef properties;  // a dictionary, never null
  };

  static StatusOr<SensorProfile> parse(const void* bytes, size_t length);

  std::vector<Sensor> sensors;
  std::vector<RegistryEntry> registry;
  std::string samplesFile;
  std::vector<Status> problems;  // entries reported and skipped
};

}  // namespace plat::hid
