/*
 * Drives the processor as its owner would, pushing synthetic signals in blocks of 32, and compares
 * decimation, readiness, orientation and spectra with values worked out separately. The feed
 * helper keeps the pushes and the processing steps in order, and its running index lets a signal
 * continue across calls. The orientation tests need a further feed after the angles are computed
 * before rotated samples exist. The spectra test registers recording consumers and repeats the
 * transforms on copies of the same 50 window.
 */
#include "geofixd/Quillet/MVAccelerometerProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Index 0 is the centre tap and index k weighs both taps k places away from it, so 21 values
// describe all 41 taps.
constexpr double kCentreOut[21] = {0.5,         0.31654,     1.9059e-17,  -0.10088,    -1.7811e-17, 0.05526,
                                   1.5876e-17,  -0.034322,   -1.3453e-17, 0.022012,    1.0776e-17,  -0.013983,
                                   -8.0868e-18, 0.0085521,   5.6036e-18,  -0.0048923,  -3.4923e-18, 0.0025077,
                                   1.8533e-18,  -0.0010509,  -7.1553e-19};

// Feeds `count` samples of f(i) into the 100 window, 32 at a time, with a
// processing step after each 32.
template <typename F>
void feed(MVAccelWindow& window, MVAccelerometerProcessor& p, int count, F f, int& next) {
  // The step test counts n within this call, while next carries on between calls; count should
  // therefore be a multiple of 32, or the remainder is pushed without a step.
  for (int n = 0; n < count; ++n, ++next) {
    const auto [x, y, z] = f(next);
    window.x.push(x);
    window.y.push(y);
    window.z.push(z);
    window.timestamp = uint64_t(next) * 10000;
    if ((n + 1) % 32 == 0) p.computeAccelerationStatistics();
  }
}

// A constant signal, as from a device at rest; the sample index is ignored.
struct Still {
  float x, y, z;
  std::tuple<float, float, float> operator()(int) const { return {x, y, z}; }
};

TEST(MVAccelerometerProcessorDecimation, RawBelow72ThenTheHalfBandFilter) {
  MVAccelWindow window;
  MVAccelerometerProcessor p(&window);
  // On x each value equals its own index, so the raw samples that were picked can be read straight
  // from the output.
  auto ramp = [](int i) { return std::tuple<float, float, float>{float(i), float(i % 7), float(i * i % 13)}; };
  int next = 0;
  feed(window, p, 32, ramp, next);
  auto& x50 = p.axisBuffer50(0);
  ASSERT_EQ(x50.size(), 16u);
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(x50[k], float(2 * k)) << k;  // raw samples 0, 2, ... 30
  EXPECT_EQ(p.accelBuffer(50).timestamp, window.timestamp);
  EXPECT_EQ(p.sampleCounter(), 16);

  // Steps run at 64, 96 and 128 held. The last one adds entries 48 to 63, whose windows start at
  // 128 - 72 = 56 and move by 2.
  feed(window, p, 96, ramp, next);  // 128 held: filtered from i = 56
  ASSERT_EQ(x50.size(), 64u);
  for (size_t k = 48; k < 64; ++k) {
    const int i = 56 + int(k - 48) * 2;
    double y = kCentreOut[0] * window.y[size_t(i + 20)];
    // Outer pairs first: t = 0 joins the samples at i and i + 40 under coefficient 20, and t = 19
    // joins the two neighbours of the centre, i + 19 and i + 21, under coefficient 1.
    for (int t = 0; t < 20; ++t) y += (window.y[size_t(i + t)] + window.y[size_t(i + 40 - t)]) * kCentreOut[20 - t];
    EXPECT_NEAR(p.axisBuffer50(1)[k], y, 1e-4) << k;
  }
  // Every second 50 sample also goes to the 25 window, unfiltered.
  EXPECT_EQ(p.axisBuffer25(0).size(), 32u);
  // Even entries of the 50 buffer are the ones passed on, so entry 31 at 25 is entry 62 at 50.
  EXPECT_EQ(p.axisBuffer25(0)[31], x50[62]);
}

TEST(MVAccelerometerProcessorReadiness, OnlyWithAFull50Window) {
  MVAccelWindow window;
  MVAccelerometerProcessor p(&window);
  int next = 0;
  feed(window, p, 256, Still{0, 0, -1}, next);  // counter 128, 50 window 128
  EXPECT_EQ(p.sampleCounter(), 128);
  // The counter is already a multiple of 128 here; only the half-full 50 window holds readiness
  // back.
  EXPECT_FALSE(p.isReady(128));
  feed(window, p, 256, Still{0, 0, -1}, next);
  EXPECT_TRUE(p.isReady(128));
  EXPECT_TRUE(p.isReady(256));
  p.clearSampleCounter();
  // A counter of 0 is divisible by 128 too, so this covers the test for a positive count.
  EXPECT_FALSE(p.isReady(128));
}

TEST(MVAccelerometerProcessorOrientation, LevelGravityGivesAQuarterTurn) {
  MVAccelWindow window;
  MVAccelerometerProcessor p(&window);
  int next = 0;
  // z is exactly 0 in every sample, which selects the branch with the fixed quarter turn and alpha
  // 0; y is 0 as well, so beta is 0.
  feed(window, p, 64, Still{1, 0, 0}, next);
  p.computeRotationAngles();
  EXPECT_FLOAT_EQ(p.tiltAngle(), 1.570796f);
  EXPECT_EQ(p.alpha(), 0.f);
  EXPECT_EQ(p.beta(), 0.f);
}

