/*
 * Checks GXIntegrityMonitor with fixes placed along one meridian, so that the distance between two
 * fixes follows from the north offset given to makeFix. Most tests feed fixes through updateIM at
 * offsets from kT0 and then read sources() and the histories; others call maxTravelDistance,
 * determineWiFiIntegrity or determineReliability directly with tables of cases. The expected
 * thresholds are the travel distance plus three times the sum of both accuracies. Tests whose
 * cases would leave history behind build a new monitor for each case, while the two reliability
 * tables share one because the verdict is written into the Sources passed in.
 */
#include "geofixd/Daemon/Providers/Location/GXIntegrityMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using ::testing::HasSubstr;

namespace {

constexpr double kLat = 48.2;
constexpr double kLon = 16.37;
constexpr double kT0 = 710000000.0;

// The north offset becomes degrees by way of dN, the metres per radian of latitude that calc_dNdE
// gives at kLat: with dN near 6.37 million, 300 m is about 0.0027 degrees. Integrity starts at 25,
// the prior that a corroborated Wi-Fi fix is expected to leave behind.
GXClientLocation makeFix(int32_t type, double northMetres, double hacc, double timestamp, int32_t confidence = 70) {
  GXDistanceCalc calc;
  double dN = 0, dE = 0;
  calc.calc_dNdE(kLat, 0, dN, dE);
  GXClientLocation fix;
  fix.type = type;
  fix.coordinate = {kLat + northMetres / dN * 180.0 / M_PI, kLon};
  fix.horizontalAccuracy = hacc;
  fix.timestamp = timestamp;
  fix.confidence = confidence;
  fix.integrity = 25;
  return fix;
}

// Measured with the same calculator class the monitor holds, so that margins can be compared to
// 1e-9 rather than to the nominal offset.
double distance(const GXClientLocation& a, const GXClientLocation& b) {
  GXDistanceCalc calc;
  return calc.calculateDistance(a, b);
}

// A Wi-Fi fix against a GNSS fix of 10 s earlier, both 20 m, while walking:
// threshold 3 x 10 + 3 x 40 = 150 m.
TEST(GXIntegrityMonitorTest, WifiAgainstRecentGnss) {
  struct Case {
    double north;
    bool reject;
  };
  // Against the threshold of 150 m, 300 m is 150 m over and still passes, 500 m is 350 m over and
  // is rejected, and 100 m is consistent.
  for (const Case& c : {Case{300, false}, Case{500, true}, Case{100, false}}) {
    GXIntegrityMonitor im;
    // The walking record starts before both fixes and so covers the whole 10 s between them;
    // without it the travel speed would be 40 m/s instead of 3.
    im.updateMotion(kT0 - 60, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
    GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 20, kT0);
    EXPECT_FALSE(im.updateIM(gps));
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, c.north, 20, kT0 + 10);
    const double d = distance(wifi, gps);
    EXPECT_EQ(im.updateIM(wifi), c.reject) << c.north;
    const auto& s = im.sources();
    EXPECT_TRUE(s.gps.compared);
    EXPECT_NEAR(s.gps.threshold, 150, 1e-9);
    // The margin is signed: about 150 for the first case, 350 for the second and -50 for the
    // consistent one.
    EXPECT_NEAR(s.gps.margin, d - 150, 1e-9);
    if (c.north == 100) {
      EXPECT_TRUE(s.gps.consistent);
      EXPECT_EQ(s.reliability, GXIntegrityMonitor::kReliabilityHigh);
      EXPECT_EQ(wifi.horizontalAccuracy, 20);
      EXPECT_EQ(im.wifiHistory().size(), 1u);
      continue;
    }
    EXPECT_FALSE(s.gps.consistent);
    EXPECT_EQ(s.reliability, GXIntegrityMonitor::kReliabilityNotReliable);
    // The 300 m fix is passed on to the caller but is still not kept, so it can't serve as a
    // reference for later fixes.
    EXPECT_TRUE(im.wifiHistory().empty());
    if (!c.reject) {
      // The accuracy grows by the excess over the threshold divided by 3.5.
      EXPECT_NEAR(wifi.horizontalAccuracy, 20 + (d - 150) / 3.5, 1e-9);  // ≈ 62.9 m
    }
  }
}

