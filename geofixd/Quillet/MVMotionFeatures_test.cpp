#include "geofixd/Quillet/MVMotionFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "geofixd/Quillet/GXStaticFft.h"
#include "geofixd/Quillet/MVMotionCyclingOverride.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVMotionFeaturesCycling.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

struct Spectra {
  float x[128] = {}, y[128] = {}, z[128] = {}, sum[128] = {};
  void add() {
    for (int k = 0; k < 128; ++k) sum[k] = x[k] + y[k] + z[k];
  }
};

// The spectrum of sines at `rate` samples per second.
void spectrumOf(float* out, const std::vector<mvtest::Sine>& parts, int rate) {
  GXStaticFft fft;
  static_fft_init(fft);
  GXFftQueue q;
  for (int i = 0; i < 256; ++i) q.push(float(mvtest::sines(parts, double(i) / rate)));
  static_fft_magnitudes(fft, out, q);
}

double bin(int rate, int k) { return k * rate / 256.0; }

// The exact spectrum of sines at whole bins (8 a at bin k, 0 elsewhere),
// without the transform's rounding floor, which the activity peaks (floor 0)
// would count as peaks.
void idealSpectrum(float* out, const std::vector<std::pair<int, double>>& tones) {
  std::fill(out, out + 128, 0.f);
  for (const auto& [k, a] : tones) out[k] = float(mvtest::binMagnitude(a));
}

TEST(MVMotionFeaturesSets, PeakFeaturesFromTheSummedSpectrum) {
  MVMotionFeatures features;
  MVRunningBuffer<float, kFFTWindowSize> magnitudes;
  for (float v : {1.f, 1.5f, 0.5f, 1.f}) magnitudes.push(v);
  features.setMagnitudeBuffer(&magnitudes);
  Spectra s100, s50;
  // 100 per second: 19.5 Hz (bin 50) and 13.3 Hz (bin 34), none in 25..50 Hz;
  // 50 per second: 2 Hz (bin 10).
  idealSpectrum(s100.x, {{50, 0.1}, {34, 0.05}});
  idealSpectrum(s50.y, {{10, 0.3}});
  s100.add();
  s50.add();
  MVAccelWindow w100, w50;
  w50.sampleRate = 50;
  features.processSamples(w50, s50.x, s50.y, s50.z, s50.sum);
  features.processSamples(w100, s100.x, s100.y, s100.z, s100.sum);
  EXPECT_FALSE(features.hasFeatures());  // one of the two 100 lists
  features.processSamples(w100, s100.x, s100.y, s100.z, s100.sum);
  ASSERT_TRUE(features.hasFeatures());
  const float* f = features.getFeatures();
  EXPECT_EQ(f[0], 0.f);
  EXPECT_EQ(f[1], 0.f);
  // Both 100 lists hold the same peaks: each counts.
  EXPECT_NEAR(f[2], 2 * mvtest::binMagnitude(0.1), 1e-5);   // 15..25 Hz
  EXPECT_NEAR(f[3], 2 * mvtest::binMagnitude(0.05), 1e-5);  // 5..15 Hz, above 0.1
  EXPECT_NEAR(f[4], mvtest::binMagnitude(0.3), 1e-5);       // 0.9..5 Hz, prominent
  EXPECT_NEAR(f[5], (0 + 0.5 + 0.5 + 0) * 0.125, 1e-6);

  Spectra top;  // 39 Hz (bin 100) and 30.5 Hz (bin 78) enter 25..50 Hz
  idealSpectrum(top.z, {{100, 0.2}, {78, 0.3}});
  top.add();
  features.processSamples(w100, top.x, top.y, top.z, top.sum);
  f = features.getFeatures();
  EXPECT_NEAR(f[0], mvtest::binMagnitude(0.3), 1e-5);
  EXPECT_NEAR(f[1], bin(100, 100), 1e-4);
  EXPECT_TRUE(features.supportsRate(50));
  EXPECT_FALSE(features.supportsRate(25));
}

TEST(MVMotionFeaturesSets, CyclingBandsOfTheDominantAxis) {
  const double ax1 = 0.2, ax2 = 0.1, ay = 0.12, az = 0.3;
  Spectra s;
  spectrumOf(s.x, {{bin(100, 20), ax1}, {bin(100, 40), ax2}}, 100);
  spectrumOf(s.y, {{bin(100, 30), ay}}, 100);
  spectrumOf(s.z, {{bin(100, 5), az}}, 100);
  s.add();
  MVMotionFeaturesCycling cycling;
  MVAccelWindow w;
  w.sampleRate = 50;
  cycling.processSamples(w, s.x, s.y, s.z, s.sum);
  EXPECT_FALSE(cycling.hasFeatures());
  w.sampleRate = 100;
  cycling.processSamples(w, s.x, s.y, s.z, s.sum);
  ASSERT_TRUE(cycling.hasFeatures());
  const float* f = cycling.getFeatures();
  EXPECT_NEAR(f[0], mvtest::binMagnitude(ax1 + ax2), 1e-3);
  EXPECT_NEAR(f[1], mvtest::binMagnitude(ax1 + ax2) - 0.5 * mvtest::binMagnitude(ay), 1e-3);
  EXPECT_NEAR(f[2], mvtest::binMagnitude(az), 1e-3);
}

