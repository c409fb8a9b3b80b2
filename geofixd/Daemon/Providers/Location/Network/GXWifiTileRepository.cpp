#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {
constexpr const char* kCategory = "WIFI_TILES_DATABASE";

void status(const char* message) {
  GX::Log::writeRecord(kCategory, kGXLogStatus, __PRETTY_FUNCTION__, 0, message, [](GX::Log::JSON::object_ostream&) {});
}
}  // namespace

const GXSqliteDatabase::ColumnInfo GXWifiTileRepository::kColumns[] = {
    {"MacAddress", 1, true, false}, {"AccessPointData", 1, false, false}, {nullptr, 5, false, false}};

GXWifiTileRepository& GXWifiTileRepository::instance() {
  static std::once_flag once;
  // Never destroyed: silo threads may still use it while the process exits.
  static GXWifiTileRepository* repository = nullptr;
  std::call_once(once, [] { repository = new GXWifiTileRepository(""); });
  return *repository;
}

GXWifiTileRepository::GXWifiTileRepository(const std::string& name) : fName(name) {
  fProperties.protectionType = GXSqliteDatabase::kProtectionCompleteUnlessOpen;
  fProperties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  fProperties.isReadOnly = false;
  fProperties.path = name;
  fDatabase = openConnection(fProperties);
  if (!isConnected()) status("Failed to establish database connection.");
}

std::unique_ptr<GXSqliteDatabase> GXWifiTileRepository::openConnection(
    const GXSqliteDatabase::SqliteProperties& properties) {
  auto database = std::make_unique<GXSqliteDatabase>(properties);
  if (database->isOpen()) return database;
  status("Failed to open database connection.");
  return nullptr;
}

void GXWifiTileRepository::connectIfNecessary() {
  if (!isConnected()) {
    fSelectByMac.clear();  // they went with the old connection
    fSelectByMacs.clear();
    fDatabase = openConnection(fProperties);
  }
}

bool GXWifiTileRepository::isConnected() const { return fDatabase != nullptr && fDatabase->isOpen(); }

bool GXWifiTileRepository::tileExists(const GXWifiTileTableName& name) const {
  if (!isConnected()) {
    status("Can't check for tile, not connected.");
    return false;
  }
  return fDatabase->tableExists(name.c_str());
}

void GXWifiTileRepository::forgetStatements(const GXWifiTileTableName& name) {
  auto cached = fSelectByMac.find(name.text());
  if (cached != fSelectByMac.end()) {
    fDatabase->finalizeStatement(cached->second);
    fSelectByMac.erase(cached);
  }
  for (auto it = fSelectByMacs.lower_bound({name.text(), 0});
       it != fSelectByMacs.end() && it->first.first == name.text();) {
    fDatabase->finalizeStatement(it->second);
    it = fSelectByMacs.erase(it);
  }
}

bool GXWifiTileRepository::deleteTile(const GXWifiTileTableName& name) {
  if (!isConnected()) {
    status("Can't delete tile, not connected.");
    return false;
  }
  forgetStatements(name);
  return fDatabase->dropTable(name.c_str());
}

int GXWifiTileRepository::countAccessPointsInTile(const GXWifiTileTableName& name) {
  if (!isConnected()) {
    status("Can't count entries, not connected.");
    return 0;
  }
  auto statement = fDatabase->newStatement("SELECT COUNT(*) FROM " + name.text());
  if (GXSqlite3StepWithTransaction(statement->get()) != SQLITE_ROW) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to SELECT COUNT(*) rows.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("query", statement->sql()); });
    return 0;
  }
  return sqlite3_column_int(statement->get(), 0);
}

bool GXWifiTileRepository::createTableForTile(const GXWifiTileTableName& name) {
  if (!isConnected()) {
    status("Can't create table, not connected.");
    return false;
  }
  return fDatabase->createTableIfNecessary(name.c_str(), kColumns, nullptr, false);
}

std::optional<GXWifiAccessPointInserter> GXWifiTileRepository::accessPointInserter(const GXWifiTileTableName& name) {
  if (!isConnected()) {
    status("Can't create batch inserter. Not connected");
    return std::nullopt;
  }
  return GXWifiAccessPointInserter(fDatabase.get(), name);
}

