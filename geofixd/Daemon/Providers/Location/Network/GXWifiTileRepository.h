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
// dropped with the table; so does the select of many (one per table and
// width of its bound IN list: 8, 32 or 128 values, unused slots bound NULL),
// so a scan costs one statement per tile rather than one per access point.
// statementCount() counts the access point selects run (both kinds).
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
#include <utility>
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
  // The rows of those of `macs` the table holds, in no particular order.
  std::vector<GXWifiTileAccessPointEntry> selectAccessPointEntries(const GXWifiTileTableName& name,
                                                                   const std::vector<transit::GXMacAddress>& macs);
  uint64_t statementCount() const { return fStatementCount; }
  // Every row of the tile; none when not all of them could be read.
  std::vector<GXWifiTileAccessPointEntry> selectAllForTile(const GXWifiTileTableName& name);
  std::vector<GXWifiTileTableName> selectAll() const;

 private:
  void forgetStatements(const GXWifiTileTableName& name);

  std::string fName;
  GXSqliteDatabase::SqliteProperties fProperties;
  std::unique_ptr<GXSqliteDatabase> fDatabase;
  std::map<std::string, GXSqliteCachedStatement> fSelectByMac;  // by table name
  std::map<std::pair<std::string, size_t>, GXSqliteCachedStatement> fSelectByMacs;  // by table name, width
  uint64_t fStatementCount = 0;
};
