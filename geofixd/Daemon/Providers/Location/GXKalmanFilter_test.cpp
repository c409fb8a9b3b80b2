/*
 * Exercises the location Kalman filter through its public interface: synthetic fixes and motion
 * events go in, and the return value, the rejected flag, the output record and the state behind
 * kalman() are checked. Fixes are mostly placed by their distance north of one reference point,
 * and many cases first bring the filter to the state in which it may refuse outliers. Expected
 * numbers come from closed forms or from the filter's own prediction taken just before an update.
 * Captured log text tells which branch ran where the state alone would not show it. The order of
 * calls matters within a case, because propagation, rejection counts and resets depend on the
 * fixes and motions before them.
 */
#include "geofixd/Daemon/Providers/Location/GXKalmanFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Reference point of makeFix. Fixes keep this longitude and differ in latitude, so the innovation
// lies on the north axis and checks can look at the latitude alone.
constexpr double kLat = 37.0;
constexpr double kLon = -122.0;
// Large enough that earlier times such as kT0 - 100 stay positive, yet whole-second offsets are
// still exact in a double. That is what lets dT and lastUpdateTime be compared with EXPECT_EQ.
constexpr double kT0 = 700000000.0;

// Degrees of latitude per metre at kLat (close enough for placing fixes).
double northDegrees(double metres) { return metres / 110996.0; }

// Speed, course, altitude and vertical accuracy keep the record's defaults, so a test that needs
// them sets them afterwards. The default confidence of 70 makes a first rejection count in full,
// whereas 66 or less would count half.
GXClientLocation makeFix(int32_t type, double northMetres, double hacc, double timestamp, int32_t confidence = 70) {
  GXClientLocation fix;
  fix.type = type;
  // A shift of 60 m becomes 60 / 110996, about 0.00054 degrees, so the fix lies near 37.00054.
  fix.coordinate = {kLat + northDegrees(northMetres), kLon};
  fix.horizontalAccuracy = hacc;
  fix.timestamp = timestamp;
  fix.confidence = confidence;
  return fix;
}

// Combined standard deviation of the position. P is a row-major 4x4 matrix, so 0 and 5 are the
// latitude and longitude variances. A seed with 50 m accuracy holds 50² / 2 = 1250 in each, and
// the root of their sum gives 50 back.
double horizontalSigma(const GXKalmanFilter& f) {
  const auto& P = f.kalman().P;
  return std::sqrt(P[0] + P[5]);
}

// Field by field: the in-memory record has padding.
bool sameBytes(const GXClientLocation& a, const GXClientLocation& b) {
  // Plain comparison means that a field holding NaN never matches, not even against a copy of the
  // same record, so this helper suits only records without NaN.
  return a.suitability == b.suitability && a.coordinate.latitude == b.coordinate.latitude &&
         a.coordinate.longitude == b.coordinate.longitude && a.horizontalAccuracy == b.horizontalAccuracy &&
         a.altitude == b.altitude && a.verticalAccuracy == b.verticalAccuracy && a.speed == b.speed &&
         a.speedAccuracy == b.speedAccuracy && a.course == b.course && a.courseAccuracy == b.courseAccuracy &&
         a.timestamp == b.timestamp && a.confidence == b.confidence && a.lifespan == b.lifespan &&
         a.type == b.type && a.rawCoordinate.latitude == b.rawCoordinate.latitude &&
         a.rawCoordinate.longitude == b.rawCoordinate.longitude && a.rawCourse == b.rawCourse &&
         a.floor == b.floor && a.integrity == b.integrity && a.referenceFrame == b.referenceFrame;
}

// A filter corroborated by two Wi-Fi fixes 60 m apart (rejections allowed).
void corroborate(GXKalmanFilter& f, int32_t confidence = 70) {
  // Expects a fresh filter. A failing ASSERT here leaves only this helper, and the calling test
  // runs on. Afterwards the last accepted fix is the one at kT0 + 1, 60 m north, which later
  // distances and time gaps have to be measured from.
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0, confidence), out, rejected, false));
  // The 60 m shift exceeds the 50 m accuracy, so this fix counts as independent of the first
  // although both are Wi-Fi. It is still small against the uncertainty: 60² over roughly 2950 m²
  // is a normalized innovation near 1.2, far from an outlier.
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 60, 50, kT0 + 1, confidence), out, rejected, false));
  ASSERT_FALSE(rejected);
  ASSERT_TRUE(f.kalman().rejectsAllowed);
}

// Checks the derivation of a tuning record on its own first, then the records a new filter starts
// with.
TEST(GXKalmanFilterTest, TuningRecords) {
  GXKalmanFilter::KalmanTuningInfo fresh;
  EXPECT_EQ(fresh.sigma, 0);
  EXPECT_EQ(fresh.tau, 0);
  EXPECT_EQ(fresh.beta, 0);
  EXPECT_EQ(fresh.q, 0);
  EXPECT_FALSE(fresh.valid);
  EXPECT_EQ(fresh.altitudeRate, 6.25f);

  // The first three values are the arguments of set; the others are what it must return and store.
  struct Case {
    double sigma, tau;
    float rate;
    bool result;
    double tauOut, beta, q;
  };
  // With 64 s, q is 2 x 28² / 64 = 24.5 and 2 x 6² / 64 = 1.125. In the floored case tau becomes
  // 0.001, so beta is 1000 and q is 2 x 3² x 1000 = 18000.
  const Case cases[] = {
      {28, 64, 6.25f, true, 64, 0.015625, 24.5},
      {6, 64, 0.64f, true, 64, 0.015625, 1.125},
      {8, 64, 0.64f, true, 64, 0.015625, 2.0},
      {0.01, 2048, 0.0001f, true, 2048, 1.0 / 2048, 2 * 0.01 * 0.01 / 2048},
      {3, 0.0, 1.0f, true, 0.001, 1000, 18000},  // tau floored at 1 ms
      {0, 10, 1.0f, false, 10, 0.1, 0.2},        // sigma 0: q = 2 beta, not valid
  };
  for (const Case& c : cases) {
    // A new record for each case, because set looks at the stored altitudeRate before replacing
    // it; a shared record would let one case influence the next.
    GXKalmanFilter::KalmanTuningInfo t;
    EXPECT_EQ(t.set(c.sigma, c.tau, c.rate), c.result) << c.sigma;
    EXPECT_EQ(t.valid, c.result);
    EXPECT_DOUBLE_EQ(t.tau, c.tauOut);
    EXPECT_DOUBLE_EQ(t.beta, c.beta);
    EXPECT_DOUBLE_EQ(t.q, c.q) << c.sigma;
    EXPECT_EQ(t.altitudeRate, c.rate);
  }
  // A record whose rate went to 0 takes the default on the next set.
  GXKalmanFilter::KalmanTuningInfo t;
  // The first call stores 0 because the current rate is 6.25, which is above 0. The second call
  // then finds 0, ignores its argument of 3 and falls back to 6.25.
  t.set(1, 1, 0.0f);
  EXPECT_EQ(t.altitudeRate, 0.0f);
  t.set(1, 1, 3.0f);
  EXPECT_EQ(t.altitudeRate, 6.25f);

  GXKalmanFilter f;
  EXPECT_EQ(f.tuningStatic().sigma, 0.01);
  EXPECT_EQ(f.tuningStatic().altitudeRate, 0.0001f);
  EXPECT_EQ(f.tuningPedestrian().sigma, 6);
  EXPECT_EQ(f.tuningRunning().sigma, 8);
  EXPECT_EQ(f.tuningDefault().sigma, 28);
  // A filter that has seen no motion runs on the default tuning, the loosest of the four velocity
  // models.
  EXPECT_EQ(f.kalman().tuning.sigma, 28);
  EXPECT_EQ(f.kalman().tuning.tau, 64);
  // A variance that is not positive marks the altitude as absent; the altitude value itself means
  // nothing then.
  EXPECT_EQ(f.kalman().altitudeVariance, -1.0f);
  EXPECT_FALSE(f.kalman().initialized);
}

