#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointInserter.h"

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileAccessPointEntry.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

namespace {
std::unique_ptr<GXSqliteStatement> prepare(GXSqliteDatabase* database, const GXWifiTileTableName& tableName) {
  if (database == nullptr) return nullptr;
  return database->newInsertStatement(tableName.c_str(), {"MacAddress", "AccessPointData"}, true);
}
}  // namespace

GXWifiAccessPointInserter::GXWifiAccessPointInserter(GXSqliteDatabase* database, const GXWifiTileTableName& tableName)
    : fStatement(database, prepare(database, tableName)) {}

bool GXWifiAccessPointInserter::insert(const GXIWifiTileAccessPointEntry& entry) {
  sqlite3_stmt* s = fStatement.get();
  const GXWifiTileAccessPointEntry copy(entry.getMacAddress(), entry.getLongitudeIndex(), entry.getLatitudeIndex(),
                                        entry.getUncertaintyCode(), entry.getReachCode());
  if (!(GXSqliteDatabase::bind(s, 1, static_cast<int64_t>(entry.getMacAddress().toUint64())) &&
        GXSqliteDatabase::bind(s, 2, GXWifiTileAccessPointEntry::pack(entry)))) {
    GX::Log::writeRecord("WIFI_TILES_DATABASE", kGXLogError, __PRETTY_FUNCTION__, 0,
                         "Failed to bind for access point insertion",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("entry", copy); });
    return false;
  }
  if (fStatement.database()->stepUntilDone(s)) return true;
  GX::Log::writeRecord("WIFI_TILES_DATABASE", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to insert access point",
                       [&](GX::Log::JSON::object_ostream& record) { record.write("entry", copy); });
  return false;
}
