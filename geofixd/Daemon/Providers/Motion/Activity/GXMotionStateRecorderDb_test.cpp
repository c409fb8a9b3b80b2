/*
 * Checks the motion state history mainly through its public calls: a test stores states, reads the
 * rows back and compares starts, types and counts. Most tests use an in-memory history that is
 * emptied first, with times taken from a day ago because times outside a fixed range are dropped.
 * Others work on the real file, looking at it through a second SQLite connection or taking the
 * device through a reboot and first unlock. The shared support code for transaction names and
 * table migration is tested directly.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateRecorderDb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/keybag/Keybag.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
using MotionState = GXMotionStateRecorderDb::MotionState;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr uint32_t kStatic = 2, kMoving = 4, kSemiStationary = 12, kWalking = 16, kWalkingSlow = 32,
                   kRunning = 64, kInVehicleStatic = 512, kDriving = 4096, kInHand = 8192, kDrivingOther = 12288;

// Times well inside the valid range, a day before now.
double base() { return GXCommonGetCurrentReferenceTime() - 86400; }

// The timestamp lies 1000 s before the start, so mixing up the two columns would show. The other
// fields get values other than zero so that one lost on the way through the table is noticed.
MotionState state(uint32_t type, int32_t confidence, double start) {
  MotionState s{};
  s.type = type;
  s.confidence = confidence;
  s.startTime = start;
  s.timestamp = start - 1000;
  s.mounted = 1;
  s.turn = 3;
  s.isMoving = true;
  s.vehicleExitState = 2;
  return s;
}

// A fresh, empty in-memory history.
struct Memory {
  GXMotionStateRecorderDb db{true};
  // Emptied first, so that a test's row counts depend on nothing but what it stores.
  Memory() { db.deleteAllRecords(); }
  std::vector<MotionState> rows() {
    std::vector<MotionState> all;
    db.readAllRecords(all);
    return all;
  }
};

std::vector<double> starts(const std::vector<MotionState>& rows) {
  std::vector<double> out;
  for (const auto& r : rows) out.push_back(r.startTime);
  return out;
}

TEST(GXMotionStateRecorderDb, SimilarityRules) {
  struct Case {
    uint32_t lastType;
    int32_t lastConfidence;
    uint32_t newType;
    int32_t newConfidence;
    bool similar;
  };
  // Several pairs show that the rule has a direction: in-hand after driving is similar, driving
  // after in-hand is not. Static is similar after walking even at confidence 0, but walking after
  // static is new. Semi-stationary needs moving before it, so after static it is new as well.
  const Case cases[] = {
      {kWalking, 2, kWalking, 1, true},         {kWalking, 2, kWalking, 2, true},
      {kWalking, 2, kWalking, 3, false},        {kWalking, 2, kStatic, 0, true},
      {kDriving, 2, kInVehicleStatic, 2, true}, {kMoving, 1, kSemiStationary, 2, true},
      {kStatic, 1, kSemiStationary, 2, false},  {kWalking, 1, kWalkingSlow, 2, true},
      {kRunning, 1, kWalkingSlow, 2, false},    {kDriving, 1, kInHand, 2, true},
      {kDriving, 1, kDrivingOther, 2, true},    {kInHand, 1, kDriving, 2, false},
      {kStatic, 2, kWalking, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GXMotionStateRecorderDb::isSimilarRecord(state(c.lastType, c.lastConfidence, 0),
                                                       state(c.newType, c.newConfidence, 0)),
              c.similar)
        << c.lastType << "/" << c.lastConfidence << " -> " << c.newType << "/" << c.newConfidence;
}

// The static state gets no row. The last record keeps its walking type and takes over the new
// start, t + 30.
TEST(GXMotionStateRecorderDb, AStaticRecordOnlyMovesTheLastRecordsTimes) {
  GXLogCapture log;
  Memory m;
  const double t = base();
  m.db.storeRecord(state(kWalking, 2, t));
  m.db.storeRecord(state(kStatic, 2, t + 30));
  const auto rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, kWalking);
  EXPECT_EQ(m.db.lastRecord().type, kWalking);
  EXPECT_EQ(m.db.lastRecord().startTime, t + 30);
  EXPECT_THAT(log.text(), HasSubstr("Entry being recorded is similar to previous entry.  Skipping insert."));
}

TEST(GXMotionStateRecorderDb, ConfidenceDecidesWhetherARepeatIsStored) {
  // The second value is the expected number of rows. The stored confidence is 2, so repeats at 1
  // and 2 add nothing and a repeat at 3 adds a row.
  for (const auto& [confidence, rows] : {std::pair{1, 1u}, std::pair{2, 1u}, std::pair{3, 2u}}) {
    Memory m;
    m.db.storeRecord(state(kWalking, 2, base()));
    m.db.storeRecord(state(kWalking, confidence, base() + 20));
    EXPECT_EQ(m.rows().size(), rows) << confidence;
    EXPECT_EQ(m.db.getRecordCount(), static_cast<int32_t>(rows));
  }
}

TEST(GXMotionStateRecorderDb, ARecordInTheRecentPastReplacesTheRowsAfterIt) {
  Memory m;
  const double t = base();
  m.db.storeRecord(state(kWalking, 1, t));
  m.db.storeRecord(state(kRunning, 1, t + 20));
  m.db.storeRecord(state(kDriving, 1, t + 30));
  m.db.storeRecord(state(kWalking, 2, t + 25));  // 5 s before the newest
  const auto rows = m.rows();
  // 5 s is under the 10 s limit, so the driving row at t + 30, later than the new record, is
  // deleted and the two earlier rows stay. The count ends at 3 - 1 + 1 = 3.
  EXPECT_EQ(starts(rows), (std::vector<double>{t, t + 20, t + 25}));
  EXPECT_EQ(rows.back().type, kWalking);
  EXPECT_EQ(m.db.getRecordCount(), 3);
}

TEST(GXMotionStateRecorderDb, ARecordInTheSubstantialPastShiftsEveryRowBack) {
  GXLogCapture log;
  Memory m;
  const double t = base();
  m.db.storeRecord(state(kWalking, 1, t));
  m.db.storeRecord(state(kRunning, 1, t + 100));
  m.db.storeRecord(state(kDriving, 1, t + 40));  // 60 s before the newest: rows move 64 s back
  // The newest row has to end up 4 s before the new record: t + 100 moves to t + 36, a shift of
  // -64 s. The first row moves by the same amount, so the 100 s between the two old rows are kept.
  EXPECT_EQ(starts(m.rows()), (std::vector<double>{t - 64, t + 36, t + 40}));
  EXPECT_THAT(log.text(), HasSubstr("Shift records by -64.000000"));
}

TEST(GXMotionStateRecorderDb, RowsKeepEveryStoredFieldAndDropTheRest) {
  Memory m;
  MotionState s = state(kDriving, 3, base());
  s.mountedConfidence = 2;
  s.isVehicular = true;
  // These two fields have no column. They are set here so that the zeros checked at the end can
  // only come from the reading.
  s.coprocessorStartTime = 12345;
  s.sequenceNumber = 9;
  m.db.storeRecord(s);
  const auto rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  const MotionState& r = rows[0];
  EXPECT_EQ(r.startTime, s.startTime);
  EXPECT_EQ(r.timestamp, s.timestamp);
  EXPECT_EQ(r.type, s.type);
  EXPECT_EQ(r.confidence, 3);
  EXPECT_EQ(r.mounted, 1);
  EXPECT_EQ(r.mountedConfidence, 2);
  EXPECT_EQ(r.turn, 3);
  EXPECT_TRUE(r.isVehicular);
  EXPECT_TRUE(r.isMoving);
  EXPECT_EQ(r.vehicleExitState, 2);
  EXPECT_EQ(r.coprocessorStartTime, 0u);
  EXPECT_EQ(r.sequenceNumber, 0);
}

TEST(GXMotionStateRecorderDb, RangeQueryIncludesTheEndAndTheDumpExcludesIt) {
  Memory m;
  const double t = base();
  const uint32_t types[] = {kWalking, kRunning, kDriving, kWalking};
  for (int i = 0; i < 4; ++i) m.db.storeRecord(state(types[i], 1, t + 10.0 * i));
  std::vector<MotionState> range;
  // Both ends are included, so of the four rows at t, t + 10, t + 20 and t + 30 the last three
  // match.
  EXPECT_EQ(m.db.getMotionStates(range, t + 10, t + 30), 3u);
  EXPECT_EQ(starts(range), (std::vector<double>{t + 10, t + 20, t + 30}));
  std::vector<MotionState> none;
  // With the start after the end no row can satisfy both conditions, and the result is empty, not
  // an error.
  EXPECT_EQ(m.db.getMotionStates(none, t + 30, t + 10), 0u);

  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  m.db.dumpRecords(file, t + 10, t + 30);
  // Closing the stream brings text and size up to date, so they are read after it. The buffer then
  // belongs to the test, which frees it.
  std::fclose(file);
  char expected[160];
  // The dump covers the same range as the query above but lacks the row at t + 30.
  std::snprintf(expected, sizeof expected, "TimeStamp,Type,Confidence\n%.2lf,64,1\n%.2lf,4096,1\n", t + 10, t + 20);
  EXPECT_EQ(std::string(text, size), expected);
  std::free(text);
}

TEST(GXMotionStateRecorderDb, AggregationNeedsAnExpirationRuleAndDeletesOlderRows) {
  GXLogCapture log;
  Memory m;
  const double now = GXCommonGetCurrentReferenceTime();
  m.db.storeRecord(state(kWalking, 1, now - 5000));
  m.db.storeRecord(state(kRunning, 1, now - 100));
  // None of these rules has DBL_MAX as its second value, which is what marks the expiration rule.
  // The call fails with -1 and deletes nothing.
  EXPECT_EQ(m.db.aggregateRecords({{0, 0}, {1000, 60}}), -1);
  EXPECT_THAT(log.text(), HasSubstr("Programmer error, we expect an expiration record!"));
  EXPECT_EQ(m.rows().size(), 2u);
  // Rows older than 1000 s now expire: the one 5000 s old goes, the one 100 s old stays.
  EXPECT_EQ(m.db.aggregateRecords({{0, 0}, {1000, DBL_MAX}}), 1);
  EXPECT_EQ(m.rows().size(), 1u);
  EXPECT_EQ(m.rows()[0].type, kRunning);
}

TEST(GXMotionStateRecorderDb, InvalidTimesAreDroppedAndReportedOncePerRun) {
  GXLogCapture log;
  Memory m;
  m.db.storeRecord(state(kWalking, 1, 1000));
  // One second past the upper limit. It follows another invalid time directly, so it is dropped
  // without a log line of its own.
  m.db.storeRecord(state(kRunning, 1, 3628972801.0));
  // A valid time after two invalid ones is stored as usual.
  m.db.storeRecord(state(kDriving, 1, base()));
  ASSERT_EQ(m.rows().size(), 1u);
  EXPECT_EQ(m.rows()[0].type, kDriving);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("GX database error, invalid time, 1000.000000"));
  EXPECT_EQ(text.find("invalid time, 3628972801"), std::string::npos);  // the same run of invalid times
  // Both limits are themselves valid; one second below the lower one is not.
  EXPECT_TRUE(GXMotionStateRecorderDb::isValidTime(441763200.0));
  EXPECT_TRUE(GXMotionStateRecorderDb::isValidTime(3628972800.0));
  EXPECT_FALSE(GXMotionStateRecorderDb::isValidTime(441763199.0));
}

TEST(GXMotionStateRecorderDb, TheTableAndItsIndexAreAsDeclared) {
  GXMotionStateRecorderDb db(false);
  ASSERT_TRUE(db.isDatabaseAccessible());
  sqlite3* raw = nullptr;
  // A separate read-only connection shows what is really in the file, independent of the
  // recorder's own state.
  ASSERT_EQ(sqlite3_open_v2(db.databasePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Joins the first column of the result rows with semicolons, so a whole result can be compared
  // as one string; no rows give an empty string. The text is copied at once because SQLite's
  // pointer is valid only until the next step.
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
  // Name, type and primary key position are compared in table order, which matters because the
  // recorder reads its rows by column position.
  EXPECT_EQ(column("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('MotionStateHistory')"),
            "id INTEGER 1;startTime FLOAT 0;timestamp FLOAT 0;type INTEGER 0;confidence INTEGER 0;"
            "mounted INTEGER 0;mountedConfidence INTEGER 0;turn INTEGER 0;isVehicular INTEGER 0;"
            "isMoving INTEGER 0;vehicleExitState INTEGER 0");
  EXPECT_EQ(column("SELECT name FROM pragma_index_info('MotionStateHistoryIndex')"), "startTime");
  EXPECT_THAT(column("SELECT sql FROM sqlite_master WHERE name = 'MotionStateHistory'"),
              ::testing::Not(HasSubstr("AUTOINCREMENT")));
  EXPECT_THAT(db.databasePath(), ::testing::EndsWith("cache_encryptedC.db"));
  sqlite3_close(raw);
}

// The suffix has 20 characters. With the 23 of the class name that makes 43, which fits; with 40
// it would make 60, so 14 are cut and six of the suffix remain.
TEST(GXMotionStateRecorderDb, TransactionNameIsCutToFortySixCharacters) {
  EXPECT_EQ(GXActivityRecorderDbSupport::transactionName("GXMotionStateRecorderDb"),
            "GXMotionStateRecorderDb.InMemoryTransaction");
  const std::string cut = GXActivityRecorderDbSupport::transactionName(std::string(40, 'x'));
  EXPECT_EQ(cut.size(), 46u);
  EXPECT_EQ(cut, std::string(40, 'x') + ".InMem");
}

// Before the first unlock records wait in memory under the transaction; the
// first unlock stores them in order.
TEST(GXMotionStateRecorderDb, RecordsBeforeTheFirstUnlockLandAfterItInOrder) {
  GXLogCapture log;
  // The file is emptied while the device is unlocked, because after the reboot it cannot be opened
  // until the next unlock.
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  { GXMotionStateRecorderDb(false).deleteAllRecords(); }
  // Returns the device to the state before its first unlock, so the recorder below starts with
  // memory as its only place for records.
  ASSERT_TRUE(plat::Keybag::reboot());
  GXDaemonSettings::instance()->set("ActivityInMemoryBufferSize", 2);
  {
    GXMotionStateRecorderDb db(false);
    EXPECT_FALSE(db.isDatabaseAccessible());
    EXPECT_TRUE(db.holdsInMemoryTransaction());
    const double t = base();
    const uint32_t types[] = {kWalking, kRunning, kDriving, kWalking};
    for (int i = 0; i < 4; ++i) db.storeRecord(state(types[i], 1, t + 10.0 * i));
    // Four records were stored with the size set to 2: the one at t is gone, and those at t + 10,
    // t + 20 and t + 30 wait.
    EXPECT_EQ(db.bufferedCount(), 3u);  // over the size the oldest goes
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    // The buffer is not expected to be empty right after the unlock, so the main loop is run until
    // the records have been written.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return db.bufferedCount() == 0; }));
    EXPECT_TRUE(db.isDatabaseAccessible());
    EXPECT_FALSE(db.holdsInMemoryTransaction());
    std::vector<MotionState> rows;
    db.readAllRecords(rows);
    // The stored order is the order of arrival, and the record dropped from the buffer does not
    // come back.
    EXPECT_EQ(starts(rows), (std::vector<double>{t + 10, t + 20, t + 30}));
    // The database is open by now, so this further call leads to the "already opened" message
    // checked below.
    db.setDatabaseWritable();
  }
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Device is locked and we are unable to open the database"));
  EXPECT_THAT(text, HasSubstr("Database can now be opened!"));
  EXPECT_THAT(text, HasSubstr("Database is already opened."));
  // Takes the setting away again so that later tests do not run with a buffer of 2.
  GXDaemonSettings::instance()->remove("ActivityInMemoryBufferSize", -1);
}

// Starts from a table without autoincrement and a column list that asks for it. That difference is
// what makes the migration act; once it is gone a further call returns false.
TEST(GXActivityRecorderDb, MigrationAddsAutoincrementAndKeepsTheRows) {
  GXLogCapture log;
  GXSqliteDatabase::SqliteProperties properties;
  properties.persistenceType = GXSqliteDatabase::kPersistenceMemory;
  GXSqliteDatabase db(properties);
  const GXSqliteDatabase::ColumnInfo columns[] = {
      {"id", 1, true, true}, {"startTime", 2, false, false}, {"count", 1, false, false}, {nullptr, 5, false, false}};
  const char* const index[] = {"startTime", nullptr};
  auto run = [&](const char* sql) { EXPECT_TRUE(db.stepUntilDone(db.newStatement(sql)->get())) << sql; };
  // Clears any earlier table of this name, so that the CREATE below cannot fail on it.
  run("DROP TABLE IF EXISTS Steps");
  run("CREATE TABLE Steps (id INTEGER PRIMARY KEY, startTime FLOAT, count INTEGER)");
  run("INSERT INTO Steps (startTime, count) VALUES (10, 1), (20, 2)");
  EXPECT_TRUE(GXActivityRecorderDbSupport::migrateDbConstraints(db, "Steps", columns, index));
  EXPECT_TRUE(db.tableUsesAutoincrement("Steps"));
  // The hand-made table had no index, so finding one shows that the migration built it.
  EXPECT_FALSE(db.getSchemaSql("index", "StepsIndex").empty());
  // The interim table must be gone afterwards.
  EXPECT_FALSE(db.tableExists("StepsAutoIncr"));
  // Two rows and a sum of 1 + 2 = 3 show that both the rows and their contents came through.
  auto rows = db.newStatement("SELECT COUNT(*), SUM(count) FROM Steps");
  ASSERT_EQ(sqlite3_step(rows->get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(rows->get(), 0), 2);
  EXPECT_EQ(sqlite3_column_int(rows->get(), 1), 3);
  // Ends the SELECT. SQLite refuses to drop a table while a statement is still reading from it,
  // and the DROP at the end needs it free.
  rows.reset();
  EXPECT_FALSE(GXActivityRecorderDbSupport::migrateDbConstraints(db, "Steps", columns, index));  // done already
  // A missing table is not an error here: the call reports that nothing was migrated.
  EXPECT_FALSE(GXActivityRecorderDbSupport::migrateDbConstraints(db, "Missing", columns, index));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Steps needs autoincrement migration"));
  EXPECT_THAT(text, HasSubstr("Steps autoincrement migration succeeded"));
  run("DROP TABLE Steps");
}

}  // namespace