// Propagation over dT with the default tuning: Q and P by the closed forms of
// a first-order Gauss-Markov velocity.
TEST(GXKalmanFilterTest, ProcessNoiseAndPropagation) {
  // Against the 64 s time constant these gaps are short, moderate and longer than the constant, so
  // both the nearly linear growth and the decayed velocity are covered. None of them is long
  // enough to bring in the extra noise of the next test.
  for (double dT : {1.0, 10.0, 100.0}) {
    GXKalmanFilter f;
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 100, kT0), out, rejected, false));
    EXPECT_DOUBLE_EQ(f.kalman().P[0], 5000);  // 100² / 2
    EXPECT_DOUBLE_EQ(f.kalman().P[10], 450);  // 30² / 2 without a speed accuracy
    // A motion update carries the state forward without a measurement, so Q and P afterwards show
    // the prediction alone. kTypeMoving stays on the default tuning, which the constants below
    // assume.
    ASSERT_TRUE(f.updateMotion(kT0 + dT, GXMotionActivity::kTypeMoving, GXMotionActivity::kConfidenceHigh));

    const double beta = 1.0 / 64, q = 24.5;
    const double e1 = std::exp(-beta * dT), e2 = std::exp(-2 * beta * dT);
    // For short gaps the bracket is a small difference of large terms: at 1 s it is about 0.00008,
    // left over from terms near 1 and 2. Rounding is magnified by that, so the comparisons below
    // are relative to 1e-9 instead of exact. The result at 1 s is close to q dT³ / 3, about 8 m².
    const double qpp = q / (beta * beta) * (dT - 2 * (1 - e1) / beta + (1 - e2) / (2 * beta));
    const double qpv = q / beta * ((1 - e1) / beta - (1 - e2) / (2 * beta));
    const double qvv = q * (1 - e2) / (2 * beta);
    const double phi12 = (1 - e1) / beta;
    const auto& k = f.kalman();
    EXPECT_NEAR(k.Q[0], qpp, 1e-9 * qpp) << dT;
    EXPECT_NEAR(k.Q[5], qpp, 1e-9 * qpp);
    // Index 2 is row 0, column 2, latitude against north velocity; index 13 is row 3, column 1,
    // east velocity against longitude. The pair checks both axes and both triangles of the
    // symmetric matrix.
    EXPECT_NEAR(k.Q[2], qpv, 1e-9 * qpv);
    EXPECT_NEAR(k.Q[13], qpv, 1e-9 * qpv);
    EXPECT_NEAR(k.Q[10], qvv, 1e-9 * qvv);
    // North and east noise are independent, so the terms that would couple the two axes must be
    // exactly 0, not merely small.
    EXPECT_EQ(k.Q[1], 0);
    EXPECT_EQ(k.Q[3], 0);
    EXPECT_DOUBLE_EQ(k.phi12, phi12);
    EXPECT_DOUBLE_EQ(k.phi22, e1);
    // The seed has no covariance between position and velocity, so the old variance contributes
    // just 5000 + phi12² x 450. At 1 s that is about 5443, and the process noise brings it to
    // roughly 5451 m².
    EXPECT_NEAR(k.P[0], 5000 + phi12 * phi12 * 450 + qpp, 1e-9 * k.P[0]);
    EXPECT_NEAR(k.P[10], e1 * e1 * 450 + qvv, 1e-9 * k.P[10]);
    EXPECT_NEAR(k.P[2], phi12 * e1 * 450 + qpv, 1e-9 * k.P[2]);
    EXPECT_EQ(k.lastUpdateTime, kT0 + dT);
    EXPECT_EQ(k.dT, dT);
  }
}

// After a long gap the position noise gets an additional term proportional to the gap, with a rate
// chosen by the motion type.
TEST(GXKalmanFilterTest, LargeGapAddsPositionNoisePerMotion) {
  // h is the additional position variance per second, in m² per second.
  struct Case {
    int32_t motion;
    double h;
  };
  for (const Case& c : {Case{GXMotionActivity::kTypeWalking, 250000}, Case{GXMotionActivity::kTypeDriving, 2000000}}) {
    GXKalmanFilter f;
    // The motion is given before the seed so that its tuning is already in force when the long
    // propagation starts.
    ASSERT_TRUE(f.updateMotion(kT0 - 1, c.motion, GXMotionActivity::kConfidenceHigh));
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 100, kT0), out, rejected, false));
    ASSERT_TRUE(f.updateMotion(kT0 + 601, c.motion, GXMotionActivity::kConfidenceHigh));
    // Read from the filter because the two motions use different tunings: q is 1.125 for walking
    // and 24.5 for driving.
    const auto& t = f.kalman().tuning;
    const double dT = 601, beta = t.beta, q = t.q;
    const double e1 = std::exp(-beta * dT), e2 = std::exp(-2 * beta * dT);
    const double qpp = q / (beta * beta) * (dT - 2 * (1 - e1) / beta + (1 - e2) / (2 * beta));
    // The gap term dominates. For walking it is 601 x 250000, about 150 million m², against some
    // 2.3 million from the velocity model, so the tolerance is relative to the whole value.
    EXPECT_NEAR(f.kalman().Q[0], qpp + dT * c.h, 1e-6 * f.kalman().Q[0]) << c.motion;
  }
}

TEST(GXKalmanFilterTest, InputsRefusedOrSubstituted) {
  GXKalmanFilter f;
  GXClientLocation out;
  // Starts as true to show that an accepted fix clears the flag instead of leaving the caller's
  // value.
  bool rejected = true;
  // A Wi-Fi fix without accuracy is taken with 9999000 m.
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 0, kT0), out, rejected, false));
  EXPECT_FALSE(rejected);
  EXPECT_DOUBLE_EQ(out.horizontalAccuracy, 9999000.0);
  EXPECT_EQ(f.kalman().input.horizontalAccuracy, 9999000.0);

  // <0,0> and a negative accuracy are refused and change nothing.
  const GXKalmanFilter::KalmanParameters before = f.kalman();
  // The refused fixes are 5 s newer than the accepted one, so a propagation done before the
  // refusal would show in P and lastUpdateTime. The stored input must not change either.
  GXClientLocation zero = makeFix(kGXLocationTypeWiFi, 0, 50, kT0 + 5);
  zero.coordinate = {0, 0};
  EXPECT_FALSE(f.update(zero, out, rejected, false));
  EXPECT_FALSE(f.update(makeFix(kGXLocationTypeWiFi, 0, -5, kT0 + 5), out, rejected, false));
  EXPECT_EQ(f.kalman().P, before.P);
  EXPECT_EQ(f.kalman().x, before.x);
  EXPECT_EQ(f.kalman().lastUpdateTime, before.lastUpdateTime);
  EXPECT_TRUE(sameBytes(f.kalman().input, before.input));
}

TEST(GXKalmanFilterTest, GnssReseedsAndPassesThrough) {
  GXKalmanFilter f;
  corroborate(f, 60);
  // 5 km in 20 s would be an outlier for a filtered type. A GNSS fix is not gated: it replaces the
  // state, even in a corroborated filter that may reject.
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 5000, 8, kT0 + 20);
  gps.speed = 3;
  gps.speedAccuracy = 0.5;
  gps.course = 45;
  gps.integrity = 75;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(gps, out, rejected, false));
  EXPECT_FALSE(rejected);
  // The whole record must come back as given, including the 8 m accuracy, which a filtered result
  // would have raised to 65 m, and the integrity value.
  EXPECT_TRUE(sameBytes(out, gps));
  // Re-seeding from GNSS keeps the permission to reject, unlike reset(), which withdraws it.
  EXPECT_TRUE(f.kalman().rejectsAllowed);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, gps));
  EXPECT_DOUBLE_EQ(f.kalman().P[0], 32);  // 8² / 2

  // A non-GNSS fix within 4 s of it is ignored without a change...
  const GXKalmanFilter::KalmanParameters before = f.kalman();
  // A recognisable record placed in the output beforehand; finding it unchanged proves that a
  // refused update does not write there.
  GXClientLocation sentinel = makeFix(kGXLocationTypeWiFi, 1, 1, 1);
  out = sentinel;
  EXPECT_FALSE(f.update(makeFix(kGXLocationTypeWiFi, 5000, 50, kT0 + 22), out, rejected, false));
  EXPECT_TRUE(sameBytes(out, sentinel));
  EXPECT_EQ(f.kalman().P, before.P);
  EXPECT_EQ(f.kalman().x, before.x);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, before.lastAccepted));
  EXPECT_TRUE(sameBytes(f.kalman().input, before.input));
  // ...but a coarse GPS fix in the same situation is processed.
  EXPECT_TRUE(f.update(makeFix(kGXLocationTypeGPSCoarse, 5000, 50, kT0 + 22), out, rejected, false));
  EXPECT_FALSE(rejected);
  EXPECT_EQ(f.kalman().lastAccepted.type, kGXLocationTypeGPSCoarse);
}

