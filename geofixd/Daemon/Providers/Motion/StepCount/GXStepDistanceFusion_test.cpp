#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistanceFusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A fusion over its own "PedestrianOdometer" input; odometer entries one a
// second at a steady speed with grade-1 accuracies (0.25 to 0.45 m).
struct Rig {
  GXKestrelInput<GXOdometerEntry> gps{"PedestrianOdometer", false, 5, 5};
  GXStepDistanceFusion fusion{gps};
  double odometer = 0;

  void fix(double t, double speed, double accuracy = 0.0) {
    GXOdometerEntry e;
    e.startTime = t;
    odometer += speed;
    e.odometer = odometer;
    e.deltaDistance = speed;
    e.deltaDistanceAccuracy = accuracy > 0 ? accuracy : 0.25 + 0.1 * (static_cast<int>(t) % 3);
    e.rawSpeed = speed;
    e.gpsSpeed = speed;
    e.gpsSpeedAccuracy = 0.3;
    gps.add(e);
  }
  static GXExtendedStepCountEntry report(double t, uint32_t steps, double distance, double pace) {
    GXExtendedStepCountEntry ext;
    ext.startTime = t;
    ext.base.startTime = t;
    ext.base.distance = distance;
    ext.base.rawDistance = distance;
    ext.base.currentPace = pace;
    ext.base.activeTime = t;
    ext.addition.incrementalSteps = steps;
    ext.addition.rawPace = pace;
    return ext;
  }
};

TEST(GXStepDistanceFusion, PaceHysteresisCountsEightThenTwelveOrThree) {
  struct Step { bool status; bool havePace; bool out; int state; };
  // Undecided: 8 entries pass the status through, the 8th decides.
  Rig r;
  auto& f = r.fusion;
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(f.paceHysteresis(true, true));
  EXPECT_EQ(f.paceState, 0);
  EXPECT_FALSE(f.paceHysteresis(false, true));
  EXPECT_EQ(f.paceState, 1);
  EXPECT_EQ(f.paceCounter, 12);
  // Pedometer: 11 favourable stay, an unfavourable one restarts the count,
  // then 12 in a row switch.
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(f.paceHysteresis(true, true));
  EXPECT_FALSE(f.paceHysteresis(false, true));
  EXPECT_EQ(f.paceCounter, 12);
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(f.paceHysteresis(true, true));
  EXPECT_TRUE(f.paceHysteresis(true, true));
  EXPECT_EQ(f.paceState, 2);
  // Fused: 2 unfavourable stay, the 3rd switches back.
  const Step fused[] = {{false, true, true, 2}, {true, true, true, 2}, {false, true, true, 2},
                        {false, true, true, 2}, {false, true, false, 1}};
  for (const Step& s : fused) {
    EXPECT_EQ(f.paceHysteresis(s.status, s.havePace), s.out);
    EXPECT_EQ(f.paceState, s.state);
  }
  // Without a fused pace one unfavourable entry switches back.
  f.paceState = 2;
  f.paceCounter = 3;
  EXPECT_FALSE(f.paceHysteresis(false, false));
  EXPECT_EQ(f.paceState, 1);
}

