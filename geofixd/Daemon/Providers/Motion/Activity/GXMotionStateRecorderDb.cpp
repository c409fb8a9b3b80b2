/*
 * Keeps motion states in an SQLite table by giving the recorder template the table's description,
 * its SQL and the conversion between a state and a row. The constructor prepares the statements;
 * after that insertRecordUL writes a state and readRow rebuilds one for the template's queries.
 * The similarity rule tells the template whether a state deserves a row of its own. The column
 * list, the SQL and the row conversion share one column order and have to change together.
 */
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

// The order is a contract: the queries use SELECT * and readRow picks columns by position, so a
// column added in the middle would shift the ones after it. The flags mark the primary key and
// autoincrement, and the null name ends the list.
const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"id", 1, true, false},        {"startTime", 2, false, false},         {"timestamp", 2, false, false},
    {"type", 1, false, false},     {"confidence", 1, false, false},        {"mounted", 1, false, false},
    {"mountedConfidence", 1, false, false}, {"turn", 1, false, false},     {"isVehicular", 1, false, false},
    {"isMoving", 1, false, false}, {"vehicleExitState", 1, false, false}, {nullptr, 5, false, false}};
const char* const kIndexColumns[] = {"startTime", nullptr};

// With the end left out, dumps of neighbouring ranges such as [a, b) and [b, c) print a row at b
// once.
constexpr const char* kRangeEndExcludedSql =
    "SELECT * FROM MotionStateHistory WHERE startTime >= ? and startTime < ? ORDER BY startTime ASC";

// The insert leaves out id, which SQLite then assigns. Its ten placeholders follow the bind order
// in insertRecordUL. Both bounded deletes are strict, so a row exactly at the limit stays.
constexpr GXRecorderTable kTable{
    .name = GXMotionStateRecorderDb::kTableName,
    .columns = kColumns,
    .indexColumns = kIndexColumns,
    .countSql = "SELECT COUNT(*) FROM MotionStateHistory",
    .allSql = "SELECT * FROM MotionStateHistory ORDER BY startTime ASC",
    .deleteOlderSql = "DELETE FROM MotionStateHistory WHERE startTime < ?",
    .deleteNewerSql = "DELETE FROM MotionStateHistory WHERE startTime > ?",
    .deleteAllSql = "DELETE FROM MotionStateHistory",
    .insertSql =
        "INSERT INTO MotionStateHistory (startTime, timestamp, type, confidence, mounted, mountedConfidence, turn, "
        "isVehicular, isMoving, vehicleExitState) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    .shiftSql = "UPDATE MotionStateHistory SET startTime = startTime + ?",
    .latestSql = "SELECT * FROM MotionStateHistory ORDER BY startTime DESC LIMIT 1",
    .rangeSql = "SELECT * FROM MotionStateHistory WHERE ? <= startTime AND startTime <= ? ORDER BY startTime ASC",
    .replaceSavepoint = "motionStateReplace"};

}  // namespace

// The statements are prepared here because a virtual call made while the base is being constructed
// would not reach this class's override. prepareSQLStatements takes the guard again, so the mutex
// has to accept a second lock from the same thread.
GXMotionStateRecorderDb::GXMotionStateRecorderDb(bool inMemoryOnly)
    : GXActivityRecorderDb("GXMotionStateRecorderDb", inMemoryOnly, kRecordPeriod) {
  Guard guard(*this);
  prepareSQLStatements();
}

GXMotionStateRecorderDb::~GXMotionStateRecorderDb() = default;

const char* GXMotionStateRecorderDb::rangeQuerySql() { return kTable.rangeSql; }

void GXMotionStateRecorderDb::setFinishedInsertHandler(std::shared_ptr<GXSilo> silo, FinishedInsertHandler handler) {
  GXActivityRecorderDb::FinishedInsertHandler each;
  // An empty handler is passed on as empty. Wrapped, it would look like a set handler and throw
  // when called.
  if (handler) each = [handler = std::move(handler)](const MotionState&) { handler(); };
  GXActivityRecorderDb::setFinishedInsertHandler(std::move(silo), std::move(each));
}

void GXMotionStateRecorderDb::prepareSQLStatements() {
  Guard guard(*this);
  // The extra statement names the table, so it is prepared only once the table is ready.
  if (!prepareTableUL(kTable)) return;
  fRangeEndExcluded = database()->prepareStatement(kRangeEndExcludedSql);
}

// The returned size counts entries that were already in the list. If the database is not
// accessible the list is left as it was, and a start after the end matches no row.
size_t GXMotionStateRecorderDb::getMotionStates(std::vector<MotionState>& records, double start, double end) {
  Guard guard(*this);
  if (isDatabaseAccessibleUL()) readRangeUL(fRange, records, start, end);
  return records.size();
}

// Without a file or an accessible database not even the header is written; an empty range gives
// the header alone.
void GXMotionStateRecorderDb::dumpToCsvUL(FILE* file, double start, double end) {
  if (file == nullptr || !isDatabaseAccessibleUL()) return;
  std::vector<MotionState> rows;
  readRangeUL(fRangeEndExcluded, rows, start, end);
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
    // Bind positions start at 1 and result columns at 0, but id takes column 0, so positions 1 to
    // 10 here match the column numbers in readRow. The chain stops at the first bind that fails.
    const bool bound = DB::bind(st, 1, r.startTime) && DB::bind(st, 2, r.timestamp) &&
                       DB::bind(st, 3, static_cast<int64_t>(r.type)) && DB::bind(st, 4, r.confidence) &&
                       DB::bind(st, 5, r.mounted) && DB::bind(st, 6, r.mountedConfidence) &&
                       DB::bind(st, 7, r.turn) && DB::bind(st, 8, static_cast<int32_t>(r.isVehicular ? 1 : 0)) &&
                       DB::bind(st, 9, static_cast<int32_t>(r.isMoving ? 1 : 0)) &&
                       DB::bind(st, 10, r.vehicleExitState);
    if (!bound) return;
    // A failed insert leaves before the count goes up, which keeps fRecordCount in step with the
    // rows.
    if (!database()->stepUntilDone(st)) return;
  }
  ++fRecordCount;
}

// The order of the two records matters: slow walking after walking is similar, walking after slow
// walking is not. Walking at confidence 2 followed by walking at 3 gets a new row, while a repeat
// at 2 or 1 does not.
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

// Column 0, the id, is skipped, and fields without a column stay zero. The type is read as 64 bits
// because an unsigned 32-bit value may not fit a signed int.
GXMotionStateRecorderDb::MotionState GXMotionStateRecorderDb::readRow(sqlite3_stmt* s) const {
  MotionState r{};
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