TEST(GXKalmanFilterTest, OutlierReseedsUntilCorroborated) {
  GXKalmanFilter f;
  GXClientLocation out;
  bool rejected = false;
  // One Wi-Fi fix of confidence 60 is not enough to allow rejections. With only two disagreeing
  // fixes the filter cannot tell which one is wrong, so the newer one wins and becomes the seed.
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0, 60), out, rejected, false));
  EXPECT_FALSE(f.kalman().rejectsAllowed);
  {
    GXLogCapture log;
    const GXClientLocation far = makeFix(kGXLocationTypeWiFi, 5000, 50, kT0 + 10, 60);
    ASSERT_TRUE(f.update(far, out, rejected, false));
    EXPECT_THAT(log.text(), HasSubstr("KF:Input is not consistent with prior input. Filter reseeding."));
    EXPECT_FALSE(rejected);
    EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, far));
    // The output must lie on the new fix itself. A weighted result between the two positions would
    // miss this tolerance by far.
    EXPECT_NEAR(out.coordinate.latitude, far.coordinate.latitude, 1e-12);
  }

  GXKalmanFilter g;
  // The same distant fix now meets a corroborated filter and is refused instead.
  corroborate(g, 60);
  const GXKalmanFilter::KalmanParameters before = g.kalman();
  const GXClientLocation sentinel = makeFix(kGXLocationTypeCell, 1, 1, 1);
  out = sentinel;
  // The call returns true even though the fix is refused, so a caller has to test the rejected
  // flag before it uses the output.
  ASSERT_TRUE(g.update(makeFix(kGXLocationTypeWiFi, 5000, 50, kT0 + 10, 60), out, rejected, false));
  EXPECT_TRUE(rejected);
  EXPECT_TRUE(sameBytes(out, sentinel));
  // State and covariance are back at their values from before the propagation to the fix's time; a
  // rejected input leaves no growth of uncertainty behind.
  EXPECT_EQ(g.kalman().x, before.x);
  EXPECT_EQ(g.kalman().P, before.P);
  EXPECT_EQ(g.kalman().rejectionCount, 0.5);  // confidence 66 or less counts half
  ASSERT_EQ(g.kalman().rejectedLocations.size(), 1u);
}

// Whether a second accepted fix proves the first depends on its type and, for equal types, on its
// distance.
TEST(GXKalmanFilterTest, CorroborationRules) {
  struct Case {
    int32_t secondType;
    double northMetres;
    bool allowed;
  };
  const Case cases[] = {
      {kGXLocationTypeWiFi, 60, true},    // same type, farther apart than the smaller accuracy
      {kGXLocationTypeWiFi, 20, false},   // same type, too close
      {kGXLocationTypeCell, 0, true},     // different types
      {kGXLocationTypeLAC, 0, false},     // weak type never corroborates
      {kGXLocationTypeUnknown, 0, false},
  };
  for (const Case& c : cases) {
    GXKalmanFilter f;
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0, 60), out, rejected, false));
    // Both accuracies are 50 m, so a second Wi-Fi fix at 60 m counts as independent and one at 20
    // m may be just a repeat. Confidence 60 keeps the seed from allowing rejections by itself.
    ASSERT_TRUE(f.update(makeFix(c.secondType, c.northMetres, 50, kT0 + 10, 60), out, rejected, false));
    EXPECT_EQ(f.kalman().rejectsAllowed, c.allowed) << c.secondType << " " << c.northMetres;
  }
  // A confident Wi-Fi seed allows rejections at once.
  GXKalmanFilter f;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0, 73), out, rejected, false));
  EXPECT_TRUE(f.kalman().rejectsAllowed);
}

TEST(GXKalmanFilterTest, RepeatedRejectionsCountHalfAndReset) {
  GXKalmanFilter f;
  corroborate(f);
  GXClientLocation out;
  bool rejected = false;
  // The first rejection counts 1 and each repeat at the same place counts 0.5, so seven of them
  // give 1 + 6 x 0.5 = 4.
  const double expected[] = {1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
  for (int i = 0; i < 7; ++i) {
    // These fixes agree with each other, but they share one type, so their agreement does not
    // re-seed the filter the way a cell and a Wi-Fi fix do together. Only the count ends the
    // series.
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 8000, 50, kT0 + 10 + i, 70), out, rejected, false));
    EXPECT_TRUE(rejected) << i;
    EXPECT_EQ(f.kalman().rejectionCount, expected[i]) << i;
  }
  // The eighth starts with a soft reset and seeds the filter.
  GXLogCapture log;
  const GXClientLocation eighth = makeFix(kGXLocationTypeWiFi, 8000, 50, kT0 + 20, 70);
  // The count of 4 makes the filter drop its state before it measures, so the place refused seven
  // times is now accepted as a seed.
  ASSERT_TRUE(f.update(eighth, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("KF:too many consecutive update rejections,KF reset"));
  EXPECT_FALSE(rejected);
  EXPECT_EQ(f.kalman().rejectionCount, 0);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, eighth));
  // The stored rejections go with the reset; otherwise old ones could be compared with later,
  // unrelated fixes.
  EXPECT_TRUE(f.kalman().rejectedLocations.empty());
}

TEST(GXKalmanFilterTest, ConsistentRejectedSourcesReseed) {
  GXKalmanFilter f;
  corroborate(f);
  GXClientLocation out;
  bool rejected = false;
  // A cell fix 10 km away is rejected...
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeCell, 10000, 1000, kT0 + 10), out, rejected, false));
  ASSERT_TRUE(rejected);
  // ...and a Wi-Fi fix that agrees with it re-seeds the filter.
  GXLogCapture log;
  // It lies 500 m from the rejected cell fix, within that fix's 1000 m accuracy, though over 10 km
  // from the estimate. Confidence 70 leaves the decision to this agreement; at 80 a distant Wi-Fi
  // fix resets the filter alone, as ConfidentWifiFarAwayResets checks.
  const GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 10500, 50, kT0 + 12, 70);
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("KF:rejected cell and wifi locations are consistent,filter should reset"));
  EXPECT_FALSE(rejected);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, wifi));
  EXPECT_NEAR(out.coordinate.latitude, wifi.coordinate.latitude, 1e-12);
  EXPECT_EQ(f.kalman().rejectionCount, 0);
}

