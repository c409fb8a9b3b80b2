#include "geofixd/Daemon/Providers/Location/Network/GXVodeduzuZatabase.h"

#include <sqlite3.h>

#include <algorithm>

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/value/SaturatingCast.h"

namespace {
// A row more than this far in the future has a broken clock behind it.
constexpr double kFutureSlack = 30.0;
constexpr const char* kSelectLocation =
    "Timestamp, Latitude, Longitude, HorizontalAccuracy, Altitude, VerticalAccuracy, Speed, Course, Confidence";
}  // namespace

const char* const GXVodeduzuZatabase::kLocationColumnNames[10] = {
    "Timestamp", "Latitude", "Longitude", "HorizontalAccuracy", "Altitude", "VerticalAccuracy", "Speed", "Course",
    "Confidence", nullptr};

const char* const GXVodeduzuZatabase::kLocationColumnList = kSelectLocation;

std::vector<GXSqliteDatabase::ColumnInfo> GXVodeduzuZatabase::locationTableColumns(
    std::initializer_list<GXSqliteDatabase::ColumnInfo> before,
    std::initializer_list<GXSqliteDatabase::ColumnInfo> after) {
  std::vector<GXSqliteDatabase::ColumnInfo> columns(before);
  for (int i = 0; kLocationColumnNames[i] != nullptr; ++i)
    columns.push_back({kLocationColumnNames[i], i == 8 ? 1 : 2, false, false});
  columns.insert(columns.end(), after);
  columns.push_back({nullptr, 5, false, false});
  return columns;
}

GXVodeduzuZatabase::GXVodeduzuZatabase(const GXSqliteDatabase::SqliteProperties& properties, double ageLimit,
                                       bool enableBoundingBoxes)
    : fProperties(properties),
      fBoundingBoxesEnabled(enableBoundingBoxes && !properties.isReadOnly),
      fAgeLimit(ageLimit),
      fDatabase(properties) {}

GXVodeduzuZatabase::~GXVodeduzuZatabase() = default;

void GXVodeduzuZatabase::prepareStatements() {
  if (fBoundingBoxesEnabled) prepareBoundingBoxTable();
  bool clearByAge = true;
  if (GXDaemonSettings::instance()->get("ClearDatabaseTablesByAge", clearByAge, -1))
    GXLOG("Generic", kGXLogWarning, "Overriding clear tables by age to %d for %s\n", clearByAge ? 1 : 0,
          getTableName().c_str());
  if (clearByAge && !fProperties.isReadOnly && fAgeLimit > 0 && getNumLocations() > kMaxRowsBeforePurge)
    clearTableByAge(fAgeLimit);
}

void GXVodeduzuZatabase::prepareBoundingBoxTable() {
  if (!fBoundingBoxesEnabled) {
    GXLOG_ERROR("No associated bounding box table\n");
    return;
  }
  const std::string table = getTableName();
  const std::string boxes = table + "Boxes";
  const std::string trigger = table + "DeleteBoundingBoxes";
  static const char* const kBoxColumns[] = {"ROWID", "MinimumLatitude", "MaximumLatitude", "MinimumLongitude",
                                            "MaximumLongitude", nullptr};
  fDatabase.createVirtualTableIfNecessary(boxes.c_str(), "rtree", kBoxColumns);
  // Dropped and made again together: a creation refused after the drop (a
  // full disk) would let deleted rows leave their boxes behind.
  writeInSavepoint([&] {
    if (!fDatabase.dropTrigger(trigger.c_str())) return false;
    auto statement = fDatabase.newStatement("CREATE TRIGGER IF NOT EXISTS " + trigger + " AFTER DELETE ON " + table +
                                            " FOR EACH ROW BEGIN DELETE FROM " + boxes +
                                            " WHERE ROWID = OLD.ROWID; END");
    if (statement->get() == nullptr) {
      GXLOG_ERROR("Couldn't create bounding box deletion trigger for table %s\n", table.c_str());
      return false;
    }
    return fDatabase.stepUntilDone(statement->get());
  });
}

