/*
 * Exercises the sedentary alarm history on a real database file: schema, round trip, clock
 * rollback, expiration, range queries, buffering before the first unlock and refused inserts. Each
 * case builds a History, which unlocks the keybag and empties the table, because rows in the file
 * outlive the recorder that wrote them. Records go in through storeRecord and are mostly compared
 * by start time through starts(). Handlers run in another silo, so a case that checks them calls
 * drain() first.
 */
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmRecorderDb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;

// Nothing reads this pointer; it exists for what its initialisation does, hence the attribute.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using Alarm = GXSedentaryAlarmData;

// The fired time is 5 s after the start, so swapped time columns would show: alarm(100, 1, true)
// gives {100, 105, 1, true}.
Alarm alarm(double start, int32_t type = 0, bool didWake = false) { return {start, start + 5, type, didWake}; }

// Rows come back by ascending start time, not in the order they were stored, so expected lists are
// written sorted.
std::vector<double> starts(GXSedentaryAlarmRecorderDb& db) {
  std::vector<Alarm> all;
  db.readAllRecords(all);
  std::vector<double> out;
  for (const Alarm& a : all) out.push_back(a.startTime);
  return out;
}

// The history on the real file, emptied.
struct History {
  GXSedentaryAlarmRecorderDb db{false};
  History() {
    EXPECT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    EXPECT_TRUE(db.isDatabaseAccessible());
    db.deleteAllRecords();
  }
  // Runs SQL over a second connection, behind the recorder's back. The busy timeout waits up to 30
  // s for a lock instead of failing at once. A failed ASSERT leaves only this helper, not the
  // calling test.
  void exec(const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.databasePath().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(raw, 30000);
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(raw);
  }
};

// Every task posted to `silo` before this call has run when it returns.
void drain(const std::shared_ptr<GXSilo>& silo) {
  // Relies on the silo running its tasks in order. Called from inside that silo, it would wait for
  // a task queued behind itself.
  std::promise<void> done;
  silo->async([&] { done.set_value(); });
  done.get_future().wait();
}

TEST(GXSedentaryAlarmRecorderDb, TheTableAndItsIndexAreAsDeclared) {
  History h;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(h.db.databasePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Joins the first column of each row with semicolons. For the table query that is the declared
  // column order, which the recorder's positional reads depend on.
  auto column = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &s, nullptr), SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += ";";
      out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    return out;
  };
  EXPECT_EQ(column("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('SedentaryAlarmHistory')"),
            "id INTEGER 1;startTime FLOAT 0;firedTime FLOAT 0;alarmType INTEGER 0;didWake INTEGER 0");
  EXPECT_EQ(column("SELECT name FROM pragma_index_info('SedentaryAlarmHistoryIndex')"), "startTime");
  EXPECT_THAT(h.db.databasePath(), ::testing::EndsWith("cache_encryptedC.db"));
  sqlite3_close(raw);
}

TEST(GXSedentaryAlarmRecorderDb, RecordsReadBackWithTheirFieldsAndDumpInTheirRange) {
  History h;
  // Whole seconds of this size are exact in a double, so the times can be compared with EXPECT_EQ.
  const double t = 600000000;
  h.db.storeRecord(alarm(t, 1, true));
  h.db.storeRecord(alarm(t + 60, 3, false));
  h.db.storeRecord(alarm(t + 120, 2, true));
  std::vector<Alarm> all;
  h.db.readAllRecords(all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].firedTime, t + 5);
  EXPECT_EQ(all[0].alarmType, 1);
  EXPECT_TRUE(all[0].didWake);
  EXPECT_FALSE(all[1].didWake);
  EXPECT_EQ(h.db.getRecordCount(), 3);
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  h.db.dumpRecords(file, t, t + 120);
  // The stream's text and size are only valid once it is flushed or closed, and the buffer then
  // belongs to the caller, who frees it.
  std::fclose(file);
  EXPECT_EQ(std::string(text, size),
            "StartTime,FiredTime,AlarmType,DidWake\n600000000.00,600000005.00,1,1\n600000060.00,600000065.00,3,0\n");
  std::free(text);
}

// A record more than 2.56 s before the newest means the clock went back:
// rows that start after now go first.
TEST(GXSedentaryAlarmRecorderDb, ARecordWellBeforeTheNewestRemovesTheFuture) {
  plat::ManualClock clock;
  const double now = GXCommonGetCurrentReferenceTime();
  History h;
  h.db.storeRecord(alarm(now - 600));
  h.db.storeRecord(alarm(now + 100));
  {
    GXLogCapture quiet;
    // The limit is now + 100 - 2.56 = now + 97.44, so now + 98 is still accepted without a
    // rollback.
    h.db.storeRecord(alarm(now + 98));  // 2 s before the newest
    EXPECT_THAT(quiet.text(), ::testing::Not(HasSubstr("Time rolled back")));
  }
  EXPECT_EQ(starts(h.db), (std::vector<double>{now - 600, now + 98, now + 100}));
  GXLogCapture log;
  // Below now + 97.44, this one deletes both rows after now. It is inserted after the delete, so
  // it stays although it starts in the future itself.
  h.db.storeRecord(alarm(now + 97));  // 3 s before
  EXPECT_EQ(starts(h.db), (std::vector<double>{now - 600, now + 97}));
  EXPECT_EQ(h.db.getRecordCount(), 2);
  EXPECT_THAT(log.text(), HasSubstr("Time rolled back, deleting records in the future"));
}