// Follows one filter through a series of motions, since the tuning a motion selects depends on its
// confidence and on whether the filter is already seeded.
TEST(GXKalmanFilterTest, MotionSelectsTuningAndZeroesVelocity) {
  GXKalmanFilter f;
  // Before the first seed, slow walking is pedestrian.
  ASSERT_TRUE(f.updateMotion(kT0 - 5, GXMotionActivity::kTypeWalkingSlow, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().tuning.sigma, 6);
  ASSERT_TRUE(f.updateMotion(kT0 - 4, GXMotionActivity::kTypeRunning, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().tuning.sigma, 8);
  // Frozen selects the static tuning even with low confidence, whereas kTypeStatic needs at least
  // medium, as the later steps show.
  ASSERT_TRUE(f.updateMotion(kT0 - 3, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceLow));
  EXPECT_EQ(f.kalman().tuning.sigma, 0.01);
  EXPECT_TRUE(f.kalman().staticMode);
  ASSERT_TRUE(f.updateMotion(kT0 - 2, GXMotionActivity::kTypeDriving, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().tuning.sigma, 28);
  EXPECT_FALSE(f.kalman().staticMode);

  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
  // Course 90 is east, so the whole 5 m/s must land in x[3], the east velocity.
  wifi.speed = 5;
  wifi.speedAccuracy = 1;
  wifi.course = 90;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_NEAR(f.kalman().x[3], 5, 1e-12);
  EXPECT_EQ(f.kalman().lastCourse, 90);

  // After the seed, slow walking selects the default tuning.
  ASSERT_TRUE(f.updateMotion(kT0 + 1, GXMotionActivity::kTypeWalkingSlow, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().tuning.sigma, 28);
  ASSERT_TRUE(f.updateMotion(kT0 + 2, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().tuning.sigma, 6);
  // Static with low confidence: tuning unchanged, no static mode, no ZUPT.
  const double vE = f.kalman().x[3];
  ASSERT_TRUE(f.updateMotion(kT0 + 3, GXMotionActivity::kTypeStatic, GXMotionActivity::kConfidenceLow));
  EXPECT_EQ(f.kalman().tuning.sigma, 6);
  EXPECT_FALSE(f.kalman().staticMode);
  // In 1 s the velocity model takes away under 2 percent of the speed, while a zero-velocity
  // update would remove nearly all of it. Half the old speed separates the two clearly.
  EXPECT_GT(std::fabs(f.kalman().x[3]), 0.5 * std::fabs(vE));
  // Static with medium confidence: ZUPT and the static tuning.
  ASSERT_TRUE(f.updateMotion(kT0 + 4, GXMotionActivity::kTypeStatic, GXMotionActivity::kConfidenceMedium));
  EXPECT_EQ(f.kalman().tuning.sigma, 0.01);
  EXPECT_TRUE(f.kalman().staticMode);
  // A bound instead of an equality: the velocity is pulled close to zero, not assigned zero.
  EXPECT_LT(std::fabs(f.kalman().x[2]), 0.01);
  EXPECT_LT(std::fabs(f.kalman().x[3]), 0.01);
  EXPECT_EQ(f.getMotionType(), GXMotionActivity::kTypeStatic);
  EXPECT_EQ(f.getPreviousMotionType(), GXMotionActivity::kTypeStatic);
}

// Cell-class fixes: wider gate in the long-term-static filter; LAC and MCC
// measured with at least 1500 m.
TEST(GXKalmanFilterTest, CellClassGateAndMeasurementAccuracy) {
  // north is counted from the reference point, and the estimate lies slightly north of it, so the
  // real innovation is a little below that value. sigmaM is the accuracy the filter must use in
  // the measurement, whatever the fix reports.
  struct Case {
    int32_t type;
    double north;
    bool longTermStatic;
    bool rejected;
    double sigmaM;
  };
  // The gates apply to squared ratios: 42.25 corresponds to 6.5 sigma and 225 to 15 sigma.
  const Case cases[] = {
      {kGXLocationTypeLAC, 4000, false, false, 1500},  // 4000²/(1500²/2 + P) ≈ 14 < 42.25
      {kGXLocationTypeLAC, 4000, true, false, 1500},
      {kGXLocationTypeCell, 4000, false, false, 1000},  // ≈ 32 < 42.25
      {kGXLocationTypeLAC, 8000, false, true, 1500},    // ≈ 57 > 42.25
      {kGXLocationTypeLAC, 8000, true, false, 1500},    // < 225
      {kGXLocationTypeCell, 8000, false, true, 1000},   // ≈ 128 > 42.25
      {kGXLocationTypeCell, 8000, true, false, 1000},   // < 225
  };
  for (const Case& c : cases) {
    GXKalmanFilter f;
    // Set before the first fix so that the whole sequence runs in this mode. At 8000 m the fixes
    // stay below the 9000 m limit of the long-term-static distance check, so the innovation gate
    // alone decides.
    f.setLongTermStatic(c.longTermStatic);
    corroborate(f);
    GXClientLocation predicted;
    // Taken before the update because the update overwrites the predicted covariance that the
    // expected gain needs. predict leaves the filter as it is and reports the unfloored accuracy,
    // so half its square is the latitude variance.
    ASSERT_TRUE(f.predict(kT0 + 10, predicted));
    GXClientLocation out;
    bool rejected = false;
    const GXClientLocation cell = makeFix(c.type, c.north, 1000, kT0 + 10);
    ASSERT_TRUE(f.update(cell, out, rejected, false));
    EXPECT_EQ(rejected, c.rejected) << c.type << " " << c.north << " " << c.longTermStatic;
    if (rejected) continue;
    // The latitude gain is P00 / (P00 + sigmaM²/2).
    const double p00 = predicted.horizontalAccuracy * predicted.horizontalAccuracy / 2;
    GXDistanceCalc calc;
    const double innovation = calc.calculateHorizontalDistance(predicted.coordinate.latitude, kLon,
                                                               cell.coordinate.latitude, kLon, 0);
    const double moved = calc.calculateHorizontalDistance(predicted.coordinate.latitude, kLon,
                                                          out.coordinate.latitude, kLon, 0);
    // The distance moved is the gain times the innovation, so it reveals the accuracy used.
    // Measuring a LAC fix with its reported 1000 m instead of 1500 m would roughly double the gain
    // and fail here.
    EXPECT_NEAR(moved, innovation * p00 / (p00 + c.sigmaM * c.sigmaM / 2), 0.05) << c.type << " " << c.north;
  }
}

TEST(GXKalmanFilterTest, UncertaintyFloors) {
  // A rawSigma of -1 means that the expected value depends on the prediction and is computed in
  // the loop.
  struct Step {
    int32_t type;
    double hacc;
    double rawSigma;        // sqrt(P00 + P11) after the update
    double publishedSigma;  // published horizontal accuracy
  };
  // Fixes at one place, 1 s apart, in a static filter (little process noise).
  const Step steps[] = {
      {kGXLocationTypeWiFi, 50, 50, 65},   // seed
      {kGXLocationTypeWiFi, 50, 50, 65},   // predicted >= 50²: floor at the measurement
      {kGXLocationTypeWiFi, 30, -1, 65},   // predicted >= 30²: floor at 30, then the 35 m minimum
      {kGXLocationTypeWiFi, 80, -1, 65},   // predicted < 80²: floor at the predicted
      {kGXLocationTypeGPSCoarse, 20, 100, 200},
  };
  GXKalmanFilter f;
  // The static tuning adds almost no process noise over these 1 s steps, so the floors and not
  // fresh noise determine the results.
  ASSERT_TRUE(f.updateMotion(kT0 - 1, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceHigh));
  double t = kT0;
  for (const Step& s : steps) {
    const double before = f.kalman().initialized ? horizontalSigma(f) : -1;
    GXClientLocation predicted;
    // False on the first step, where nothing is seeded yet; that step has a fixed expected value
    // and does not need a prediction.
    const bool havePrediction = f.predict(t, predicted);
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(makeFix(s.type, 0, s.hacc, t), out, rejected, false));
    ASSERT_FALSE(rejected);
    const double raw = horizontalSigma(f);
    if (s.rawSigma > 0) {
      EXPECT_NEAR(raw, s.rawSigma, 1e-9) << s.hacc;
    } else if (havePrediction) {
      // The floor is the smaller of measurement and prediction, and never below 35 m. For the 30 m
      // fix the smaller is 30, which becomes 35. For the 80 m fix the prediction is smaller and
      // stands, so a poor fix does not inflate the estimate.
      const double expected = std::max(35.0, std::min(s.hacc, predicted.horizontalAccuracy));
      EXPECT_NEAR(raw, expected, 1e-9) << s.hacc << " before " << before;
    }
    EXPECT_GE(raw, s.type == kGXLocationTypeGPSCoarse ? 100.0 : 35.0);
    EXPECT_DOUBLE_EQ(out.horizontalAccuracy, s.publishedSigma) << s.hacc;
    t += 1;
  }
}

TEST(GXKalmanFilterTest, PublishedWifiAccuracyNeverBelowFloor) {
  GXKalmanFilter f;
  double t = kT0;
  for (int i = 0; i < 200; ++i) {
    GXClientLocation out;
    bool rejected = false;
    // Accuracy cycles from 5 to 65 m, position over 0 to 12 m and confidence from 60 to 89, with
    // different periods, so the combinations vary. Averaging 200 such fixes without a floor would
    // push the accuracy far below 65 m.
    const double hacc = 5 + (i % 7) * 10;
    // A refused fix does not write the output, so only accepted ones may be checked.
    if (f.update(makeFix(kGXLocationTypeWiFi, (i % 5) * 3.0, hacc, t, 60 + i % 30), out, rejected, false) &&
        !rejected) {
      EXPECT_GE(out.horizontalAccuracy, 65.0) << i;
    }
    if (i % 10 == 0) f.updateMotion(t + 0.5, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
    t += 2;
  }
}

TEST(GXKalmanFilterTest, OldLastFixReseeds) {
  GXKalmanFilter f;
  corroborate(f);
  GXLogCapture log;
  GXClientLocation out;
  bool rejected = false;
  // The last accepted fix is at kT0 + 1, which makes the gap 172801 s, one second beyond the
  // two-day limit.
  const GXClientLocation late = makeFix(kGXLocationTypeWiFi, 3000, 120, kT0 + 1 + 172801);
  ASSERT_TRUE(f.update(late, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("KF:re-init,dT>172800"));
  EXPECT_FALSE(rejected);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, late));
  // Exactly half the squared accuracy of the new fix: nothing of the old covariance has been
  // carried over.
  EXPECT_DOUBLE_EQ(f.kalman().P[0], 7200);  // 120² / 2
  EXPECT_EQ(f.kalman().tuning.sigma, 28);
}

TEST(GXKalmanFilterTest, PredictLeavesTheFilterAlone) {
  GXKalmanFilter f;
  GXClientLocation out;
  // Without a seed there is nothing to carry forward, so the call fails and the output keeps its
  // default values.
  EXPECT_FALSE(f.predict(kT0, out));
  EXPECT_TRUE(sameBytes(out, GXClientLocation()));
  double time = 0;
  EXPECT_FALSE(f.getLastResult(time, out));

  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
  wifi.speed = 2;
  wifi.speedAccuracy = 1;
  wifi.course = 0;
  wifi.altitude = 12;
  wifi.verticalAccuracy = 8;
  bool rejected = false;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  const GXKalmanFilter::KalmanParameters before = f.kalman();

  GXClientLocation ahead;
  // The velocity decays while it carries the position: 2 m/s over 30 s gives 2 x 64 x (1 -
  // e^(-30/64)), about 48 m north and not 60.
  ASSERT_TRUE(f.predict(kT0 + 30, ahead));
  EXPECT_EQ(f.kalman().P, before.P);
  EXPECT_EQ(f.kalman().x, before.x);
  EXPECT_EQ(f.kalman().Q, before.Q);
  EXPECT_EQ(f.kalman().lastCourse, before.lastCourse);
  EXPECT_EQ(f.kalman().dN, before.dN);
  EXPECT_EQ(f.kalman().phi12, before.phi12);
  EXPECT_EQ(f.kalman().lastUpdateTime, before.lastUpdateTime);
  EXPECT_GT(ahead.coordinate.latitude, wifi.coordinate.latitude);  // carried north
  EXPECT_GT(ahead.horizontalAccuracy, 50);
  EXPECT_EQ(ahead.timestamp, kT0 + 30);
  EXPECT_EQ(ahead.type, kGXLocationTypeWiFi);
  EXPECT_EQ(ahead.altitude, 12);
  // 8 m is the fix's own vertical accuracy; altitude and its accuracy are carried over, without
  // growth for the 30 s.
  EXPECT_EQ(ahead.verticalAccuracy, 8);
  EXPECT_EQ(ahead.integrity, 0u);

  // Back in time: the current position and accuracy at the earlier time.
  GXClientLocation back;
  ASSERT_TRUE(f.predict(kT0 - 100, back));
  EXPECT_DOUBLE_EQ(back.coordinate.latitude, before.x[0] * 180 / M_PI);
  EXPECT_DOUBLE_EQ(back.horizontalAccuracy, std::sqrt(before.P[0] + before.P[5]));
  EXPECT_EQ(back.timestamp, kT0 - 100);

  ASSERT_TRUE(f.getLastResult(time, out));
  EXPECT_EQ(time, kT0);
  // getLastResult gives the published form with its 65 m floor, while the prediction above shows
  // the unfloored 50 m for the same state.
  EXPECT_DOUBLE_EQ(out.horizontalAccuracy, 65);
}

TEST(GXKalmanFilterTest, CourseNeedsAKnownSpeed) {
  GXKalmanFilter f;
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
  wifi.speed = 10;
  wifi.speedAccuracy = 1;
  wifi.course = 30;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_NEAR(out.course, 30, 1e-9);
  EXPECT_GT(out.courseAccuracy, 0);
  EXPECT_NEAR(out.speed, 10, 1e-9);
  // Long driving without fixes: the speed uncertainty passes 30 m/s.
  ASSERT_TRUE(f.updateMotion(kT0 + 500, GXMotionActivity::kTypeDriving, GXMotionActivity::kConfidenceHigh));
  double time = 0;
  ASSERT_TRUE(f.getLastResult(time, out));
  EXPECT_GT(out.speedAccuracy, 30);
  EXPECT_EQ(out.speed, -1);
  EXPECT_EQ(out.course, -1);
  EXPECT_EQ(out.courseAccuracy, -1);
  EXPECT_EQ(f.kalman().lastCourse, -1);
}

// A seed whose speed or course is not finite starts with no velocity; the
// filter then goes on taking Wi-Fi and cell fixes.
TEST(GXKalmanFilterTest, SeedWithoutFiniteSpeedOrCourse) {
  struct Case {
    double speed, course;
  };
  // The two types seed in different ways, a GNSS fix passing through unchanged and a coarse one
  // being filtered, so both are tried.
  for (const int32_t type : {kGXLocationTypeGPS, kGXLocationTypeGPSCoarse}) {
    for (const Case& c : {Case{2, INFINITY}, Case{INFINITY, 0}, Case{2, NAN}, Case{NAN, 0}}) {
      GXKalmanFilter f;
      GXClientLocation seed = makeFix(type, 0, 10, kT0);
      seed.speed = c.speed;
      seed.speedAccuracy = 1;
      seed.course = c.course;
      GXClientLocation out;
      bool rejected = false;
      ASSERT_TRUE(f.update(seed, out, rejected, false)) << type << " " << c.speed << " " << c.course;
      EXPECT_TRUE(std::isfinite(f.kalman().x[2]) && std::isfinite(f.kalman().x[3]));
      EXPECT_TRUE(std::isfinite(f.kalman().lastCourse));
      // A NaN or infinite velocity left by the seed would spread into the position during this 60
      // s propagation, so accepting a later fix is the real proof.
      ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 30, kT0 + 60), out, rejected, false))
          << type << " " << c.speed << " " << c.course;
      EXPECT_NEAR(out.coordinate.latitude, kLat, 1e-3);
      ASSERT_TRUE(f.update(makeFix(kGXLocationTypeCell, 0, 800, kT0 + 120), out, rejected, false));
      EXPECT_NEAR(out.coordinate.latitude, kLat, 1e-3);
    }
  }
}

// Fast east beside the pole a step carries the longitude beyond what can be
// wrapped. The failed step leaves the state as it was, and a fix that cannot
// be propagated to starts the filter over rather than being refused for days.
TEST(GXKalmanFilterTest, FailedPredictionLeavesTheStateAndStartsOver) {
  GXKalmanFilter f;
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 10, kT0);
  // About 11 m from the pole a radian of longitude is only some 11 m long. At 100 m/s, 60 s of
  // decaying motion cover about 3900 m, which comes to roughly 350 radians.
  gps.coordinate = {89.9999, 0};
  gps.speed = 100;
  gps.speedAccuracy = 1;
  gps.course = 90;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(gps, out, rejected, false));
  const GXKalmanFilter::KalmanParameters before = f.kalman();
  GXLogCapture log;
  EXPECT_FALSE(f.updateMotion(kT0 + 60, GXMotionActivity::kTypeDriving, GXMotionActivity::kConfidenceHigh));
  EXPECT_THAT(log.text(), HasSubstr("KF:boundLongitude failed"));
  EXPECT_EQ(f.kalman().x, before.x);
  EXPECT_EQ(f.kalman().P, before.P);
  EXPECT_EQ(f.kalman().lastUpdateTime, before.lastUpdateTime);

  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 30, kT0 + 120);
  wifi.coordinate = {89.9999, 10};
  // A fix cannot be used without a propagation to its time. The update therefore gives this fix up
  // but clears the filter, and the next one becomes the seed.
  EXPECT_FALSE(f.update(wifi, out, rejected, false));
  EXPECT_FALSE(f.kalman().initialized);
  wifi.timestamp = kT0 + 180;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_NEAR(out.coordinate.longitude, 10, 1e-9);
}