TEST(GXIntegrityMonitorTest, CellWithoutMotionHistory) {
  // 40 m/s for 60 s = 2400 m, plus 3 x (50 + 1000).
  struct Case {
    double north;
    bool inserted;
    bool reject;
  };
  // The threshold is 5550 m. A cell fix at 5000 m lies inside it and is kept, one at 6000 m is 450
  // m over and passes without being kept, and one at 20000 m is 14450 m over and is rejected.
  for (const Case& c : {Case{5000, true, false}, Case{6000, false, false}, Case{20000, false, true}}) {
    GXIntegrityMonitor im;
    GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 50, kT0);
    im.updateIM(gps);
    GXClientLocation cell = makeFix(kGXLocationTypeCell, c.north, 1000, kT0 + 60);
    EXPECT_EQ(im.updateIM(cell), c.reject) << c.north;
    EXPECT_NEAR(im.sources().gps.threshold, 2400 + 3 * 1050, 1e-9);
    EXPECT_EQ(im.cellHistory().size(), c.inserted ? 1u : 0u) << c.north;
    // For a cell fix, agreement with GNSS leaves the reliability undetermined; disagreement still
    // sets it.
    EXPECT_EQ(im.sources().reliability, c.inserted ? 0 : GXIntegrityMonitor::kReliabilityNotReliable);
  }
}

TEST(GXIntegrityMonitorTest, CorroboratedWifiGainsIntegrity) {
  GXIntegrityMonitor im;
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 100, kT0);
  im.updateIM(gps);
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 50, 100, kT0 + 5);
  // Capturing starts before the update under test, since the integrity change is visible to this
  // check only through the log text.
  GXLogCapture log;
  EXPECT_FALSE(im.updateIM(wifi));
  EXPECT_THAT(log.text(), HasSubstr("locationType,integrityPrior,25,integrityNew,50"));
  EXPECT_NEAR(im.sources().gps.threshold, 800, 1e-9);  // 40 x 5 + 3 x 200
  EXPECT_EQ(im.sources().reliability, GXIntegrityMonitor::kReliabilityHigh);
  EXPECT_EQ(wifi.integrity, 50u);

  // Threshold between 1000 and 5000 m: medium, also raised.
  GXClientLocation wifi2 = makeFix(kGXLocationTypeWiFi, 50, 100, kT0 + 50);
  // The GNSS fix is now 50 s old, so the threshold is 40 x 50 + 3 x 200 = 2600 m. The class drops
  // to medium, but the integrity again goes from 25 to 50.
  EXPECT_FALSE(im.updateIM(wifi2));
  EXPECT_EQ(im.sources().reliability, GXIntegrityMonitor::kReliabilityMedium);
  EXPECT_EQ(wifi2.integrity, 50u);
}

TEST(GXIntegrityMonitorTest, NoReferenceMeansUndetermined) {
  GXIntegrityMonitor im;
  GXClientLocation old = makeFix(kGXLocationTypeGPS, 0, 10, kT0);
  im.updateIM(old);
  // An age of exactly 900 s already counts as too old. At 50 km the fix would be far outside the
  // threshold, so its passing untouched shows that no comparison took place.
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 50000, 30, kT0 + 900);  // reference too old
  EXPECT_FALSE(im.updateIM(wifi));
  EXPECT_FALSE(im.sources().gps.compared);
  EXPECT_EQ(im.sources().reliability, 0);
  EXPECT_EQ(wifi.integrity, 25u);
  EXPECT_EQ(im.wifiHistory().size(), 1u);
}

TEST(GXIntegrityMonitorTest, GnssNeverRejected) {
  GXIntegrityMonitor im;
  // A confidence of 90 is what makes the later comparison report highConfidence.
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 30, kT0, 90);
  im.updateIM(wifi);
  // The fix is 100 km away after 1 s, a gross contradiction, yet the GNSS fix is passed, rated
  // high and keeps its 5 m accuracy.
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 100000, 5, kT0 + 1);
  EXPECT_FALSE(im.updateIM(gps));
  EXPECT_TRUE(im.sources().wifi.compared);
  EXPECT_TRUE(im.sources().wifi.highConfidence);
  EXPECT_FALSE(im.sources().wifi.consistent);
  EXPECT_EQ(im.sources().reliability, GXIntegrityMonitor::kReliabilityHigh);
  EXPECT_EQ(gps.horizontalAccuracy, 5);
}