TEST(GXStepDistanceFusion, VehicleHysteresis) {
  struct Case { const char* what; std::vector<double> ratios; double speed; std::vector<bool> out; int state; };
  // pedDistance 1 m over 1 s, gpsDistance = ratio.
  const Case cases[] = {
      {"undecided decides on the 3rd, high", {2.5, 0, 2.5}, 0, {false, false, true}, 1},
      {"undecided decides on the 3rd, low", {3, 3, 2.4}, 0, {false, false, false}, 2},
      {"not vehicular: 3 high in a row", {1, 1, 1, 2.5, 2.5, 2.5}, 0, {false, false, false, false, false, true}, 1},
      {"not vehicular: a low one restarts", {1, 1, 1, 2.5, 2.5, 1, 2.5, 2.5}, 0,
       {false, false, false, false, false, false, false, false}, 2},
      {"not vehicular: above 6 at once", {1, 1, 1, 6.1}, 0, {false, false, false, true}, 1},
      {"not vehicular: 6 is not above 6", {1, 1, 1, 6}, 0, {false, false, false, false}, 2},
  };
  for (const Case& c : cases) {
    Rig r;
    for (size_t i = 0; i < c.ratios.size(); ++i)
      EXPECT_EQ(r.fusion.vehicleHysteresis(1, c.ratios[i], 1), c.out[i]) << c.what << " " << i;
    EXPECT_EQ(r.fusion.vehicleState, c.state) << c.what;
  }
  // Above 13 m/s at once, whatever the count.
  Rig fast;
  for (int i = 0; i < 3; ++i) fast.fusion.vehicleHysteresis(10, 1, 1);
  EXPECT_TRUE(fast.fusion.vehicleHysteresis(10, 26.5, 2));  // 13.25 m/s
  Rig slow;
  for (int i = 0; i < 3; ++i) slow.fusion.vehicleHysteresis(10, 1, 1);
  EXPECT_FALSE(slow.fusion.vehicleHysteresis(10, 26, 2));   // 13 m/s, not above
  // Vehicular: 8 low entries in a row turn it off.
  Rig v;
  for (int i = 0; i < 3; ++i) v.fusion.vehicleHysteresis(1, 3, 1);
  ASSERT_EQ(v.fusion.vehicleState, 1);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(v.fusion.vehicleHysteresis(1, 1, 1)) << i;
  EXPECT_FALSE(v.fusion.vehicleHysteresis(1, 1, 1));
  EXPECT_EQ(v.fusion.vehicleState, 2);
}

TEST(GXStepDistanceFusion, TheOdometerValueInterpolatesBetweenNeighbours) {
  Rig r;
  const double speeds[] = {1.2, 1.5, 0.9, 2.0, 1.1};
  for (int i = 0; i < 5; ++i) r.fix(100 + 2 * i, speeds[i]);
  const auto& s = r.gps.samples;
  for (double t = 99; t <= 109; t += 0.25) {
    double plain = -1;
    bool have = false;
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i].startTime <= t && t < s[i + 1].startTime) {
        have = true;
        plain = s[i].odometer + (s[i + 1].odometer - s[i].odometer) * (t - s[i].startTime) /
                                    (s[i + 1].startTime - s[i].startTime);
      }
    double v = -1;
    EXPECT_EQ(GXPedometerPaceFusion::odometerValue(r.gps, t, v), have) << t;
    if (have) {
      EXPECT_NEAR(v, plain, 1e-9) << t;
    }
  }
  double v;
  EXPECT_FALSE(GXPedometerPaceFusion::odometerValue(r.gps, 108, v));  // exactly the newest
  double d = -1;
  EXPECT_TRUE(r.fusion.getOdometerDistance(101, 107, d));
  // 101: halfway from 1.2 to 2.7; 107: halfway from 5.6 to 6.7.
  EXPECT_NEAR(d, 6.15 - 1.95, 1e-9);
  EXPECT_FALSE(r.fusion.getOdometerDistance(107, 101, d));
  EXPECT_EQ(d, 0);
  EXPECT_FALSE(r.fusion.getOdometerDistance(103, 103, d));
  EXPECT_EQ(r.fusion.paceFusion.getOdometerDistance(107, 101), 0);
}

// A walk at 1.4 m/s, one report a second with 2 steps and 1.3 m of
// pedometer distance; GPS fixes each second, 10 % farther.
TEST(GXStepDistanceFusion, WalkingUsesGpsOnceReadyButNeverForTheFirstEntry) {
  Rig r;
  for (int i = 0; i < 20; ++i) r.fix(1000 + i, 1.43);
  std::vector<GXStepCountEntry> out;
  for (int i = 0; i < 12; ++i) {
    auto got = r.fusion.feedStepCountEntry(Rig::report(1000 + i, 2, 1.3, 0.7));
    out.insert(out.end(), got.begin(), got.end());
  }
  ASSERT_EQ(out.size(), 12u);
  // The first entry has no fused entry before it: pedometer distance; the
  // second is not yet walking (fewer than 3 of the last 5 with steps).
  EXPECT_FALSE(out[0].isOdometerDistance);
  EXPECT_EQ(out[0].distance, 1.3);
  for (size_t i = 2; i < out.size(); ++i) {
    EXPECT_TRUE(out[i].isOdometerDistance) << i;
    EXPECT_NEAR(out[i].distance, 1.43, 1e-9) << i;
  }
}

