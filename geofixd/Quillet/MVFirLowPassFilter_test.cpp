/*
 * Checks the five designs by their frequency response, filterWindow by unit samples that single
 * out one tap, and the batch call against filtering window by window. Comparisons are exact where
 * one tap or the same sequence of float additions is expected, and have a tolerance where a float
 * sum meets a double one.
 */
#include "geofixd/Quillet/MVFirLowPassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geofixd/Quillet/MVRunningBuffer.h"

namespace {

// |H(f)| of a design at 50 samples per second, from its 64 taps.
double gain(const MVFirLowPassParams& p, double f) {
  double re = 0, im = 0;
  for (int k = 0; k < 64; ++k) {
    // Unfolds the 32 stored coefficients into 64 symmetric taps: tap 31 and tap 32 both read
    // coefficient 31, and tap 63 reads coefficient 0.
    const double c = p.coefficients[k < 32 ? k : 63 - k];
    re += c * std::cos(2 * M_PI * f * k / 50.0);
    im -= c * std::sin(2 * M_PI * f * k / 50.0);
  }
  return std::hypot(re, im);
}

TEST(MVFirLowPassFilterTest, DesignsMeetTheirRule) {
  const float centres[] = {0.120189f, 0.140468f, 0.159892f, 0.178590f, 0.198002f};
  for (size_t d = 0; d < kMVFirLowPassDesignCount; ++d) {
    const MVFirLowPassParams& p = kMVFirLowPassDesigns[d];
    const double f = 2.0 + 0.5 * static_cast<double>(d);
    EXPECT_EQ(p.cutoff, static_cast<float>(f));
    EXPECT_EQ(p.tapCount, 64);
    EXPECT_NEAR(p.coefficients[31], centres[d], 1e-6f) << f;
    EXPECT_NEAR(gain(p, 0), 1.0, 0.01) << f;
    // Half gain falls 1 Hz above the cut-off, midway between the pass band's end at f and the stop
    // band's start at f + 2.
    EXPECT_NEAR(gain(p, f + 1), 0.5, 0.05) << f;
    double pass = 0, stop = 0;
    for (double g = 0; g <= f; g += 0.01) pass = std::fmax(pass, std::fabs(gain(p, g) - 1.0));
    // 25 Hz is half the sampling rate, the highest frequency worth scanning.
    for (double g = f + 2; g <= 25.0; g += 0.01) stop = std::fmax(stop, gain(p, g));
    EXPECT_LT(pass, 0.008) << f;
    EXPECT_LT(20 * std::log10(stop), -41.0) << f;
  }
}

TEST(MVFirLowPassFilterTest, FilterWindowSumsMirroredPairsFromTheOldest) {
  MVFirLowPassFilter filter(&kMVFirLowPassDesigns[0]);
  MVRunningBuffer<float, 64> window;
  for (int i = 0; i < 63; ++i) window.push(1.f);
  EXPECT_EQ(filter.filterWindow(window), 0.f);  // fewer than 64 samples
  window.push(1.f);
  // For a constant input of 1 the output is the sum of the taps, which is the gain at 0 Hz.
  EXPECT_NEAR(filter.filterWindow(window), gain(kMVFirLowPassDesigns[0], 0), 1e-5);
  // A unit sample at the oldest position reads the outermost tap; the
  // newest, its mirror.
  for (size_t d = 0; d < kMVFirLowPassDesignCount; ++d) {
    filter.setParams(&kMVFirLowPassDesigns[d]);
    // 64 pushes replace the whole window, so nothing from the previous design's samples remains.
    for (int i = 0; i < 64; ++i) window.push(i == 0 ? 1.f : 0.f);
    EXPECT_EQ(filter.filterWindow(window), kMVFirLowPassDesigns[d].coefficients[0]);
    EXPECT_EQ(filter.output(), kMVFirLowPassDesigns[d].coefficients[0]);
    // Position 32 is the newer half of the pair (31, 32), so this reaches the centre coefficient
    // through the mirrored index.
    for (int i = 0; i < 64; ++i) window.push(i == 32 ? 1.f : 0.f);
    EXPECT_EQ(filter.filterWindow(window), kMVFirLowPassDesigns[d].coefficients[31]);
  }
  filter.setParams(&kMVFirLowPassDesigns[1]);
  EXPECT_EQ(filter.output(), kMVFirLowPassDesigns[4].coefficients[31]);  // kept
}

// The batch over sliding windows gives the floats of one call per window,
// for every design, and leaves the last as the output.
TEST(MVFirLowPassFilterTest, SlidingWindowsGiveTheBitsOfOneWindowAtATime) {
  std::mt19937 rng(64);
  std::uniform_real_distribution<float> value(-3.f, 3.f);
  // 164 samples hold 164 - 64 + 1 = 101 windows, the length of out.
  float series[64 + 100];
  for (float& v : series) v = value(rng);
  for (size_t d = 0; d < kMVFirLowPassDesignCount; ++d) {
    MVFirLowPassFilter batch(&kMVFirLowPassDesigns[d]), single(&kMVFirLowPassDesigns[d]);
    float out[101];
    batch.filterSlidingWindows(series, 64, 101, out);
    MVRunningBuffer<float, 64> window;
    // One short of a full window, so the push for j = 0 completes series[0..63] and window j ends
    // at series[j + 63].
    for (int i = 0; i < 63; ++i) window.push(series[i]);
    for (int j = 0; j < 101; ++j) {
      window.push(series[j + 63]);
      EXPECT_EQ(out[j], single.filterWindow(window)) << d << " " << j;
    }
    EXPECT_EQ(batch.output(), out[100]);
    batch.filterSlidingWindows(series, 64, 0, out);
    EXPECT_EQ(batch.output(), out[100]);  // no window: kept
  }
}

}  // namespace