TEST(GXIntegrityMonitorTest, NewerReferenceClearsHistories) {
  GXIntegrityMonitor im;
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 5, kT0 + 50);
  im.updateIM(gps);
  GXClientLocation cell = makeFix(kGXLocationTypeCell, 0, 1000, kT0 + 100);
  im.updateIM(cell);
  ASSERT_EQ(im.cellHistory().size(), 1u);
  ASSERT_EQ(im.gpsHistory().size(), 1u);
  GXLogCapture log;
  // This time is later than the GNSS fix (+50 s) but earlier than the cell fix (+100 s). The one
  // reference that is too new empties both histories, including the GNSS fix that could have been
  // used.
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 30, kT0 + 60);
  EXPECT_FALSE(im.updateIM(wifi));
  EXPECT_THAT(log.text(), HasSubstr("deltaTime <= 0.0"));
  EXPECT_TRUE(im.cellHistory().empty());
  EXPECT_TRUE(im.gpsHistory().empty());
  EXPECT_EQ(im.wifiHistory().size(), 1u);  // the fix itself, judged undetermined
}

TEST(GXIntegrityMonitorTest, HistoriesAreBounded) {
  GXIntegrityMonitor im;
  // Five fixes against a limit of four: the one of kT0 drops out, leaving +4 s in front and +1 s
  // at the back.
  for (int i = 0; i < 5; ++i) {
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, i, 30, kT0 + i);
    im.updateIM(wifi);
  }
  ASSERT_EQ(im.wifiHistory().size(), 4u);
  EXPECT_EQ(im.wifiHistory().front().timestamp, kT0 + 4);
  EXPECT_EQ(im.wifiHistory().back().timestamp, kT0 + 1);
  // The index is passed as the confidence, which labels each record. After 300 records only number
  // 0 is gone, so the ends read 299 and 1.
  for (int i = 0; i < 300; ++i) im.updateMotion(kT0 + i, GXMotionActivity::kTypeWalking, i);
  ASSERT_EQ(im.motionHistory().size(), 299u);
  EXPECT_EQ(im.motionHistory().front().confidence, 299);
  EXPECT_EQ(im.motionHistory().back().confidence, 1);
  EXPECT_EQ(im.currentMotion().confidence, 299);
  im.reset();
  EXPECT_TRUE(im.wifiHistory().empty());
  EXPECT_EQ(im.motionHistory().size(), 299u);
}

TEST(GXIntegrityMonitorTest, TravelDistanceFromMotionShares) {
  const double t = kT0 + 1000;
  struct Motion {
    // Seconds before t at which the motion starts; it holds until the next newer record or until
    // t.
    double ago;
    int32_t type;
  };
  struct Case {
    std::vector<Motion> history;  // oldest first
    double interval;
    double expected;
  };
  // Shares of the interval are weighted by speed: 0 m/s static, 3 walking, 5 running, 40 driving
  // or other. In the partly covered case the 80 s before the oldest record have no known motion
  // and count at 40 m/s, giving 60 + 3200 = 3260 m. Frozen and in-vehicle-static both count as
  // static.
  const Case cases[] = {
      {{}, 60, 2400},
      {{{60, GXMotionActivity::kTypeWalking}}, 10, 30},
      {{{100, GXMotionActivity::kTypeWalking}, {50, GXMotionActivity::kTypeStatic}}, 100, 150},  // half walking
      {{{200, GXMotionActivity::kTypeRunning}, {50, GXMotionActivity::kTypeDriving}}, 100, 50 * 40 + 50 * 5},
      {{{20, GXMotionActivity::kTypeWalking}}, 100, 20 * 3 + 80 * 40},  // partly covered
      {{{20, GXMotionActivity::kTypeWalking}}, 0, 0},
      {{{0, GXMotionActivity::kTypeStatic}}, 10, 400},  // an empty segment: other, 40 m/s
      {{{300, GXMotionActivity::kTypeFrozen}, {200, GXMotionActivity::kTypeInVehicleStatic}}, 100, 0},
  };
  for (const Case& c : cases) {
    GXIntegrityMonitor im;
    for (const Motion& m : c.history) im.updateMotion(t - m.ago, m.type, 2);
    EXPECT_NEAR(im.maxTravelDistance(c.interval, t), c.expected, 1e-9) << c.interval << " " << c.history.size();
  }
}

