/*
 * Stores Wi-Fi access point locations in one SQLite table, keyed by MAC address, and finds them
 * again by address, by age or by area. The constructor creates the table and prepares statements
 * when the connection is valid; the lookup by address keeps its statement between calls, while the
 * other queries written here build theirs anew. When bounding boxes are enabled, save writes a box
 * beside each row under the same row id, and the coarse area search joins on it. Without boxes
 * that search compares the stored latitude and longitude directly. Most query failures come back
 * as false, zero or an empty result, but opening a transaction or dropping tables without a
 * connection throws.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabase.h"

#include <sqlite3.h>

#include <algorithm>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {
constexpr const char* kCategory = "WIFI_LOCATION_DATABASE";
constexpr const char* kNoConnection = "No valid connection to QLS database.";
// Builds a fresh vector on each call, so a pointer into it lasts no longer than the expression
// that made the call.
std::vector<GXSqliteDatabase::ColumnInfo> kColumns() {
  return GXVodeduzuZatabase::locationTableColumns(
      {{"MAC", 1, true, false}, {"Channel", 1, false, false}, {"InfoMask", 1, false, false}},
      {{"Score", 1, false, false}, {"Reach", 1, false, false}});
}
// The entry column list, in the order readAccessPoint reads it.
constexpr const char* kEntryColumns =
    "MAC , Latitude , Longitude , Altitude , HorizontalAccuracy , VerticalAccuracy , Score , Reach , Channel , "
    "InfoMask , Timestamp";
}  // namespace

// Tests one bit of the provider mask; it decides whether the three-argument constructor asks for
// bounding boxes.
bool GXWifiVodeduzuZatabase::platformMonitorsWifi() {
  return (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderFenceWifiTracking) != 0;
}

GXWifiVodeduzuZatabase::GXWifiVodeduzuZatabase(const std::string& tableName,
                                               const GXSqliteDatabase::SqliteProperties& properties, double ageLimit)
    : GXWifiVodeduzuZatabase(tableName, properties, ageLimit, platformMonitorsWifi()) {}

GXWifiVodeduzuZatabase::GXWifiVodeduzuZatabase(const std::string& tableName,
                                               const GXSqliteDatabase::SqliteProperties& properties, double ageLimit,
                                               bool enableBoundingBoxes)
    : GXVodeduzuZatabase(properties, ageLimit, enableBoundingBoxes), fTableName(tableName) {
  // Asks hasBoundingBoxes() and not the constructor argument, since the base class has the last
  // word; a read only database, for one, is reported as having none.
  if (hasBoundingBoxes())
    GXLOG("Generic", kGXLogStatus,
          "platform supports WiFi location monitoring - creating bounding boxes, tableName, %s\n", tableName.c_str());
  else if (properties.isReadOnly)
    GXLOG("Generic", kGXLogStatus, "read only database - not creating bounding boxes, tableName, %s\n",
          tableName.c_str());
  else
    GXLOG("Generic", kGXLogStatus,
          "platform does not support WiFi location monitoring - not creating bounding boxes, tableName, %s\n",
          tableName.c_str());
  if (!isValid()) {
    GXLOG("Generic", kGXLogWarning, "Database is not valid; not initializing\n");
    return;
  }
  // The table has to exist before statements that name it can be prepared. The temporary column
  // vector lives until this call returns, which is long enough for its data pointer.
  database().createTableIfNecessary(fTableName.c_str(), kColumns().data(), nullptr, false);
  prepareStatements();
}

// Column numbers follow kEntryColumns, but the constructor takes Reach, Channel and InfoMask (7,
// 8, 9) first, then Timestamp (10), and Score (6) last. A change to that list must be carried
// through here and in findByMacAddress, as SQLite converts a misplaced column without an error.
GXWifiAPLocation GXWifiVodeduzuZatabase::readAccessPoint(sqlite3_stmt* s) {
  return GXWifiAPLocation(transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(s, 0))),
                          sqlite3_column_double(s, 1), sqlite3_column_double(s, 2), sqlite3_column_double(s, 3),
                          sqlite3_column_double(s, 4), sqlite3_column_double(s, 5),
                          readTruncatedInt(s, 7), readTruncatedInt(s, 8), readTruncatedInt(s, 9),
                          sqlite3_column_double(s, 10), readTruncatedInt(s, 6));
}

// Writes or replaces the row for the entry's address and, where boxes are in use, its bounding
// box. True means both were written.
bool GXWifiVodeduzuZatabase::save(const GXIWifiVodeduzuZatabaseEntry& entry) {
  auto statement = database().newStatement(
      "INSERT OR REPLACE INTO " + fTableName +
      " (MAC, Timestamp, Latitude, Longitude, HorizontalAccuracy, Altitude, VerticalAccuracy, Speed, Course, "
      "Confidence, Score, Reach, Channel, InfoMask) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* s = statement->get();
  const GXTypeLocation location = entry.getLocation();
  // Parameter numbers follow the column list of the INSERT, not the order of kEntryColumns: 3 is
  // Latitude and 11 is Score. The chain stops at the first bind that fails, and nothing is written
  // then.
  const bool bound =
      GXSqliteDatabase::bind(s, 1, static_cast<int64_t>(entry.getMacAddress().toUint64())) &&
      GXSqliteDatabase::bind(s, 2, location.timestamp) && GXSqliteDatabase::bind(s, 3, location.coordinate.latitude) &&
      GXSqliteDatabase::bind(s, 4, location.coordinate.longitude) &&
      GXSqliteDatabase::bind(s, 5, location.horizontalAccuracy) && GXSqliteDatabase::bind(s, 6, location.altitude) &&
      GXSqliteDatabase::bind(s, 7, location.verticalAccuracy) && GXSqliteDatabase::bind(s, 8, location.speed) &&
      GXSqliteDatabase::bind(s, 9, location.course) && GXSqliteDatabase::bind(s, 10, location.confidence) &&
      GXSqliteDatabase::bind(s, 11, entry.getScore()) && GXSqliteDatabase::bind(s, 12, entry.getReach()) &&
      GXSqliteDatabase::bind(s, 13, entry.getChannel()) &&
      GXSqliteDatabase::bind(s, 14, static_cast<uint32_t>(entry.getInfoMask()));
  if (!bound) return false;
  // Row and box land together: the replace takes the old row's box along, so
  // a refused box would leave the access point where no area search finds it.
  return writeInSavepoint([&] {
    // A statement that finishes without changing a row counts as a failure too, because there
    // would be no new row id to hang the box on.
    if (!database().stepUntilDone(s) || database().changes() < 1) return false;
    // The id must be read straight after the insert, before another insert on this connection
    // moves it. Without boxes the row alone is enough.
    return !hasBoundingBoxes() || setBoundingBox(database().lastInsertRowId(), location);
  });
}

std::optional<GXWifiVodeduzuZatabaseEntry> GXWifiVodeduzuZatabase::findByMacAddress(transit::GXMacAddress mac) {
  // The lookup of every scan's access points: one cached statement.
  if (!fFindStatement.isValid()) {
    fFindStatement =
        database().prepareStatement(std::string("SELECT ") + kEntryColumns + " FROM " + fTableName + " WHERE MAC = ?");
    if (!fFindStatement.isValid()) return std::nullopt;
  }
  auto statement = fFindStatement.getScopedStatement();
  sqlite3_stmt* s = statement->get();
  // A failed bind, a failed step and an unknown address all look the same to the caller: no entry.
  if (!GXSqliteDatabase::bind(s, 1, static_cast<int64_t>(mac.toUint64())) ||
      GXSqlite3StepWithTransaction(s) != SQLITE_ROW)
    return std::nullopt;
  // Speed, course and confidence are saved but not selected, so those fields keep whatever a new
  // GXTypeLocation holds.
  GXTypeLocation location;
  location.coordinate = {sqlite3_column_double(s, 1), sqlite3_column_double(s, 2)};
  location.altitude = sqlite3_column_double(s, 3);
  location.horizontalAccuracy = sqlite3_column_double(s, 4);
  location.verticalAccuracy = sqlite3_column_double(s, 5);
  location.timestamp = sqlite3_column_double(s, 10);
  // The entry takes score, channel, reach, info mask, which is why the columns run 6, 8, 7, 9.
  return GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(s, 0))),
                                     location, sqlite3_column_int(s, 6), sqlite3_column_int(s, 8),
                                     sqlite3_column_int(s, 7), sqlite3_column_int(s, 9));
}

// Deleting an address that is not stored still runs to the end, so true means the statement
// finished, not that a row was removed.
bool GXWifiVodeduzuZatabase::deleteByMacAddress(transit::GXMacAddress mac) {
  auto statement = database().newStatement("DELETE FROM " + fTableName + " WHERE MAC = ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, static_cast<int64_t>(mac.toUint64()))) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind DELETE FROM statment.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("query", statement->sql()); });
    return false;
  }
  return database().stepUntilDone(statement->get());
}

// Maps a row id, as kept with the bounding boxes, back to its address; empty when the row is
// absent or the query fails.
std::optional<transit::GXMacAddress> GXWifiVodeduzuZatabase::getWifi(int64_t rowId) {
  auto statement = database().newStatement("SELECT MAC FROM " + fTableName + " WHERE ROWID = ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, rowId)) {
    GXLOG_ERROR("could not bind\n");
    return std::nullopt;
  }
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) return std::nullopt;
  return transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(statement->get(), 0)));
}

// Collects the row ids first and then looks up each address with its own select. Ids without a row
// are skipped, so the result can be shorter than the list of ids, but it keeps their order.
std::vector<transit::GXMacAddress> GXWifiVodeduzuZatabase::getNearbyWifis(double latitude, double longitude,
                                                                          double radius) {
  std::vector<int64_t> rows;
  getNearbyRows(latitude, longitude, radius, rows);
  std::vector<transit::GXMacAddress> macs;
  for (int64_t rowId : rows)
    if (auto mac = getWifi(rowId)) macs.push_back(*mac);
  return macs;
}

// Finds access points within the radius in two stages: SQL picks the best scored rows in a box
// around the centre, then the loop at the end applies the exact distance and the caller's limits.
// A negative minimumScore or maximumAccuracy switches that limit off. The result stays in order of
// falling score.
std::vector<GXWifiAPLocation> GXWifiVodeduzuZatabase::getNearbyWifisCoarse(double latitude, double longitude,
                                                                           double radius, int32_t minimumScore,
                                                                           bool acceptAnyChannel,
                                                                           double maximumAccuracy) {
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  getBoundingBox(latitude, longitude, radius, minLat, minLon, maxLat, maxLon);
  GXLOG("Generic", kGXLogStatus,
        "Coarse wifi query center, %+.8lf, %+.8lf, nw, %+.8lf, %+.8lf, se, %+.8lf,%+.8lf, radius, %.8lf, bb, %d\n",
        latitude, longitude, maxLat, minLon, minLat, maxLon, radius, hasBoundingBoxes() ? 1 : 0);
  std::string sql;
  if (hasBoundingBoxes()) {
    // Two boxes overlap when each one's maximum reaches the other's minimum, in both directions.
    // The four parameters come in the same order as in the plain query below (latitude low, high,
    // longitude low, high), so one set of binds serves both.
    sql = std::string("SELECT ") + kEntryColumns + " FROM " + fTableName + " JOIN " + fTableName + "Boxes ON " +
          fTableName + ".ROWID = " + fTableName +
          "Boxes.ROWID WHERE MaximumLatitude >= ? AND MinimumLatitude <= ? AND MaximumLongitude >= ? AND "
          "MinimumLongitude <= ?";
  } else {
    sql = std::string("SELECT ") + kEntryColumns + " FROM " + fTableName +
          " WHERE Latitude BETWEEN ? AND ? AND Longitude BETWEEN ? AND ?";
  }
  // The limit cuts before the distance and quality checks further down, so in a crowded area fewer
  // rows may come back than would qualify.
  sql += " ORDER BY Score DESC LIMIT " + std::to_string(kCoarseQueryLimit);
  GXLOG("Generic", kGXLogStatus,
        hasBoundingBoxes() ? "fSelectCoarseWifiStatementRTree = [%s]\n" : "fSelectCoarseWifiStatement = [%s]\n",
        sql.c_str());
  auto statement = database().newStatement(sql);
  sqlite3_stmt* s = statement->get();
  // Rows found at the other turns are merged into the best scores, each
  // once, and the limit holds for the whole.
  std::vector<GXWifiAPLocation> candidates;
  // A box near the 180 degree meridian can run past it. For longitudes 179.9 to 180.1, a turn of
  // -360 asks for -180.1 to -179.9 and so finds a row stored at -179.95.
  for (const double turn : kLongitudeTurns) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(s);
    if (!(GXSqliteDatabase::bind(s, 1, minLat) && GXSqliteDatabase::bind(s, 2, maxLat) &&
          GXSqliteDatabase::bind(s, 3, minLon + turn) && GXSqliteDatabase::bind(s, 4, maxLon + turn))) {
      GXLOG_ERROR("BIND FAILED : coarse wifi query for <%+.8f,%+.8f> between <%+.8f,%+.8f> and <%+.8f,%+.8f> "
                  "(%.2f from target)\n",
                  latitude, longitude, maxLat, minLon, minLat, maxLon, radius);
      // Drops rows from earlier turns as well, so a partial search is not passed off as a full
      // one.
      return {};
    }
    // Marks where this turn's rows begin; the duplicate check compares against rows of earlier
    // turns.
    const size_t before = candidates.size();
    while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
      GXWifiAPLocation ap = readAccessPoint(s);
      // Worked out again for each row, because push_back may move the vector's storage and leave
      // an older iterator dangling.
      const auto seen = candidates.begin() + static_cast<std::ptrdiff_t>(before);
      if (turn == 0.0 || std::none_of(candidates.begin(), seen, [&](const GXWifiAPLocation& c) { return c.mac == ap.mac; }))
        candidates.push_back(std::move(ap));
    }
    // The rows of a single query already arrive sorted, so sorting is needed just when a further
    // turn added some. The stable sort keeps rows of earlier turns ahead among equal scores.
    if (turn != 0.0 && candidates.size() > before) {
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const GXWifiAPLocation& a, const GXWifiAPLocation& b) { return a.rawScore() > b.rawScore(); });
      if (candidates.size() > static_cast<size_t>(kCoarseQueryLimit))
        candidates.erase(candidates.begin() + kCoarseQueryLimit, candidates.end());
    }
  }
  std::vector<GXWifiAPLocation> found;
  for (GXWifiAPLocation& ap : candidates) {
    if (ap.horizontalAccuracy < 0 || !ap.hasScore()) {
      GXLOG("Generic", kGXLogStatus, "Unknown WiFi AP. %s\n", ap.toString(GXCommonGetCurrentReferenceTime()).c_str());
      continue;
    }
    // The box is wider than the circle inside it: with a radius of 100 m a corner lies about 141 m
    // away.
    if (fDistanceCalc.calculateHorizontalDistance(latitude, longitude, ap.latitude, ap.longitude, 0) > radius) continue;
    if (!ap.isValid()) continue;
    if (!acceptAnyChannel && ap.channel <= 0) continue;
    if (maximumAccuracy >= 0 && ap.horizontalAccuracy > maximumAccuracy) continue;
    // The bound itself is excluded: with a minimumScore of 10, a score of 10 is dropped and 11 is
    // kept.
    if (minimumScore >= 0 && ap.rawScore() <= minimumScore) continue;
    found.push_back(std::move(ap));
  }
  GXLOG("Generic", kGXLogStatus,
        "Coarse wifi query center, %+.8lf, %+.8lf, nw, %+.8lf, %+.8lf, se, %+.8lf,%+.8lf, radius, %.8lf, aps, %ld\n",
        latitude, longitude, maxLat, minLon, minLat, maxLon, radius, static_cast<long>(found.size()));
  return found;
}

// Halves the stored score, so repeated calls push the access point down the score order of the
// coarse search: 80, 40, 20. Dividing by 2.0 makes it a real division, so 5 gives 2.5 and not 2.
// An unknown address also returns true, since an update that matches no row still completes.
bool GXWifiVodeduzuZatabase::blacklistAPByScore(transit::GXMacAddress mac) {
  auto statement = database().newStatement("UPDATE OR IGNORE " + fTableName + " SET Score = Score / 2.0 WHERE MAC = ?");
  sqlite3_stmt* s = statement->get();
  GXLOG("Generic", kGXLogStatus, "fBlacklistAPByScore = [%s]\n", statement->sql().c_str());
  if (s == nullptr) {
    GXLOG_ERROR("Fence: Where is fBlacklistAPByScore\n");
    return false;
  }
  if (!GXSqliteDatabase::bind(s, 1, static_cast<int64_t>(mac.toUint64()))) {
    GXLOG_ERROR("Fence: blacklistAPByScore, failed bind, %s, error, %s\n", mac.toCompactString().c_str(),
                database().getCurrentErrorMessage().c_str());
    return false;
  }
  // The code is kept before the reset, which ends the statement ahead of the checks.
  const int rc = GXSqlite3StepWithTransaction(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) {
    GXLOG_ERROR("Fence: blacklistAPByScore, failed execute, %s, ret, %d, error, %s\n", mac.toCompactString().c_str(), rc,
                database().getCurrentErrorMessage().c_str());
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "Fence: blacklisted AP by score, mac, %s\n", mac.toCompactString().c_str());
  return true;
}

uint32_t GXWifiVodeduzuZatabase::count() {
  auto statement = database().newStatement("SELECT COUNT(*) FROM " + fTableName);
  // COUNT(*) yields one row even for an empty table, so anything else is an error. The caller gets
  // 0 in both cases; the log tells them apart.
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) {
    GXLOG_ERROR("invalid return value getting size of WifiLocation table\n");
    return 0;
  }
  return static_cast<uint32_t>(sqlite3_column_int64(statement->get(), 0));
}

// Strictly newer: a row stamped exactly at the given time is not counted, and neither is one whose
// Timestamp is NULL. A failure also returns 0.
uint32_t GXWifiVodeduzuZatabase::countByTimestampGreaterThan(double time) {
  auto statement = database().newStatement("SELECT COUNT(*) FROM " + fTableName + " WHERE Timestamp > ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, time)) {
    GXLOG_ERROR("failed binding %f to timestamp\n", time);
    return 0;
  }
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) {
    GXLOG_ERROR("failed to count entries where timestamp > %f\n", time);
    return 0;
  }
  return static_cast<uint32_t>(sqlite3_column_int64(statement->get(), 0));
}

// Strictly older: a row stamped exactly at the given time stays. Together with
// countByTimestampGreaterThan this leaves that one instant in neither group.
bool GXWifiVodeduzuZatabase::deleteByTimestampLessThan(double time) {
  auto statement = database().newStatement("DELETE FROM " + fTableName + " WHERE Timestamp < ?");
  if (!GXSqliteDatabase::bind(statement->get(), 1, time)) {
    GXLOG_ERROR("failed binding %f to timestamp\n", time);
    return false;
  }
  if (!database().stepUntilDone(statement->get())) {
    GXLOG_ERROR("failed to delete entries where timestamp < %f\n", time);
    return false;
  }
  return true;
}

// SQLite reads NULL and empty text as integer 0, so the entries returned for such rows carry
// address 0.
std::vector<GXWifiAPLocation> GXWifiVodeduzuZatabase::selectWhereMacAddressIsEmpty() {
  auto statement = database().newStatement(std::string("SELECT ") + kEntryColumns + " FROM " + fTableName +
                                           " WHERE MAC IS NULL OR MAC = ''");
  std::vector<GXWifiAPLocation> rows;
  while (GXSqlite3StepWithTransaction(statement->get()) == SQLITE_ROW) rows.push_back(readAccessPoint(statement->get()));
  return rows;
}

// Uses the same condition as selectWhereMacAddressIsEmpty, so a change to one belongs in the
// other. The outcome of the delete is not reported.
void GXWifiVodeduzuZatabase::deleteWhereMacAddressIsEmpty() {
  auto statement = database().newStatement("DELETE FROM " + fTableName + " WHERE MAC IS NULL OR MAC = ''");
  database().stepUntilDone(statement->get());
}

// Has no failure value to return, so a missing connection is thrown. The check comes first because
// the transaction needs a live database.
GXSqliteTransaction GXWifiVodeduzuZatabase::openTransaction() {
  if (!isValid()) throw GXNoSqliteConnectionError(kNoConnection);
  return database().createTransaction();
}

// Removes the main table and the two whose names are built from it. Within this class the main
// table is created in the constructor, so later queries on this object will not find it.
void GXWifiVodeduzuZatabase::dropTables() {
  if (!isValid()) throw GXNoSqliteConnectionError(kNoConnection);
  database().dropTable(fTableName.c_str());
  database().dropTable((fTableName + "Boxes").c_str());
  database().dropTable((fTableName + "Counts").c_str());
}

void GXWifiVodeduzuZatabase::print() {
  std::vector<std::pair<int64_t, transit::GXMacAddress>> rows;
  {
    // The list is read in full and the statement closed by the inner block before getLocation is
    // called for each row.
    auto statement = database().newStatement("SELECT ROWID, MAC FROM " + fTableName);
    while (GXSqlite3StepWithTransaction(statement->get()) == SQLITE_ROW)
      rows.emplace_back(sqlite3_column_int64(statement->get(), 0),
                        transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(statement->get(), 1))));
  }
  int i = 0;
  for (const auto& [rowId, mac] : rows) {
    GXTypeLocation location;
    if (getLocation(rowId, location))
      GXLOG("Generic", kGXLogStatus, "%d,MAC,%s,Timestamp,%.3f,Pos,1,%+.8f,%+.8f,Accuracy,%.2f,\n", i,
            mac.toString().c_str(), location.timestamp, location.coordinate.latitude, location.coordinate.longitude,
            location.horizontalAccuracy);
    else
      GXLOG_ERROR("could not get location for wifi\n");
    // Advances for rows without a location too, so the printed number stays the row's place in the
    // list.
    ++i;
  }
}
