// Fences tables as an older or damaged store left them: the table of one of
// three shapes (current, before the three added columns, with flags only),
// each row's values of any storage class in any column. The store migrates
// and reads every row back without failing, whatever the values.
//
// Input: one shape byte, then rows; each row is one value per column, each
// value a class byte (0 NULL, 1 integer, 2 real, 3 text, 4 blob) and its
// payload (8 bytes, or a length byte and that many bytes).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

constexpr size_t kMaxRows = 16;

const char* const kShapes[] = {
    "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, Distance "
    "FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, MonitorFlags INTEGER, "
    "OnBehalfBundleId TEXT, ReferenceFrame INTEGER, PRIMARY KEY (BundleId, Name, OnBehalfBundleId))",
    "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, Distance "
    "FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, PRIMARY KEY (BundleId, Name))",
    "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, Distance "
    "FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, MonitorFlags INTEGER, "
    "PRIMARY KEY (BundleId, Name))",
};
const int kColumns[] = {12, 9, 10};

// Binds one value read from the input; false when the input ran out.
bool bindValue(sqlite3_stmt* s, int index, const uint8_t*& p, const uint8_t* end) {
  if (p >= end) return false;
  const uint8_t kind = *p++ % 5;
  if (kind == 0) return sqlite3_bind_null(s, index) == SQLITE_OK;
  if (kind == 1 || kind == 2) {
    if (end - p < 8) return false;
    int64_t i = 0;
    double d = 0;
    std::memcpy(&i, p, 8);
    std::memcpy(&d, p, 8);
    p += 8;
    return (kind == 1 ? sqlite3_bind_int64(s, index, i) : sqlite3_bind_double(s, index, d)) == SQLITE_OK;
  }
  if (p >= end) return false;
  const size_t length = *p++;
  if (static_cast<size_t>(end - p) < length) return false;
  const int rc = kind == 3 ? sqlite3_bind_text(s, index, reinterpret_cast<const char*>(p), static_cast<int>(length),
                                               SQLITE_TRANSIENT)
                           : sqlite3_bind_blob(s, index, p, static_cast<int>(length), SQLITE_TRANSIENT);
  p += length;
  return rc == SQLITE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.root() + "/fences.db";
  const int shape = data[0] % 3;
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) __builtin_trap();
    if (sqlite3_exec(db, kShapes[shape], nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();
    std::string insert = "INSERT OR IGNORE INTO Fences VALUES (?";
    for (int i = 1; i < kColumns[shape]; ++i) insert += ", ?";
    insert += ")";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, insert.c_str(), -1, &s, nullptr) != SQLITE_OK) __builtin_trap();
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    for (size_t row = 0; row < kMaxRows && p < end; ++row) {
      bool whole = true;
      for (int column = 1; whole && column <= kColumns[shape]; ++column) whole = bindValue(s, column, p, end);
      if (!whole) break;
      sqlite3_step(s);
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
  }

  GXSqliteDatabase::SqliteProperties properties = GXFenceDatabase::defaultProperties();
  properties.path = path;
  GXFenceDatabase store(properties);
  GXFenceManager_Type::FencesVector fences;
  if (!store.getAllFences(fences)) __builtin_trap();
  for (const GXFenceManager_Type::Fence& fence : fences) {
    (void)fence.description();
    GXFenceManager_Type::Fence found;
    (void)store.getFenceWithBundleAndOnBehalf(fence.bundleId, fence.onBehalfBundleId, fence.name, found);
  }
  GXFenceManager_Type::FencesVector owned;
  for (const GXFenceManager_Type::Fence& fence : fences) {
    if (!store.getFencesForBundleIncludingOnBehalf(fence.bundleId, owned)) __builtin_trap();
    if (store.numFencesForBundle(fence.bundleId) < 0) __builtin_trap();
  }
  store.clearAllFenceStatus();
  return 0;
}