int GXVodeduzuZatabase::getNumLocations() { return readCount(fDatabase, getTableName()); }

int GXVodeduzuZatabase::readCount(GXSqliteDatabase& database, const std::string& tableName) {
  if (!database.isOpen()) return 0;
  const std::string counts = tableName + "Counts";
  if (!database.tableExists(counts.c_str())) return 0;
  auto statement = database.newStatement("SELECT Count FROM " + counts + " WHERE rowid = 1");
  if (statement->get() == nullptr || GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int(statement->get(), 0);
}

void GXVodeduzuZatabase::readLocationColumns(sqlite3_stmt* statement, int first, GXTypeLocation& location) {
  location.timestamp = sqlite3_column_double(statement, first + 0);
  location.coordinate.latitude = sqlite3_column_double(statement, first + 1);
  location.coordinate.longitude = sqlite3_column_double(statement, first + 2);
  location.horizontalAccuracy = sqlite3_column_double(statement, first + 3);
  location.altitude = sqlite3_column_double(statement, first + 4);
  location.verticalAccuracy = sqlite3_column_double(statement, first + 5);
  location.speed = sqlite3_column_double(statement, first + 6);
  location.course = sqlite3_column_double(statement, first + 7);
  location.confidence = readTruncatedInt(statement, first + 8);
  location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
}

int32_t GXVodeduzuZatabase::readTruncatedInt(sqlite3_stmt* statement, int column) {
  return plat::saturatingCast<int32_t>(sqlite3_column_double(statement, column));
}

bool GXVodeduzuZatabase::bindInts(sqlite3_stmt* statement, std::initializer_list<int32_t> values) {
  int index = 1;
  for (int32_t value : values)
    if (!GXSqliteDatabase::bind(statement, index++, value)) return false;
  return true;
}

bool GXVodeduzuZatabase::setLocation(int64_t rowId, const GXTypeLocation& location) {
  if (!fUpdateStatement.isValid()) {
    fUpdateStatement = fDatabase.prepareStatement(
        "UPDATE OR REPLACE " + getTableName() +
        " SET Timestamp = ?, Latitude = ?, Longitude = ?, HorizontalAccuracy = ?, Altitude = ?, "
        "VerticalAccuracy = ?, Speed = ?, Course = ?, Confidence = ? WHERE ROWID = ?");
    if (!fUpdateStatement.isValid()) {
      GXLOG_ERROR("Could not prepare cached update statement\n");
      return false;
    }
  }
  int changed = 0;
  {
    auto statement = fUpdateStatement.getScopedStatement();
    sqlite3_stmt* s = statement->get();
    const bool bound =
        GXSqliteDatabase::bind(s, 1, location.timestamp) &&
        GXSqliteDatabase::bind(s, 2, location.coordinate.latitude) &&
        GXSqliteDatabase::bind(s, 3, location.coordinate.longitude) &&
        GXSqliteDatabase::bind(s, 4, location.horizontalAccuracy) && GXSqliteDatabase::bind(s, 5, location.altitude) &&
        GXSqliteDatabase::bind(s, 6, location.verticalAccuracy) && GXSqliteDatabase::bind(s, 7, location.speed) &&
        GXSqliteDatabase::bind(s, 8, location.course) && GXSqliteDatabase::bind(s, 9, location.confidence) &&
        GXSqliteDatabase::bind(s, 10, rowId);
    if (!bound) {
      GXLOG_ERROR("could not bind %.3f <%+.8f,%+.8f> %.2f\n", location.timestamp, location.coordinate.latitude,
                  location.coordinate.longitude, location.horizontalAccuracy);
      return false;
    }
    if (fDatabase.stepUntilDone(s)) changed = fDatabase.changes();
  }
  if (changed <= 0) {
    GXLOG_ERROR("failed to setLocation, numModRows, %d, %s\n", changed, GXTypeLocationDescription(location).c_str());
    return false;
  }
  return fBoundingBoxesEnabled ? setBoundingBox(rowId, location) : true;
}

bool GXVodeduzuZatabase::getLocation(int64_t rowId, GXTypeLocation& location) {
  auto statement =
      fDatabase.newStatement(std::string("SELECT ") + kSelectLocation + " FROM " + getTableName() + " WHERE ROWID = ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, rowId)) {
    GXLOG_ERROR("could not bind\n");
    return false;
  }
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) return false;
  readLocationColumns(statement->get(), 0, location);
  return true;
}