TEST(GXIntegrityMonitorTest, WifiReliabilityTable) {
  using Sources = GXIntegrityMonitor::AllSources;
  struct Case {
    bool gpsCompared, gpsConsistent;
    double gpsThreshold;
    bool cellCompared, cellConsistent;
    int32_t expected;
  };
  // With a consistent GNSS reference the threshold picks the class, and both limits are inclusive:
  // up to 1000 m is high, up to 5000 m medium, above that low. When GNSS disagrees, an agreeing
  // cell softens the verdict from not reliable to very low. Cell alone gives low at best.
  const Case cases[] = {
      {true, true, 1000, false, false, 1}, {true, true, 5000, false, false, 2}, {true, true, 5001, true, false, 3},
      {true, false, 100, true, true, 4},   {true, false, 100, true, false, 5},  {true, false, 100, false, false, 5},
      {false, false, 0, true, true, 3},    {false, false, 0, true, false, 0},   {false, false, 0, false, false, 0},
  };
  GXIntegrityMonitor im;
  for (const Case& c : cases) {
    Sources s;
    s.gps.compared = c.gpsCompared;
    s.gps.consistent = c.gpsConsistent;
    s.gps.threshold = c.gpsThreshold;
    s.cell.compared = c.cellCompared;
    s.cell.consistent = c.cellConsistent;
    im.determineWiFiIntegrity(s);
    EXPECT_EQ(s.reliability, c.expected) << c.gpsCompared << c.gpsConsistent << c.gpsThreshold << c.cellCompared;
  }
}

TEST(GXIntegrityMonitorTest, AlternativeReliabilityRule) {
  using Sources = GXIntegrityMonitor::AllSources;
  struct Case {
    bool gpsCompared, gpsConsistent;
    double T;
    bool wifiCompared, wifiHigh, wifiConsistent;
    double W;
    bool cellCompared, cellConsistent;
    int32_t expected;  // -1: unchanged
  };
  // T is the GNSS threshold and W the Wi-Fi one. In the first two rows a confident Wi-Fi reference
  // disagrees with GNSS and the tighter threshold wins: 400 against 500 gives low, 600 against 500
  // leaves high.
  const Case cases[] = {
      {true, true, 500, true, true, false, 400, false, false, 3},
      {true, true, 500, true, true, false, 600, false, false, 1},
      {true, true, 3000, true, true, false, 900, false, false, 4},
      {true, true, 3000, false, false, false, 0, false, false, 3},
      {true, true, 6000, true, true, true, 100, false, false, 2},
      {true, true, 6000, true, true, false, 100, false, false, 4},
      {true, true, 6000, false, false, false, 0, false, false, 3},
      {true, true, 1000, false, false, false, 0, false, false, -1},
      {false, false, 0, true, true, true, 1, false, false, 2},
      {true, false, 0, true, true, true, 1, false, false, 3},
      {false, false, 0, true, true, true, 5, false, false, 3},
      {true, false, 0, true, true, true, 5, false, false, 4},
      {true, false, 0, true, false, true, 0, true, true, 3},
      {true, false, 0, false, false, false, 0, true, true, 4},
      {false, false, 0, true, false, false, 0, true, true, 4},
      {false, false, 0, false, false, false, 0, true, true, 3},
      {true, false, 0, true, false, true, 0, false, false, 4},
      {false, false, 0, true, false, true, 0, false, false, 3},
      {true, false, 0, false, false, false, 0, false, false, 5},
      {false, false, 0, false, false, false, 0, false, false, 0},
      {false, false, 0, false, false, false, 0, true, false, -1},
      {false, false, 0, true, true, false, 0, false, false, 5},
      {false, false, 0, true, false, false, 0, true, false, 5},
      {false, false, 0, true, false, false, 0, false, false, -1},
  };
  GXIntegrityMonitor im;
  int i = 0;
  for (const Case& c : cases) {
    Sources s;
    // 77 is no reliability class, so finding it afterwards proves that the call left the field
    // alone, which is what an expected value of -1 stands for.
    s.reliability = 77;
    s.gps.compared = c.gpsCompared;
    s.gps.consistent = c.gpsConsistent;
    s.gps.threshold = c.T;
    s.wifi.compared = c.wifiCompared;
    s.wifi.highConfidence = c.wifiHigh;
    s.wifi.consistent = c.wifiConsistent;
    s.wifi.threshold = c.W;
    s.cell.compared = c.cellCompared;
    s.cell.consistent = c.cellConsistent;
    im.determineReliability(s);
    EXPECT_EQ(s.reliability, c.expected < 0 ? 77 : c.expected) << "case " << i;
    ++i;
  }
  Sources s;
  im.setHighReliability(s);
  EXPECT_EQ(s.reliability, 1);
}

