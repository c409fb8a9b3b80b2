/*
 * Keeps one row per client fence in an SQLite table and turns rows into Fence values and back.
 * Opening a store first brings an older table up to the current columns and key, then creates the
 * table where there is none, so the queries below can name every column. Each operation prepares
 * its own statement, binds its values, steps it and reports failure by its result or a log record.
 * The list readers share one loop and one SELECT, whose column order the row reader relies on, and
 * the two counters share another helper.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

using GXFenceManager_Type::Fence;
using GXFenceManager_Type::FencesVector;

namespace {

// Records with fence texts or coordinates stay out of the system log.
#define FENCE_DB_LOG(level, ...)                                                 \
  do {                                                                           \
    if (GXLogIsEnabled("Generic", (level)))                                      \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);    \
  } while (0)
#define FENCE_DB_STATUS(...) GXLOG("Generic", kGXLogStatus, __VA_ARGS__)
#define FENCE_DB_WARNING(...) GXLOG("Generic", kGXLogWarning, __VA_ARGS__)

// The SQL strings below spell the table name out, so renaming the table means changing them as
// well as this constant.
constexpr const char* kTable = "Fences";

// The current layout, used both to create the table and to rebuild an old one. The three columns
// marked true in the third field form the key, and the null name ends the list, so new columns go
// before it.
const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"BundleId", 3, true, false},        {"Name", 3, true, false},
    {"Timestamp", 2, false, false},      {"Latitude", 2, false, false},
    {"Longitude", 2, false, false},      {"Distance", 2, false, false},
    {"DesiredAccuracy", 2, false, false}, {"SetupComplete", 1, false, false},
    {"LastStatus", 1, false, false},     {"MonitorFlags", 1, false, false},
    {"OnBehalfBundleId", 3, true, false}, {"ReferenceFrame", 1, false, false},
    {nullptr, 5, false, false},
};

// fenceFromRow reads these columns by position, 0 for BundleId to 11 for ReferenceFrame. A column
// added or moved here must move there too. The text ends without a semicolon because the bundle
// readers append a WHERE clause.
constexpr const char* kSelectFences =
    "SELECT BundleId, Name, Latitude, Longitude, Distance, DesiredAccuracy, LastStatus, SetupComplete, Timestamp, "
    "MonitorFlags, OnBehalfBundleId, ReferenceFrame FROM Fences";

// The text is fetched before its length: sqlite3_column_text may convert the value to UTF-8, and
// sqlite3_column_bytes then gives the size of that converted form. Taking the size explicitly also
// keeps text with an embedded NUL whole. NULL comes back as an empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Needs a statement that stands on a row of kSelectFences. SQLite's column readers convert rather
// than fail, so a NULL number reads as 0 and a text that is no number reads as 0 too.
Fence fenceFromRow(sqlite3_stmt* s) {
  Fence fence(columnText(s, 0), columnText(s, 1), sqlite3_column_double(s, 2), sqlite3_column_double(s, 3),
              sqlite3_column_double(s, 4), sqlite3_column_double(s, 5));
  fence.lastStatus = sqlite3_column_int(s, 6);
  // The column is read as a double because it carries a time, whatever its name and declared type
  // suggest.
  fence.lastDownloadTime = sqlite3_column_double(s, 7);
  fence.timestamp = sqlite3_column_double(s, 8);
  // SQLite has only signed 64-bit integers. addFence casts the flags to int64_t and this cast
  // undoes it, so a value with the top bit set is stored as a negative number and still returns
  // with the same bits.
  fence.monitorFlags = static_cast<uint64_t>(sqlite3_column_int64(s, 9));
  fence.onBehalfBundleId = columnText(s, 10);
  fence.referenceFrame = sqlite3_column_int(s, 11);
  return fence;
}

// Only the owner may read it: the file holds every client's fence centres.
void restrictToOwner(const std::string& path) {
  // In write-ahead mode SQLite keeps recent pages in the "-wal" file, so the side files need the
  // same mode as the main one. For "store.db" the loop visits "store.db", "store.db-wal" and
  // "store.db-shm", and skips those that don't exist yet. A failure is logged and the remaining
  // files are still tried.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const std::filesystem::path file(path + suffix);
    if (!std::filesystem::exists(file, ec)) continue;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
    if (ec) FENCE_DB_WARNING("Fence: could not restrict %s, %s\n", file.c_str(), ec.message().c_str());
  }
}

}  // namespace

// Static, because the default constructor calls it for the delegated constructor's argument,
// before any object exists.
GXSqliteDatabase::SqliteProperties GXFenceDatabase::defaultProperties() {
  SqliteProperties properties;
  properties.protectionType = kProtectionNone;
  properties.persistenceType = kPersistenceConsolidated;
  properties.isReadOnly = false;
  return properties;
}

GXFenceDatabase::GXFenceDatabase() : GXFenceDatabase(defaultProperties()) {}

// The base is fully constructed when the body runs, so setUp can ask it whether the file is open
// and what its name is.
GXFenceDatabase::GXFenceDatabase(const SqliteProperties& properties) : GXSqliteDatabase(properties) { setUp(); }

// The order matters. On a new file each migration finds no table and returns, and the last line
// creates the full one. On a table with the nine oldest columns the first two migrations make it
// eleven and the third adds the twelfth, so all columns of kColumns exist before the key is
// rebuilt from that list.
void GXFenceDatabase::setUp() {
  // An in-memory database has no file whose mode could be set.
  if (isOpen() && getFilename() != ":memory:") restrictToOwner(getFilename());
  addMonitoredFlagsColumnIfNotExists();
  addReferenceFrameColumnIfNotExists();
  addOnBehalfBundleIdColumnIfNotExists();
  createTableIfNecessary(kTable, kColumns, nullptr, false);
}

// Can run on every start: without a table, or with the column already there, it returns before
// changing anything.
void GXFenceDatabase::addColumnIfNotExists(const char* name, const char* column, int32_t value) {
  FENCE_DB_STATUS("Fence: %s\n", name);
  if (!tableExists(kTable)) {
    FENCE_DB_STATUS("Fence: %s, table doesn't even exist\n", name);
    return;
  }
  ColumnInfo info{};
  if (getColumnInfo(kTable, column, info)) {
    FENCE_DB_STATUS("Fence: %s, %s already exists\n", name, column);
    return;
  }
  // The column name and value are program constants.
  beginTransaction();
  // SQL parameters can't stand for a column name, hence the concatenation. The temporary from
  // newStatement lives until the end of the full expression, which keeps the statement valid while
  // it is stepped.
  stepUntilDone(newStatement(std::string("ALTER TABLE Fences ADD COLUMN ") + column + " INTEGER;")->get());
  // ADD COLUMN without a default leaves NULL in the old rows. Without this update, old rows would
  // read MonitorFlags as 0 instead of 3. Sharing one transaction with the ALTER keeps the column
  // from being committed without its values.
  stepUntilDone(newStatement(std::string("UPDATE Fences SET ") + column + " = " + std::to_string(value) + ";")->get());
  setTableInfo(kTable);
  endTransaction();
}

void GXFenceDatabase::addMonitoredFlagsColumnIfNotExists() {
  addColumnIfNotExists("addMonitoredFlagsColumnIfNotExists", "MonitorFlags", 3);
}

void GXFenceDatabase::addReferenceFrameColumnIfNotExists() {
  addColumnIfNotExists("addReferenceFrameColumnIfNotExists", "ReferenceFrame", 0);
}

// Works in two steps, since SQLite's ALTER TABLE can't add a column to a primary key: first the
// plain column, then a rebuild of the table. Each step has its own transaction. If the process
// ends between them, the next start finds the column outside the key and goes straight to the
// rebuild.
void GXFenceDatabase::addOnBehalfBundleIdColumnIfNotExists() {
  FENCE_DB_STATUS("addOnBehalfBundleIdColumnIfNotExists\n");
  if (!tableExists(kTable)) {
    FENCE_DB_STATUS("addOnBehalfBundleIdColumnIfNotExists, table doesn't even exist\n");
    return;
  }
  ColumnInfo info{};
  if (getColumnInfo(kTable, "OnBehalfBundleId", info)) {
    FENCE_DB_STATUS("addOnBehalfBundleIdColumnIfNotExists, OnBehalfBundleId already exists\n");
    if (info.isPrimaryKey) return;
  } else {
    beginTransaction();
    stepUntilDone(newStatement("ALTER TABLE Fences ADD COLUMN OnBehalfBundleId TEXT;")->get());
    // Old rows need a value other than NULL here, because "OnBehalfBundleId=?" is never true for
    // NULL and the exact lookups and deletes would miss those rows.
    stepUntilDone(newStatement("UPDATE Fences SET OnBehalfBundleId = '';")->get());
    setTableInfo(kTable);
    endTransaction();
    // Asks again after the ALTER. If the column still isn't there, the rebuild is skipped.
    if (!getColumnInfo(kTable, "OnBehalfBundleId", info) || info.isPrimaryKey) return;
  }
  FENCE_DB_STATUS("Re-create primary key to include OnBehalfBundleId\n");
  beginTransaction();
  migrateTable(kTable, kColumns);
  endTransaction();
}

// Stores the fence's identity, geometry, flags and frame, but not its own timestamp, status or
// download time: Timestamp becomes the current time, and the other two start at -1.
bool GXFenceDatabase::addFence(const Fence& fence) {
  FENCE_DB_LOG(kGXLogStatus, "Fence: addFence, %s\n", fence.description().c_str());
  auto statement = newStatement(
      "INSERT INTO Fences (BundleId, Name, Timestamp, Latitude, Longitude, Distance, DesiredAccuracy, LastStatus, "
      "SetupComplete, MonitorFlags, OnBehalfBundleId, ReferenceFrame) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* s = statement->get();
  const double now = GXCommonGetCurrentReferenceTime();
  // Parameters are numbered from 1 in the order of the INSERT's column list, which differs from
  // kColumns. The argument's type picks the bind overload, so -1 goes in as an integer for
  // LastStatus and -1.0 as a double for SetupComplete.
  if (!(s && bind(s, 1, fence.bundleId) && bind(s, 2, fence.name) && bind(s, 3, now) &&
        bind(s, 4, fence.latitude) && bind(s, 5, fence.longitude) && bind(s, 6, fence.distance) &&
        bind(s, 7, fence.desiredAccuracy) && bind(s, 8, int32_t{-1}) && bind(s, 9, -1.0) &&
        bind(s, 10, static_cast<int64_t>(fence.monitorFlags)) && bind(s, 11, fence.onBehalfBundleId) &&
        bind(s, 12, fence.referenceFrame))) {
    FENCE_DB_WARNING("Fence: Couldn't bind statement for adding fence (bundle ID %s, name %s)\n",
                     GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    return false;
  }
  return stepUntilDone(s);
}

// Matches on the full key, so at most one row goes. A DELETE that matches nothing still completes,
// so true doesn't prove that the fence was stored.
bool GXFenceDatabase::removeFence(const Fence& fence) {
  auto statement = newStatement("DELETE FROM Fences WHERE BundleId=? AND Name=? AND OnBehalfBundleId=?");
  sqlite3_stmt* s = statement->get();
  if (!(s && bind(s, 1, fence.bundleId) && bind(s, 2, fence.name) && bind(s, 3, fence.onBehalfBundleId))) {
    FENCE_DB_WARNING("Fence: Couldn't bind statement for deleting fence (bundle ID %s, name %s)\n",
                     GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    return false;
  }
  FENCE_DB_LOG(kGXLogStatus, "Fence: Removing fence %s\n", fence.label().c_str());
  return stepUntilDone(s);
}

bool GXFenceDatabase::removeAllFencesForBundleIncludingOnBehalf(const std::string& bundleId) {
  auto statement = newStatement("DELETE FROM Fences WHERE BundleId=? OR OnBehalfBundleId=?");
  sqlite3_stmt* s = statement->get();
  if (!(s && bind(s, 1, bundleId) && bind(s, 2, bundleId))) {
    FENCE_DB_WARNING("Fence: Couldn't bind statement for deleting fences for bundle ID %s\n",
                     GXLogBounded(bundleId).c_str());
    return false;
  }
  return stepUntilDone(s);
}

// bundleId may be null only when binds is 0 and bundleRecords is false. An empty result is a
// success with an empty vector. After an error in mid-read the result is false, and fences keeps
// the rows fetched so far.
bool GXFenceDatabase::readFences(const std::string& sql, const std::string* bundleId, int binds, bool bundleRecords,
                                 FencesVector& fences) {
  fences.clear();
  auto statement = newStatement(sql);
  sqlite3_stmt* s = statement->get();
  for (int i = 1; s && i <= binds; ++i) {
    if (!bind(s, i, *bundleId)) {
      GXLOG_ERROR("Fence: Couldn't bind bundle ID %s\n", GXLogBounded(*bundleId).c_str());
      return false;
    }
  }
  int rc = s ? GXSqlite3StepWithTransaction(s) : SQLITE_ERROR;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    GXLOG_ERROR("Fence: Couldn't get fences from database\n");
    return false;
  }
  while (rc == SQLITE_ROW) {
    fences.push_back(fenceFromRow(s));
    FENCE_DB_LOG(kGXLogStatus, bundleRecords ? "Fence: fetched bundle fence, %s\n" : "Fence: fetched fence, %s\n",
                 fences.back().description().c_str());
    rc = GXSqlite3StepWithTransaction(s);
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    if (bundleRecords)
      GXLOG_ERROR("Fence: Error in retrieving fences from database for bundle ID %s\n",
                  GXLogBounded(*bundleId).c_str());
    else
      GXLOG_ERROR("Fence: Error in retrieving fences from database\n");
    return false;
  }
  return true;
}

bool GXFenceDatabase::getAllFences(FencesVector& fences) { return readFences(kSelectFences, nullptr, 0, false, fences); }

bool GXFenceDatabase::getFencesForBundle(const std::string& bundleId, FencesVector& fences) {
  return readFences(std::string(kSelectFences) + " WHERE BundleId=?", &bundleId, 1, true, fences);
}

// The same id is bound to both parameters. A row that matches on both sides is still returned
// once, since it is one row tested by one OR.
bool GXFenceDatabase::getFencesForBundleIncludingOnBehalf(const std::string& bundleId, FencesVector& fences) {
  return readFences(std::string(kSelectFences) + " WHERE BundleId=? OR OnBehalfBundleId=?", &bundleId, 2, true,
                    fences);
}

bool GXFenceDatabase::getFenceWithBundleAndOnBehalf(const std::string& bundleId, const std::string& onBehalfBundleId,
                                                    const std::string& name, Fence& fence) {
  auto statement = newStatement(
      "SELECT Latitude, Longitude, Distance, DesiredAccuracy, SetupComplete, Timestamp, MonitorFlags, "
      "ReferenceFrame FROM Fences WHERE BundleId=? AND Name=? AND OnBehalfBundleId=?");
  sqlite3_stmt* s = statement->get();
  // The bind order follows the WHERE clause (bundle, name, on-behalf), not the argument order
  // (bundle, on-behalf, name). All three are strings, so the compiler wouldn't notice a swap.
  if (!(s && bind(s, 1, bundleId) && bind(s, 2, name) && bind(s, 3, onBehalfBundleId))) {
    GXLOG_ERROR("Fence: Couldn't bind fence [%s]/%s/%s\n", GXLogBounded(onBehalfBundleId).c_str(),
                GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str());
    return false;
  }
  const int rc = GXSqlite3StepWithTransaction(s);
  // One step is enough, as the three values are the whole key. A missing fence is an ordinary
  // false without an error record; only a failed step is logged.
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) GXLOG_ERROR("Fence: Couldn't get fences from database\n");
    sqlite3_reset(s);
    return false;
  }
  // LastStatus isn't selected, so fence.lastStatus keeps whatever the caller had in it.
  fence.bundleId = bundleId;
  fence.name = name;
  fence.onBehalfBundleId = onBehalfBundleId;
  fence.latitude = sqlite3_column_double(s, 0);
  fence.longitude = sqlite3_column_double(s, 1);
  fence.distance = sqlite3_column_double(s, 2);
  fence.desiredAccuracy = sqlite3_column_double(s, 3);
  fence.lastDownloadTime = sqlite3_column_double(s, 4);
  fence.timestamp = sqlite3_column_double(s, 5);
  fence.monitorFlags = static_cast<uint64_t>(sqlite3_column_int64(s, 6));
  fence.referenceFrame = sqlite3_column_int(s, 7);
  sqlite3_reset(s);
  return true;
}

// COUNT(*) yields one row even when nothing matches, so no fences gives 0 and -1 is left for a
// failed prepare, bind or step. The value is read before the reset, which ends access to the row.
int32_t GXFenceDatabase::count(const char* sql, const std::string& bundleId, int binds) {
  auto statement = newStatement(sql);
  sqlite3_stmt* s = statement->get();
  bool bound = s != nullptr;
  for (int i = 1; bound && i <= binds; ++i) bound = bind(s, i, bundleId);
  int32_t result = -1;
  if (bound && GXSqlite3StepWithTransaction(s) == SQLITE_ROW) result = sqlite3_column_int(s, 0);
  if (s) sqlite3_reset(s);
  if (result < 0)
    FENCE_DB_WARNING("Fence: Couldn't get number of fences for bundle ID %s\n", GXLogBounded(bundleId).c_str());
  return result;
}

int32_t GXFenceDatabase::numFencesForBundle(const std::string& bundleId) {
  return count("SELECT COUNT(*) FROM Fences WHERE BundleId=?", bundleId, 1);
}

int32_t GXFenceDatabase::numFencesForBundleIncludingOnBehalf(const std::string& bundleId) {
  return count("SELECT COUNT(*) FROM Fences WHERE BundleId=? OR OnBehalfBundleId=?", bundleId, 2);
}

// Besides the status this zeroes SetupComplete, so it also invalidates each download time, as
// markDataDownloadInvalid does alone.
void GXFenceDatabase::clearAllFenceStatus() {
  FENCE_DB_WARNING("Fence: Clearing status for all fences\n");
  stepUntilDone(newStatement("UPDATE Fences SET LastStatus=-1, SetupComplete= 0.0")->get());
}

// An update for a fence that isn't stored changes no row and isn't reported to the caller.
void GXFenceDatabase::lastDownloadTimeChanged(const std::string& bundleId, const std::string& onBehalfBundleId,
                                              const std::string& name, double time) {
  FENCE_DB_LOG(kGXLogStatus, "Fence: Recording [%s]/%s/%s last download time change to %.2f\n",
               GXLogBounded(onBehalfBundleId).c_str(), GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str(),
               time);
  auto statement = newStatement("UPDATE Fences SET SetupComplete=? WHERE BundleId=? AND Name=? AND OnBehalfBundleId=?");
  sqlite3_stmt* s = statement->get();
  if (!(s && bind(s, 1, time) && bind(s, 2, bundleId) && bind(s, 3, name) && bind(s, 4, onBehalfBundleId))) {
    FENCE_DB_WARNING("Fence: Couldn't update last download time for %s/%s in database\n",
                     GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str());
    return;
  }
  stepUntilDone(s);
}

void GXFenceDatabase::markDataDownloadInvalid() {
  FENCE_DB_STATUS("Fence: Marking all fence data download times as invalid\n");
  stepUntilDone(newStatement("UPDATE Fences SET SetupComplete=0")->get());
}

void GXFenceDatabase::markDataDownloadInvalidForBundleIncludingOnBehalf(const std::string& bundleId) {
  FENCE_DB_LOG(kGXLogStatus, "Fence: invalidate download date for, %s\n", GXLogBounded(bundleId).c_str());
  auto statement = newStatement("UPDATE OR IGNORE Fences SET SetupComplete=0 WHERE BundleId=? OR OnBehalfBundleId=?");
  sqlite3_stmt* s = statement->get();
  if (!(s && bind(s, 1, bundleId) && bind(s, 2, bundleId))) {
    GXLOG_ERROR("Fence: failed to bind bundleId, %s\n", GXLogBounded(bundleId).c_str());
    return;
  }
  stepUntilDone(s);
}

// Lists owners only; a bundle that appears just in OnBehalfBundleId isn't included.
bool GXFenceDatabase::getBundleIds(std::vector<std::string>& bundleIds) {
  bundleIds.clear();
  auto statement = newStatement("SELECT DISTINCT BundleId FROM Fences");
  sqlite3_stmt* s = statement->get();
  int rc = s ? GXSqlite3StepWithTransaction(s) : SQLITE_ERROR;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    GXLOG_ERROR("Fence: Couldn't get bundle IDs from database\n");
    return false;
  }
  while (rc == SQLITE_ROW) {
    // SQLite allows NULL in such a key column, and DISTINCT returns it as a value of its own;
    // columnText would turn it into an empty id. The type is checked first because it is undefined
    // after a text conversion.
    if (sqlite3_column_type(s, 0) != SQLITE_NULL) bundleIds.push_back(columnText(s, 0));
    rc = GXSqlite3StepWithTransaction(s);
  }
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    GXLOG_ERROR("Fence: Error in retrieving bundle IDs from database\n");
    return false;
  }
  return true;
}