void GXVodeduzuZatabase::getBoundingBox(double latitude, double longitude, double radius, double& minLatitude,
                                        double& minLongitude, double& maxLatitude, double& maxLongitude) {
  GXCommonBoundingBoxForRadius(&minLatitude, &minLongitude, &maxLatitude, &maxLongitude, latitude, longitude, radius);
}

bool GXVodeduzuZatabase::setBoundingBox(int64_t rowId, const GXTypeLocation& location) {
  if (!fBoundingBoxesEnabled) {
    GXLOG_ERROR("Bounding boxes not enabled for this database\n");
    return false;
  }
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  getBoundingBox(location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy, minLat,
                 minLon, maxLat, maxLon);
  const std::string boxes = getTableName() + "Boxes";
  auto remove = fDatabase.newStatement("DELETE FROM " + boxes + " WHERE ROWID = ?");
  if (!GXSqliteDatabase::bind(remove->get(), 1, rowId)) {
    GXLOG_ERROR("Couldn't bind row ID %lld\n", static_cast<long long>(rowId));
    return false;
  }
  if (location.horizontalAccuracy < 0) {
    // Unknown position: the row keeps the box it had.
    GXLOG("Generic", kGXLogStatus, "can't create bounding box for location, %s\n",
          GXTypeLocationDescription(location).c_str());
    return true;
  }
  // The old box goes only with the new one in: a refused insert after the
  // delete would leave the row where no area search finds it.
  return writeInSavepoint([&] {
    if (!fDatabase.stepUntilDone(remove->get())) return false;
    auto insert = fDatabase.newStatement(
        "INSERT INTO " + boxes +
        " (ROWID, MinimumLatitude, MaximumLatitude, MinimumLongitude, MaximumLongitude) VALUES (?, ?, ?, ?, ?)");
    sqlite3_stmt* s = insert->get();
    if (!(GXSqliteDatabase::bind(s, 1, rowId) && GXSqliteDatabase::bind(s, 2, minLat) &&
          GXSqliteDatabase::bind(s, 3, maxLat) && GXSqliteDatabase::bind(s, 4, minLon) &&
          GXSqliteDatabase::bind(s, 5, maxLon))) {
      GXLOG_ERROR("Couldn't bind bounding box %lld (<%+.8f,%+.8f>,<%+.8f,%+.8f>)\n", static_cast<long long>(rowId),
                  minLat, minLon, maxLat, maxLon);
      return false;
    }
    return fDatabase.stepUntilDone(s);
  });
}

bool GXVodeduzuZatabase::resetBoundingBoxes() {
  if (!fBoundingBoxesEnabled) {
    GXLOG_ERROR("Bounding boxes not enabled for this database\n");
    return false;
  }
  const int count = getNumLocations();
  const std::string table = getTableName();
  // Read first: the box writes must not run under an open SELECT of T.
  std::vector<std::pair<int64_t, GXTypeLocation>> rows;
  int rc = SQLITE_DONE;
  {
    auto statement = fDatabase.newStatement(std::string("SELECT ") + kSelectLocation + ", ROWID FROM " + table);
    while ((rc = GXSqlite3StepWithTransaction(statement->get())) == SQLITE_ROW) {
      GXTypeLocation location;
      readLocationColumns(statement->get(), 0, location);
      rows.emplace_back(sqlite3_column_int64(statement->get(), 9), location);
    }
  }
  // Every row is tried; a row whose box was refused keeps its old one, and
  // the reset, or one that could not read every row, is not reported done.
  bool done = rc == SQLITE_DONE;
  unsigned i = 0;
  for (const auto& [rowId, location] : rows) {
    GXLOG("Generic", kGXLogStatus, "Resetting bounding box for row %lld, i, %u / %d, in, %s\n",
          static_cast<long long>(rowId), i++, count, table.c_str());
    if (!setBoundingBox(rowId, location)) done = false;
  }
  return done;
}

