#include "geofixd/Quillet/MVPeakFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "geofixd/Quillet/GXStaticFft.h"
#include "geofixd/Quillet/MVFrequencyClusterFinder.h"
#include "geofixd/Quillet/MVPeakFinderActivityAlgorithm.h"
#include "geofixd/Quillet/MVPeakFinderAlgorithm.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

constexpr float kBin100 = 100.f / 256.f;

// A gently falling baseline: no bin of it is a local maximum.
std::vector<float> baseline() {
  std::vector<float> s(128);
  for (int i = 0; i < 128; ++i) s[size_t(i)] = 0.2f - 0.001f * float(i);
  return s;
}

using Peaks = std::array<FrequencyPeakType, kMVPeakCount>;

template <typename List>
int peakCount(const List& peaks) {
  int n = 0;
  for (const FrequencyPeakType& p : peaks) n += p.amplitude > 0 ? 1 : 0;
  return n;
}

Peaks find(const std::vector<float>& s, float low = 0.4f, float high = 12.f) {
  MVPeakList peaks;
  MVPeakFinderAlgorithm().findPeaks(peaks, s.data(), 100, low, high, 0.08f, 0.42f);
  Peaks out;
  std::copy(peaks, peaks + kMVPeakCount, out.begin());
  return out;
}

TEST(MVPeakFinderCandidates, EdgeCases) {
  std::vector<float> rise(128);
  for (int i = 0; i < 128; ++i) rise[size_t(i)] = 0.01f * float(i + 1);
  const Peaks none = find(rise);
  for (const FrequencyPeakType& p : none) {
    EXPECT_EQ(p.frequency, 0.f);
    EXPECT_EQ(p.amplitude, 0.f);
  }

  struct Case {
    float second;  // bin 12, two bins above bin 10 at 1.0
    int kept;
  };
  for (const Case c : {Case{1.2f, 12}, Case{1.05f, 10}}) {
    std::vector<float> s = baseline();
    s[10] = 1.f;
    s[11] = 0.3f;
    s[12] = c.second;
    const Peaks peaks = find(s);
    ASSERT_EQ(peakCount(peaks), 1) << c.second;
    EXPECT_FLOAT_EQ(peaks[0].frequency, float(c.kept) * kBin100);
  }

  std::vector<float> shoulder = baseline();
  shoulder[18] = 0.65f;
  shoulder[19] = 0.2f;
  shoulder[20] = 0.5f;  // bin 18 is 1.3 times it
  const Peaks one = find(shoulder);
  ASSERT_EQ(peakCount(one), 1);
  EXPECT_FLOAT_EQ(one[0].frequency, 18 * kBin100);

  // 0.4 to 12 Hz at 100 samples per second searches bins 2 to 29.
  for (const auto& [outside, inside] : {std::pair{1, 29}, std::pair{30, 2}}) {
    std::vector<float> edges = baseline();
    edges[size_t(outside)] = 1.f;
    edges[size_t(inside)] = 1.f;
    const Peaks found = find(edges);
    ASSERT_EQ(peakCount(found), 1) << inside;
    EXPECT_FLOAT_EQ(found[0].frequency, float(inside) * kBin100);
  }
}

TEST(MVPeakFinderCandidates, ProminenceAndArea) {
  std::vector<float> s(128, 0.f);
  s[9] = 0.25f;
  s[10] = 1.f;
  s[11] = 0.25f;
  const Peaks peaks = find(s);
  ASSERT_EQ(peakCount(peaks), 1);
  // Both extents end where the spectrum stops falling (bins 8 and 12, at 0
  // below the floor 0.08): base 0.08.
  EXPECT_FLOAT_EQ(peaks[0].amplitude, 1.f);
  EXPECT_NEAR(peaks[0].prominence, (1.f - 0.08f) / 1.f, 1e-6);
  EXPECT_NEAR(peaks[0].area, 0.25f + 1.f + 0.25f, 1e-6);
}

// A peak near the top bin: the extent walk upwards stops at bin 127 instead
// of reading past the 128 bins (the heap checker sees any read beyond).
TEST(MVPeakFinderCandidates, ExtentStopsAtTheTopBin) {
  std::vector<float> s = baseline();
  for (int i = 100; i < 128; ++i) s[size_t(i)] = 0.01f * float(i - 99);
  s[125] = 2.f;
  s[126] = 1.f;
  s[127] = 0.9f;
  MVPeakList peaks;
  MVPeakFinderActivityAlgorithm().findPeaks(peaks, s.data(), 100, 12.f, 50.f, 0.f, 0.2f);
  ASSERT_GT(peaks[0].amplitude, 0.f);
  EXPECT_FLOAT_EQ(peaks[0].frequency, 125 * kBin100);
  // Left the walk runs its four steps (end 3); right it has one step before
  // the top bin and ends there, so the area is bins 122 to 125.
  EXPECT_NEAR(peaks[0].area, s[122] + s[123] + s[124] + s[125], 1e-5);
}