// GPS three times the pedometer's distance: vehicular from the third entry,
// so pedometer distance, unless a pedestrian workout is in force.
TEST(GXStepDistanceFusion, AVehicleDropsGpsUnlessAPedestrianWorkoutIsSet) {
  for (bool workout : {false, true}) {
    Rig r;
    if (workout) {
      GXMotionStateMediator_Type::MotionOverride o{1, GXMotionActivity::getInit()};
      o.activity.type = GXMotionActivity::kTypeWalking;
      r.fusion.feedSession(o);
    }
    for (int i = 0; i < 20; ++i) r.fix(1000 + i, 3.9);
    std::vector<GXStepCountEntry> out;
    for (int i = 0; i < 8; ++i) {
      auto got = r.fusion.feedStepCountEntry(Rig::report(1000 + i, 2, 1.3, 0.7));
      out.insert(out.end(), got.begin(), got.end());
    }
    ASSERT_EQ(out.size(), 8u) << workout;
    EXPECT_EQ(r.fusion.vehicleState, 1) << workout;
    for (size_t i = workout ? 1 : 2; i < out.size(); ++i) {
      EXPECT_EQ(out[i].isOdometerDistance, workout) << workout << " " << i;
      EXPECT_NEAR(out[i].distance, workout ? 3.9 : 1.3, 1e-9) << workout << " " << i;
      EXPECT_FALSE(out[i].isOdometerPace && !workout);
    }
  }
}

TEST(GXStepDistanceFusion, ANotReadyWalkingEntryHoldsBackLaterOnes) {
  Rig r;
  // Walking from the start, no GPS at all: the source is inactive and waits
  // 2 s on the clock of the newest fed entry.
  std::vector<size_t> sizes;
  for (int i = 0; i < 3; ++i) sizes.push_back(r.fusion.feedStepCountEntry(Rig::report(500 + i, 2, 1.3, 0.7)).size());
  // The first two are not walking (too few with steps): fused at once; the
  // third walks and waits.
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 1, 0}));
  // A still entry one second later waits behind it (it walks too: 3 of the
  // last 5 had steps); an entry three seconds later lets both follow in
  // order, with pedometer values, and itself waits.
  EXPECT_TRUE(r.fusion.feedStepCountEntry(Rig::report(503, 0, 0, 0)).empty());
  auto got = r.fusion.feedStepCountEntry(Rig::report(505.5, 2, 1.3, 0.7));
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0].startTime, 502);
  EXPECT_EQ(got[1].startTime, 503);
  for (const auto& e : got) EXPECT_FALSE(e.isOdometerDistance);
  EXPECT_EQ(r.fusion.pendingTimes.size(), 3u - got.size());
}

TEST(GXStepDistanceFusion, RunningMakesFairQualityUsable) {
  // Accuracies spread like the fair distribution (10 cm bins, 0.05 to 1.25 m).
  const auto& table = GXOdometerQuality::trainedCdf(2);
  std::vector<double> acc;
  double prev = 0;
  for (size_t b = 0; b < table.size(); ++b) {
    int n = static_cast<int>(std::lround((table[b] - prev) * 2));
    prev = table[b];
    for (int k = 0; k < n; ++k) acc.push_back(b * 0.1 + 0.05);
  }
  for (bool running : {false, true}) {
    Rig r;
    for (size_t i = 0; i < acc.size(); ++i) r.fix(2000 + i, 3.0, acc[i]);
    const double t = 2000 + acc.size() - 1;
    EXPECT_EQ(r.fusion.isOdometerQualityUsable(t, running), running);
    EXPECT_EQ(r.fusion.lastQuality, 2);
    EXPECT_EQ(r.gps.samples.back().quality, 2);
  }
}

