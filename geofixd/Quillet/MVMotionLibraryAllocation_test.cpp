// An hour of generated walking through every fixed-size class of the motion
// library the way its owners drive them: nothing allocates after
// construction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVDropDetector.h"
#include "geofixd/Quillet/MVElevationGainTracker.h"
#include "geofixd/Quillet/MVFlightsCounter.h"
#include "geofixd/Quillet/MVIirFilter.h"
#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"
#include "geofixd/Quillet/MVMotionCyclingOverride.h"
#include "geofixd/Quillet/MVMotionFeatures.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVMotionFeaturesCycling.h"
#include "geofixd/Quillet/MVOnBodyDetector.h"
#include "geofixd/Quillet/MVPaceCadenceTracker.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVQuilletStepCounter.h"
#include "geofixd/Quillet/MVStrideFeatures.h"
#include "geofixd/Quillet/testing/MVAllocationCountTestSupport.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

TEST(MVMotionLibraryAllocation, NoneAfterConstructionOverAnHour) {
  const auto samples = mvtest::generatedAccelerometer("walking", 3600, 5);
  ASSERT_EQ(samples.size(), 360000u);

  MVAccelWindow emulation, onBody;
  MVAccelerometerProcessor emulationProcessor(&emulation), onBodyProcessor(&onBody);
  MVPeakFinder peaks;
  MVMotionFeatures features;
  MVMotionFeaturesCycling cycling;
  MVMotionFeaturesCompanion companion;
  MVOnBodyDetector emulationDetector, detector;
  for (MVFFTProcessor* c : std::initializer_list<MVFFTProcessor*>{&peaks, &features, &cycling, &companion,
                                                                  &emulationDetector})
    ASSERT_TRUE(emulationProcessor.addConsumer(c));
  ASSERT_TRUE(onBodyProcessor.addConsumer(&detector));
  features.setMagnitudeBuffer(&emulationProcessor.magnitudeBuffer());
  const GXOnBodyNotifier_Type::Params set1 = GXOnBodyNotifier_Type::Params::forParameterSet(1);
  emulationDetector.setParameters(set1);
  detector.setParameters(set1);
  MVIirFilter lowPass(&kMVIirButterworthLowPass2HzAt25);
  const int32_t orientation[2] = {0, 0};

  const long before = gMVAllocationCount.load();
  int onBodyCount = 0, featureWindows = 0;
  float sink = 0.f;
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    const uint64_t t = static_cast<uint64_t>(s.t * 1e6);
    for (MVAccelWindow* w : {&emulation, &onBody}) {
      w->x.push(s.x);
      w->y.push(s.y);
      w->z.push(s.z);
      w->timestamp = t;
    }
    if ((i + 1) % 32 == 0) {
      emulationProcessor.computeAccelerationStatistics();
      if (emulationProcessor.isReady(128)) {
        emulationProcessor.computeRotationStatistics();
        emulationProcessor.computeFrequencyFeatures();
        if (features.hasFeatures()) sink += features.getFeatures()[5];
        MVMotionCyclingOverride override(&emulation, orientation);
        sink += override.getDecision();
        ++featureWindows;
      }
      if (emulationProcessor.isReady(256)) emulationProcessor.clearSampleCounter();
      for (size_t k = 0; k < 8; ++k) sink += lowPass.filterSample(emulationProcessor.axisBuffer25(2)[k]);
    }
    if ((i + 1) % 256 == 0) {
      onBodyProcessor.computeFrequencyFeatures();
      onBodyCount += detector.processSample().status == 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(gMVAllocationCount.load(), before);
  EXPECT_GT(featureWindows, 1400);  // one per 2.56 s
  EXPECT_GT(onBodyCount, 1390);  // the walk is on the body throughout
  EXPECT_TRUE(std::isfinite(sink));
}

// The emulation's step, floor, elevation, pace, stride, cadence and drop
// classes over an hour of walking up and down (pressure rising and falling
// by two floors every half minute), with NaN samples among them. The
// count starts once each class has logged its first skipped sample (sample
// 0): the logger's line, at most once a minute, is not the classes' storage.
TEST(MVMotionLibraryAllocation, StepsFloorsAndDropsAllocateNothingOverAnHour) {
  const auto samples = mvtest::generatedAccelerometer("walking", 3600, 6);
  ASSERT_EQ(samples.size(), 360000u);
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVPeakFinder peaks;
  MVStrideFeatures stride;
  MVKestrelStepFrequencyEstimator cadence;
  for (MVFFTProcessor* c : std::initializer_list<MVFFTProcessor*>{&peaks, &stride, &cadence})
    ASSERT_TRUE(processor.addConsumer(c));
  MVQuilletStepCounter counter(&processor);
  counter.fPeakFinder = &peaks;
  counter.fStrideFeatures = &stride;
  MVFlightsCounter flights;
  flights.requestReset(true);
  flights.reset();
  MVElevationGainTracker gain(&flights);
  MVPaceCadenceTracker pace;
  MVDropDetector drops;
  const float nan = std::numeric_limits<float>::quiet_NaN();

  long before = -1;
  float sink = 0.f;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i == 2000) before = gMVAllocationCount.load();
    const auto& s = samples[i];
    const uint64_t t = static_cast<uint64_t>(s.t * 1e6);
    const bool skip = i % 9973 == 0;
    window.x.push(skip ? nan : s.x);
    window.y.push(s.y);
    window.z.push(s.z);
    window.timestamp = t;
    sink += static_cast<float>(drops.update(s.x, s.y, s.z, 10000));
    const float pa = 101325.f - 36.f * static_cast<float>(std::sin(s.t * 2 * M_PI / 60.0));
    if (i % 4 == 0) flights.addPressureSample(skip ? nan : pa);
    if ((i + 1) % 32 != 0) continue;
    processor.computeAccelerationStatistics();
    if (processor.isReady(128)) {
      processor.computeRotationStatistics();
      processor.computeFrequencyFeatures();
      counter.onSensorRateChange(10000);
      counter.update();
      flights.processSample(static_cast<int32_t>(counter.fStepCount), 0, pa);
      gain.update(static_cast<int32_t>(counter.fStepCount), counter.fFirstStepTime, t);
      const float seconds = static_cast<float>(counter.fLatestStepTime - counter.fFirstStepTime) / 1e6f;
      pace.update(counter.fNewSteps, seconds, counter.fNewDistance);
      float hz = 0.f, range = 0.f;
      cadence.estimateFromZeroCrossings(processor.axisBuffer25(0), hz, range, 1.3f, 0.f);
      sink += hz + range + cadence.estimateFromPeaks(peaks.peaks(25, 3), kMVPeakCount);
    }
    if (processor.isReady(256)) processor.clearSampleCounter();
  }
  EXPECT_EQ(gMVAllocationCount.load(), before);
  EXPECT_GT(counter.fStepCount, 6000u);  // 1.8 steps a second
  EXPECT_GT(flights.getFloorsAscended() + flights.getFloorsDescended(), 0);
  EXPECT_GT(pace.cadence, 0.f);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
