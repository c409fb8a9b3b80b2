/*
 * Exercises the estimator from construction to a full processing chain: list membership, a failed
 * allocation, band energies, harmonic correction, zero crossings and a generated walk. The program
 * replaces the global allocator so that one chosen allocation can be made to fail. Most
 * expectations are exact, because the inputs are small whole numbers or the estimator returns a
 * peak's frequency unchanged; the walk allows an error of one bin.
 */
#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/testing/MVAllocationCountTestSupport.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

// Kept per thread, so allocations on other threads do not enter this thread's count.
thread_local std::atomic<long> gMVAllocationCount{0};

// The test's allocator: it counts, and can be told to refuse the next
// allocation, the way an exhausted heap refuses the estimator's copy of its
// table.
namespace {
std::atomic<bool> gFailNext{false};
}  // namespace

// GCC pairs the replaced operator new with its own idea of an allocator and
// calls the free below mismatched; both sides are malloc and free here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// This replaces operator new for the whole program, so the refusal has to be armed immediately
// before the allocation meant to fail.
void* operator new(std::size_t size) {
  gMVAllocationCount.fetch_add(1, std::memory_order_relaxed);
  // The exchange disarms the flag as it reads it, so just one allocation fails and code handling
  // the exception can allocate again.
  if (gFailNext.exchange(false)) throw std::bad_alloc();
  // A zero-size request must still yield a non-null pointer, while malloc(0) may return null.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(MVKestrelStepFrequencyEstimator, ConstructionListsTheProcessorWithItsTable) {
  const size_t before = MVFFTProcessor::processorCount();
  {
    // The inner block ends both lifetimes before the final count is compared with the first.
    MVKestrelStepFrequencyEstimator estimator;
    EXPECT_TRUE(MVFFTProcessor::isListed(&estimator));
    EXPECT_EQ(MVFFTProcessor::processorCount(), before + 1);
    EXPECT_EQ(estimator.lowBins(), MVKestrelStepFrequencyEstimator::initialLowBins());
    EXPECT_EQ(estimator.lowBins().size(), MVKestrelStepFrequencyEstimator::kLowBinCount);
    MVKestrelStepFrequencyEstimator second;
    EXPECT_EQ(MVFFTProcessor::processorCount(), before + 2);
  }
  EXPECT_EQ(MVFFTProcessor::processorCount(), before);
}

