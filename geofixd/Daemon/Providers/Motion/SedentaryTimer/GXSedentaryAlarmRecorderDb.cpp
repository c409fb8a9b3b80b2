#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmRecorderDb.h"

#include <sqlite3.h>

#include <cfloat>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"

namespace {

const GXSqliteDatabase::ColumnInfo kColumns[] = {{"id", 1, true, false},
                                                 {"startTime", 2, false, false},
                                                 {"firedTime", 2, false, false},
                                                 {"alarmType", 1, false, false},
                                                 {"didWake", 1, false, false},
                                                 {nullptr, 5, false, false}};
const char* const kIndexColumns[] = {"startTime", nullptr};

constexpr const char* kCountSql = "SELECT COUNT(*) FROM SedentaryAlarmHistory";
constexpr const char* kAllSql = "SELECT * FROM SedentaryAlarmHistory ORDER BY startTime ASC";
constexpr const char* kDeleteOlderSql = "DELETE FROM SedentaryAlarmHistory WHERE startTime < ?";
constexpr const char* kDeleteNewerSql = "DELETE FROM SedentaryAlarmHistory WHERE startTime > ?";
constexpr const char* kDeleteAllSql = "DELETE FROM SedentaryAlarmHistory";
constexpr const char* kInsertSql =
    "INSERT INTO SedentaryAlarmHistory (startTime, firedTime, alarmType, didWake) VALUES (?, ?, ?, ?)";
constexpr const char* kLatestSql = "SELECT * FROM SedentaryAlarmHistory ORDER BY startTime DESC LIMIT 1";
constexpr const char* kRangeSql =
    "SELECT * FROM SedentaryAlarmHistory WHERE startTime >= ? and startTime < ? ORDER BY startTime ASC";

GXSedentaryAlarmData readRow(sqlite3_stmt* s) {
  GXSedentaryAlarmData r;
  r.startTime = sqlite3_column_double(s, 1);
  r.firedTime = sqlite3_column_double(s, 2);
  r.alarmType = sqlite3_column_int(s, 3);
  r.didWake = sqlite3_column_int(s, 4) != 0;
  return r;
}

}  // namespace

GXSedentaryAlarmRecorderDb::GXSedentaryAlarmRecorderDb(bool inMemoryOnly)
    : GXActivityRecorderDb("GXSedentaryAlarmRecorderDb", inMemoryOnly, 0.0f) {
  Guard guard(*this);
  prepareSQLStatements();
}

GXSedentaryAlarmRecorderDb::~GXSedentaryAlarmRecorderDb() { setFinishedInsertHandler(nullptr, nullptr); }

void GXSedentaryAlarmRecorderDb::setFinishedInsertHandler(std::shared_ptr<GXSilo> silo,
                                                          FinishedInsertHandler handler) {
  GXASSERT((silo != nullptr) == static_cast<bool>(handler));
  Guard guard(*this);
  fFinishedInsertSilo = std::move(silo);
  fFinishedInsertHandler = std::move(handler);
}

void GXSedentaryAlarmRecorderDb::prepareSQLStatements() {
  Guard guard(*this);
  if (!isDatabaseOpenUL()) {
    GXLOG("Generic", kGXLogStatus, "Device is locked and we are unable to open the database\n");
    return;
  }
  GXSqliteDatabase* db = database();
  db->createTableIfNecessary(kTableName, kColumns, kIndexColumns, false);
  fCount = db->prepareStatement(kCountSql);
  fAll = db->prepareStatement(kAllSql);
  fDeleteOlder = db->prepareStatement(kDeleteOlderSql);
  fDeleteNewer = db->prepareStatement(kDeleteNewerSql);
  fDeleteAll = db->prepareStatement(kDeleteAllSql);
  fInsert = db->prepareStatement(kInsertSql);
  fLatest = db->prepareStatement(kLatestSql);
  fRange = db->prepareStatement(kRangeSql);
  refreshRecordCountUL();
}

void GXSedentaryAlarmRecorderDb::refreshRecordCountUL() {
  fRecordCount = -1;
  if (!isDatabaseAccessibleUL() || !fCount.isValid()) return;
  auto s = fCount.getScopedStatement();
  if (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) fRecordCount = sqlite3_column_int(s->get(), 0);
}

MVError GXSedentaryAlarmRecorderDb::querySedentaryAlarmDataSince(double since,
                                                                 std::vector<GXSedentaryAlarmData>& records) {
  Guard guard(*this);
  if (!isDatabaseAccessibleUL()) {
    GXLOG("Generic", kGXLogWarning, "SedentaryAlarmHistory not accessible\n");
    return kMVErrorNotAvailable;
  }
  readRangeUL(records, since, GXCommonGetCurrentReferenceTime());
  return kMVErrorSuccess;
}

