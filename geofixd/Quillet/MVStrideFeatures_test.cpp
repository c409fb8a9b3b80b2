#include "geofixd/Quillet/MVStrideFeatures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Spectra built from band sums: each band's power sits in its first bin, 64
// times the band sum.
struct Spectra {
  FrequencyData x{}, y{}, z{}, sum{};
  void bands(FrequencyData& d, float a, float b, float c) {
    d[1] = 64.f * a;
    d[5] = 64.f * b;
    d[21] = 64.f * c;
  }
};

void run(MVStrideFeatures& s, Spectra& sp, int rate = 100) {
  MVAccelWindow window;
  window.sampleRate = rate;
  s.processSamples(window, sp.x, sp.y, sp.z, sp.sum);
}

TEST(MVStrideFeaturesTest, OnlyWindowsOf100SamplesPerSecondChangeIt) {
  MVStrideFeatures s;
  EXPECT_TRUE(s.supportsRate(100));
  EXPECT_FALSE(s.supportsRate(50));
  EXPECT_FALSE(s.wantsWindowedSpectrum(100));
  Spectra sp;
  sp.bands(sp.sum, 0.5f, 0.5f, 0.5f);
  sp.bands(sp.x, 1.f, 1.f, 0.f);
  sp.bands(sp.y, 1.f, 1.f, 0.f);
  for (int rate : {50, 25}) {
    run(s, sp, rate);
    EXPECT_EQ(s.strideClass(), 3);
    EXPECT_EQ(s.model(), 0);
    EXPECT_EQ(s.twoClassProbability(), 0.f);
    EXPECT_EQ(s.classProbability(0), 0.f);
  }
  run(s, sp);
  EXPECT_GT(s.twoClassProbability(), 0.f);
}

// The total's power in one bin of band B: 1.9 keeps the low-energy model (u
// from band C, 0: class 3), 1.91 takes the high-energy one (u from band B,
// 100: the models decide, here the two-class model's class 2).
TEST(MVStrideFeaturesTest, TotalAbove19TakesTheHighEnergyModel) {
  struct Case {
    float total;
    int32_t model, cls;
  };
  for (const Case& c : {Case{1.9f, 0, 3}, Case{1.91f, 1, 2}}) {
    MVStrideFeatures s;
    Spectra sp;
    sp.sum[5] = 64.f * c.total;
    sp.bands(sp.x, 1.f, 1.f, 0.f);
    sp.bands(sp.y, 1.f, 1.f, 0.f);
    run(s, sp);
    EXPECT_EQ(s.model(), c.model) << c.total;
    EXPECT_EQ(s.strideClass(), c.cls) << c.total << " p " << s.twoClassProbability();
  }
}

// Below v = 10 and u = 20 the class is 3 whatever the models say; at v = 10 or
// u = 20 the models decide (here class 0 and class 1, f = xA / yA of 4 and 1).
TEST(MVStrideFeaturesTest, ClassThreeRuleEndsAtV10AndU20) {
  struct Case {
    float a, c;  // band A and band C of a total of 1 (the rest in band B)
    float f;
    int32_t cls;
  };
  for (const Case& c : {Case{0.09375f, 0.1875f, 4.f, 3}, Case{0.1f, 0.1875f, 4.f, 0},
                        Case{0.09375f, 0.2f, 0.f, 1}}) {
    MVStrideFeatures s;
    Spectra sp;
    sp.sum[1] = 64.f * c.a;
    sp.sum[21] = 64.f * c.c;
    sp.sum[5] = 64.f - sp.sum[1] - sp.sum[21];
    sp.bands(sp.x, c.f, 0.f, 0.f);
    sp.bands(sp.y, 1.f, 0.f, 0.f);
    run(s, sp);
    EXPECT_EQ(s.model(), 0);
    EXPECT_EQ(s.strideClass(), c.cls) << c.a << " " << c.c << " p " << s.twoClassProbability() << " P "
                                      << s.classProbability(0) << " " << s.classProbability(1) << " "
                                      << s.classProbability(2);
    EXPECT_NEAR(s.classProbability(0) + s.classProbability(1) + s.classProbability(2), 1.f, 1e-6f);
  }
}

TEST(MVStrideFeaturesTest, HighEnergyFallbackFollowsTheOrientation) {
  struct Case {
    float a, b, c;
    int32_t cls;
  };
  for (const Case& c : {Case{0.f, 0.f, 0.f, 0}, Case{0.f, 0.9f, 0.f, 3}, Case{0.5f, 0.9f, 0.4f, 0}}) {
    MVStrideFeatures s;
    s.setInputs(3.f, c.a, c.b, c.c);  // intensity above 2.35: the high model
    Spectra sp;
    sp.bands(sp.sum, 0.3f, 0.3f, 0.3f);  // v, u 33.3; f 1.24: the class exponents near 0, P0, P1 near 1/3
    sp.bands(sp.x, 1, 1.24f, 0);
    sp.bands(sp.y, 1, 1, 0);
    run(s, sp);
    EXPECT_EQ(s.model(), 1);
    EXPECT_EQ(s.strideClass(), c.cls) << c.a << " " << c.b << " " << c.c;
  }
}

// P0 equals P1 exactly when the two classes' exponents cancel; then the
// class-1 branch decides, and at 1/3 each it falls back (low model: 3).
TEST(MVStrideFeaturesTest, EqualClassProbabilitiesTakeTheClassOneBranch) {
  MVStrideFeatures s;
  Spectra sp;
  sp.bands(sp.sum, 0.1f, 0.9f, 0.f);  // total 1.0, v 10, u 0
  sp.bands(sp.y, 1.f, 1.f, 0.f);
  bool found = false;
  for (float f = 3.0f; f < 3.06f && !found; f = std::nextafter(f, 4.f)) {
    sp.x[1] = 64.f * f;
    run(s, sp);
    found = s.classProbability(0) == s.classProbability(1);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(s.model(), 0);
  EXPECT_EQ(s.strideClass(), 3);
}

}  // namespace