TEST(GXKalmanFilterTest, ActiveCellKeepsPulling) {
  GXKalmanFilter f;
  GXClientLocation out;
  bool rejected = false;
  const GXClientLocation cell = makeFix(kGXLocationTypeCell, 0, 1000, kT0);
  ASSERT_TRUE(f.update(cell, out, rejected, false));
  EXPECT_TRUE(f.kalman().activeCell);
  ASSERT_TRUE(f.updateMotion(kT0 + 10, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0);  // within 30 s: no pull
  ASSERT_TRUE(f.updateMotion(kT0 + 60, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0 + 60);  // re-stamped cell fix
  // The repeated cell fix must not sharpen the estimate. It is the same observation again, so the
  // uncertainty stays at its 1000 m or above.
  EXPECT_GE(horizontalSigma(f), 1000 - 1e-9);
  EXPECT_TRUE(f.kalman().activeCell);
  f.activeCellLost(kT0 + 70);
  EXPECT_FALSE(f.kalman().activeCell);
}

TEST(GXKalmanFilterTest, ResetLevels) {
  // Builds a filter with something to lose at each reset level: static tuning and motion, an
  // altitude, and a seed of confidence 80 that already allows rejections.
  auto prepared = [] {
    GXKalmanFilter f;
    f.updateMotion(kT0 - 1, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceHigh);
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0, 80);
    wifi.altitude = 30;
    wifi.verticalAccuracy = 10;
    GXClientLocation out;
    bool rejected = false;
    f.update(wifi, out, rejected, false);
    return f;
  };
  {
    GXKalmanFilter f = prepared();
    // A copy, because a reference to the state vector would follow the reset and compare it with
    // itself.
    const auto x = f.kalman().x;
    f.reset();
    const auto& k = f.kalman();
    EXPECT_FALSE(k.initialized);
    EXPECT_EQ(k.lastUpdateTime, 0);
    EXPECT_FALSE(k.rejectsAllowed);
    EXPECT_EQ(k.altitudeVariance, -1.0f);
    EXPECT_EQ(k.lastAccepted.horizontalAccuracy, -1);
    // A soft reset clears the marks of validity, not the numbers. Position and altitude values
    // remain readable but stale, so initialized and altitudeVariance have to be checked before
    // they are used.
    EXPECT_EQ(k.x, x);
    EXPECT_EQ(k.altitude, 30.0f);
    EXPECT_EQ(k.input.type, kGXLocationTypeWiFi);
    EXPECT_TRUE(k.staticMode);
    EXPECT_EQ(k.tuning.sigma, 0.01);
    EXPECT_EQ(f.getMotionType(), GXMotionActivity::kTypeFrozen);
  }
  {
    GXKalmanFilter f = prepared();
    f.fullReset();
    EXPECT_FALSE(f.kalman().initialized);
    // In contrast to reset(), the motion context goes too, so the next seed starts on the default
    // tuning.
    EXPECT_FALSE(f.kalman().staticMode);
    EXPECT_EQ(f.kalman().tuning.sigma, 28);
    EXPECT_EQ(f.getMotionType(), 0);
    EXPECT_EQ(f.getPreviousMotionType(), 0);
  }
  {
    GXKalmanFilter f = prepared();
    f.hardReset();
    EXPECT_FALSE(f.kalman().initialized);
    EXPECT_EQ(f.kalman().x, std::vector<double>(4, 0.0));
    EXPECT_EQ(f.kalman().altitude, 0.0f);
    EXPECT_TRUE(sameBytes(f.kalman().input, GXClientLocation()));
    // hardReset zeroes the state vector and the altitude but keeps the motion context, so it is
    // not simply a stronger fullReset.
    EXPECT_TRUE(f.kalman().staticMode);
  }
  GXKalmanFilter f = prepared();
  f.setPositionUncertainty(40);
  const auto& P = f.kalman().P;
  EXPECT_EQ(P[0], 800);
  EXPECT_EQ(P[5], 800);
  // These are the off-diagonal elements that involve latitude or longitude. 11 and 14 are left out
  // because they couple the two velocities, which the call does not touch.
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) EXPECT_EQ(P[i], 0) << i;
  EXPECT_GT(P[10], 0);
}

