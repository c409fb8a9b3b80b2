// GXWifiTileHeaderDatabase: the table of stored Wi-Fi tile headers
// ("WifiTileHeader", key TileX and TileY) in "cache_encryptedB.db", the file
// the per-tile access point tables share (one connection through the
// database manager, so one transaction covers both).
//
// Timestamps are stored as whole seconds (truncated toward zero), the
// expiration age as its low 32 bits. Save and delete answer their step's
// result (a delete that matches no row is still true). Without a connection
// every operation logs and answers its failure value; openTransaction throws
// GXNoSqliteConnectionError. A timestamp update of any other column than the
// three timestamp columns is a programming error (std::logic_error). Every
// value is bound.
//
// Threading: no lock of its own; callers serialise through the Wi-Fi
// database mutex; instance() is made once, thread-safely.
//
//   auto& headers = GXWifiTileHeaderDatabase::instance();
//   { GXSqliteTransaction t = headers.openTransaction(); headers.saveWifiTileHeader(header); }
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteTransaction.h"

class GXWifiTileHeaderDatabase {
 public:
  using TileXY = std::tuple<int32_t, int32_t>;  // x, y
  using time_point = GXITileHeaderEntry::time_point;

  static GXWifiTileHeaderDatabase& instance();
  static const GXSqliteDatabase::ColumnInfo kColumns[];

  // `name` becomes the properties' file path (empty: "cache_encryptedB.db").
  GXWifiTileHeaderDatabase(const std::string& tableName, const std::string& name);

  void connectIfNecessary();
  bool isConnected() const;
  static std::unique_ptr<GXSqliteDatabase> connectAndCreateTableIfNotExistsIfNecessary(
      const std::string& tableName, const GXSqliteDatabase::ColumnInfo* columns,
      const GXSqliteDatabase::SqliteProperties& properties);

  GXSqliteTransaction openTransaction();
  bool saveWifiTileHeader(const GXITileHeaderEntry& header);
  bool deleteByTileXY(TileXY xy);
  std::optional<GXWifiTileHeaderEntry> selectByTileXY(TileXY xy);
  int countTileHeaders();
  bool updateTimestampByTileXY(time_point time, TileXY xy, const std::string& column);
  bool updateAccessTimestampByTileXY(time_point time, TileXY xy);
  bool updateTrinketSyncTimestampByTileXY(time_point time, TileXY xy);
  bool updateGenerationTimestampByTileXY(time_point time, TileXY xy);
  std::optional<time_point> selectAccessTimestampByTileXY(TileXY xy);
  std::optional<time_point> selectTrinketSyncTimestampByTileXY(TileXY xy);
  std::vector<GXWifiTileHeaderEntry> selectAll();

  GXSqliteDatabase* database() { return fDatabase.get(); }

 private:
  std::optional<time_point> selectTimestamp(TileXY xy, const char* column);
  // The keyed selects run for every searched tile: prepared once, kept in
  // the database's statement cache.
  const GXSqliteCachedStatement* cachedStatement(const std::string& sql);

  std::string fTableName;
  std::string fName;
  GXSqliteDatabase::SqliteProperties fProperties;
  std::unique_ptr<GXSqliteDatabase> fDatabase;
  std::map<std::string, GXSqliteCachedStatement> fCachedStatements;  // by SQL
};
