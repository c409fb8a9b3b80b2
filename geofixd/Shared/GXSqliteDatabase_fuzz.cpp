// Database files as the stores find them on disk. An input that begins with
// SQLite's file header is such a file: opened read-only, as a factory
// database another party made, its tables, columns, stored CREATE texts and
// TableInfo rows are read back; and, made again object by object, opened
// as a store of another software version, with counts, whose tables are
// checked and made again in their shape. Any other input is two version
// texts, one per line, as TableInfo rows hold them.
//
// Version texts come from the file: the comparison must accept any bytes and
// stay a consistent ordering.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/testing/TempPattern.h"

namespace {

constexpr char kHeader[] = "SQLite format 3";
constexpr size_t kMaxTables = 16;

void checkOrdering(const std::string& a, const std::string& b) {
  int ab = GXSqliteDatabase::compareVersions(a, b);
  int ba = GXSqliteDatabase::compareVersions(b, a);
  if (ab != -ba || ab < -1 || ab > 1 || GXSqliteDatabase::compareVersions(a, a) != 0) __builtin_trap();
}

std::vector<std::string> column(GXSqliteDatabase& db, const std::string& sql) {
  std::vector<std::string> out;
  db.lock();
  auto statement = db.newStatement(sql);
  while (statement->get() != nullptr && out.size() < kMaxTables && sqlite3_step(statement->get()) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement->get(), 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  statement.reset();
  db.unlock();
  return out;
}

// What a reader of a factory database asks of each of its tables.
void readSchema(GXSqliteDatabase& db) {
  const std::string version = GXPlatformInfo::instance().getFrameworkVersion();
  for (const std::string& table : column(db, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    (void)db.tableExists(table.c_str());
    (void)db.getSchemaSql("table", table.c_str());
    (void)db.tableUsesAutoincrement(table.c_str());
    std::string stored, serial;
    if (db.getTableInfo(table.c_str(), stored, serial)) {
      checkOrdering(stored, version);
      if (db.isTableVersionOlder(table.c_str(), version) != (GXSqliteDatabase::compareVersions(stored, version) < 0))
        __builtin_trap();
    }
    if (!GXSqliteDatabase::isValidIdentifier(table.c_str())) continue;
    for (const std::string& name : column(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
      GXSqliteDatabase::ColumnInfo info{};
      (void)db.getColumnInfo(table.c_str(), name.c_str(), info);
    }
  }
}

// The file's schema and rows made again in `copy`, each object from its
// stored CREATE text and the tables' rows copied, which SQLite's own check
// then finds sound: a store of another version holds them. A damaged
// writable store ends the process by design, and neither the check nor a
// plain copy refuses every damage a write finds (an object whose name is
// not the one its CREATE text gives).
bool rewritten(const std::string& path, const std::string& copy) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  auto step = [&](const std::string& sql, const std::string* text) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    if (rc == SQLITE_OK && text) rc = sqlite3_bind_text(statement, 1, text->c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
  };
  auto exists = [&](const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    bool found = sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE name = ?", -1, &statement, nullptr) ==
                     SQLITE_OK &&
                 sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                 sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
  };
  auto quoted = [](const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  };
  const std::string source = "file:" + path + "?mode=ro";
  ok = ok && step("ATTACH ? AS src", &source);
  // Tables first and filled, then what reads or fires on them.
  for (const char* kinds : {"type = 'table'", "type <> 'table'"}) {
    std::vector<std::pair<std::string, std::string>> objects;
    sqlite3_stmt* list = nullptr;
    const std::string sql = std::string("SELECT name, sql FROM src.sqlite_master WHERE sql IS NOT NULL AND ") + kinds +
                            " ORDER BY rowid";
    ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &list, nullptr) == SQLITE_OK;
    int rc = SQLITE_ROW;
    while (ok && objects.size() < 64 && (rc = sqlite3_step(list)) == SQLITE_ROW) {
      auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(list, i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
      };
      objects.emplace_back(text(0), text(1));
    }
    ok = ok && (rc == SQLITE_DONE || rc == SQLITE_ROW);
    sqlite3_finalize(list);
    for (const auto& [name, create] : objects) {
      // A virtual table's own tables come with it.
      if (!ok || exists(name)) continue;
      ok = step(create, nullptr) && exists(name) &&
           (std::string_view(kinds) != "type = 'table'" ||
            step("INSERT INTO main." + quoted(name) + " SELECT * FROM src." + quoted(name), nullptr));
    }
  }
  ok = ok && step("DETACH src", nullptr);
  sqlite3_close(db);
  if (!ok) return false;
  // The check answers one row, "ok", when it finds nothing wrong.
  ok = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* check = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
       sqlite3_step(check) == SQLITE_ROW && sqlite3_column_text(check, 0) &&
       std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok" &&
       sqlite3_step(check) == SQLITE_DONE;
  sqlite3_finalize(check);
  sqlite3_close(db);
  return ok;
}

// What a store of this version does with the file it finds.
void openAsStore(const std::string& path) {
  static const GXSqliteDatabase::ColumnInfo kColumns[] = {
      {"MAC", SQLITE_INTEGER, true, false},
      {"Latitude", SQLITE_FLOAT, false, false},
      {"Name", SQLITE_TEXT, false, false},
      {nullptr, SQLITE_NULL, false, false},
  };
  static const char* const kIndex[] = {"Name", nullptr};
  GXSqliteDatabase::SqliteProperties properties;
  properties.path = path;
  properties.maintainsCounts = true;
  GXSqliteDatabase db(properties);
  if (!db.isOpen()) return;
  for (bool serial : {false, true}) {
    const char* table = serial ? "DeviceTable" : "Wifi";
    (void)db.createTableIfNecessary(table, kColumns, kIndex, serial);
    GXSqliteDatabase::ColumnInfo info{};
    (void)db.getColumnInfo(table, "Latitude", info);
  }
  readSchema(db);
}

void removeFiles(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.compare(0, sizeof kHeader, kHeader, sizeof kHeader) != 0) {
    size_t split = input.find('\n');
    checkOrdering(input.substr(0, split), split == std::string::npos ? std::string() : input.substr(split + 1));
    return 0;
  }
  static const std::string path = plat::testing::scratchFileRemovedAtExit("gx_sqlite_fuzz.XXXXXX");
  removeFiles(path);
  std::ofstream(path, std::ios::binary).write(input.data(), std::streamsize(input.size()));
  {
    GXSqliteDatabase::SqliteProperties properties;
    properties.path = path;
    properties.isReadOnly = true;
    GXSqliteDatabase db(properties);
    if (db.isOpen()) readSchema(db);
  }
  static const std::string copy = plat::testing::scratchFileRemovedAtExit("gx_sqlite_fuzz_store.XXXXXX");
  removeFiles(copy);
  if (rewritten(path, copy)) openAsStore(copy);
  removeFiles(path);
  removeFiles(copy);
  return 0;
}
