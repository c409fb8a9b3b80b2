/*
 * Feeds the filter pair synthetic fixes laid out north of one point at times counted from kT0, and
 * reads the outcome from the label in the captured log and from the state both filters hold
 * afterwards. Cases that need a history call seed first, which leaves two accepted Wi-Fi fixes,
 * the last at kT0 + 1, so the age that update works with is the time since then.
 */
#include "geofixd/Daemon/Providers/Location/GXDualModeKalmanFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr double kLat = 51.5;
constexpr double kLon = -0.1;
constexpr double kT0 = 690000000.0;

GXClientLocation makeFix(int32_t type, double northMetres, double hacc, double timestamp, int32_t confidence = 70) {
  GXClientLocation fix;
  fix.type = type;
  // Takes 111250 m to a degree of latitude, so 3000 m north adds about 0.02697 degrees; the
  // longitude stays put and the offset is the whole distance.
  fix.coordinate = {kLat + northMetres / 111250.0, kLon};
  fix.horizontalAccuracy = hacc;
  fix.timestamp = timestamp;
  fix.confidence = confidence;
  return fix;
}

class GXDualModeKalmanFilterTest : public ::testing::Test {
 protected:
  // Two Wi-Fi fixes 60 m apart (corroborated) at kT0 and kT0 + 1.
  void seed(bool staticDevice) {
    // The ASSERT macros return from the enclosing function without a value, so this helper has to
    // stay void.
    GXClientLocation out;
    ASSERT_TRUE(kf.update(makeFix(kGXLocationTypeWiFi, 0, 50, kT0), out));
    ASSERT_TRUE(kf.update(makeFix(kGXLocationTypeWiFi, 60, 50, kT0 + 1), out));
    if (staticDevice) {
      ASSERT_TRUE(kf.updateMotion(kT0 + 2, GXMotionActivity::kTypeStatic, GXMotionActivity::kConfidenceHigh));
    }
    ASSERT_TRUE(kf.longTermNormal().kalman().rejectsAllowed);
  }

  GXDualModeKalmanFilter kf;
};

TEST_F(GXDualModeKalmanFilterTest, BothFiltersBuilt) {
  EXPECT_TRUE(kf.longTermStatic().isLongTermStatic());
  EXPECT_FALSE(kf.longTermNormal().isLongTermStatic());
  GXClientLocation out;
  double time = 0;
  EXPECT_FALSE(kf.getLastResult(time, out));
  EXPECT_FALSE(kf.predict(kT0, out));
}

// A fix rejected by the normal filter: Single AP and blunders give no output;
// after a long gap both filters start over from the fix.
TEST_F(GXDualModeKalmanFilterTest, RejectedFixesByAge) {
  struct Case {
    int32_t confidence;
    double age;
    bool accepted;
    const char* message;
  };
  // The ages fall around the limits of 7200 s and 36000 s in update: confidence 65 at 9000 s is
  // past the first but not the second and is dropped, at 40000 s it restarts the filters, while
  // confidence 70 restarts them at 8000 s already and counts as a blunder at 3000 s.
  const Case cases[] = {
      {65, 1000, false, "KF:Single AP: Dual input rejection of"},
      {65, 9000, false, "KF:Single AP: Dual input rejection of"},
      {65, 40000, true, "airTravelMode,ltn"},
      {70, 8000, true, "airTravelMode,ltn"},
      {70, 3000, false, "blunder detected"},
  };
  for (const Case& c : cases) {
    GXDualModeKalmanFilter pair;
    // Assigning a fresh pair clears what the case before left in the fixture, as seed needs
    // filters without history.
    kf = pair;
    seed(true);
    const GXKalmanFilter::KalmanParameters staticBefore = kf.longTermStatic().kalman();
    const GXKalmanFilter::KalmanParameters normalBefore = kf.longTermNormal().kalman();
    const GXClientLocation far = makeFix(kGXLocationTypeWiFi, 20000, 50, kT0 + 1 + c.age, c.confidence);
    GXLogCapture log;
    GXClientLocation out;
    EXPECT_EQ(kf.update(far, out), c.accepted) << c.confidence << " " << c.age;
    EXPECT_THAT(log.text(), HasSubstr(c.message)) << c.age;
    if (c.accepted) {
      // Right after a restart there is no history to blend with, so the output lies on the fix
      // itself and both filters hold the same state.
      EXPECT_NEAR(out.coordinate.latitude, far.coordinate.latitude, 1e-12);
      EXPECT_EQ(kf.longTermNormal().kalman().lastAccepted.timestamp, far.timestamp);
      EXPECT_EQ(kf.longTermStatic().kalman().x, kf.longTermNormal().kalman().x);
      EXPECT_EQ(kf.longTermStatic().kalman().lastAccepted.timestamp, far.timestamp);
    } else {
      // A refused fix leaves the output as the empty record, whose accuracy is -1.
      EXPECT_EQ(out.horizontalAccuracy, -1);
      // Nothing changes but the normal filter's rejection bookkeeping.
      EXPECT_EQ(kf.longTermStatic().kalman().x, staticBefore.x);
      EXPECT_EQ(kf.longTermStatic().kalman().P, staticBefore.P);
      EXPECT_EQ(kf.longTermNormal().kalman().x, normalBefore.x);
      EXPECT_EQ(kf.longTermNormal().kalman().P, normalBefore.P);
      EXPECT_TRUE(kf.longTermNormal().kalman().initialized);
      EXPECT_GT(kf.longTermNormal().kalman().rejectionCount, normalBefore.rejectionCount);
      EXPECT_EQ(kf.longTermNormal().kalman().rejectedLocations.size(), 1u);
    }
  }
}

