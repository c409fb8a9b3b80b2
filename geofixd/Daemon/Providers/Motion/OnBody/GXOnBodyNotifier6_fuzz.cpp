// Untrusted bytes (a client's on-body parameter dictionary, as a property
// list) through the notifier's feedParams, then one full window of samples
// through the detector those parameters configured.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier6.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOnBodyNotifierFuzzSilo");
  static GXOnBodyNotifier6* notifier = [] {
    GXOnBodyNotifier6* n = nullptr;
    silo->sync([&] { n = new GXOnBodyNotifier6(silo, nullptr); });
    return n;
  }();
  static const std::vector<GXAccelerometer::Sample> window = [] {
    std::vector<GXAccelerometer::Sample> samples(GXOnBodyNotifier6::kBatchSize);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i].timestamp = 1.0 + 0.01 * static_cast<double>(i);
      samples[i].acceleration.x = 0.3f * std::sin(0.11f * static_cast<float>(i));
      samples[i].acceleration.y = 5.f;  // clamped to 4 g
      samples[i].acceleration.z = -1.f + 0.2f * std::sin(0.7f * static_cast<float>(i));
    }
    return samples;
  }();
  const plat::ValueRef value = plat::plist::decode(data, size);
  silo->sync([&] {
    notifier->feedParams(value);
    notifier->onAccelerometerData(window.data(), window.size());
  });
  return 0;
}
