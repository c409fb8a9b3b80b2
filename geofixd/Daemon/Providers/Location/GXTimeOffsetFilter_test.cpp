#include "geofixd/Daemon/Providers/Location/GXTimeOffsetFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Shared/testing/GXLogCapture.h"

using ::testing::HasSubstr;

namespace {

constexpr double kT0 = 1000.0;

// Feeds raw offsets 0.1 and 0.2 alternately, one sample per second; returns
// the results of each call.
struct Step {
  bool ok;
  double offset;
  double uncertainty;
};

Step feed(GXTimeOffsetFilter& f, double internal, double rawOffset) {
  Step s{};
  s.ok = f.update(internal, internal - rawOffset, s.offset, s.uncertainty);
  return s;
}

TEST(GXTimeOffsetFilterTest, EstimatesVarianceThenFilters) {
  GXTimeOffsetFilter f(10.0, 20, true, 2.0);
  for (int i = 0; i < 19; ++i) {
    const double raw = i % 2 ? 0.2 : 0.1;
    const Step s = feed(f, kT0 + i, raw);
    EXPECT_FALSE(s.ok) << i;
    EXPECT_NEAR(s.offset, raw, 1e-9);
    EXPECT_EQ(s.uncertainty, 7200);
    EXPECT_FALSE(f.isVarianceEstablished());
  }
  GXLogCapture log;
  Step s = feed(f, kT0 + 19, 0.2);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.uncertainty, 7200);
  EXPECT_TRUE(f.isVarianceEstablished());
  EXPECT_TRUE(f.isValid());
  // 2² x the sample variance of ten 0.1 and ten 0.2.
  EXPECT_NEAR(f.getMeasurementVariance(), 4 * (20 * 0.05 * 0.05) / 19, 1e-9);
  EXPECT_THAT(log.text(), HasSubstr("Estimated,time offset measurement variance(s^2),"));
  s = feed(f, kT0 + 20, 0.1);
  EXPECT_TRUE(s.ok);
  EXPECT_LT(s.uncertainty, 0.2);
}

TEST(GXTimeOffsetFilterTest, UnacceptableVarianceKeepsFailing) {
  struct Case {
    double a, b;
  };
  for (const Case& c : {Case{0.0, 0.6}, Case{0.3, 0.3}}) {  // R >= 0.25, and R = 0
    GXTimeOffsetFilter f(10.0, 20, true, 2.0);
    GXLogCapture log;
    for (int i = 0; i < 30; ++i) {
      const double raw = i % 2 ? c.b : c.a;
      const Step s = feed(f, kT0 + i, raw);
      EXPECT_FALSE(s.ok);
      EXPECT_NEAR(s.offset, raw, 1e-9);
      EXPECT_EQ(s.uncertainty, 7200);
    }
    EXPECT_FALSE(f.isVarianceEstablished());
    EXPECT_THAT(log.text(), HasSubstr("Unacceptable,time offset measurement variance(s^2),"));
  }
}

class EstablishedFilter : public ::testing::Test {
 protected:
  // Median off so that each step sees the raw offset.
  EstablishedFilter() : f(10.0, 20, false, 2.0) {
    for (int i = 0; i < 20; ++i) feed(f, kT0 + i, i % 2 ? 0.2 : 0.1);
    for (int i = 20; i < 40; ++i) feed(f, kT0 + i, 0.15);
    t = kT0 + 39;
  }
  GXTimeOffsetFilter f;
  double t;
};

TEST_F(EstablishedFilter, GapReinitialises) {
  const Step s = feed(f, t + 10.5, 3.0);
  EXPECT_FALSE(s.ok);
  EXPECT_NEAR(s.offset, 3.0, 1e-9);
  EXPECT_EQ(s.uncertainty, 7200);
  EXPECT_EQ(f.getStateVariance(), 5.184e7);
  EXPECT_TRUE(f.isVarianceEstablished());
  EXPECT_TRUE(feed(f, t + 11.5, 3.0).ok);
}

// Arrival times that go back (the clock was set back) start the filter over:
// a step with a negative dt has negative process noise and a gain that can
// overshoot or divide by zero.
TEST(GXTimeOffsetFilterTest, ArrivalTimeGoingBackReinitialises) {
  const double t = kT0 + 39;
  for (double back : {10.0, 3600.0}) {
    GXTimeOffsetFilter g(10.0, 20, false, 2.0);
    for (int i = 0; i < 20; ++i) feed(g, kT0 + i, i % 2 ? 0.2 : 0.1);
    for (int i = 20; i < 40; ++i) feed(g, kT0 + i, 0.15);
    const Step s = feed(g, t - back, 0.16);
    EXPECT_FALSE(s.ok) << back;
    EXPECT_EQ(s.uncertainty, 7200) << back;
    EXPECT_EQ(g.getStateVariance(), 5.184e7) << back;
    const Step next = feed(g, t - back + 1, 0.16);
    EXPECT_TRUE(next.ok) << back;
    EXPECT_NEAR(next.offset, 0.16, 1e-3) << back;
  }
}