TEST(GXStepDistanceFusion, ShouldUseOdometerPaceComparesTheSpreads) {
  Rig r;
  // 30 s of fixes whose speed wobbles a little; the step reports' pace
  // wobbles more.
  for (int i = 0; i < 30; ++i) r.fix(3000 + i, 1.5 + 0.05 * std::sin(i));
  for (auto& e : r.gps.samples) e.quality = 1;
  r.fusion.lastUnusableTime = 2990;
  std::vector<double> pedSpeeds;
  for (int i = 0; i < 10; ++i) {
    auto ext = Rig::report(3020 + i, 2, 1.4, 1 / (1.4 + 0.2 * std::cos(1.7 * i)));
    ext.addition.odometerSpeed = 1.5 + 0.01 * i;
    r.fusion.stepBuffer.add(ext);
  }
  const double t = 3029;
  double odoErr = -1, pedErr = -1;
  // The newest fix's 15-s run of usable fixes is preceded by older ones, so
  // the mean GPS speed of the run is written into the report at t.
  double sum = 0;
  int n = 0;
  for (const auto& e : r.gps.samples)
    if (e.startTime >= t - 15 && e.startTime <= t) {
      sum += e.rawSpeed;
      ++n;
    }
  bool use = r.fusion.shouldUseOdometerPace(t, false, odoErr, pedErr);
  const auto& E = r.fusion.stepBuffer.samples.back();
  EXPECT_NEAR(E.addition.odometerSpeed, sum / n, 1e-12);
  // The spreads over the ten reports, computed here.
  std::vector<double> ped, odo;
  for (const auto& x : r.fusion.stepBuffer.samples) {
    ped.push_back(1 / x.base.currentPace);
    odo.push_back(x.addition.odometerSpeed);
  }
  auto sd = [](const std::vector<double>& v) {
    double m = 0, q = 0;
    for (double x : v) m += x;
    m /= v.size();
    for (double x : v) q += (x - m) * (x - m);
    return std::sqrt(q / v.size());
  };
  EXPECT_NEAR(pedErr, sd(ped), 1e-12);
  EXPECT_NEAR(odoErr, sd(odo), 1e-12);
  const double a = (E.addition.odometerSpeed - 1.5) * 0.5;
  const double tol = std::min(0.35, std::max(0.15, 0.35 * a + 0.15 * (1 - a)));
  EXPECT_DOUBLE_EQ(GXStepDistanceFusion::paceTolerance(E.addition.odometerSpeed), tol);
  EXPECT_EQ(use, odoErr < pedErr + tol);
  // GPS unusable 9 s ago: the run of usable fixes is shorter than 15 s.
  r.fusion.lastUnusableTime = 3020;
  EXPECT_FALSE(r.fusion.shouldUseOdometerPace(t, false, odoErr, pedErr));
  // Every fix back to the oldest passing: no older data behind them.
  r.fusion.lastUnusableTime = 0;
  while (r.gps.samples.front().startTime < t - 15) r.gps.samples.pop_front();
  EXPECT_FALSE(r.fusion.shouldUseOdometerPace(t, false, odoErr, pedErr));
  // Fewer than six reports with pace.
  r.fusion.lastUnusableTime = 2990;
  r.fusion.stepBuffer.samples[5].base.currentPace = 0;
  EXPECT_FALSE(r.fusion.shouldUseOdometerPace(t, false, odoErr, pedErr));
}

TEST(GXStepDistanceFusion, PacesOfEightHundredthsOrLessAreReportedZero) {
  for (double pace : {0.08, 0.05, 0.0801}) {
    Rig r;
    auto got = r.fusion.feedStepCountEntry(Rig::report(10, 0, 0.5, pace));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].currentPace, pace > 0.08 ? pace : 0) << pace;
  }
}

TEST(GXStepDistanceFusion, APedestrianWorkoutResetsTheMachinesAndKeepsGpsOn) {
  Rig r;
  r.fusion.vehicleState = 1;
  r.fusion.paceState = 2;
  r.fusion.totalFusedDistance = 50;
  GXMotionStateMediator_Type::MotionOverride o{1, GXMotionActivity::getInit()};
  o.activity.type = GXMotionActivity::kTypeRunning;
  r.fusion.feedSession(o);
  EXPECT_TRUE(r.fusion.isPedestrianOverride());
  EXPECT_EQ(r.fusion.vehicleState, 0);
  EXPECT_EQ(r.fusion.vehicleCounter, 3);
  EXPECT_EQ(r.fusion.paceState, 0);
  EXPECT_EQ(r.fusion.paceCounter, 8);
  EXPECT_EQ(r.fusion.totalFusedDistance, 0);
  r.fusion.feedStepCountEntry(Rig::report(700, 0, 0, 0));
  EXPECT_TRUE(r.gps.active);
  EXPECT_EQ(r.gps.activeUntil, 730);
}

}  // namespace