void GXVodeduzuZatabase::getNearbyRows(double latitude, double longitude, double radius, std::vector<int64_t>& rows) {
  rows.clear();
  if (!fBoundingBoxesEnabled) {
    GXLOG_ERROR("Nearby command not implemented for databases without bounding boxes\n");
    return;
  }
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  getBoundingBox(latitude, longitude, radius, minLat, minLon, maxLat, maxLon);
  GXLOG("Generic", kGXLogStatus, "looking for <%+.8f,%+.8f> between <%+.8f,%+.8f> and <%+.8f,%+.8f> (%.2f from target)\n",
        latitude, longitude, minLat, minLon, maxLat, maxLon, radius);
  auto statement = fDatabase.newStatement("SELECT ROWID FROM " + getTableName() +
                                          "Boxes WHERE MaximumLatitude >= ? AND MinimumLatitude <= ? AND "
                                          "MaximumLongitude >= ? AND MinimumLongitude <= ?");
  sqlite3_stmt* s = statement->get();
  for (const double turn : kLongitudeTurns) {
    sqlite3_reset(s);
    if (!(GXSqliteDatabase::bind(s, 1, minLat) && GXSqliteDatabase::bind(s, 2, maxLat) &&
          GXSqliteDatabase::bind(s, 3, minLon + turn) && GXSqliteDatabase::bind(s, 4, maxLon + turn))) {
      GXLOG_ERROR("could not bind\n");
      rows.clear();
      return;
    }
    while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
      const int64_t row = sqlite3_column_int64(s, 0);
      if (turn == 0.0 || std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    }
  }
}

bool GXVodeduzuZatabase::isNearby(double latitude, double longitude, double radius, const GXTypeLocation& location) {
  if (!(location.horizontalAccuracy < kMaxNearbyAccuracy)) return false;
  const double distance =
      GXDistanceCalc::distanceBetween(latitude, longitude, location.coordinate.latitude, location.coordinate.longitude);
  return distance < radius + location.horizontalAccuracy;
}

bool GXVodeduzuZatabase::clearLocation(int64_t rowId) {
  if (fProperties.isReadOnly) {
    GXLOG_ERROR("Can't clear location for read-only database\n");
    return false;
  }
  auto statement = fDatabase.newStatement("DELETE FROM " + getTableName() + " WHERE ROWID = ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, rowId)) {
    GXLOG_ERROR("could not bind %lld\n", static_cast<long long>(rowId));
    return false;
  }
  return fDatabase.stepUntilDone(statement->get());
}

bool GXVodeduzuZatabase::clearLocations(GXSqliteDatabase& database,
                                        const GXSqliteDatabase::SqliteProperties& properties,
                                        const std::string& tableName, bool hasBoundingBoxes) {
  if (properties.isReadOnly) {
    GXLOG_ERROR("Can't clear locations in read-only database\n");
    return false;
  }
  // One savepoint: boxes emptied before a refused row delete would leave the
  // rows in place where no area search finds them.
  return database.inSavepoint("GXLocationWrite", [&] {
    if (hasBoundingBoxes) {
      auto boxes = database.newStatement("DELETE FROM " + tableName + "Boxes");
      if (!database.stepUntilDone(boxes->get())) return false;
    }
    auto rows = database.newStatement("DELETE FROM " + tableName);
    return database.stepUntilDone(rows->get());
  });
}

bool GXVodeduzuZatabase::clearTable() {
  return clearLocations(fDatabase, fProperties, getTableName(), fBoundingBoxesEnabled);
}

