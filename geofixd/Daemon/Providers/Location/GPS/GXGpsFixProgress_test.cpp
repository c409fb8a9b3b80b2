/*
 * Checks the classifier, the decaying probability, fix expiry and reset by moving a manual clock
 * instead of waiting. Each test creates the clock before the progress object, so that the times it
 * records come from the controlled clock. The expected values sit on or next to the thresholds,
 * which makes these tests sensitive to a changed comparison.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsFixProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"

namespace {

using ::testing::HasSubstr;

// Clears the whole table first so that a shorter list leaves no satellites from the previous case.
// Ids start at 1 because 0 marks an empty entry; the list must not exceed kSatellites.
void track(GXGpsFixProgress& p, const std::vector<int16_t>& cnos) {
  for (auto& s : p.satellites) s = {};
  for (size_t i = 0; i < cnos.size(); ++i) p.satellites[i] = {static_cast<uint16_t>(i + 1), cnos[i], {}};
}

TEST(GpsFixProgressTest, ClassifiesTheTrackedSatellites) {
  plat::ManualClock clock;
  GXGpsFixProgress p;
  p.markStart();
  track(p, {30, 30, 30, 30, 37});
  clock.advance(14.0);
  EXPECT_EQ(p.classifyEnvironment(), 0);
  // The count is still 0 although five satellites are tracked, which shows that the early return
  // skips the summary.
  EXPECT_EQ(p.satelliteCount, 0);
  clock.advance(1.0);
  struct Case {
    std::vector<int16_t> cnos;
    int environment, mean, maximum;
  };
  // The last two rows differ by one dB-Hz in one satellite: both means are below 31, but a maximum
  // of 36 gives indoor and 37 gives urban.
  const Case cases[] = {
      {{30, 30, 30, 30, 37}, 1, 31, 37}, {{30, 30, 30, 30, 36}, 1, 31, 36}, {{32, 32, 32, 32}, 3, 32, 32},
      {{31, 31, 31, 31}, 4, 31, 31},     {{}, 5, 0, 0},                     {{45, 45}, 4, 45, 45},
      {{25, 25, 25, 25, 36}, 3, 27, 36}, {{25, 25, 25, 25, 37}, 2, 27, 37},
  };
  for (const Case& c : cases) {
    track(p, c.cnos);
    EXPECT_EQ(p.classifyEnvironment(), c.environment) << c.cnos.size();
    EXPECT_EQ(p.satelliteCount, static_cast<int32_t>(c.cnos.size()));
    EXPECT_EQ(p.meanSignal, c.mean);
    EXPECT_EQ(p.maxSignal, c.maximum);
  }
}

TEST(GpsFixProgressTest, ProbabilityDecaysToItsFloor) {
  plat::ManualClock clock;
  GXGpsFixProgress p;
  p.environment = GXGpsFixProgress::kEnvOutdoor;
  p.environmentTime = GXCommonGetCurrentReferenceTime();
  EXPECT_DOUBLE_EQ(p.getFixProbability(), 0.99);
  clock.advance(90.0);
  EXPECT_NEAR(p.getFixProbability(), 0.39, 1e-9);
  // Now 200 s have passed: 0.99 - 0.01 * 170 is -0.71, so the floor is returned.
  clock.advance(110.0);
  EXPECT_DOUBLE_EQ(p.getFixProbability(), 0.05);
  struct Case {
    uint32_t environment;
    bool aided;
    double start;
  };
  // Environments 0 and 6 have no starting probability and give -1, whether aided or not.
  const Case starts[] = {{2, false, 0.8}, {2, true, 0.99}, {3, false, 0.3}, {3, true, 0.7},
                         {4, false, 0.1}, {4, true, 0.5},  {5, true, 0.01}, {0, true, -1}, {6, false, -1}};
  for (const Case& c : starts) {
    p.environment = c.environment;
    p.aidingA = p.aidingB = c.aided;
    p.environmentTime = GXCommonGetCurrentReferenceTime();
    EXPECT_DOUBLE_EQ(p.getFixProbability(), c.start) << c.environment;
  }
  p.environment = 3;
  p.aidingA = p.aidingB = false;
  clock.advance(1000.0);
  EXPECT_DOUBLE_EQ(p.getFixProbability(), 0.01);
}

TEST(GpsFixProgressTest, ARecentFixAndItsExpiry) {
  plat::ManualClock clock;
  GXGpsFixProgress p;
  p.environment = GXGpsFixProgress::kEnvOutdoor;
  p.markFix();
  const double fix = p.lastFixTime;
  clock.advance(2.0);
  EXPECT_DOUBLE_EQ(p.getFixProbability(), 0.99);
  // Ten seconds after the fix lies between the two limits: no probability is given, yet the fix is
  // kept.
  clock.advance(8.0);
  EXPECT_DOUBLE_EQ(p.getFixProbability(), -1);
  EXPECT_EQ(p.lastFixTime, fix);
  EXPECT_FALSE(p.aidingA || p.aidingB);
  // The fix is now 40 s old, so this query expires it and sets the aiding flags.
  clock.advance(30.0);
  EXPECT_DOUBLE_EQ(p.getFixProbability(), -1);
  EXPECT_TRUE(p.aidingA && p.aidingB);
  EXPECT_EQ(p.lastFixTime, -1);
}

TEST(GpsFixProgressTest, ResetAidingAndStats) {
  plat::ManualClock clock;
  GXGpsFixProgress p;
  p.environment = GXGpsFixProgress::kEnvUrban;
  p.environmentTime = 5;
  p.markStart();
  track(p, {40});
  GXLogCapture log;
  p.hasAiding(true, false);
  p.stats();
  p.reset();
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Set has aiding 1 0"));
  EXPECT_THAT(text, HasSubstr("ENV_URBAN "));
  EXPECT_EQ(p.startTime, -1);
  EXPECT_FALSE(p.aidingA);
  EXPECT_EQ(p.satellites[0].svid, 0);
  EXPECT_EQ(p.getEnvironment(), GXGpsFixProgress::kEnvUrban);  // kept
  EXPECT_EQ(p.environmentTime, 5);
  EXPECT_STREQ(GXGpsFixProgress::environmentName(9), "default");
}

}  // namespace