TEST_F(GXDualModeKalmanFilterTest, RecentFixComesFromTheNormalFilter) {
  seed(false);
  GXLogCapture log;
  GXClientLocation out;
  // 300 s after the last seeded fix is under the 600 s limit, so the normal result is used and
  // copied without asking the static filter.
  ASSERT_TRUE(kf.update(makeFix(kGXLocationTypeCell, 100, 1000, kT0 + 1 + 300), out));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("intervalOfInterest,ltn"));
  EXPECT_THAT(text, Not(HasSubstr("KF:,lts,")));  // the static filter did not run
  EXPECT_EQ(out.type, kGXLocationTypeCell);
  EXPECT_EQ(kf.longTermStatic().kalman().x, kf.longTermNormal().kalman().x);
  EXPECT_EQ(kf.longTermStatic().kalman().P, kf.longTermNormal().kalman().P);
}

TEST_F(GXDualModeKalmanFilterTest, StaticHypothesisAfterSilence) {
  struct Case {
    double north;
    const char* label;
  };
  // At 900 s the static filter is asked: it accepts the cell fix 3000 m away and refuses the one
  // at 12000 m, whereupon the normal result stands.
  for (const Case& c : {Case{3000, "staticAssumed,lts"}, Case{12000, "notStatic,ltn"}}) {
    GXDualModeKalmanFilter pair;
    kf = pair;
    seed(false);
    GXLogCapture log;
    GXClientLocation out;
    const GXClientLocation cell = makeFix(kGXLocationTypeCell, c.north, 1000, kT0 + 1 + 900);
    ASSERT_TRUE(kf.update(cell, out)) << c.north;
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(c.label));
    const auto& lts = kf.longTermStatic().kalman();
    const auto& ltn = kf.longTermNormal().kalman();
    EXPECT_EQ(lts.x, ltn.x);
    EXPECT_EQ(ltn.lastAccepted.timestamp, cell.timestamp);
    EXPECT_EQ(lts.lastAccepted.timestamp, cell.timestamp);
    if (c.north > 9000) {
      EXPECT_THAT(text, HasSubstr("lts rejected by distance check"));
      EXPECT_EQ(lts.P, ltn.P);
    } else {
      // The normal filter keeps its motion context and is widened to cover
      // the distance from the static estimate to the fix.
      EXPECT_FALSE(ltn.staticMode);
      EXPECT_EQ(ltn.tuning.sigma, 28);
      // Equality is allowed, because the normal filter is widened only when the fix lies outside
      // the static estimate's accuracy.
      EXPECT_GE(std::sqrt(ltn.P[0] + ltn.P[5]), std::sqrt(lts.P[0] + lts.P[5]));
      double time = 0;
      GXClientLocation last;
      ASSERT_TRUE(kf.getLastResult(time, last));
      EXPECT_EQ(time, cell.timestamp);
      EXPECT_NEAR(last.coordinate.latitude, out.coordinate.latitude, 1e-12);
    }
  }
}

TEST_F(GXDualModeKalmanFilterTest, GnssPassesThroughBoth) {
  seed(false);
  // The fix comes 4999 s after the last seeded one, so its age alone would not keep it from the
  // static filter.
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 500, 5, kT0 + 5000);
  GXClientLocation out;
  ASSERT_TRUE(kf.update(gps, out));
  EXPECT_EQ(out.coordinate.latitude, gps.coordinate.latitude);
  EXPECT_EQ(out.horizontalAccuracy, 5);
  EXPECT_EQ(kf.longTermStatic().kalman().lastAccepted.type, kGXLocationTypeGPS);

  kf.hardReset();
  EXPECT_FALSE(kf.longTermStatic().kalman().initialized);
  EXPECT_FALSE(kf.longTermNormal().kalman().initialized);
  // Motion updates still succeed on both filters after a hard reset, though neither has a fix yet.
  EXPECT_TRUE(kf.updateMotion(kT0 + 5001, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh));
  EXPECT_EQ(kf.longTermNormal().getMotionType(), GXMotionActivity::kTypeWalking);
  EXPECT_EQ(kf.longTermStatic().getMotionType(), GXMotionActivity::kTypeWalking);
}

}  // namespace