// A long-term-static filter catches up with one static motion 60 s after the
// last fix; a failed catch-up does not keep later ones from running.
TEST(GXKalmanFilterTest, LongTermStaticCatchUp) {
  {
    GXKalmanFilter f;
    f.setLongTermStatic(true);
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0), out, rejected, false));
    // The filter moves to 60 s after the fix, not to the 100 s of the call, and stays static: the
    // walking motion that triggered the catch-up is not applied.
    ASSERT_TRUE(f.updateMotion(kT0 + 100, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh));
    EXPECT_TRUE(f.kalman().staticMotionApplied);
    EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 60);
    EXPECT_TRUE(f.kalman().staticMode);
    // Applied once until the next acceptance.
    ASSERT_TRUE(f.updateMotion(kT0 + 200, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh));
    EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 60);
  }
  {
    // A speed so large that the propagation leaves the globe: every catch-up
    // fails, and each attempt runs (the guard does not stay set).
    GXKalmanFilter f;
    f.setLongTermStatic(true);
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
    wifi.speed = 1e12;
    wifi.speedAccuracy = 1;
    wifi.course = 0;
    GXClientLocation out;
    bool rejected = false;
    ASSERT_TRUE(f.update(wifi, out, rejected, false));
    // A new log capture per attempt, so the second message must come from the second call and
    // cannot be left over from the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
      GXLogCapture log;
      EXPECT_FALSE(f.updateMotion(kT0 + 100 + attempt, GXMotionActivity::kTypeWalking,
                                  GXMotionActivity::kConfidenceHigh));
      EXPECT_THAT(log.text(), HasSubstr("KF:updateMotion failed unexpectedly")) << attempt;
    }
  }
}

TEST(GXKalmanFilterTest, LongTermStaticDistanceCheck) {
  struct Case {
    int32_t type;
    double hacc;
    double north;
    bool rejected;
  };
  const Case cases[] = {
      {kGXLocationTypeCell, 1000, 8900, false},  // cell class below 1500 m: limit 9000 m
      {kGXLocationTypeCell, 1000, 9100, true},
      {kGXLocationTypeWiFi, 100, 590, false},  // otherwise 6 x accuracy
      {kGXLocationTypeWiFi, 100, 610, true},
  };
  for (const Case& c : cases) {
    GXKalmanFilter f;
    f.setLongTermStatic(true);
    corroborate(f);
    GXClientLocation out;
    bool rejected = false;
    GXLogCapture log;
    // The last accepted fix is at 60 m north and kT0 + 1, so north is added to 60 and the time is
    // 61 s after it. The Wi-Fi limit is 6 x 100 = 600 m, which 590 and 610 bracket. For the cell
    // fix 6 x 1000 would already refuse 8900 m, so that case shows the wider limit.
    ASSERT_TRUE(f.update(makeFix(c.type, 60 + c.north, c.hacc, kT0 + 1 + 61), out, rejected, false));
    // The log text separates this check from the innovation gate, which can set the same rejected
    // flag.
    const bool byDistance = log.text().find("lts rejected by distance check") != std::string::npos;
    EXPECT_EQ(byDistance, c.rejected) << c.north;
    if (c.rejected) {
      EXPECT_TRUE(rejected);
      EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0 + 1);
    }
  }
}

