// An hour of generated walking through every fixed-size class of the motion
// library the way its owners drive them: nothing allocates after
// construction.
#include <gtest/gtest.h>

#include <cstdint>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVIirFilter.h"
#include "geofixd/Quillet/MVMotionCyclingOverride.h"
#include "geofixd/Quillet/MVMotionFeatures.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVMotionFeaturesCycling.h"
#include "geofixd/Quillet/MVOnBodyDetector.h"
#include "geofixd/Quillet/MVPeakFinder.h"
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

}  // namespace
