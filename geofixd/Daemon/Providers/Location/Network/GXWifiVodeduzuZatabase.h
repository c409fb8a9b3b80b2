// GXWifiVodeduzuZatabase: the table of what the network location server said
// about Wi-Fi access points ("WifiLocation" in the repository): one row per
// MAC (INTEGER PRIMARY KEY, so ROWID and box ROWID equal the MAC) with
// channel, info mask, the location columns, score and reach.
//
// Bounding boxes are kept only where the platform monitors Wi-Fi locations
// (provider bit 15) and never in a read-only (factory) database; the coarse
// area query works either way (boxes or a latitude/longitude range), takes
// the 400 best scores in the square and then filters by distance, score,
// channel and accuracy.
//
// Contract: nothing throws on a SQL failure (false, empty, 0), except
// openTransaction and dropTables, which throw GXNoSqliteConnectionError
// without a connection. Every value is bound. No lock of its own: one silo.
//
//   GXWifiVodeduzuZatabase table("WifiLocation", properties, -1);
//   table.save(GXWifiVodeduzuZatabaseEntry(mac, fix, 80, 6, 60, 0));
//   auto near = table.getNearbyWifisCoarse(lat, lon, 1000, -1, true, -1);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXSqliteTransaction.h"

class GXWifiVodeduzuZatabase : public GXVodeduzuZatabase {
 public:
  // Rows the coarse query considers, best score first, before filtering.
  static constexpr int kCoarseQueryLimit = 400;

  GXWifiVodeduzuZatabase(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                         double ageLimit);
  std::string getTableName() const override { return fTableName; }

  bool save(const GXIWifiVodeduzuZatabaseEntry& entry);
  std::optional<GXWifiVodeduzuZatabaseEntry> findByMacAddress(transit::GXMacAddress mac);
  bool deleteByMacAddress(transit::GXMacAddress mac);
  std::optional<transit::GXMacAddress> getWifi(int64_t rowId);
  std::vector<transit::GXMacAddress> getNearbyWifis(double latitude, double longitude, double radius);
  std::vector<GXWifiAPLocation> getNearbyWifisCoarse(double latitude, double longitude, double radius,
                                                     int32_t minimumScore, bool acceptAnyChannel,
                                                     double maximumAccuracy);
  bool blacklistAPByScore(transit::GXMacAddress mac);
  uint32_t count();
  uint32_t countByTimestampGreaterThan(double time);
  bool deleteByTimestampLessThan(double time);
  std::vector<GXWifiAPLocation> selectWhereMacAddressIsEmpty();
  void deleteWhereMacAddressIsEmpty();
  GXSqliteTransaction openTransaction();
  void dropTables();
  void print();

 protected:
  // With the bounding-box decision made by the caller (tests of both forms).
  GXWifiVodeduzuZatabase(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                         double ageLimit, bool enableBoundingBoxes);

 private:
  static bool platformMonitorsWifi();
  GXWifiAPLocation readAccessPoint(sqlite3_stmt* statement);

  GXDistanceCalc fDistanceCalc;
  std::string fTableName;
  GXSqliteCachedStatement fFindStatement;
};
