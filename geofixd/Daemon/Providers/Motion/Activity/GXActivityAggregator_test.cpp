/*
 * Checks how aggregation rules are built up and when a pass over the stored records runs. The
 * tests share one platform root and build a real recorder database, in most cases an emptied one
 * from memoryDb(), instead of a mock. Passes are observed from outside: a log capture is opened
 * before the calls, and the log lines of a pass are searched or counted. Record times are set
 * relative to the current reference time, so ages stay small against the expiration rules.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
using MotionState = GXMotionCoprocessorInterface::MotionState;
using Aggregator = GXActivityAggregator<MotionState>;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

MotionState state(uint32_t type, double start) {
  MotionState s{};
  s.type = type;
  s.confidence = 1;
  s.startTime = start;
  return s;
}

// Counts matches by restarting the search one character after each hit, so overlapping matches
// would count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::shared_ptr<GXMotionStateRecorderDb> memoryDb() {
  auto db = std::make_shared<GXMotionStateRecorderDb>(true);
  db->deleteAllRecords();
  return db;
}

TEST(GXActivityAggregator, RulesStartAtZeroAndGrowInOrder) {
  Aggregator a(memoryDb());
  ASSERT_EQ(a.rules().size(), 1u);
  // Age 0 meets the initial (0, 0) rule and replaces its interval, giving (0, 30), so the list
  // does not grow.
  a.addAggregationRule(0, 30);
  ASSERT_EQ(a.rules().size(), 1u);
  EXPECT_EQ(a.rules()[0].minimumIntervalS, 30);
  a.addAggregationRule(200, 60);
  ASSERT_EQ(a.rules().size(), 2u);
  GXLogCapture log;
  a.addAggregationRule(-1, 100);
  a.setExpirationRule(-1);
  EXPECT_EQ(a.rules().size(), 2u);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Programmer error, this rule is not valid (age: -1.000000, interval:100.000000)."));
  EXPECT_THAT(text, HasSubstr("Programmer error, this expiration rule with time -1.000000is not valid."));
  a.setExpirationRule(604800);
  EXPECT_EQ(a.rules().back().timeFromCurrentS, 604800);
  EXPECT_EQ(a.rules().back().minimumIntervalS, DBL_MAX);
}

TEST(GXActivityAggregatorDeathTest, RulesOutOfOrderEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    double age, interval;
  };
  // An older age, then a smaller interval.
  for (const Case c : {Case{100, 30}, Case{300, 10}}) {
    // The aggregator is built inside the statement, so both the valid rule (200, 20) and the bad
    // one are added in the child process. The empty pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
          Aggregator a(memoryDb());
          a.addAggregationRule(200, 20);
          a.addAggregationRule(c.age, c.interval);
        },
        "");
  }
}

TEST(GXActivityAggregator, EstimateFollowsTheRulesAndTheRecordPeriod) {
  GXLogCapture log;
  const GXAggregationRules stepRules{{0, 0}, {129600, 60}, {259200, 300}, {604800, DBL_MAX}};
  // Each span contributes its length divided by its spacing, with the record period 2.56 standing
  // in for interval 0: 129600 / 2.56 = 50625, then 129600 / 60 = 2160, then 345600 / 300 = 1152,
  // together 53937.
  EXPECT_EQ(GXActivityRecorderDbSupport::estimateRecordsNeeded(stepRules, 2.56f), 53937);
  EXPECT_EQ(log.text().find("No expiration rule"), std::string::npos);
  GXLogCapture unbounded;
  // Only the span from 0 to 100 has an end, so it alone is counted: 100 / 4 = 25.
  EXPECT_EQ(GXActivityRecorderDbSupport::estimateRecordsNeeded({{0, 0}, {100, 10}}, 4.0f), 25);
  EXPECT_THAT(unbounded.text(), HasSubstr("No expiration rule was added so the number of records will be unbounded."));
}

TEST(GXActivityAggregator, LoggedPassesWarnWhenFarMoreRecordsRemainThanEstimated) {
  const double now = GXCommonGetCurrentReferenceTime();
  for (bool logging : {true, false}) {
    GXLogCapture log;
    auto db = memoryDb();
    Aggregator a(db);
    a.setLogAggregation(logging);
    a.setExpirationRule(8);  // 8 s at 4 s a record: 2 expected
    // The records are 3, 2.5, 2 and 1.5 seconds old, all inside the 8 second limit, so the pass
    // keeps all four. 4 is above 1.2 * 2 = 2.4, which brings the warning when logging is on.
    for (int i = 0; i < 4; ++i) db->storeRecord(state(i % 2 ? 16 : 64, now - 3 + i * 0.5));
    EXPECT_EQ(a.aggregateRecords(), 4);
    const std::string text = log.text();
    EXPECT_EQ(text.find("Aggregating records start") != std::string::npos, logging);
    EXPECT_EQ(text.find("Number of records after aggregation is 4 and it greatly exceeds the number of records "
                        "estimated to be needed 2") != std::string::npos,
              logging);
  }
}

TEST(GXActivityAggregator, TheFirstRecordOnAnAccessibleDatabaseTriggersOnePass) {
  GXLogCapture log;
  Aggregator a(memoryDb());
  a.setExpirationRule(604800);
  const double now = GXCommonGetCurrentReferenceTime();
  a.addRecord(state(16, now - 30));
  // The second record finds the first-pass flag already set, so the count below stays at one.
  a.addRecord(state(64, now - 20));
  EXPECT_TRUE(a.firstAggregationDone());
  EXPECT_EQ(count(log.text(), "Aggregating records start"), 1u);
}

// Replayed records do not count: the first record after the unlock does.
TEST(GXActivityAggregator, RecordsReplayedAtTheFirstUnlockDoNotTriggerThePass) {
  GXLogCapture log;
  ASSERT_TRUE(plat::Keybag::reboot());
  auto db = std::make_shared<GXMotionStateRecorderDb>(false);
  Aggregator a(db);
  a.setExpirationRule(604800);
  const double now = GXCommonGetCurrentReferenceTime();
  a.addRecord(state(16, now - 30));
  // The database is still locked after the reboot, so the record is handed over without setting
  // the flag. That leaves the pass to a later addRecord.
  EXPECT_FALSE(a.firstAggregationDone());
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return db->isDatabaseAccessible(); }));
  EXPECT_EQ(count(log.text(), "Aggregating records start"), 0u);
  GXLogCapture after;
  a.addRecord(state(64, now - 20));
  a.addRecord(state(128, now - 10));
  EXPECT_EQ(count(after.text(), "Aggregating records start"), 1u);
  db->deleteAllRecords();
}

}  // namespace
