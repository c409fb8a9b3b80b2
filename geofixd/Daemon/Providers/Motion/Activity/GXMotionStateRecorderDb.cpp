#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateRecorderDb.h"

#include <sqlite3.h>

#include <cfloat>
#include <utility>

#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"

namespace {

constexpr uint32_t code(MVMotionContext::MotionType t) { return static_cast<uint32_t>(t); }
constexpr uint32_t kStatic = code(MVMotionContext::kTypeStatic);
constexpr uint32_t kInVehicleStatic = code(MVMotionContext::kTypeInVehicleStatic);
constexpr uint32_t kSemiStationary = code(MVMotionContext::kTypeSemiStationary);
constexpr uint32_t kMoving = code(MVMotionContext::kTypeMoving);
constexpr uint32_t kWalkingSlow = code(MVMotionContext::kTypeWalkingSlow);
constexpr uint32_t kWalking = code(MVMotionContext::kTypeWalking);
constexpr uint32_t kDriving = code(MVMotionContext::kTypeDriving);
constexpr uint32_t kVehicularInHand = code(MVMotionContext::kTypeVehicularInHand);
constexpr uint32_t kDrivingOther = code(MVMotionContext::kTypeDrivingOther);

const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"id", 1, true, false},        {"startTime", 2, false, false},         {"timestamp", 2, false, false},
    {"type", 1, false, false},     {"confidence", 1, false, false},        {"mounted", 1, false, false},
    {"mountedConfidence", 1, false, false}, {"turn", 1, false, false},     {"isVehicular", 1, false, false},
    {"isMoving", 1, false, false}, {"vehicleExitState", 1, false, false}, {nullptr, 5, false, false}};
const char* const kIndexColumns[] = {"startTime", nullptr};

constexpr const char* kCountSql = "SELECT COUNT(*) FROM MotionStateHistory";
constexpr const char* kAllSql = "SELECT * FROM MotionStateHistory ORDER BY startTime ASC";
constexpr const char* kDeleteOlderSql = "DELETE FROM MotionStateHistory WHERE startTime < ?";
constexpr const char* kDeleteNewerSql = "DELETE FROM MotionStateHistory WHERE startTime > ?";
constexpr const char* kDeleteAllSql = "DELETE FROM MotionStateHistory";
constexpr const char* kInsertSql =
    "INSERT INTO MotionStateHistory (startTime, timestamp, type, confidence, mounted, mountedConfidence, turn, "
    "isVehicular, isMoving, vehicleExitState) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kShiftSql = "UPDATE MotionStateHistory SET startTime = startTime + ?";
constexpr const char* kLatestSql = "SELECT * FROM MotionStateHistory ORDER BY startTime DESC LIMIT 1";
constexpr const char* kRangeSql =
    "SELECT * FROM MotionStateHistory WHERE ? <= startTime AND startTime <= ? ORDER BY startTime ASC";
constexpr const char* kRangeEndExcludedSql =
    "SELECT * FROM MotionStateHistory WHERE startTime >= ? and startTime < ? ORDER BY startTime ASC";

GXMotionCoprocessorInterface::MotionState readRow(sqlite3_stmt* s) {
  GXMotionCoprocessorInterface::MotionState r{};
  r.startTime = sqlite3_column_double(s, 1);
  r.timestamp = sqlite3_column_double(s, 2);
  r.type = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
  r.confidence = sqlite3_column_int(s, 4);
  r.mounted = sqlite3_column_int(s, 5);
  r.mountedConfidence = sqlite3_column_int(s, 6);
  r.turn = sqlite3_column_int(s, 7);
  r.isVehicular = sqlite3_column_int(s, 8) != 0;
  r.isMoving = sqlite3_column_int(s, 9) != 0;
  r.vehicleExitState = sqlite3_column_int(s, 10);
  return r;
}

}  // namespace

GXMotionStateRecorderDb::GXMotionStateRecorderDb(bool inMemoryOnly)
    : GXActivityRecorderDb("GXMotionStateRecorderDb", inMemoryOnly, kRecordPeriod) {
  Guard guard(*this);
  prepareSQLStatements();
}

GXMotionStateRecorderDb::~GXMotionStateRecorderDb() = default;

const char* GXMotionStateRecorderDb::rangeQuerySql() { return kRangeSql; }

void GXMotionStateRecorderDb::setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler) {
  GXASSERT((silo != nullptr) == static_cast<bool>(handler));
  Guard guard(*this);
  fFinishedInsertSilo = std::move(silo);
  fFinishedInsertHandler = std::move(handler);
}

void GXMotionStateRecorderDb::prepareSQLStatements() {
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
  fShift = db->prepareStatement(kShiftSql);
  fLatest = db->prepareStatement(kLatestSql);
  fRange = db->prepareStatement(kRangeSql);
  fRangeEndExcluded = db->prepareStatement(kRangeEndExcludedSql);
  refreshRecordCountUL();
}

void GXMotionStateRecorderDb::refreshRecordCountUL() {
  fRecordCount = -1;
  if (!isDatabaseAccessibleUL() || !fCount.isValid()) return;
  auto s = fCount.getScopedStatement();
  if (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) fRecordCount = sqlite3_column_int(s->get(), 0);
}