TEST(MVMotionFeaturesSets, CompanionPairsRecentSpectraOnly) {
  MVMotionFeaturesCompanion companion;
  EXPECT_TRUE(companion.wantsWindowedSpectrum(50));
  EXPECT_FALSE(companion.wantsWindowedSpectrum(100));
  Spectra first, second;
  spectrumOf(first.z, {{bin(100, 60), 0.3}}, 100);
  spectrumOf(second.z, {{bin(100, 60), 0.1}}, 100);
  first.add();
  second.add();
  struct Case {
    uint64_t gap;
    double amplitudeSum;
  };
  for (const Case c : {Case{10239999, 0.4}, Case{10240000, 0.2}}) {
    MVMotionFeaturesCompanion fresh;
    MVAccelWindow w;
    w.timestamp = 5000000;
    fresh.processSamples(w, first.x, first.y, first.z, first.sum);
    w.timestamp += c.gap;
    fresh.processSamples(w, second.x, second.y, second.z, second.sum);
    EXPECT_NEAR(fresh.getFeatures()[5], mvtest::binMagnitude(c.amplitudeSum), 1e-3) << c.gap;
    EXPECT_NEAR(fresh.getFeatures()[6], bin(100, 60), 1e-4);
  }
}

TEST(MVMotionFeaturesSets, CompanionAtFifty) {
  MVMotionFeaturesCompanion companion;
  MVAccelWindow w;
  w.sampleRate = 50;
  for (int i = 0; i < 256; ++i) {  // still, tilted: no spread
    w.x.push(0.6f);
    w.y.push(0.f);
    w.z.push(-0.8f);
  }
  Spectra s;
  spectrumOf(s.x, {{bin(50, 50), 0.2}}, 50);          // 9.8 Hz: in 7..25 Hz
  spectrumOf(s.y, {{bin(50, 20), 0.1}}, 50);          // 3.9 Hz: low band
  spectrumOf(s.z, {{bin(50, 12), 0.4, 0.3}}, 50);     // a harmonic
  s.add();
  companion.processSamples(w, s.x, s.y, s.z, s.sum);
  ASSERT_TRUE(companion.hasFeatures());
  const float* f = companion.getFeatures();
  EXPECT_NEAR(f[0], mvtest::binMagnitude(0.2), 1e-3);
  EXPECT_NEAR(f[1], mvtest::binMagnitude(0.2), 1e-3);  // against the emptiest axis
  EXPECT_NEAR(f[2], mvtest::binMagnitude(0.4), 1e-3);
  EXPECT_NEAR(f[3], 0.f, 1e-4);
  EXPECT_NEAR(f[12], 0.f, 1e-3);
  EXPECT_NEAR(f[14], mvtest::binMagnitude(0.4) + mvtest::binMagnitude(0.1), 1e-3);
  EXPECT_NEAR(f[16], mvtest::binMagnitude(0.4), 1e-3);  // the highest pair first
  // Three tones among 125 bins stand above mean + std.
  float mean = 0;
  for (int k = 3; k <= 127; ++k) mean += s.sum[k];
  mean /= 125;
  EXPECT_NEAR(f[4], (mvtest::binMagnitude(0.2) + mvtest::binMagnitude(0.1) + mvtest::binMagnitude(0.4)) / 3 / mean,
              1e-2);
  float flat[128];
  std::fill(flat, flat + 128, 1.f);
  EXPECT_TRUE(std::isnan(MVMotionFeaturesCompanion::fftMaxVsAve(flat, 3, 127)));  // nothing above: unclear
}

TEST(MVMotionCyclingOverrideDecision, ComputesOnce) {
  const auto walk = mvtest::generatedAccelerometer("walking", 4, 3);
  MVAccelWindow window;
  mvtest::fill(window, walk, 0);
  const int32_t orientation[2] = {1, 1};
  MVMotionCyclingOverride decision(&window, orientation);
  const uint8_t first = decision.getDecision();
  EXPECT_EQ(first, 12);
  for (int i = 0; i < 256; ++i) window.x.push(5.f);  // the window changes; the cache stands
  EXPECT_EQ(decision.getDecision(), first);
  EXPECT_EQ(decision.computations(), 1);
}

// Gravity mostly along x, a strong vertical vibration at 30 Hz (bin 77)
// along it and a horizontal one at 19.5 Hz (bin 50) along y: with differing
// orientation integers the tilt is below -0.3966 and both high bands pass
// their thresholds (V = 8 x 0.8 at bin 77, times |g_x| = 0.8: 5.1; H = 8).
TEST(MVMotionCyclingOverrideDecision, CyclingBands) {
  MVAccelWindow window;
  const double gx = 0.8, gz = -0.6;
  for (int i = 0; i < 256; ++i) {
    const double t = i / 100.0;
    const double v = 0.8 * std::sin(2 * M_PI * bin(100, 77) * t);
    window.x.push(float(gx + gx * v));
    window.y.push(float(1.0 * std::sin(2 * M_PI * bin(100, 50) * t)));
    window.z.push(float(gz + gz * v));
  }
  const int32_t differ[2] = {1, 2}, same[2] = {3, 3};
  EXPECT_EQ(MVMotionCyclingOverride(&window, differ).getDecision(), 128);
  EXPECT_EQ(MVMotionCyclingOverride(&window, same).getDecision(), 12);  // the tilt's sign turns
}

}  // namespace