TEST(MVKestrelStepFrequencyEstimator, FailedCopyDestroysTheBaseAgain) {
  (void)MVKestrelStepFrequencyEstimator::initialLowBins();  // the table itself is made beforehand
  const size_t before = MVFFTProcessor::processorCount();
  // Placement in a local buffer keeps the object's own storage out of operator new, which leaves
  // the refusal for an allocation inside the constructor. It also gives a known address to look up
  // afterwards. No destructor call is needed, since construction throws.
  alignas(MVKestrelStepFrequencyEstimator) unsigned char storage[sizeof(MVKestrelStepFrequencyEstimator)];
  bool failed = false;
  gFailNext = true;
  try {
    new (storage) MVKestrelStepFrequencyEstimator();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  // Disarmed in case the constructor allocated nothing, so that the assertions below are not hit
  // by the refusal.
  gFailNext = false;
  ASSERT_TRUE(failed);
  EXPECT_EQ(MVFFTProcessor::processorCount(), before);
  EXPECT_FALSE(MVFFTProcessor::isListed(reinterpret_cast<MVFFTProcessor*>(storage)));
}

TEST(MVKestrelStepFrequencyEstimator, WindowsAt25KeepLowBinsAndBandEnergies) {
  MVKestrelStepFrequencyEstimator e;
  EXPECT_TRUE(e.supportsRate(25));
  EXPECT_FALSE(e.supportsRate(50));
  EXPECT_FALSE(e.wantsWindowedSpectrum(25));
  FrequencyData ones{}, sum{};
  for (int k = 0; k < kFFTBinCount; ++k) {
    ones[k] = 1.f;
    // Each bin holds its own index, so bin 10 must read 10 and bins 3 to 5 must sum to 12.
    sum[k] = static_cast<float>(k);
  }
  MVAccelWindow window;
  // The window at the wrong rate comes first, while the energies are still zero, so any change it
  // made would show.
  window.sampleRate = 50;
  e.processSamples(window, ones, ones, ones, sum);
  EXPECT_EQ(e.bandEnergy2To4(), 0.f);
  window.sampleRate = 25;
  e.processSamples(window, ones, ones, ones, sum);
  EXPECT_EQ(e.bandEnergy2To4(), 63.f);  // bins 21..41 of three axes
  EXPECT_EQ(e.xEnergy(), 102.f);        // bins 2..103
  EXPECT_EQ(e.lowBins()[10], 10.f);
  EXPECT_EQ(MVKestrelStepFrequencyEstimator::getSum(3, 5, sum), 12.f);
}

// estimateFromPeaks reads only frequency and amplitude; the remaining values are fixed fillers.
FrequencyPeakType peak(float f, float a) { return {f, a, 0.8f, a}; }

TEST(MVKestrelStepFrequencyEstimator, PeaksGiveTheStepFrequencyWithHarmonicCorrection) {
  struct Case {
    const char* name;
    std::vector<FrequencyPeakType> peaks;
    float hz;
  };
  const Case cases[] = {
      {"a weak 1.8 Hz second harmonic of a strong 0.9 Hz", {peak(0.9f, 1.5f), peak(1.8f, 0.5f)}, 1.8f},
      {"a 1.8 Hz peak too weak for it", {peak(0.9f, 1.5f), peak(1.8f, 0.3f)}, 0.9f},
      {"a strong half frequency keeps 2.0 Hz", {peak(2.0f, 1.f), peak(1.0f, 0.6f)}, 2.0f},
      {"a strong double frequency", {peak(0.9f, 1.f), peak(1.8f, 0.6f)}, 1.8f},
      {"a weak half frequency still keeps it", {peak(1.6f, 1.f), peak(0.8f, 0.2f)}, 1.6f},
      {"out of 0.3..3 Hz", {peak(3.2f, 2.f), peak(0.2f, 1.f)}, 0.f},
      {"the first kept peak leads", {peak(3.2f, 2.f), peak(1.2f, 1.f)}, 1.2f},
      {"none", {}, 0.f},
  };
  // No window has been processed, so the low bins are zero and never block the weak-double rule;
  // the cases depend on the peaks alone.
  const MVKestrelStepFrequencyEstimator e;
  for (const Case& c : cases) {
    EXPECT_EQ(e.estimateFromPeaks(c.peaks.data(), static_cast<int>(c.peaks.size())), c.hz) << c.name;
  }
  EXPECT_EQ(e.estimateFromPeaks(nullptr, 6), 0.f);
}

TEST(MVKestrelStepFrequencyEstimator, ZeroCrossingsOfTheLowPassedAxis) {
  MVKestrelStepFrequencyEstimator e;
  MVRunningBuffer<float, kFFTWindowSize> axis;
  float hz = -1.f, range = -1.f;
  // One sample short of a full window: the call must return zeros, and since it leaves before
  // filtering, the low-pass history is still untouched for the next call.
  for (int i = 0; i < 255; ++i) axis.push(static_cast<float>(mvtest::sines({{0.5, 1.0}}, i / 25.0)));
  e.estimateFromZeroCrossings(axis, hz, range, 1.3f, 0.f);
  EXPECT_EQ(hz, 0.f);
  EXPECT_EQ(range, 0.f);
  axis.push(static_cast<float>(mvtest::sines({{0.5, 1.0}}, 255 / 25.0)));
  e.estimateFromZeroCrossings(axis, hz, range, 1.3f, 0.f);
  // Exact despite the filter, because a steady sine is delayed equally at each crossing and the
  // delay cancels in the interval.
  EXPECT_FLOAT_EQ(hz, 0.5f);  // crossings 50 samples, 2 s, apart
  EXPECT_NEAR(range, 2.f, 0.1f);
  // Intervals not longer than the shortest accepted one give no frequency.
  e.estimateFromZeroCrossings(axis, hz, range, 2.f, 0.f);
  EXPECT_EQ(hz, 0.f);
}

TEST(MVKestrelStepFrequencyEstimator, GeneratedWalkIsWithinOneBinOf18Hz) {
  const auto walk = mvtest::generatedAccelerometer("walking", 60, 9);
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVPeakFinder peaks;
  MVKestrelStepFrequencyEstimator estimator;
  ASSERT_TRUE(processor.addConsumer(&peaks));
  ASSERT_TRUE(processor.addConsumer(&estimator));
  int windows = 0;
  for (size_t i = 0; i < walk.size(); ++i) {
    window.x.push(walk[i].x);
    window.y.push(walk[i].y);
    window.z.push(walk[i].z);
    window.timestamp = static_cast<uint64_t>(walk[i].t * 1e6);
    // Statistics are refreshed once per 32 pushed samples, not for each sample.
    if ((i + 1) % 32 != 0) continue;
    processor.computeAccelerationStatistics();
    if (processor.isReady(128)) {
      processor.computeRotationStatistics();
      processor.computeFrequencyFeatures();
      if (i > 2000) {
        const float hz = estimator.estimateFromPeaks(peaks.peaks(25, 3), kMVPeakCount);
        // One bin is 25/256, about 0.098 Hz, which is the finest step the spectrum itself
        // resolves.
        EXPECT_NEAR(hz, 1.8f, 25.f / 256.f) << i;
        ++windows;
      }
    }
    if (processor.isReady(256)) processor.clearSampleCounter();
  }
  // Without this the test would pass even if the loop never judged a window.
  EXPECT_GT(windows, 15);
}

}  // namespace