long GXMotionStateRecorderDb::aggregateRecords(const GXAggregationRules& rules) {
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

void GXMotionStateRecorderDb::readRowsUL(const GXSqliteCachedStatement& statement, std::vector<MotionState>& records,
                                         double start, double end, bool bound) {
  if (!isDatabaseAccessibleUL() || !statement.isValid()) return;
  auto s = statement.getScopedStatement();
  if (bound && (!GXSqliteDatabase::bind(s->get(), 1, start) || !GXSqliteDatabase::bind(s->get(), 2, end))) return;
  while (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) records.push_back(readRow(s->get()));
}

void GXMotionStateRecorderDb::readAllRecords(std::vector<MotionState>& records) {
  Guard guard(*this);
  readAllRecordsUL(records);
}

void GXMotionStateRecorderDb::readAllRecordsUL(std::vector<MotionState>& records) {
  readRowsUL(fAll, records, 0, 0, false);
}

size_t GXMotionStateRecorderDb::getMotionStates(std::vector<MotionState>& records, double start, double end) {
  Guard guard(*this);
  readRowsUL(fRange, records, start, end, true);
  return records.size();
}

void GXMotionStateRecorderDb::dumpRecords(FILE* file, double start, double end) {
  Guard guard(*this);
  dumpToCsvUL(file, start, end);
}

void GXMotionStateRecorderDb::dumpToCsvUL(FILE* file, double start, double end) {
  if (file == nullptr || !isDatabaseAccessibleUL()) return;
  std::vector<MotionState> rows;
  readRowsUL(fRangeEndExcluded, rows, start, end, true);
  std::fprintf(file, "TimeStamp,Type,Confidence\n");
  for (const MotionState& r : rows)
    std::fprintf(file, "%.2lf,%d,%d\n", r.startTime, static_cast<int>(r.type), r.confidence);
}

void GXMotionStateRecorderDb::insertRecordUL(const MotionState& r, bool /*isNew*/) {
  if (!isDatabaseAccessibleUL() || !fInsert.isValid()) return;
  {
    auto s = fInsert.getScopedStatement();
    sqlite3_stmt* st = s->get();
    using DB = GXSqliteDatabase;
    const bool bound = DB::bind(st, 1, r.startTime) && DB::bind(st, 2, r.timestamp) &&
                       DB::bind(st, 3, static_cast<int64_t>(r.type)) && DB::bind(st, 4, r.confidence) &&
                       DB::bind(st, 5, r.mounted) && DB::bind(st, 6, r.mountedConfidence) &&
                       DB::bind(st, 7, r.turn) && DB::bind(st, 8, static_cast<int32_t>(r.isVehicular ? 1 : 0)) &&
                       DB::bind(st, 9, static_cast<int32_t>(r.isMoving ? 1 : 0)) &&
                       DB::bind(st, 10, r.vehicleExitState);
    if (!bound) return;
    if (!database()->stepUntilDone(st)) return;
  }
  ++fRecordCount;
}

void GXMotionStateRecorderDb::deleteRecordsAfterInsertUL(const MotionState& record) {
  if (!isDatabaseAccessibleUL() || !fDeleteNewer.isValid()) return;
  GXSqliteDatabase* db = database();
  // A savepoint, so that it nests inside the first-unlock replay.
  db->inSavepoint("motionStateReplace", [&] {
    insertRecordUL(record, true);
    auto s = fDeleteNewer.getScopedStatement();
    if (GXSqliteDatabase::bind(s->get(), 1, record.startTime)) db->stepUntilDone(s->get());
    else GXLOG_ERROR("Failed to delete records\n");
    return true;
  });
  refreshRecordCountUL();
}

void GXMotionStateRecorderDb::shiftRecordsByUL(double seconds) {
  if (!isDatabaseAccessibleUL() || !fShift.isValid()) return;
  auto s = fShift.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, seconds)) {
    GXLOG_ERROR("Failed to shift records\n");
    return;
  }
  database()->stepUntilDone(s->get());
}

void GXMotionStateRecorderDb::deleteAllRecordsUL() {
  if (!isDatabaseAccessibleUL() || !fDeleteAll.isValid()) return;
  {
    auto s = fDeleteAll.getScopedStatement();
    database()->stepUntilDone(s->get());
  }
  fRecordCount = 0;
}

GXActivityDB::ActivityCode GXMotionStateRecorderDb::readMostRecentRecordUL(MotionState& record) {
  if (!isDatabaseAccessibleUL() || !fLatest.isValid()) return GXActivityDB::kActivityCodeFailure;
  auto s = fLatest.getScopedStatement();
  const int rc = GXSqlite3StepWithTransaction(s->get());
  if (rc == SQLITE_ROW) {
    record = readRow(s->get());
    return GXActivityDB::kActivityCodeSuccess;
  }
  return rc == SQLITE_DONE ? GXActivityDB::kActivityCodeNoRecord : GXActivityDB::kActivityCodeFailure;
}

bool GXMotionStateRecorderDb::isSimilarRecord(const MotionState& last, const MotionState& record) {
  const uint32_t p = last.type;
  const uint32_t n = record.type;
  if (n == p && record.confidence <= last.confidence) return true;
  if (n == kStatic || n == kInVehicleStatic) return true;
  if (n == kSemiStationary && p == kMoving) return true;
  if (n == kWalkingSlow && p == kWalking) return true;
  if (p == kDriving && (n == kVehicularInHand || n == kDrivingOther)) return true;
  return false;
}
