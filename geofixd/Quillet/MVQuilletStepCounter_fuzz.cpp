// The step counter and the flights counter fed arbitrary samples: records of
// four little-endian floats (x, y, z in g, pressure in Pa, any of them
// non-finite), repeated to 15 s at 100 per second so every input reaches
// whole epochs. Counts never decrease and the stride stays within 0..244 cm.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVFlightsCounter.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVQuilletStepCounter.h"
#include "geofixd/Quillet/MVStrideFeatures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = 16, kSamples = 1536;
  if (size < kRecord) return 0;
  const size_t records = size / kRecord;
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVPeakFinder peaks;
  MVStrideFeatures stride;
  processor.addConsumer(&peaks);
  processor.addConsumer(&stride);
  MVQuilletStepCounter counter(&processor);
  counter.fPeakFinder = &peaks;
  counter.fStrideFeatures = &stride;
  MVFlightsCounter flights;
  flights.requestReset(true);
  flights.reset();
  uint32_t steps = 0;
  int32_t up = 0, down = 0;
  float pressure = 101325.f;
  for (size_t i = 0; i < kSamples; ++i) {
    float v[4];
    std::memcpy(v, data + (i % records) * kRecord, sizeof v);
    window.x.push(v[0]);
    window.y.push(v[1]);
    window.z.push(v[2]);
    window.timestamp = i * 10000;
    pressure = v[3];
    if (i % 4 == 0) flights.addPressureSample(pressure);
    if ((i + 1) % 32 != 0) continue;
    processor.computeAccelerationStatistics();
    if (processor.isReady(128)) {
      processor.computeRotationStatistics();
      processor.computeFrequencyFeatures();
      counter.onSensorRateChange(10000);
      counter.update();
      flights.processSample(static_cast<int32_t>(counter.fStepCount), data[i % size] & 1, pressure);
      if (counter.fStepCount < steps || !(counter.fStrideCm >= 0.f && counter.fStrideCm <= 244.f)) __builtin_trap();
      if (flights.getFloorsAscended() < up || flights.getFloorsDescended() < down) __builtin_trap();
      steps = counter.fStepCount;
      up = flights.getFloorsAscended();
      down = flights.getFloorsDescended();
    }
    if (processor.isReady(256)) processor.clearSampleCounter();
  }
  return 0;
}
