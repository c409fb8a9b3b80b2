#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"

#include <sqlite3.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/value/SaturatingCast.h"

namespace {
constexpr const char* kCategory = "WIFI_TILES_DATABASE";
constexpr const char* kAllColumns =
    "TileX, TileY, SouthwestLatitude, SouthwestLongitude, DeltaLatitude, DeltaLongitude, Altitude, MinimumAltitude, "
    "MaximumAltitude, GenerationTimestamp, ExpirationAge, Version, Flags, NumberOfIndexEntries, AccessTimestamp, "
    "TrinketSyncTimestamp";

// A tile's own generation time (64 unsigned bits of Unix seconds) may lie past
// what the column holds: it saturates instead of wrapping to the earliest time.
int64_t wholeSeconds(GXITileHeaderEntry::time_point t) {
  return plat::saturatingCast<int64_t>(t.time_since_epoch().count());
}
GXITileHeaderEntry::time_point fromSeconds(int64_t seconds) {
  return GXITileHeaderEntry::time_point(gx::chrono::ZFAbsoluteTimeClock::duration(static_cast<double>(seconds)));
}

void status(const char* message) {
  GX::Log::writeRecord(kCategory, kGXLogStatus, __PRETTY_FUNCTION__, 0, message, [](GX::Log::JSON::object_ostream&) {});
}

// Where the reporting assertions say they are; the caller goes on along its failure path.
constexpr const char* kAssertSource = "Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase";

GXWifiTileHeaderEntry readEntry(sqlite3_stmt* s) {
  return GXWifiTileHeaderEntry(
      sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_double(s, 2), sqlite3_column_double(s, 3),
      sqlite3_column_double(s, 4), sqlite3_column_double(s, 5), sqlite3_column_double(s, 6),
      sqlite3_column_double(s, 7), sqlite3_column_double(s, 8), fromSeconds(sqlite3_column_int64(s, 9)),
      static_cast<int64_t>(sqlite3_column_int(s, 10)), sqlite3_column_int(s, 11),
      static_cast<uint64_t>(sqlite3_column_int64(s, 12)), sqlite3_column_int(s, 13),
      fromSeconds(sqlite3_column_int64(s, 14)), fromSeconds(sqlite3_column_int64(s, 15)));
}
}  // namespace

const GXSqliteDatabase::ColumnInfo GXWifiTileHeaderDatabase::kColumns[] = {
    {"TileX", 1, true, false},
    {"TileY", 1, true, false},
    {"SouthwestLatitude", 2, false, false},
    {"SouthwestLongitude", 2, false, false},
    {"DeltaLatitude", 2, false, false},
    {"DeltaLongitude", 2, false, false},
    {"Altitude", 2, false, false},
    {"MinimumAltitude", 2, false, false},
    {"MaximumAltitude", 2, false, false},
    {"GenerationTimestamp", 1, false, false},
    {"ExpirationAge", 1, false, false},
    {"Version", 1, false, false},
    {"Flags", 1, false, false},
    {"NumberOfIndexEntries", 1, false, false},
    {"AccessTimestamp", 1, false, false},
    {"TrinketSyncTimestamp", 1, false, false},
    {nullptr, 5, false, false}};

GXWifiTileHeaderDatabase& GXWifiTileHeaderDatabase::instance() {
  static std::once_flag once;
  // Never destroyed: silo threads may still use it while the process exits.
  static GXWifiTileHeaderDatabase* headers = nullptr;
  std::call_once(once, [] { headers = new GXWifiTileHeaderDatabase("WifiTileHeader", ""); });
  return *headers;
}

GXWifiTileHeaderDatabase::GXWifiTileHeaderDatabase(const std::string& tableName, const std::string& name)
    : fTableName(tableName), fName(name) {
  fProperties.protectionType = GXSqliteDatabase::kProtectionCompleteUnlessOpen;
  fProperties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  fProperties.isReadOnly = false;
  fProperties.path = name;
  connectIfNecessary();
  if (!isConnected()) status("Failed to establish database connection.");
}

void GXWifiTileHeaderDatabase::connectIfNecessary() {
  if (isConnected()) return;
  fCachedStatements.clear();  // they went with the old connection
  fDatabase = connectAndCreateTableIfNotExistsIfNecessary(fTableName, kColumns, fProperties);
}

const GXSqliteCachedStatement* GXWifiTileHeaderDatabase::cachedStatement(const std::string& sql) {
  auto it = fCachedStatements.find(sql);
  if (it == fCachedStatements.end()) {
    GXSqliteCachedStatement prepared = fDatabase->prepareStatement(sql);
    if (!prepared.isValid()) return nullptr;
    it = fCachedStatements.emplace(sql, prepared).first;
  }
  return &it->second;
}

bool GXWifiTileHeaderDatabase::isConnected() const { return fDatabase != nullptr && fDatabase->isOpen(); }