TEST(GXKalmanFilterTest, TypeClasses) {
  struct Case {
    int32_t type;
    bool notFiltered;
    bool cellClass;
  };
  const Case cases[] = {
      {kGXLocationTypeUnknown, false, true}, {kGXLocationTypeGPS, true, false},
      {kGXLocationTypeNMEA, true, false},    {kGXLocationTypeAccessory, true, false},
      {kGXLocationTypeWiFi, false, false},   {kGXLocationTypeSkyhook, false, false},
      {kGXLocationTypeCell, false, true},    {kGXLocationTypeLAC, false, true},
      {kGXLocationTypeMCC, false, true},     {kGXLocationTypeGPSCoarse, false, false},
      {kGXLocationTypeCrowfoot, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXKalmanFilter::isLocationTypeNotFiltered(c.type), c.notFiltered) << c.type;
    EXPECT_EQ(GXKalmanFilter::isCellClassType(c.type), c.cellClass) << c.type;
  }
  GXLogCapture log;
  // A type the filter does not know is logged and reported as filtered, so it gets no
  // pass-through.
  EXPECT_FALSE(GXKalmanFilter::isLocationTypeNotFiltered(42));
  EXPECT_THAT(log.text(), HasSubstr("Unknown or unhandled location type"));
}

TEST(GXKalmanFilterTest, AltitudeFilterInSinglePrecision) {
  GXKalmanFilter f;
  // Walking is selected before the seed because the altitude growth rate of 0.64 m²/s used below
  // belongs to its tuning.
  ASSERT_TRUE(f.updateMotion(kT0 - 1, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh));
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
  wifi.altitude = 100;
  wifi.verticalAccuracy = 10;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  // A seed takes four times the squared accuracy, 4 x 10² = 400, hence the published 20 m instead
  // of 10.
  EXPECT_EQ(f.kalman().altitudeVariance, 400.0f);
  EXPECT_EQ(out.verticalAccuracy, 20);

  // 2 s later at 105 m: the variance grows by 0.64 m²/s, then a scalar update.
  wifi.timestamp = kT0 + 2;
  wifi.altitude = 105;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  const float variance = static_cast<float>(400.0f + 0.64f * 2.0);
  const float S = 10.0f * 10.0f + variance;
  const float diff = 5.0f;
  // Variance 401.28 over S = 501.28 is a gain of about 0.8, so the altitude moves from 100 to
  // about 104 m. The comparison is exact, which means that precision and order of operations have
  // to match the filter's; rearranging the expression can change the last bit.
  EXPECT_EQ(f.kalman().altitude, 100.0f + diff * variance / S);
  EXPECT_EQ(f.kalman().altitudeVariance, variance - variance * variance / S);
  EXPECT_EQ(out.altitude, static_cast<double>(f.kalman().altitude));

  // 1 km off: rejected (normalized > 81), variance kept, the fix accepted.
  const float before = f.kalman().altitude;
  const float beforeVariance = f.kalman().altitudeVariance;
  wifi.timestamp = kT0 + 3;
  wifi.altitude = 1100;
  GXLogCapture log;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("altitude rejected,singleAP fix rejected"));
  // Only the altitude measurement is dropped. The position of the same fix is still used, so the
  // fix does not count as rejected.
  EXPECT_FALSE(rejected);
  EXPECT_EQ(f.kalman().altitude, before);
  EXPECT_EQ(f.kalman().altitudeVariance, static_cast<float>(beforeVariance + 0.64f * 1.0));

  // A deep altitude is clamped to -450 m with at least 300 m accuracy.
  GXKalmanFilter g;
  // Both substitutions show in the results: the altitude is held at -450, and the 5 m accuracy is
  // raised to 300 before the seed rule doubles it to 600.
  GXClientLocation deep = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
  deep.altitude = -2000;
  deep.verticalAccuracy = 5;
  ASSERT_TRUE(g.update(deep, out, rejected, false));
  EXPECT_EQ(g.kalman().altitude, -450.0f);
  EXPECT_EQ(out.verticalAccuracy, 600);  // sqrt(4 x 300²)
}

TEST(GXKalmanFilterTest, CoarseGpsToWifiTransitionBumpsUncertainty) {
  GXKalmanFilter f;
  ASSERT_TRUE(f.updateMotion(kT0 - 1, GXMotionActivity::kTypeFrozen, GXMotionActivity::kConfidenceHigh));
  GXClientLocation out;
  bool rejected = false;
  // A seed and eleven accepted coarse fixes; the last one is less accurate
  // than the filter.
  for (int i = 0; i < 12; ++i) {
    // The last fix must be less accurate than the filter, because its 300 m is the value the
    // uncertainty is raised to; a filter already above that would leave nothing to raise.
    const double hacc = i == 11 ? 300 : 100;
    ASSERT_TRUE(f.update(makeFix(kGXLocationTypeGPSCoarse, 0, hacc, kT0 + i), out, rejected, false));
    ASSERT_FALSE(rejected);
  }
  // The seed is not counted, so twelve fixes give eleven.
  EXPECT_EQ(f.kalman().coarseGpsCount, 11);
  EXPECT_LT(horizontalSigma(f), 300);
  GXLogCapture log;
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 60, kT0 + 12, 66), out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("KF:Transition from coarse GPS to WiFi detected. Position uncertainty bumped to 300.0 m"));
  EXPECT_EQ(f.kalman().coarseGpsCount, 0);
  // After the bump the Wi-Fi fix is more accurate than the prediction, so its own 60 m is the
  // floor for the result.
  EXPECT_GE(horizontalSigma(f), 60);
}

TEST(GXKalmanFilterTest, VelocityOutlierIsUndoneWithoutCounting) {
  GXKalmanFilter f;
  corroborate(f);
  // The position fits the estimate and only the velocity is absurd, so any rejection must come
  // from the velocity step.
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 60, 50, kT0 + 2);
  wifi.speed = 300;
  wifi.speedAccuracy = 0.5;
  wifi.course = 0;
  GXLogCapture log;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("velocity north rejected"));
  EXPECT_FALSE(rejected);
  EXPECT_EQ(f.kalman().rejectionCount, 0);
  // Most of a 300 m/s measurement at 0.5 m/s accuracy would have ended in the state; a small value
  // shows that it was taken back while the position update stayed.
  EXPECT_LT(std::fabs(f.kalman().x[2]), 100);
  EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0 + 2);
}

// A velocity that is not finite is not measured: the position is taken and
// the converged filter stays.
TEST(GXKalmanFilterTest, NonFiniteVelocityIsNotMeasured) {
  struct Case {
    double speed, course, speedAccuracy;
  };
  for (const int32_t type : {kGXLocationTypeWiFi, kGXLocationTypeGPSCoarse}) {
    for (const Case& c : {Case{1.1, NAN, 1}, Case{INFINITY, 0, 1}, Case{1.1, 0, INFINITY}, Case{1.1, INFINITY, 1}}) {
      GXKalmanFilter f;
      corroborate(f);
      GXClientLocation fix = makeFix(type, 60, 150, kT0 + 10);
      fix.speed = c.speed;
      fix.course = c.course;
      fix.speedAccuracy = c.speedAccuracy;
      GXClientLocation out;
      bool rejected = false;
      ASSERT_TRUE(f.update(fix, out, rejected, false)) << type << " " << c.speed << " " << c.course;
      EXPECT_FALSE(rejected);
      EXPECT_TRUE(f.kalman().initialized);
      // Any reset would have withdrawn this permission, so it proves that the converged filter was
      // kept and not quietly seeded again.
      EXPECT_TRUE(f.kalman().rejectsAllowed) << type << " " << c.speed << " " << c.course;
      EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0 + 10);
      EXPECT_TRUE(std::isfinite(f.kalman().x[2]) && std::isfinite(f.kalman().x[3]));
    }
  }
}