// The spectrum of a sum of sines at whole bins, through the library's own
// transform: bin k of a sine of amplitude a is 8 a.
std::vector<float> spectrumOf(const std::vector<mvtest::Sine>& parts) {
  GXStaticFft fft;
  static_fft_init(fft);
  GXFftQueue q;
  for (int i = 0; i < 256; ++i) q.push(float(mvtest::sines(parts, i / 100.0)));
  std::vector<float> s(128);
  static_fft_magnitudes(fft, s.data(), q);
  return s;
}

TEST(MVPeakFinderSpectra, SumOfSinesPerAxisAndRate) {
  const double f1 = 5 * kBin100, f2 = 20 * kBin100;  // 1.95 and 7.8 Hz
  const std::vector<float> x = spectrumOf({{f1, 0.3}}), y = spectrumOf({{f2, 0.1}}),
                           z = spectrumOf({{f1, 0.2}, {f2, 0.05}});
  std::vector<float> sum(128);
  for (size_t k = 0; k < 128; ++k) sum[k] = x[k] + y[k] + z[k];
  MVPeakFinder finder;
  MVAccelWindow window;
  float xs[128], ys[128], zs[128], ss[128];
  std::copy(x.begin(), x.end(), xs);
  std::copy(y.begin(), y.end(), ys);
  std::copy(z.begin(), z.end(), zs);
  std::copy(sum.begin(), sum.end(), ss);
  finder.processSamples(window, xs, ys, zs, ss);
  const MVPeakList& px = finder.peaks(100, 0);
  ASSERT_EQ(peakCount(px), 1);
  EXPECT_NEAR(px[0].frequency, f1, 1e-5);
  EXPECT_NEAR(px[0].amplitude, mvtest::binMagnitude(0.3), 1e-4);
  const MVPeakList& ps = finder.peaks(100, 3);
  ASSERT_EQ(peakCount(ps), 2);
  EXPECT_NEAR(ps[0].amplitude, mvtest::binMagnitude(0.5), 1e-4);  // 0.3 + 0.2 at f1
  EXPECT_NEAR(ps[1].amplitude, mvtest::binMagnitude(0.15), 1e-4);
  EXPECT_NEAR(ps[1].frequency, f2, 1e-5);
  EXPECT_EQ(peakCount(finder.peaks(50, 3)), 0);  // that rate untouched

  // At 50 per second the band energies of the summed spectrum: bins 2..15
  // and 16..45.
  window.sampleRate = 50;
  finder.processSamples(window, xs, ys, zs, ss);
  float low = 0, high = 0;
  for (int i = 2; i <= 15; ++i) low += std::sqrt(ss[i]) * 0.25f;
  for (int i = 16; i <= 45; ++i) high += std::sqrt(ss[i]) * 0.25f;
  EXPECT_NEAR(finder.lowBandEnergy(), low, 1e-4);
  EXPECT_NEAR(finder.highBandEnergy(), high, 1e-4);
  EXPECT_NEAR(finder.lowBandEnergy(), std::sqrt(8 * 0.5) * 0.25 + 12 * std::sqrt(1e-7) * 0.25, 2e-3);

  window.sampleRate = 40;  // logged, nothing changes
  finder.processSamples(window, ys, ys, ys, ys);
  EXPECT_EQ(peakCount(finder.peaks(100, 0)), 1);
}

TEST(MVFrequencyClusterFinderSpectra, FlatAndTwoTones) {
  std::vector<float> flat(128, 0.5f);
  const MVFrequencyClusterFinder none(flat.data());
  EXPECT_EQ(none.widestCluster.type, kNoCluster);
  EXPECT_EQ(none.previousWidestCluster.type, kNoCluster);
  EXPECT_EQ(none.dipCount, 0);

  // Tones at bins 40 and 80 (15.6 and 31.3 Hz): two one-bin clusters with
  // gaps of nothing around them.
  const std::vector<float> s = spectrumOf({{40 * kBin100, 0.5}, {80 * kBin100, 0.25}});
  const MVFrequencyClusterFinder c(s.data());
  EXPECT_NEAR(c.peakAmplitudeSum, mvtest::binMagnitude(0.75), 1e-4);
  EXPECT_EQ(c.widestCluster.type, kPeakCluster);
  EXPECT_EQ(c.widestCluster.left, 80);
  EXPECT_NEAR(c.widestCluster.centerFrequency, 80 * kBin100, 1e-4);
  EXPECT_NEAR(c.widestCluster.mean, mvtest::binMagnitude(0.25), 1e-4);
  EXPECT_EQ(c.previousWidestCluster.left, 40);
  EXPECT_EQ(c.previousWidestCluster.width, 0.f);
  EXPECT_EQ(c.dipCount, 2);  // each tone stands alone above a level of 0
  EXPECT_NEAR(c.dipSum, 2.f, 1e-4);
}

}  // namespace
