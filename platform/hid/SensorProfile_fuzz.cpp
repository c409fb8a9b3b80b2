// Reads arbitrary bytes as a sensor recording's profile: an accepted one
// names a samples file beside it and only known, distinct sensors.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hid/SensorProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto profile = plat::hid::SensorProfile::parse(data, size);
  if (!profile.ok()) {
    if (profile.status().message().empty()) std::abort();
    return 0;
  }
  const std::string& samples = profile->samplesFile;
  if (samples.empty() || samples == ".." || samples.find('/') != std::string::npos) std::abort();
  for (size_t i = 0; i < profile->sensors.size(); ++i)
    for (size_t j = i + 1; j < profile->sensors.size(); ++j)
      if (profile->sensors[i].name == profile->sensors[j].name) std::abort();
  for (const auto& r : profile->registry)
    if (!r.properties) std::abort();
  return 0;
}
