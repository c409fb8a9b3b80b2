// The motion classifier fed arbitrary statistics, features, GPS speeds,
// Bluetooth events and clocks (non-finite values and times that go back
// included): 49-byte records of a control byte and twelve little-endian
// floats. The published state always holds a known type, a confidence of 0
// to 3 and an exit state of 0 to 2.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionClassifier.h"
#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Quillet/MVMotionFeaturesInterface.h"

struct MVAccelerometerProcessorTestAccess {
  static void set(MVAccelerometerProcessor& p, const float* v, QuilletTime now) {
    for (int a = 0; a < 3; ++a) {
      p.fRecent[a].mean = v[a];
      p.fRecent[a].variance = v[3 + a];
      p.fStats[a].variance = v[6 + a];
      p.fRotatedStats[a].variance = v[6 + (a + 1) % 3];
      p.fStats[a].mean = v[(a + 4) % 12];
    }
    p.fTiltStats.mean = v[9];
    p.fTiltStats.variance = v[10];
    p.fTiltAngle = v[11];
    p.fSlowTiltMean = v[(static_cast<int>(now) & 7) + 2];
    p.fProcessTimestamp = now;
  }
};

namespace {

struct Features : MVMotionFeaturesInterface {
  float values[25] = {};
  bool supportsRate(int) override { return true; }
  bool wantsWindowedSpectrum(int) override { return false; }
  void processSamples(const MVAccelWindow&, const FrequencyData&, const FrequencyData&, const FrequencyData&,
                      const FrequencyData&) override {}
  const float* getFeatures() override { return values; }
  bool hasFeatures() const override { return true; }
};

bool knownType(int32_t t) { return MVMotionContext::typeName(t)[0] == 'k'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = 49;
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  Features features;
  MVMotionClassifier classifier(&processor);
  classifier.setFeatures(&features);
  QuilletTime now = 50000000;
  for (size_t at = 0; at + kRecord <= size && at < 400 * kRecord; at += kRecord) {
    const uint8_t control = data[at];
    float v[12];
    std::memcpy(v, data + at + 1, sizeof v);
    // Bits 0-1: the clock's step (0.32 s, 2.56 s, 20 s, or back 3 s).
    static constexpr int64_t kSteps[4] = {320000, 2560000, 20000000, -3000000};
    now = static_cast<QuilletTime>(static_cast<int64_t>(now) + kSteps[control & 3]);
    MVAccelerometerProcessorTestAccess::set(processor, v, now);
    for (int i = 0; i < 25; ++i) features.values[i] = v[(i * 7 + control) % 12];
    if (control & 0x04) classifier.feedGpsSpeed({v[0], v[1], now - (control & 0x08 ? 0 : 2000000)});
    if (control & 0x10) classifier.feedBluetoothState((control & 0x20) != 0, (control & 0x40) != 0, now, now / 2);
    classifier.setBatteryConnected(control & 0x80);
    if (classifier.detectMovingOrStatic() || (control & 0x08)) classifier.classify();
    MVMotionContext::MotionState copy = classifier.motionState();
    classifier.conservativeMotionState(copy);
    for (const MVMotionContext::MotionState& s : {classifier.motionState(), copy})
      if (!knownType(s.type) || s.confidence < 0 || s.confidence > 3 || s.exitState < 0 || s.exitState > 2)
        __builtin_trap();
    if (classifier.historySize() > 12) __builtin_trap();
    classifier.isGpsSpeedDriving();
  }
  return 0;
}
