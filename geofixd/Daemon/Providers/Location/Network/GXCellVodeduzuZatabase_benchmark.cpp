// Keyed reads of the location caches on 100k rows, each beside the same
// number of prepared primary-key SELECTs through the raw SQLite API on the
// same file: the GSM cell cache's getLocation and the Wi-Fi table's
// findByMacAddress.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabase.h"
#include "platform/testing/TempPattern.h"

namespace {

constexpr int kRows = 100000;

const std::string& root() {
  static const std::string path = [] {
    std::string pattern = plat::testing::tempPattern("gx_cache_bench_XXXXXX");
    std::string dir = mkdtemp(pattern.data());
    setenv("PLATFORM_ROOT", dir.c_str(), 1);
    return dir;
  }();
  return path;
}

GXSqliteDatabase::SqliteProperties properties(const std::string& name) {
  GXSqliteDatabase::SqliteProperties p;
  p.path = root() + "/" + name;
  p.maintainsCounts = true;
  return p;
}

GXTelephonyService_Type::Cell cell(int i) {
  GXTelephonyService_Type::Cell c;
  c.MCC = 310;
  c.MNC = 410;
  c.LAC = i / 1000;
  c.CI = i;
  c.UARFCN = 10;
  c.PSC = 20;
  return c;
}

GXTypeLocation at(int i) {
  GXTypeLocation l;
  l.coordinate = {37.0 + (i % 1000) * 1e-4, -122.0 + (i / 1000) * 1e-4};
  l.horizontalAccuracy = 100;
  l.timestamp = 1000;
  return l;
}

GXCellVodeduzuZatabase& cells() {
  static GXCellVodeduzuZatabase* cache = [] {
    auto* c = new GXCellVodeduzuZatabase("CellLocation", properties("cells.db"), -1);
    c->beginTransaction();
    for (int i = 0; i < kRows; ++i) c->setLocation(cell(i), at(i));
    c->endTransaction();
    return c;
  }();
  return *cache;
}

GXWifiVodeduzuZatabase& wifis() {
  static GXWifiVodeduzuZatabase* table = [] {
    auto* t = new GXWifiVodeduzuZatabase("WifiLocation", properties("wifi.db"), -1);
    t->beginTransaction();
    for (int i = 0; i < kRows; ++i)
      t->save(GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(0x001b00000000ULL + i), at(i), 80, 6, 60, 0));
    t->endTransaction();
    return t;
  }();
  return *table;
}

sqlite3* rawOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  return db;
}

void BM_CellCacheGetLocation(benchmark::State& state) {
  GXCellVodeduzuZatabase& cache = cells();
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      GXTypeLocation l;
      found += cache.getLocation(cell((i * 7919) % kRows), l) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawCellLookup(benchmark::State& state) {
  cells();
  sqlite3* db = rawOpen(root() + "/cells.db");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT Timestamp, Latitude, Longitude, HorizontalAccuracy, Altitude, VerticalAccuracy, Speed, "
                     "Course, Confidence FROM CellLocation WHERE MCC = ? AND MNC = ? AND LAC = ? AND CI = ? AND "
                     "UARFCN = ? AND PSC = ?",
                     -1, &select, nullptr);
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      const GXTelephonyService_Type::Cell c = cell((i * 7919) % kRows);
      sqlite3_bind_int(select, 1, c.MCC);
      sqlite3_bind_int(select, 2, c.MNC);
      sqlite3_bind_int(select, 3, c.LAC);
      sqlite3_bind_int(select, 4, c.CI);
      sqlite3_bind_int(select, 5, c.UARFCN);
      sqlite3_bind_int(select, 6, c.PSC);
      if (sqlite3_step(select) == SQLITE_ROW) {
        GXTypeLocation l;
        l.timestamp = sqlite3_column_double(select, 0);
        l.coordinate = {sqlite3_column_double(select, 1), sqlite3_column_double(select, 2)};
        l.horizontalAccuracy = sqlite3_column_double(select, 3);
        found += 1;
      }
      sqlite3_reset(select);
      sqlite3_clear_bindings(select);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

void BM_WifiFindByMacAddress(benchmark::State& state) {
  GXWifiVodeduzuZatabase& table = wifis();
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i)
      found += table.findByMacAddress(transit::GXMacAddress(0x001b00000000ULL + (i * 7919) % kRows)).has_value();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawWifiLookup(benchmark::State& state) {
  wifis();
  sqlite3* db = rawOpen(root() + "/wifi.db");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT MAC, Latitude, Longitude, Altitude, HorizontalAccuracy, VerticalAccuracy, Score, Reach, "
                     "Channel, InfoMask, Timestamp FROM WifiLocation WHERE MAC = ?",
                     -1, &select, nullptr);
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int64(select, 1, static_cast<int64_t>(0x001b00000000ULL + (i * 7919) % kRows));
      if (sqlite3_step(select) == SQLITE_ROW) found += sqlite3_column_int(select, 6) > 0;
      sqlite3_reset(select);
      sqlite3_clear_bindings(select);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_CellCacheGetLocation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCellLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WifiFindByMacAddress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWifiLookup)->Unit(benchmark::kMillisecond);