TEST(GXSedentaryAlarmRecorderDb, ExpirationNeedsItsRuleAndKeepsTheRowAtTheLimit) {
  GXLogCapture log;
  plat::ManualClock clock;
  const double now = GXCommonGetCurrentReferenceTime();
  History h;
  // One second past seven days, exactly seven days, and recent.
  for (double age : {604801.0, 604800.0, 10.0}) h.db.storeRecord(alarm(now - age));
  // Without an expiration entry the pass answers -1 and leaves all three rows.
  EXPECT_EQ(h.db.aggregateRecords({{0, 0}}), -1);
  EXPECT_EQ(h.db.aggregateRecords({}), -1);
  EXPECT_THAT(log.text(), HasSubstr("Programmer error, we expect an expiration record!"));
  EXPECT_EQ(starts(h.db).size(), 3u);
  // The limit is now - 604800. Only the oldest row lies strictly before it, and the result 2
  // matches the rows left, not the one removed.
  EXPECT_EQ(h.db.aggregateRecords({{0, 0}, {604800, DBL_MAX}}), 2);
  EXPECT_EQ(starts(h.db), (std::vector<double>{now - 604800, now - 10}));
}

TEST(GXSedentaryAlarmRecorderDb, SinceQueriesReturnTheRecordsUpToNow) {
  plat::ManualClock clock;
  const double now = GXCommonGetCurrentReferenceTime();
  History h;
  // The row at now + 50 must be missing from each result, as the query ends at the present time.
  for (double at : {now - 300, now - 200, now - 100, now + 50}) h.db.storeRecord(alarm(at));
  struct Case {
    const char* name;
    double since;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"from the second", now - 200, {now - 200, now - 100}},
      {"from before all", now - 1000, {now - 300, now - 200, now - 100}},
      {"from after now", now + 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Alarm> got;
    EXPECT_EQ(h.db.querySedentaryAlarmDataSince(c.since, got), kMVErrorSuccess);
    std::vector<double> at;
    for (const Alarm& a : got) at.push_back(a.startTime);
    EXPECT_EQ(at, c.expected);
  }
}

// Alarms before the first unlock wait in memory, then land in order, each
// announced once in the handler's silo.
TEST(GXSedentaryAlarmRecorderDb, AlarmsBeforeTheFirstUnlockLandInOrderAndAreAnnouncedOnce) {
  GXLogCapture log;
  { History h; }
  // The History above could empty the file only while unlocked. After the reboot the new recorder
  // starts before the first unlock and has to buffer.
  ASSERT_TRUE(plat::Keybag::reboot());
  auto silo = GXDispatchSilo::create("SedentaryTest");
  // Declared outside the recorder's block because the handler refers to them and runs in the silo,
  // while the test reads them afterwards.
  std::mutex mutex;
  std::vector<Alarm> announced;
  bool allInSilo = true;
  const double t = GXCommonGetCurrentReferenceTime() - 3600;
  {
    GXSedentaryAlarmRecorderDb db(false);
    db.setFinishedInsertHandler(silo, [&](const Alarm& a) {
      std::lock_guard<std::mutex> lock(mutex);
      allInSilo = allInSilo && silo->isInside();
      announced.push_back(a);
    });
    std::vector<Alarm> none;
    // While locked, queries are refused but storing is accepted, so the four alarms show up only
    // in the buffered count.
    EXPECT_EQ(db.querySedentaryAlarmDataSince(0, none), kMVErrorNotAvailable);
    for (int i = 0; i < 4; ++i) db.storeRecord(alarm(t + 60 * i, i));
    EXPECT_EQ(db.bufferedCount(), 4u);
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return db.bufferedCount() == 0 && db.isDatabaseAccessible(); }));
    // An empty buffer means the rows landed, not that the handler has run for each, as those calls
    // are separate tasks.
    drain(silo);
    EXPECT_EQ(starts(db), (std::vector<double>{t, t + 60, t + 120, t + 180}));
    EXPECT_EQ(db.getRecordCount(), 4);
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(announced.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(announced[i].startTime, t + 60 * i);
    EXPECT_EQ(announced[i].alarmType, i);
  }
  EXPECT_TRUE(allInSilo);
  EXPECT_THAT(log.text(), HasSubstr("SedentaryAlarmHistory not accessible"));
}

TEST(GXSedentaryAlarmRecorderDb, AFailedInsertIsNeitherCountedNorAnnounced) {
  History h;
  auto silo = GXDispatchSilo::create("SedentaryFailTest");
  std::atomic<int> calls{0};
  h.db.setFinishedInsertHandler(silo, [&](const Alarm&) { ++calls; });
  const double t = 600000000;
  h.db.storeRecord(alarm(t));
  // The trigger makes the insert's step fail, so insertRecordUL returns before counting or
  // announcing.
  h.exec("CREATE TRIGGER SedentaryRefuse BEFORE INSERT ON SedentaryAlarmHistory BEGIN SELECT RAISE(ABORT, 'no'); END");
  h.db.storeRecord(alarm(t + 60));
  EXPECT_EQ(h.db.getRecordCount(), 1);
  // The trigger lives in the database file and would refuse the inserts of later cases too.
  h.exec("DROP TRIGGER SedentaryRefuse");
  h.db.storeRecord(alarm(t + 120));
  drain(silo);
  // Three stores, two announcements: the refused one at t + 60 is missing.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(h.db.getRecordCount(), 2);
  EXPECT_EQ(starts(h.db), (std::vector<double>{t, t + 120}));
  // h is declared before calls and so destroyed after it; the handler refers to calls and has to
  // go first.
  h.db.setFinishedInsertHandler(nullptr, nullptr);
}

}  // namespace