std::optional<GXWifiTileAccessPointEntry> GXWifiTileRepository::selectAccessPointEntry(
    const GXWifiTileTableName& name, transit::GXMacAddress mac) {
  if (!isConnected()) {
    status("Can't select by mac address, not connected.");
    return std::nullopt;
  }
  // One prepared select per tile table, kept in the database's statement
  // cache: a lookup probes the same few tables for every access point.
  auto cached = fSelectByMac.find(name.text());
  if (cached == fSelectByMac.end()) {
    GXSqliteCachedStatement prepared =
        fDatabase->prepareStatement("SELECT MacAddress, AccessPointData FROM " + name.text() + " WHERE MacAddress = ?");
    if (!prepared.isValid()) return std::nullopt;
    cached = fSelectByMac.emplace(name.text(), prepared).first;
  }
  auto statement = cached->second.getScopedStatement();
  sqlite3_stmt* s = statement->get();
  if (!GXSqliteDatabase::bind(s, 1, static_cast<int64_t>(mac.toUint64()))) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind SELECT statement.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("mac", mac.toString()); });
    return std::nullopt;
  }
  ++fStatementCount;
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return std::nullopt;
  return GXWifiTileAccessPointEntry::unpack(transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(s, 0))),
                                            sqlite3_column_int(s, 1));
}

std::vector<GXWifiTileAccessPointEntry> GXWifiTileRepository::selectAccessPointEntries(
    const GXWifiTileTableName& name, const std::vector<transit::GXMacAddress>& macs) {
  std::vector<GXWifiTileAccessPointEntry> entries;
  if (!isConnected()) {
    status("Can't select by mac addresses, not connected.");
    return entries;
  }
  constexpr size_t kWidths[] = {8, 32, 128};
  for (size_t start = 0; start < macs.size();) {
    const size_t left = macs.size() - start;
    size_t width = kWidths[2];
    for (size_t w : kWidths)
      if (w >= left) {
        width = w;
        break;
      }
    const size_t used = std::min(left, width);
    auto cached = fSelectByMacs.find({name.text(), width});
    if (cached == fSelectByMacs.end()) {
      std::string sql = "SELECT MacAddress, AccessPointData FROM " + name.text() + " WHERE MacAddress IN (?";
      for (size_t i = 1; i < width; ++i) sql += ",?";
      sql += ")";
      GXSqliteCachedStatement prepared = fDatabase->prepareStatement(sql);
      if (!prepared.isValid()) return entries;
      cached = fSelectByMacs.emplace(std::make_pair(name.text(), width), prepared).first;
    }
    auto statement = cached->second.getScopedStatement();
    sqlite3_stmt* s = statement->get();
    for (size_t i = 0; i < width; ++i) {
      const int index = static_cast<int>(i) + 1;
      const bool bound = i < used ? GXSqliteDatabase::bind(s, index, static_cast<int64_t>(macs[start + i].toUint64()))
                                  : sqlite3_bind_null(s, index) == SQLITE_OK;
      if (!bound) {
        GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to bind SELECT statement.",
                             [&](GX::Log::JSON::object_ostream& record) { record.write("query", statement->sql()); });
        return entries;
      }
    }
    ++fStatementCount;
    while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW)
      entries.push_back(GXWifiTileAccessPointEntry::unpack(
          transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(s, 0))), sqlite3_column_int(s, 1)));
    start += used;
  }
  return entries;
}

std::vector<GXWifiTileAccessPointEntry> GXWifiTileRepository::selectAllForTile(const GXWifiTileTableName& name) {
  std::vector<GXWifiTileAccessPointEntry> entries;
  if (!isConnected()) {
    status("Can't select from tile, not connected.");
    return entries;
  }
  auto statement = fDatabase->newStatement("SELECT MacAddress, AccessPointData FROM " + name.text());
  sqlite3_stmt* s = statement->get();
  int rc;
  while ((rc = GXSqlite3StepWithTransaction(s)) == SQLITE_ROW)
    entries.push_back(GXWifiTileAccessPointEntry::unpack(
        transit::GXMacAddress(static_cast<uint64_t>(sqlite3_column_int64(s, 0))), sqlite3_column_int(s, 1)));
  // The rows make a whole tile file: a read cut short (a damaged file) hands
  // out none rather than part of the tile as all of it.
  if (rc != SQLITE_DONE) {
    GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to read every row of the tile.",
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("tableName", name.text(), "resultCode", rc, "rowsRead", entries.size());
                         });
    entries.clear();
  }
  return entries;
}

std::vector<GXWifiTileTableName> GXWifiTileRepository::selectAll() const {
  std::vector<GXWifiTileTableName> names;
  if (!isConnected()) {
    status("Can't query wifi tile tables, not connected.");
    return names;
  }
  auto statement =
      fDatabase->newStatement("SELECT NAME FROM sqlite_master WHERE type='table' AND name LIKE 'wifi_tile_%'");
  sqlite3_stmt* s = statement->get();
  while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s, 0);
    const std::string tableName = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    const auto xy = GXWifiTileTableName::parseTileXY(tableName);
    // Out-of-bound numbers would fail the rebuild: such a table is skipped too.
    if (!xy || !GXWifiTileTableName::isInBounds(*xy)) {
      GX::Log::writeRecord(kCategory, kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to parse tileXY from table name.",
                           [&](GX::Log::JSON::object_ostream& record) { record.write("tableName", tableName); });
      continue;
    }
    names.emplace_back(*xy);
  }
  return names;
}
