#include "geofixd/Quillet/GXStaticFft.h"

#include <gtest/gtest.h>
#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

GXStaticFft initialized() {
  GXStaticFft fft;
  static_fft_init(fft);
  return fft;
}

TEST(GXStaticFft, KnownSpectra) {
  const GXStaticFft fft = initialized();
  GXFftQueue cosine, constant;
  for (int i = 0; i < 256; ++i) {
    cosine.push(static_cast<float>(std::cos(2 * M_PI * 8 * i / 256.0)));
    constant.push(0.7f);
  }
  float out[128];
  std::fill(out, out + 128, -1.f);
  static_fft_magnitudes(fft, out, cosine);
  for (int k = 0; k < 128; ++k) EXPECT_NEAR(out[k], k == 8 ? 8.f : 0.f, 1e-5) << k;
  static_fft_magnitudes(fft, out, constant);
  for (int k = 0; k < 128; ++k) EXPECT_NEAR(out[k], 0.f, 1e-5) << k;
}

TEST(GXStaticFft, Factorisation) {
  int32_t f[32] = {};
  ASSERT_EQ(kf_factor(256, f), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f[2 * i], 4);
  EXPECT_EQ(f[1], 64);
  EXPECT_EQ(f[7], 1);
  ASSERT_EQ(kf_factor(12, f), 2);
  EXPECT_EQ(f[0], 4);
  EXPECT_EQ(f[1], 3);
  EXPECT_EQ(f[2], 3);
  EXPECT_EQ(f[3], 1);
}

// A queue that wrapped (its oldest element mid-storage) is read oldest first,
// as Kiss FFT reads the same 256 values from a plain array.
TEST(GXStaticFft, AgreesWithKissFft) {
  const GXStaticFft fft = initialized();
  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  ASSERT_NE(cfg, nullptr);
  std::mt19937 rng(131);
  std::uniform_real_distribution<float> value(-4.f, 4.f);
  for (int round = 0; round < 20; ++round) {
    GXFftQueue q;
    const int extra = round * 13;
    kiss_fft_cpx in[256], ref[256];
    for (int i = 0; i < 256 + extra; ++i) q.push(value(rng));
    for (int i = 0; i < 256; ++i) in[i] = kiss_fft_cpx{q[size_t(i)], 0.f};
    kiss_fft(cfg, in, ref);
    GXStaticFftComplex out[256];
    static_fft_forward(fft, q, out);
    float mags[128];
    static_fft_magnitudes(fft, mags, q);
    float largest = 0.f;
    for (int k = 0; k < 256; ++k) largest = std::max(largest, std::hypot(ref[k].r, ref[k].i));
    for (int k = 0; k < 256; ++k) {
      EXPECT_NEAR(out[k].r, ref[k].r, 1e-5f * largest) << k;
      EXPECT_NEAR(out[k].i, ref[k].i, 1e-5f * largest) << k;
    }
    EXPECT_EQ(mags[0], 0.f);
    for (int k = 1; k < 128; ++k)
      EXPECT_NEAR(mags[k], std::hypot(ref[k].r, ref[k].i) / 16.f, 1e-5f * largest / 16.f) << k;
  }
  kiss_fft_free(cfg);
}

// |X|^2 with each product rounded on its own, as the library (built without
// contraction into fused multiply-adds) rounds it.
float power(const GXStaticFftComplex& c) {
  volatile float rr = c.r * c.r, ii = c.i * c.i;
  return rr + ii;
}

// The stage-by-stage form behind static_fft_forward and the magnitudes runs
// kf_work's butterflies in another order: the same bits, not merely close.
TEST(GXStaticFft, StagesMatchTheRecursionExactly) {
  const GXStaticFft fft = initialized();
  std::mt19937 rng(132);
  std::uniform_real_distribution<float> value(-40.f, 40.f);
  for (int round = 0; round < 20; ++round) {
    GXFftQueue q;
    for (int i = 0; i < 256 + round * 29; ++i) q.push(value(rng));
    GXStaticFftComplex recursive[256], staged[256];
    kf_work(recursive, q, 0, 1, 1, fft.factors, fft);
    static_fft_forward(fft, q, staged);
    float mags[128];
    static_fft_magnitudes(fft, mags, q);
    for (int k = 0; k < 256; ++k) {
      EXPECT_EQ(staged[k].r, recursive[k].r) << k;
      EXPECT_EQ(staged[k].i, recursive[k].i) << k;
    }
    for (int k = 1; k < 128; ++k)
      EXPECT_EQ(mags[k], std::sqrt(power(recursive[k]) / 256.f)) << k;
  }
}

}  // namespace