void GXSedentaryAlarmRecorderDb::readRangeUL(std::vector<GXSedentaryAlarmData>& records, double from, double to) {
  if (!fRange.isValid()) return;
  auto s = fRange.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, from) || !GXSqliteDatabase::bind(s->get(), 2, to)) return;
  while (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) records.push_back(readRow(s->get()));
}

long GXSedentaryAlarmRecorderDb::aggregateRecords(const GXAggregationRules& rules) {
  Guard guard(*this);
  if (rules.empty() || rules.back().minimumIntervalS != DBL_MAX) {
    GXLOG_ERROR("Programmer error, we expect an expiration record!\n");
    return -1;
  }
  if (!isDatabaseAccessibleUL() || !fDeleteOlder.isValid()) return -1;
  {
    auto s = fDeleteOlder.getScopedStatement();
    if (!GXSqliteDatabase::bind(s->get(), 1, GXCommonGetCurrentReferenceTime() - rules.back().timeFromCurrentS))
      return -1;
    database()->stepUntilDone(s->get());
  }
  refreshRecordCountUL();
  return fRecordCount;
}

void GXSedentaryAlarmRecorderDb::readAllRecords(std::vector<GXSedentaryAlarmData>& records) {
  Guard guard(*this);
  readAllRecordsUL(records);
}

void GXSedentaryAlarmRecorderDb::readAllRecordsUL(std::vector<GXSedentaryAlarmData>& records) {
  if (!isDatabaseAccessibleUL() || !fAll.isValid()) return;
  auto s = fAll.getScopedStatement();
  while (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) records.push_back(readRow(s->get()));
}

void GXSedentaryAlarmRecorderDb::dumpRecords(FILE* file, double start, double end) {
  Guard guard(*this);
  dumpToCsvUL(file, start, end);
}

void GXSedentaryAlarmRecorderDb::dumpToCsvUL(FILE* file, double start, double end) {
  if (file == nullptr || !isDatabaseAccessibleUL()) return;
  std::vector<GXSedentaryAlarmData> rows;
  readRangeUL(rows, start, end);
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
    const bool bound = DB::bind(st, 1, r.startTime) && DB::bind(st, 2, r.firedTime) &&
                       DB::bind(st, 3, r.alarmType) && DB::bind(st, 4, static_cast<int32_t>(r.didWake ? 1 : 0));
    // A row that did not land is neither counted nor announced.
    if (!bound || !database()->stepUntilDone(st)) return;
  }
  ++fRecordCount;
  if (fFinishedInsertHandler) fFinishedInsertSilo->async([handler = fFinishedInsertHandler, r] { handler(r); });
}

void GXSedentaryAlarmRecorderDb::deleteRecordsAfterInsertUL(const GXSedentaryAlarmData& record) {
  if (!isDatabaseAccessibleUL() || !fDeleteNewer.isValid()) return;
  GXSqliteDatabase* db = database();
  // A savepoint, so that it nests inside the first-unlock replay.
  db->inSavepoint("sedentaryReplace", [&] {
    insertRecordUL(record, true);
    auto s = fDeleteNewer.getScopedStatement();
    if (GXSqliteDatabase::bind(s->get(), 1, record.startTime)) db->stepUntilDone(s->get());
    else GXLOG_ERROR("Failed to delete records\n");
    return true;
  });
  refreshRecordCountUL();
}

void GXSedentaryAlarmRecorderDb::shiftRecordsByUL(double seconds) {
  if (seconds >= 0 || !isDatabaseAccessibleUL() || !fDeleteNewer.isValid()) return;
  auto s = fDeleteNewer.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, GXCommonGetCurrentReferenceTime())) {
    GXLOG_ERROR("Failed to shift records\n");
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Time rolled back, deleting records in the future\n");
  database()->stepUntilDone(s->get());
  refreshRecordCountUL();
}

void GXSedentaryAlarmRecorderDb::deleteAllRecordsUL() {
  if (!isDatabaseAccessibleUL() || !fDeleteAll.isValid()) return;
  {
    auto s = fDeleteAll.getScopedStatement();
    database()->stepUntilDone(s->get());
  }
  fRecordCount = 0;
}

GXActivityDB::ActivityCode GXSedentaryAlarmRecorderDb::readMostRecentRecordUL(GXSedentaryAlarmData& record) {
  if (!isDatabaseAccessibleUL() || !fLatest.isValid()) return GXActivityDB::kActivityCodeFailure;
  auto s = fLatest.getScopedStatement();
  const int rc = GXSqlite3StepWithTransaction(s->get());
  if (rc == SQLITE_ROW) {
    record = readRow(s->get());
    return GXActivityDB::kActivityCodeSuccess;
  }
  return rc == SQLITE_DONE ? GXActivityDB::kActivityCodeNoRecord : GXActivityDB::kActivityCodeFailure;
}