TEST_F(EstablishedFilter, InnovationGates) {
  const double R = f.getMeasurementVariance();
  const double P = f.getStateVariance();
  const double x = feed(f, t + 0.0, 0.15).offset;  // dt 0: no process noise
  ASSERT_NEAR(f.getStateVariance(), P * R / (R + P), 1e-12 * P);
  const double P1 = f.getStateVariance();
  const double sigma = std::sqrt(R + P1 + 0);

  // Between 3 and 4.5 sigma: damped by a doubled R.
  const double v = 3.8 * sigma;
  Step s = feed(f, t + 1, x + v);
  ASSERT_TRUE(s.ok);
  const double Q = 1 * 5.625e-5;
  const double vDamped = (x + v) - x;
  const double gDamped = vDamped * vDamped / (R + P1);
  ASSERT_GT(gDamped, 9.0);
  ASSERT_LT(gDamped, 20.25);
  const double K = (P1 + Q) / (2 * R + P1 + Q);
  EXPECT_NEAR(s.offset, x + K * vDamped, 1e-12);

  // Beyond 4.5 sigma: the estimate jumps almost all the way.
  const double far = s.offset + 5.0;
  s = feed(f, t + 2, far);
  ASSERT_TRUE(s.ok);
  EXPECT_NEAR(s.offset, far, 0.01);
  // A large negative innovation too (Q = v², not 7200²).
  s = feed(f, t + 3, far - 8000.0);
  ASSERT_TRUE(s.ok);
  EXPECT_NEAR(s.offset, far - 8000.0, 1.0);
}

TEST_F(EstablishedFilter, NonFiniteTimeIsRefusedAndLeavesTheFilter) {
  const double P = f.getStateVariance();
  struct Case {
    double internal, external;
  };
  for (const Case& c : {Case{t + 1, NAN}, Case{NAN, t + 1}, Case{t + 1, INFINITY}, Case{-INFINITY, t + 1}}) {
    double offset = -7, uncertainty = -7;
    EXPECT_FALSE(f.update(c.internal, c.external, offset, uncertainty)) << c.internal << " " << c.external;
    EXPECT_EQ(offset, -7);
    EXPECT_EQ(uncertainty, -7);
    EXPECT_EQ(f.getStateVariance(), P);
  }
  const Step s = feed(f, t + 1, 0.15);
  EXPECT_TRUE(s.ok);
  EXPECT_NEAR(s.offset, 0.15, 1e-6);
  EXPECT_LT(s.uncertainty, 0.2);
}

// A finite but absurd external time (a garbled sentence) gives an offset
// whose square overflows: the filter starts over from it, and the next sane
// sample starts over again, instead of reporting a NaN offset as a success
// from then on.
TEST_F(EstablishedFilter, OffsetTooLargeToSquareStartsOver) {
  for (double absurd : {1e300, -1e300, 2e154}) {
    GXTimeOffsetFilter filter = f;
    GXLogCapture log;
    Step s = feed(filter, t + 1, absurd);
    EXPECT_FALSE(s.ok) << absurd;
    EXPECT_EQ(s.offset, absurd);
    EXPECT_EQ(s.uncertainty, 7200);
    s = feed(filter, t + 2, 0.15);
    EXPECT_FALSE(s.ok) << absurd;
    EXPECT_NEAR(s.offset, 0.15, 1e-9);
    EXPECT_THAT(log.text(), HasSubstr("Reinitialized,time offset innovation out of range(s),"));
    for (int i = 3; i < 6; ++i) {
      s = feed(filter, t + i, 0.15);
      ASSERT_TRUE(s.ok) << absurd << " " << i;
      EXPECT_NEAR(s.offset, 0.15, 1e-6) << absurd << " " << i;
      EXPECT_TRUE(std::isfinite(s.uncertainty)) << absurd << " " << i;
    }
  }
}

TEST(GXTimeOffsetFilterTest, NonFiniteTimeDoesNotEnterTheVarianceEstimate) {
  GXTimeOffsetFilter f(10.0, 20, false, 2.0);
  double offset, uncertainty;
  for (int i = 0; i < 19; ++i) feed(f, kT0 + i, i % 2 ? 0.2 : 0.1);
  EXPECT_FALSE(f.update(kT0 + 19, NAN, offset, uncertainty));
  EXPECT_FALSE(f.isVarianceEstablished());
  feed(f, kT0 + 19, 0.2);
  EXPECT_TRUE(f.isVarianceEstablished());
  EXPECT_NEAR(f.getMeasurementVariance(), 4 * (20 * 0.05 * 0.05) / 19, 1e-9);
}

TEST(GXTimeOffsetFilterTest, UncertaintyFloor) {
  GXTimeOffsetFilter f(10.0, 20, true, 2.0);
  Step s{};
  for (int i = 0; i < 400; ++i) s = feed(f, kT0 + i, 0.1 + (i % 2 ? 1e-5 : -1e-5));
  ASSERT_TRUE(s.ok);
  EXPECT_LT(f.getStateVariance(), 2.25e-6);
  EXPECT_DOUBLE_EQ(s.uncertainty, 0.0015);
}

}  // namespace