std::unique_ptr<GXSqliteDatabase> GXWifiTileHeaderDatabase::connectAndCreateTableIfNotExistsIfNecessary(
    const std::string& tableName, const GXSqliteDatabase::ColumnInfo* columns,
    const GXSqliteDatabase::SqliteProperties& properties) {
  auto database = std::make_unique<GXSqliteDatabase>(properties);
  if (!database->isOpen()) {
    GX::Log::writeRecord("WIFI_TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Failed to connect to database.",
                         [](GX::Log::JSON::object_ostream&) {});
    return nullptr;
  }
  if (database->tableExists(tableName.c_str())) return database;
  if (database->createTableIfNecessary(tableName.c_str(), columns, nullptr, false)) {
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Successfully created new table.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("tableName", tableName); });
    return database;
  }
  GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to create table.",
                       [&](GX::Log::JSON::object_ostream& record) { record.write("tableName", tableName); });
  return nullptr;
}

GXSqliteTransaction GXWifiTileHeaderDatabase::openTransaction() {
  if (!isConnected())
    throw GXNoSqliteConnectionError("No connection to database when attempting to open transaction.");
  return fDatabase->createTransaction();
}

bool GXWifiTileHeaderDatabase::saveWifiTileHeader(const GXITileHeaderEntry& header) {
  if (!isConnected()) {
    status("Can't save tile header, not connected.");
    return false;
  }
  auto statement = fDatabase->newStatement("INSERT OR REPLACE INTO " + fTableName + " (" + kAllColumns +
                                           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* s = statement->get();
  const bool bound =
      GXSqliteDatabase::bind(s, 1, header.getX()) && GXSqliteDatabase::bind(s, 2, header.getY()) &&
      GXSqliteDatabase::bind(s, 3, header.getSouthwestLatitude()) &&
      GXSqliteDatabase::bind(s, 4, header.getSouthwestLongitude()) &&
      GXSqliteDatabase::bind(s, 5, header.getDeltaLatitude()) &&
      GXSqliteDatabase::bind(s, 6, header.getDeltaLongitude()) && GXSqliteDatabase::bind(s, 7, header.getAltitude()) &&
      GXSqliteDatabase::bind(s, 8, header.getMinimumAltitude()) &&
      GXSqliteDatabase::bind(s, 9, header.getMaximumAltitude()) &&
      GXSqliteDatabase::bind(s, 10, wholeSeconds(header.getGenerationTimestamp())) &&
      // Only the low 32 bits of the age are kept.
      GXSqliteDatabase::bind(s, 11, static_cast<int32_t>(header.getExpirationAge())) &&
      GXSqliteDatabase::bind(s, 12, header.getVersion()) &&
      GXSqliteDatabase::bind(s, 13, static_cast<int64_t>(header.getFlags())) &&
      GXSqliteDatabase::bind(s, 14, header.getNumberOfIndexEntries()) &&
      GXSqliteDatabase::bind(s, 15, wholeSeconds(header.getAccessTimestamp())) &&
      GXSqliteDatabase::bind(s, 16, wholeSeconds(header.getTrinketSyncTimestamp()));
  if (!bound) {
    GXASSERT_REPORT_AT(kAssertSource, __LINE__, "false");
    const GXWifiTileHeaderEntry copy(header.getX(), header.getY(), header.getSouthwestLatitude(),
                                     header.getSouthwestLongitude(), header.getDeltaLatitude(),
                                     header.getDeltaLongitude(), header.getAltitude(), header.getMinimumAltitude(),
                                     header.getMaximumAltitude(), header.getGenerationTimestamp(),
                                     header.getExpirationAge(), header.getVersion(), header.getFlags(),
                                     header.getNumberOfIndexEntries(), header.getAccessTimestamp(),
                                     header.getTrinketSyncTimestamp());
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind INSERT OR REPLACE statment.",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("query", statement->sql(), "entry", copy);
                         });
    sqlite3_reset(s);
    return false;
  }
  return fDatabase->stepUntilDone(s);
}

bool GXWifiTileHeaderDatabase::deleteByTileXY(TileXY xy) {
  if (!isConnected()) {
    status("Can't delete tile header, not connected.");
    return false;
  }
  auto statement = fDatabase->newStatement("DELETE FROM " + fTableName + " WHERE TileX = ? AND TileY = ?");
  sqlite3_stmt* s = statement->get();
  const int32_t x = std::get<0>(xy), y = std::get<1>(xy);
  if (!(GXSqliteDatabase::bind(s, 1, x) && GXSqliteDatabase::bind(s, 2, y))) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind DELETE FROM statment.",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("query", statement->sql(), "x", x, "y", y);
                         });
    sqlite3_reset(s);
    return false;
  }
  return fDatabase->stepUntilDone(s);
}

std::optional<GXWifiTileHeaderEntry> GXWifiTileHeaderDatabase::selectByTileXY(TileXY xy) {
  if (!isConnected()) {
    status("Can't select tile header, not connected.");
    return std::nullopt;
  }
  const GXSqliteCachedStatement* cached =
      cachedStatement(std::string("SELECT ") + kAllColumns + " FROM " + fTableName + " WHERE TileX = ? AND TileY = ?");
  if (!cached) return std::nullopt;
  auto statement = cached->getScopedStatement();
  sqlite3_stmt* s = statement->get();
  const int32_t x = std::get<0>(xy), y = std::get<1>(xy);
  if (!(GXSqliteDatabase::bind(s, 1, x) && GXSqliteDatabase::bind(s, 2, y))) {
    GXASSERT_REPORT_AT(kAssertSource, __LINE__, "false");
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind SELECT statement.",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("query", statement->sql(), "x", x, "y", y);
                         });
    return std::nullopt;
  }
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return std::nullopt;
  return readEntry(s);
}