TEST(MVAccelerometerProcessorOrientation, StillAtKnownAngles) {
  // The half-band filter's gain at 0 Hz: the centre tap and twice the others.
  double gain = kCentreOut[0];
  // The sum comes to about 0.99949. The shortfall from 1 is some fifty times the 1e-5 tolerance
  // used below, so comparing with 1 would fail.
  for (int k = 1; k < 21; ++k) gain += 2 * kCentreOut[k];
  for (double degrees : {30.0, 60.0, 120.0}) {
    SCOPED_TRACE(degrees);
    const double a = degrees * M_PI / 180;
    // A vector of length 1, since 0.6 and 0.8 square to a sum of 1; its angle from -z is a.
    const Still still{float(0.6 * std::sin(a)), float(0.8 * std::sin(a)), float(-std::cos(a))};
    MVAccelWindow window;
    MVAccelerometerProcessor p(&window);
    int next = 0;
    // 1024 samples make 32 steps and 512 values at 50, twice what the buffer holds.
    feed(window, p, 1024, still, next);  // the raw first samples have left the 50 window
    ASSERT_TRUE(p.isReady(128));
    p.computeRotationStatistics();
    // The filter gain scales all three axes alike and cancels in atan2, so the tilt is compared
    // with a itself.
    EXPECT_NEAR(p.tiltStatistics().mean, a, 1e-4);
    EXPECT_NEAR(p.tiltStatistics().variance, 0, 1e-6);
    EXPECT_NEAR(p.statistics(0).mean, still.x * gain, 1e-5);
    EXPECT_NEAR(p.gravityNorm(), gain, 1e-5);
    EXPECT_NEAR(p.totalVariance(), 0, 1e-6);
    EXPECT_NEAR(p.magnitudeBuffer().getMean(), gain, 1e-5);
    p.computeRotationAngles();
    // New angles apply only to samples pushed after them; one step gives 16 rotated samples, just
    // enough for the recent statistics.
    feed(window, p, 32, still, next);
    // The rotation turns the mean gravity onto +y.
    EXPECT_NEAR(p.recentStatistics(0).mean, 0, 1e-4);
    EXPECT_NEAR(p.recentStatistics(1).mean, gain, 1e-4);
    EXPECT_NEAR(p.recentStatistics(2).mean, 0, 1e-4);
  }
}

// Records what each delivery carried.
class Recorder : public MVFFTProcessor {
 public:
  Recorder(int supported, int windowedAt) : supported_(supported), windowedAt_(windowedAt) {}
  bool supportsRate(int rate) override { return rate == supported_; }
  bool wantsWindowedSpectrum(int rate) override { return rate == windowedAt_; }
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override {
    rates.push_back(window.sampleRate);
    for (int k = 0; k < 128; ++k) EXPECT_FLOAT_EQ(sum[k], x[k] + y[k] + z[k]);
    // Copies the bins, because the processor reuses its arrays for the next delivery; only the
    // latest spectrum is kept.
    lastX.assign(x, x + 128);
  }
  std::vector<int> rates;
  std::vector<float> lastX;

 private:
  int supported_, windowedAt_;
};

TEST(MVAccelerometerProcessorSpectra, OwnConsumersWindowedOrPlain) {
  MVAccelWindow window;
  MVAccelerometerProcessor p(&window);
  // Bins at 50 per second are 50 / 256 = 0.195 Hz apart, so 3.3 Hz falls at bin 16.9, between two
  // bins, where windowed and plain spectra clearly differ.
  auto tone = [](int i) {
    return std::tuple<float, float, float>{float(std::sin(2 * M_PI * 3.3 * i / 100.0)), 0.f, -1.f};
  };
  int next = 0;
  feed(window, p, 512, tone, next);
  // The second recorder supports none of the three rates. It is served at 50 all the same, because
  // the first one supports that rate.
  Recorder windowed(50, 50), plain(0, 0), elsewhere(50, 0);
  ASSERT_TRUE(p.addConsumer(&windowed));
  ASSERT_TRUE(p.addConsumer(&plain));
  // Were the duplicate accepted, the first recorder would list 50 twice below.
  EXPECT_FALSE(p.addConsumer(&windowed));
  EXPECT_TRUE(p.computeFrequencyFeatures());
  // 25 and 100: nobody supports them, no spectra; 50: each its kind.
  EXPECT_EQ(windowed.rates, std::vector<int>{50});
  EXPECT_EQ(plain.rates, std::vector<int>{50});
  EXPECT_TRUE(elsewhere.rates.empty());  // not registered with this processor

  GXStaticFft fft;
  static_fft_init(fft);
  GXFftQueue hammed, raw;
  // Nothing has been pushed since the delivery, so the buffer still holds the samples the
  // processor transformed.
  raw.deepCopy(p.axisBuffer50(0).fSamples);
  hammed.deepCopy(raw);
  for (size_t i = 0; i < 256; ++i) hammed[i] *= float(0.54 - 0.46 * std::cos(2 * M_PI * double(i) / 255));
  float expectWindowed[128], expectPlain[128];
  static_fft_magnitudes(fft, expectWindowed, hammed);
  static_fft_magnitudes(fft, expectPlain, raw);
  for (int k = 0; k < 128; ++k) {
    EXPECT_NEAR(windowed.lastX[size_t(k)], expectWindowed[k], 1e-4) << k;
    EXPECT_NEAR(plain.lastX[size_t(k)], expectPlain[k], 1e-4) << k;
  }
}

}  // namespace