// A fix without a usable accuracy is not kept as a reference: a later Wi-Fi
// fix is judged as if it had never come and keeps its own accuracy.
TEST(GXIntegrityMonitorTest, FixWithoutUsableAccuracyIsNotAReference) {
  for (const int32_t type : {kGXLocationTypeGPS, kGXLocationTypeWiFi, kGXLocationTypeCell}) {
    // The conversions to double give the braced list one element type, which the loop needs; NAN
    // and INFINITY are float macros.
    for (const double bad : {double{NAN}, double{INFINITY}, -1.0}) {
      GXIntegrityMonitor im;
      im.updateMotion(kT0 - 60, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
      GXClientLocation first = makeFix(type, 0, bad, kT0);
      EXPECT_FALSE(im.updateIM(first)) << type << " " << bad;
      EXPECT_TRUE(im.gpsHistory().empty() && im.wifiHistory().empty() && im.cellHistory().empty())
          << type << " " << bad;
      // Had the first fix been kept, this one, 200 s later, would still be young enough to be
      // compared with it.
      GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 300, 30, kT0 + 200);
      EXPECT_FALSE(im.updateIM(wifi)) << type << " " << bad;
      EXPECT_EQ(wifi.horizontalAccuracy, 30) << type << " " << bad;
      EXPECT_FALSE(im.sources().gps.compared);
    }
  }
}

// A fix whose time is not a number (or infinite) is neither judged nor kept:
// kept, it hid the good references behind it (NaN, -inf) or made the next fix
// of another kind clear every history (+inf), so a Wi-Fi fix far from a GNSS
// fix of 10 s earlier went through.
TEST(GXIntegrityMonitorTest, FixWithoutUsableTimeIsNotAReference) {
  for (const double bad : {double{NAN}, double{INFINITY}, -double{INFINITY}}) {
    SCOPED_TRACE(bad);
    GXIntegrityMonitor im;
    im.updateMotion(kT0 - 60, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
    GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 20, kT0);
    EXPECT_FALSE(im.updateIM(gps));
    // It arrives after the good GNSS fix, so if it were kept it would sit in front of it in the
    // newest-first history.
    GXClientLocation timeless = makeFix(kGXLocationTypeGPS, 0, 20, bad);
    EXPECT_FALSE(im.updateIM(timeless));
    EXPECT_EQ(im.gpsHistory().size(), 1u);
    // This repeats the rejected case of the first test, 500 m against a 150 m threshold. The
    // rejection shows that the good GNSS fix was the reference used.
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 500, 20, kT0 + 10);
    EXPECT_TRUE(im.updateIM(wifi));
    EXPECT_TRUE(im.sources().gps.compared);
    EXPECT_EQ(im.gpsHistory().size(), 1u);
  }
}

// A reference the distance to which is not a number does not widen the fix.
TEST(GXIntegrityMonitorTest, NoWideningByANonFiniteMargin) {
  GXIntegrityMonitor im;
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 0, 20, kT0);
  // Accuracy and time stay finite, so the fix is still kept as a reference, and it is only the
  // distance to it that is not a number.
  gps.coordinate.latitude = NAN;
  EXPECT_FALSE(im.updateIM(gps));
  GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 0, 30, kT0 + 10);
  EXPECT_FALSE(im.updateIM(wifi));
  EXPECT_TRUE(im.sources().gps.compared);
  EXPECT_EQ(wifi.horizontalAccuracy, 30);
}

TEST(GXIntegrityMonitorTest, UnsupportedTypePasses) {
  GXIntegrityMonitor im;
  GXLogCapture log;
  // The type is reported by its numeric value, 7, and the fix goes through without being rejected.
  GXClientLocation lac = makeFix(kGXLocationTypeLAC, 0, 3000, kT0);
  EXPECT_FALSE(im.updateIM(lac));
  EXPECT_THAT(log.text(), HasSubstr("location type,7,not supported"));
}

}  // namespace