int GXWifiTileHeaderDatabase::countTileHeaders() {
  if (!isConnected()) {
    status("Can't count tile headers, not connected.");
    return 0;
  }
  auto statement = fDatabase->newStatement("SELECT COUNT(*) FROM " + fTableName);
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to SELECT COUNT(*) rows.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("query", statement->sql()); });
    return 0;
  }
  return sqlite3_column_int(statement->get(), 0);
}

bool GXWifiTileHeaderDatabase::updateTimestampByTileXY(time_point time, TileXY xy, const std::string& column) {
  if (column != "AccessTimestamp" && column != "TrinketSyncTimestamp" && column != "GenerationTimestamp") {
    constexpr const char* kWrongColumn = "Usage of incorrect column to update timestamp";
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, kWrongColumn,
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("file", __FILE__, "line", __LINE__, "column", column);
                         });
    throw std::logic_error(kWrongColumn);
  }
  if (!isConnected()) {
    status("Can't update tile header, not connected.");
    return false;
  }
  auto statement =
      fDatabase->newStatement("UPDATE " + fTableName + " SET " + column + " = ? WHERE TileX = ? AND TileY = ?");
  sqlite3_stmt* s = statement->get();
  const int32_t x = std::get<0>(xy), y = std::get<1>(xy);
  const int64_t seconds = wholeSeconds(time);
  if (!(GXSqliteDatabase::bind(s, 1, seconds) && GXSqliteDatabase::bind(s, 2, x) && GXSqliteDatabase::bind(s, 3, y))) {
    GXASSERT_REPORT_AT(kAssertSource, __LINE__, "false");
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind UPDATE statement.",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("query", statement->sql(), "timestamp", seconds, "x", x, "y", y);
                         });
    sqlite3_reset(s);
    return false;
  }
  const int rc = GXSqlite3StepWithTransaction(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to update timestamp.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("query", statement->sql()); });
    return false;
  }
  return true;
}

bool GXWifiTileHeaderDatabase::updateAccessTimestampByTileXY(time_point time, TileXY xy) {
  return updateTimestampByTileXY(time, xy, "AccessTimestamp");
}
bool GXWifiTileHeaderDatabase::updateTrinketSyncTimestampByTileXY(time_point time, TileXY xy) {
  return updateTimestampByTileXY(time, xy, "TrinketSyncTimestamp");
}
bool GXWifiTileHeaderDatabase::updateGenerationTimestampByTileXY(time_point time, TileXY xy) {
  return updateTimestampByTileXY(time, xy, "GenerationTimestamp");
}

std::optional<GXWifiTileHeaderDatabase::time_point> GXWifiTileHeaderDatabase::selectTimestamp(TileXY xy,
                                                                                              const char* column) {
  if (!isConnected()) {
    status("Can't select for tile header, not connected.");
    return std::nullopt;
  }
  const GXSqliteCachedStatement* cached =
      cachedStatement(std::string("SELECT ") + column + " FROM " + fTableName + " WHERE TileX = ? AND TileY = ?");
  if (!cached) return std::nullopt;
  auto statement = cached->getScopedStatement();
  sqlite3_stmt* s = statement->get();
  const int32_t x = std::get<0>(xy), y = std::get<1>(xy);
  if (!(GXSqliteDatabase::bind(s, 1, x) && GXSqliteDatabase::bind(s, 2, y))) {
    GXASSERT_REPORT_AT(kAssertSource, __LINE__, "false");
    return std::nullopt;
  }
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return std::nullopt;
  return fromSeconds(sqlite3_column_int64(s, 0));
}

std::optional<GXWifiTileHeaderDatabase::time_point> GXWifiTileHeaderDatabase::selectAccessTimestampByTileXY(
    TileXY xy) {
  return selectTimestamp(xy, "AccessTimestamp");
}
std::optional<GXWifiTileHeaderDatabase::time_point> GXWifiTileHeaderDatabase::selectTrinketSyncTimestampByTileXY(
    TileXY xy) {
  return selectTimestamp(xy, "TrinketSyncTimestamp");
}

std::vector<GXWifiTileHeaderEntry> GXWifiTileHeaderDatabase::selectAll() {
  std::vector<GXWifiTileHeaderEntry> entries;
  if (!isConnected()) {
    status("Can't selectAll for tile headers, not connected.");
    return entries;
  }
  auto statement = fDatabase->newStatement(std::string("SELECT ") + kAllColumns + " FROM " + fTableName);
  while (GXSqlite3StepWithTransaction(statement->get()) == SQLITE_ROW) entries.push_back(readEntry(statement->get()));
  return entries;
}