bool GXVodeduzuZatabase::clearLocationsByAge(double age, GXSqliteDatabase& database,
                                             const GXSqliteDatabase::SqliteProperties& properties,
                                             const std::string& tableName) {
  if (properties.isReadOnly) {
    GXLOG_ERROR("Can't clear locations by age in read-only database\n");
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "Clearing locations older than %.3f from %s\n", age, tableName.c_str());
  const double now = GXCommonGetCurrentReferenceTime();
  auto statement = database.newStatement("DELETE FROM " + tableName + " WHERE Timestamp < ? OR Timestamp > ?");
  if (!(GXSqliteDatabase::bind(statement->get(), 1, now - age) &&
        GXSqliteDatabase::bind(statement->get(), 2, now + kFutureSlack))) {
    GXLOG_ERROR("could not bind\n");
    return false;
  }
  if (!database.stepUntilDone(statement->get())) return false;
  GXLOG("Generic", kGXLogStatus, "%lld total entries deleted\n", static_cast<long long>(database.changes()));
  return true;
}

bool GXVodeduzuZatabase::clearTableByAge(double age) {
  return clearLocationsByAge(age, fDatabase, fProperties, getTableName());
}

void GXVodeduzuZatabase::beginTransaction() { fDatabase.beginTransaction(); }

void GXVodeduzuZatabase::endTransaction() { fDatabase.endTransaction(); }

bool GXVodeduzuZatabase::writeInSavepoint(const std::function<bool()>& body) {
  return fDatabase.inSavepoint("GXLocationWrite", body);
}

bool GXVodeduzuZatabase::writeKeyAndLocation(GXSqliteCachedStatement& insert, const std::string& insertSql,
                                             std::initializer_list<int32_t> key, const std::string& bindFailure,
                                             const GXTypeLocation& location, bool logsInsertSql,
                                             const std::function<void(int64_t)>& inserted) {
  if (!insert.isValid()) {
    if (logsInsertSql) GXLOG("Generic", kGXLogStatus, "CELL_LOC: fInsertStatement [%s]\n", insertSql.c_str());
    insert = fDatabase.prepareStatement(insertSql);
    if (!insert.isValid()) {
      GXLOG_ERROR("Could not prepare cached insert statement\n");
      return false;
    }
  }
  return writeInSavepoint([&] {
    int64_t rowId = 0;
    {
      auto statement = insert.getScopedStatement();
      if (!bindInts(statement->get(), key)) {
        GXLOG_ERROR("%s\n", bindFailure.c_str());
        return false;
      }
      // A failed insert leaves the previous ROWID behind: never write there.
      if (!fDatabase.stepUntilDone(statement->get())) return false;
      rowId = fDatabase.lastInsertRowId();
    }
    if (inserted) inserted(rowId);
    return setLocation(rowId, location);
  });
}

bool GXVodeduzuZatabase::findRowId(const std::string& selectSql, std::initializer_list<int32_t> key, int64_t& rowId,
                                   bool& bindFailed) {
  bindFailed = false;
  auto statement = fDatabase.newStatement(selectSql);
  if (!bindInts(statement->get(), key)) {
    bindFailed = true;
    return false;
  }
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) return false;
  rowId = sqlite3_column_int64(statement->get(), 0);
  return true;
}

bool GXVodeduzuZatabase::readLocationByKey(GXSqliteCachedStatement& select, const std::string& selectSql,
                                           std::initializer_list<int32_t> key, const std::string& bindFailure,
                                           GXTypeLocation& location) {
  if (!select.isValid()) {
    select = fDatabase.prepareStatement(selectSql);
    if (!select.isValid()) return false;
  }
  auto statement = select.getScopedStatement();
  if (!bindInts(statement->get(), key)) {
    GXLOG_ERROR("%s\n", bindFailure.c_str());
    return false;
  }
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) return false;
  readLocationColumns(statement->get(), 0, location);
  return true;
}
