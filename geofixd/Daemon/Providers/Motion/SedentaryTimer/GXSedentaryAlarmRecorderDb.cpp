/*
 * Keeps sedentary alarms as rows of one SQLite table, giving the recorder template its SQL, the
 * binding and reading of a row, and the rule for a clock that went back. A record enters through
 * sanitizeAndStoreRecordUL, which compares it with the newest row, may delete future rows through
 * shiftRecordsByUL, and ends in insertRecordUL, where the count and the finished-insert handler
 * follow a successful step. The query and the CSV dump share one range statement.
 */
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmRecorderDb.h"

#include <sqlite3.h>

#include <cfloat>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"

namespace {

// readRow picks columns by position in this order, so a column added in the middle would shift the
// indexes it uses.
const GXSqliteDatabase::ColumnInfo kColumns[] = {{"id", 1, true, false},
                                                 {"startTime", 2, false, false},
                                                 {"firedTime", 2, false, false},
                                                 {"alarmType", 1, false, false},
                                                 {"didWake", 1, false, false},
                                                 {nullptr, 5, false, false}};
const char* const kIndexColumns[] = {"startTime", nullptr};


// Both deletes compare strictly, so a row exactly at the limit stays. The insert leaves out id,
// which SQLite assigns itself.
constexpr GXRecorderTable kTable{
    .name = GXSedentaryAlarmRecorderDb::kTableName,
    .columns = kColumns,
    .indexColumns = kIndexColumns,
    .countSql = "SELECT COUNT(*) FROM SedentaryAlarmHistory",
    .allSql = "SELECT * FROM SedentaryAlarmHistory ORDER BY startTime ASC",
    .deleteOlderSql = "DELETE FROM SedentaryAlarmHistory WHERE startTime < ?",
    .deleteNewerSql = "DELETE FROM SedentaryAlarmHistory WHERE startTime > ?",
    .deleteAllSql = "DELETE FROM SedentaryAlarmHistory",
    .insertSql = "INSERT INTO SedentaryAlarmHistory (startTime, firedTime, alarmType, didWake) VALUES (?, ?, ?, ?)",
    .latestSql = "SELECT * FROM SedentaryAlarmHistory ORDER BY startTime DESC LIMIT 1",
    .rangeSql = "SELECT * FROM SedentaryAlarmHistory WHERE startTime >= ? and startTime < ? ORDER BY startTime ASC",
    .replaceSavepoint = "sedentaryReplace"};

}  // namespace

GXSedentaryAlarmRecorderDb::GXSedentaryAlarmRecorderDb(bool inMemoryOnly)
    : GXActivityRecorderDb("GXSedentaryAlarmRecorderDb", inMemoryOnly, 0.0f) {
  Guard guard(*this);
  // A virtual call in a constructor runs this class's version. It takes the guard a second time,
  // so the lock must allow re-entry.
  prepareSQLStatements();
}

GXSedentaryAlarmRecorderDb::~GXSedentaryAlarmRecorderDb() { setFinishedInsertHandler(nullptr, nullptr); }

void GXSedentaryAlarmRecorderDb::prepareSQLStatements() {
  Guard guard(*this);
  prepareTableUL(kTable);
}

MVError GXSedentaryAlarmRecorderDb::querySedentaryAlarmDataSince(double since,
                                                                 std::vector<GXSedentaryAlarmData>& records) {
  Guard guard(*this);
  if (!isDatabaseAccessibleUL()) {
    GXLOG("Generic", kGXLogWarning, "SedentaryAlarmHistory not accessible\n");
    return kMVErrorNotAvailable;
  }
  readRangeUL(fRange, records, since, GXCommonGetCurrentReferenceTime());
  return kMVErrorSuccess;
}

// The heading line is written even when no row falls in the range. The end is exclusive.
void GXSedentaryAlarmRecorderDb::dumpToCsvUL(FILE* file, double start, double end) {
  if (file == nullptr || !isDatabaseAccessibleUL()) return;
  std::vector<GXSedentaryAlarmData> rows;
  readRangeUL(fRange, rows, start, end);
  std::fprintf(file, "StartTime,FiredTime,AlarmType,DidWake\n");
  for (const GXSedentaryAlarmData& r : rows)
    std::fprintf(file, "%.2lf,%.2lf,%d,%d\n", r.startTime, r.firedTime, r.alarmType, r.didWake ? 1 : 0);
}

void GXSedentaryAlarmRecorderDb::sanitizeAndStoreRecordUL(const GXSedentaryAlarmData& record) {
  GXSedentaryAlarmData mostRecent;
  const GXActivityDB::ActivityCode code = readMostRecentRecordUL(mostRecent);
  if (code == GXActivityDB::kActivityCodeFailure) {
    GXLOG_ERROR("Failed to insert record due to failure from reading the most recent entry.\n");
    return;
  }
  // With the newest row at 1000, a record at 998 is inserted as it is, while one at 997 lies below
  // 997.44 and shifts first.
  if (code == GXActivityDB::kActivityCodeSuccess && record.startTime < mostRecent.startTime - kPastTolerance)
    shiftRecordsByUL(record.startTime - mostRecent.startTime);
  insertRecordUL(record, true);
}

void GXSedentaryAlarmRecorderDb::insertRecordUL(const GXSedentaryAlarmData& r, bool /*isNew*/) {
  if (!isDatabaseAccessibleUL() || !fInsert.isValid()) return;
  {
    auto s = fInsert.getScopedStatement();
    sqlite3_stmt* st = s->get();
    using DB = GXSqliteDatabase;
    // Parameters count from 1 without id, columns in readRow from 0 with id, hence the same
    // numbers 1 to 4 in both.
    const bool bound = DB::bind(st, 1, r.startTime) && DB::bind(st, 2, r.firedTime) &&
                       DB::bind(st, 3, r.alarmType) && DB::bind(st, 4, static_cast<int32_t>(r.didWake ? 1 : 0));
    // A row that did not land is neither counted nor announced.
    if (!bound || !database()->stepUntilDone(st)) return;
  }
  ++fRecordCount;
  // Handler and record are copied, since the task may run after the caller's record is gone.
  if (fFinishedInsertHandler) fFinishedInsertSilo->async([handler = fFinishedInsertHandler, r] { handler(r); });
}

// Only the sign of seconds matters. The limit is the present time, not the new record's start, so
// rows between the two survive.
void GXSedentaryAlarmRecorderDb::shiftRecordsByUL(double seconds) {
  if (seconds >= 0 || !isDatabaseAccessibleUL() || !fDeleteNewer.isValid()) return;
  auto s = fDeleteNewer.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, GXCommonGetCurrentReferenceTime())) {
    GXLOG_ERROR("Failed to shift records\n");
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Time rolled back, deleting records in the future\n");
  database()->stepUntilDone(s->get());
  // The delete may remove several rows, so the count is read anew.
  refreshRecordCountUL();
}

GXSedentaryAlarmData GXSedentaryAlarmRecorderDb::readRow(sqlite3_stmt* s) const {
  GXSedentaryAlarmData r;
  r.startTime = sqlite3_column_double(s, 1);
  r.firedTime = sqlite3_column_double(s, 2);
  r.alarmType = sqlite3_column_int(s, 3);
  r.didWake = sqlite3_column_int(s, 4) != 0;
  return r;
}
