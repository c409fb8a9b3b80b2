// GXWifiAccessPointInserter: the one prepared insert-or-replace with which a
// tile's access points are written into its table, reused for every access
// point of the tile. Construction throws std::logic_error ("Bad statement")
// when the table's insert cannot be prepared (no such table).
//
// It holds the file mutex for its life (one thread); drop it when the tile
// is stored.
//
//   auto inserter = repository.accessPointInserter(name);
//   for (const auto& ap : tile) inserter->insert(ap);
#pragma once

#include "geofixd/Daemon/Providers/Location/Network/GXIWifiTileAccessPointEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXSqliteRAIIStatement.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileTableName.h"

class GXWifiAccessPointInserter {
 public:
  GXWifiAccessPointInserter(GXSqliteDatabase* database, const GXWifiTileTableName& tableName);
  GXWifiAccessPointInserter(GXWifiAccessPointInserter&&) = default;
  GXWifiAccessPointInserter& operator=(GXWifiAccessPointInserter&&) = default;

  // A row with the same MAC is replaced.
  bool insert(const GXIWifiTileAccessPointEntry& entry);

 private:
  GXSqliteRAIIStatement fStatement;
};
