// GXWifiTileRepository: the per-tile access point tables of the stored Wi-Fi
// tiles (one "wifi_tile_<y>_<x>" table each: MacAddress INTEGER PRIMARY KEY,
// AccessPointData the packed word), in "cache_encryptedB.db" beside the
// header table and on the same shared connection.
//
// Table names come only from GXWifiTileTableName; names found in the
// database are parsed and rebuilt, never used as read. Without a connection
// every operation logs and answers its failure value.
//
// The select of one access point keeps one prepared statement per table,
// dropped with the table.
//
// Threading: no lock of its own; callers serialise through the Wi-Fi
// database mutex; instance() is made once, thread-safely.
//
//   auto& tiles = GXWifiTileRepository::instance();
//   if (!tiles.tileExists(name)) tiles.createTableForTile(name);
//   auto inserter = tiles.accessPointInserter(name);
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointInserter.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileAccessPointEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileTableName.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

class GXWifiTileRepository {
 public:
  static GXWifiTileRepository& instance();
  static const GXSqliteDatabase::ColumnInfo kColumns[];

  // `name` becomes the properties' file path (empty: "cache_encryptedB.db").
  explicit GXWifiTileRepository(const std::string& name);

  static std::unique_ptr<GXSqliteDatabase> openConnection(const GXSqliteDatabase::SqliteProperties& properties);
  void connectIfNecessary();
  bool isConnected() const;

  bool tileExists(const GXWifiTileTableName& name) const;
  bool deleteTile(const GXWifiTileTableName& name);
  int countAccessPointsInTile(const GXWifiTileTableName& name);
  bool createTableForTile(const GXWifiTileTableName& name);
  std::optional<GXWifiAccessPointInserter> accessPointInserter(const GXWifiTileTableName& name);
  std::optional<GXWifiTileAccessPointEntry> selectAccessPointEntry(const GXWifiTileTableName& name,
                                                                   transit::GXMacAddress mac);
  std::vector<GXWifiTileAccessPointEntry> selectAllForTile(const GXWifiTileTableName& name);
  std::vector<GXWifiTileTableName> selectAll() const;

 private:
  void forgetStatements(const GXWifiTileTableName& name);

  std::string fName;
  GXSqliteDatabase::SqliteProperties fProperties;
  std::unique_ptr<GXSqliteDatabase> fDatabase;
  std::map<std::string, GXSqliteCachedStatement> fSelectByMac;  // by table name
};