// An altitude that the single-precision altitude filter cannot hold (not a
// number, infinite, or out of its range, or an accuracy whose variance is) is
// not measured: taken, it stayed the filter's altitude (or variance), and
// every later filtered fix was published with it.
TEST(GXKalmanFilterTest, UnusableAltitudeIsNotMeasured) {
  struct Case {
    double altitude, verticalAccuracy;
  };
  // 1e300 does not fit into single precision at all. 1e20 does, but its square, 1e40, exceeds the
  // largest float of about 3.4e38, so the variance would be infinite.
  const Case cases[] = {{NAN, 10}, {INFINITY, 10}, {1e300, 10}, {100, INFINITY}, {100, 1e20}};
  // A bad altitude can arrive as the first one or on top of a good one. In the first case the
  // filter must stay without altitude, in the second it must keep the old one.
  for (const bool seeds : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (seeds ? "seed " : "update ") << c.altitude << " " << c.verticalAccuracy);
      GXKalmanFilter f;
      GXClientLocation out;
      bool rejected = false;
      GXClientLocation fix = makeFix(kGXLocationTypeWiFi, 0, 50, kT0);
      if (!seeds) {
        fix.altitude = 100;
        fix.verticalAccuracy = 10;
        ASSERT_TRUE(f.update(fix, out, rejected, false));
        fix = makeFix(kGXLocationTypeWiFi, 30, 50, kT0 + 10);
      }
      fix.altitude = c.altitude;
      fix.verticalAccuracy = c.verticalAccuracy;
      ASSERT_TRUE(f.update(fix, out, rejected, false));
      // A further fix without altitude, since a bad value once stored would show up in the results
      // published after it.
      EXPECT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 40, 50, kT0 + 20), out, rejected, false));
      EXPECT_FALSE(rejected);
      if (seeds) {
        EXPECT_EQ(out.verticalAccuracy, -1);
        EXPECT_EQ(f.kalman().altitudeVariance, -1.0f);
      } else {
        EXPECT_EQ(out.altitude, 100);
        // The seed's variance, 4 x 10², grown over the 10 s to the second fix.
        EXPECT_FLOAT_EQ(out.verticalAccuracy, std::sqrt(400.0f + 6.25f * 10));
      }
      EXPECT_TRUE(std::isfinite(f.kalman().altitude));
    }
  }
}

// A fix whose time is not a number (or infinite) is refused with the filter
// as it was: taken (or seeded from, as a GNSS fix is), it left the state's
// time there, and every later fix was propagated by nothing.
TEST(GXKalmanFilterTest, NonFiniteTimestampIsRefused) {
  // GNSS is included because it seeds from the fix directly and does not go through the filtered
  // path.
  for (const int32_t type : {kGXLocationTypeWiFi, kGXLocationTypeGPS}) {
    for (const double timestamp : {NAN, INFINITY, -INFINITY}) {
      SCOPED_TRACE(testing::Message() << type << " " << timestamp);
      GXKalmanFilter f;
      corroborate(f);
      GXClientLocation out;
      bool rejected = false;
      GXLogCapture log;
      EXPECT_FALSE(f.update(makeFix(type, 60, 50, timestamp), out, rejected, false));
      EXPECT_THAT(log.text(), HasSubstr("KF:input timestamp is not finite"));
      EXPECT_FALSE(rejected);
      EXPECT_TRUE(f.kalman().initialized);
      EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 1);
      EXPECT_EQ(f.kalman().lastAccepted.timestamp, kT0 + 1);
      ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 30, 50, kT0 + 31), out, rejected, false));
      // Measured from kT0 + 1, so the refused fix has left no trace in the filter's time.
      EXPECT_EQ(f.kalman().dT, 30);
      EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 31);
    }
  }
}

// A fix whose coordinate is not a number, infinite or beyond a pole is
// refused with the filter as it was: it seeded a new filter, which published
// it, and in a converged filter it fully reset the state.
TEST(GXKalmanFilterTest, UnusableCoordinateIsRefused) {
  // One bad component at a time: NaN and infinity in either coordinate, and a latitude slightly
  // and clearly beyond each kind of pole limit.
  const GXClientLocationCoordinate coordinates[] = {
      {NAN, kLon}, {kLat, NAN}, {INFINITY, kLon}, {kLat, -INFINITY}, {90.5, kLon}, {-95, kLon}};
  for (const bool seeded : {false, true}) {
    for (const int32_t type : {kGXLocationTypeWiFi, kGXLocationTypeGPS}) {
      for (const GXClientLocationCoordinate& c : coordinates) {
        SCOPED_TRACE(testing::Message() << seeded << " " << type << " " << c.latitude << " " << c.longitude);
        GXKalmanFilter f;
        if (seeded) corroborate(f);
        GXClientLocation fix = makeFix(type, 0, 50, kT0 + 10);
        fix.coordinate = c;
        GXClientLocation out;
        bool rejected = false;
        GXLogCapture log;
        EXPECT_FALSE(f.update(fix, out, rejected, false));
        EXPECT_THAT(log.text(), HasSubstr("KF:input coordinate is out of range"));
        EXPECT_FALSE(rejected);
        // The default accuracy of -1 is still there, so nothing was written to the output.
        EXPECT_EQ(out.horizontalAccuracy, -1);
        EXPECT_EQ(f.kalman().initialized, seeded);
        if (!seeded) continue;
        EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 1);
        EXPECT_TRUE(f.kalman().rejectsAllowed);
        ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 30, 50, kT0 + 31), out, rejected, false));
        EXPECT_FALSE(rejected);
        EXPECT_EQ(f.kalman().dT, 30);
      }
    }
  }
}

// A fix older than the last update is propagated by nothing, and the time
// of the state stays: the next fix is propagated from the newest time.
TEST(GXKalmanFilterTest, OlderFixDoesNotMoveTheTimeBack) {
  GXKalmanFilter f;
  corroborate(f);
  GXClientLocation out;
  bool rejected = false;
  // 101 s older than the state, yet accepted as a measurement. The result carries the filter's
  // time, kT0 + 1, not that of the fix.
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 30, 50, kT0 - 100), out, rejected, false));
  EXPECT_EQ(f.kalman().dT, 0);
  EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 1);
  EXPECT_EQ(out.timestamp, kT0 + 1);
  double time = 0;
  ASSERT_TRUE(f.getLastResult(time, out));
  EXPECT_EQ(time, kT0 + 1);
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 30, 50, kT0 + 31), out, rejected, false));
  // Had the time moved back to kT0 - 100, the gap would be 131 s, and the same period would add
  // process noise twice.
  EXPECT_EQ(f.kalman().dT, 30);
  EXPECT_EQ(f.kalman().lastUpdateTime, kT0 + 31);
}

TEST(GXKalmanFilterTest, ConfidentWifiFarAwayResets) {
  GXKalmanFilter f;
  corroborate(f);
  GXLogCapture log;
  GXClientLocation out;
  bool rejected = false;
  const GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 1000, 100, kT0 + 5, 80);  // beyond 5 x 100 m
  ASSERT_TRUE(f.update(wifi, out, rejected, false));
  EXPECT_THAT(log.text(), HasSubstr("KF:diverged compared to med/high conf WiFi, resetting."));
  EXPECT_FALSE(rejected);
  EXPECT_TRUE(sameBytes(f.kalman().lastAccepted, wifi));
  // 100² / 2, the variance of a fresh seed: the fix has replaced the estimate instead of being
  // rejected or averaged, although the filter was corroborated.
  EXPECT_DOUBLE_EQ(f.kalman().P[0], 5000);
}

TEST(GXKalmanFilterTest, UncertaintyGrowthResets) {
  GXKalmanFilter f;
  GXClientLocation out;
  bool rejected = false;
  ASSERT_TRUE(f.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0), out, rejected, false));
  GXLogCapture log;
  // The driving gap noise of 2000000 m² per second adds 5e11 m² per axis in 250000 s. Both axes
  // together come to about 1000000 m, past the limit of 900000. The call still returns true, so
  // the reset is visible only through initialized.
  ASSERT_TRUE(f.updateMotion(kT0 + 250000, GXMotionActivity::kTypeDriving, GXMotionActivity::kConfidenceHigh));
  EXPECT_THAT(log.text(), HasSubstr("KF:re-init,uncertainty growth>900000"));
  EXPECT_FALSE(f.kalman().initialized);
}

}  // namespace
