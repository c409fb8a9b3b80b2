// The fence store's writes and its start-up read. Adding and removing one
// fence beside the same two statements prepared, bound, run and finalized on
// the raw SQLite C API over a file of the same settings (write-ahead log,
// 4096-byte pages), each side timed on the wall clock in every iteration;
// and opening the store over 2000 stored fences and reading them all, as
// the manager's start does. Counters: µs per add-and-remove of each side,
// their ratio over all iterations and the median of the iterations' ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"

using GXFenceManager_Type::Fence;

namespace {

// The steady clock never runs backwards, so differences are valid durations; a single value has no
// meaning as a time of day.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Has the store's twelve columns and three-part key, so both sides maintain a comparable key index
// on each insert and delete.
constexpr const char* kCreate =
    "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, Distance "
    "FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, MonitorFlags INTEGER, "
    "OnBehalfBundleId TEXT, ReferenceFrame INTEGER, PRIMARY KEY (BundleId, Name, OnBehalfBundleId))";
constexpr const char* kInsert =
    "INSERT INTO Fences (BundleId, Name, Timestamp, Latitude, Longitude, Distance, DesiredAccuracy, LastStatus, "
    "SetupComplete, MonitorFlags, OnBehalfBundleId, ReferenceFrame) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kDelete = "DELETE FROM Fences WHERE BundleId=? AND Name=? AND OnBehalfBundleId=?";

// SQLITE_STATIC makes SQLite use the strings in place, which holds because f outlives both
// statements. A step that doesn't finish aborts the run: a row left behind would collide with the
// next insert of the same key.
void rawAddAndRemove(sqlite3* db, const Fence& f) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
  sqlite3_bind_text(s, 1, f.bundleId.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, f.name.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_double(s, 3, GXCommonGetCurrentReferenceTime());
  sqlite3_bind_double(s, 4, f.latitude);
  sqlite3_bind_double(s, 5, f.longitude);
  sqlite3_bind_double(s, 6, f.distance);
  sqlite3_bind_double(s, 7, f.desiredAccuracy);
  sqlite3_bind_int(s, 8, -1);
  sqlite3_bind_double(s, 9, -1.0);
  sqlite3_bind_int64(s, 10, static_cast<sqlite3_int64>(f.monitorFlags));
  sqlite3_bind_text(s, 11, f.onBehalfBundleId.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(s, 12, f.referenceFrame);
  if (sqlite3_step(s) != SQLITE_DONE) std::abort();
  sqlite3_finalize(s);
  sqlite3_prepare_v2(db, kDelete, -1, &s, nullptr);
  sqlite3_bind_text(s, 1, f.bundleId.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, f.name.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 3, f.onBehalfBundleId.c_str(), -1, SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE) std::abort();
  sqlite3_finalize(s);
}

void BM_AddAndRemoveOneFenceBesideRawSqlite(benchmark::State& state) {
  plat::testing::ScopedPlatformRoot root;
  GXSqliteDatabase::SqliteProperties properties = GXFenceDatabase::defaultProperties();
  properties.path = root.root() + "/store.db";
  GXFenceDatabase store(properties);
  sqlite3* raw = nullptr;
  sqlite3_open((root.root() + "/raw.db").c_str(), &raw);
  // The page size comes first because SQLite can't change it once the database is in write-ahead
  // mode.
  sqlite3_exec(raw, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(raw, kCreate, nullptr, nullptr, nullptr);
  Fence fence("com.example.app", "home", 37.3318, -122.0312, 200, 10);
  fence.monitorFlags = 3;
  double path = 0, floor = 0;
  std::vector<double> ratios;
  // Both sides run back to back in each iteration, so a slow spell of the machine tends to hit
  // both. Each pair leaves its table empty again, which lets the next iteration insert the same
  // fence.
  for (auto _ : state) {
    double start = wallSeconds();
    if (!store.addFence(fence) || !store.removeFence(fence)) state.SkipWithError("store refused");
    const double p = wallSeconds() - start;
    start = wallSeconds();
    rawAddAndRemove(raw, fence);
    const double f = wallSeconds() - start;
    path += p;
    floor += f;
    // Skips an iteration whose raw side measured as zero, which would give no usable ratio.
    if (f > 0) ratios.push_back(p / f);
  }
  sqlite3_close(raw);
  const double n = static_cast<double>(state.iterations());
  state.counters["store_us"] = path * 1e6 / n;
  state.counters["raw_us"] = floor * 1e6 / n;
  // This ratio weighs long iterations more, the median doesn't. With store and raw times of 60 and
  // 40, 60 and 40, then 600 and 100 µs, the totals give 720/180 = 4, while the median of 1.5, 1.5
  // and 6 is 1.5.
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_AddAndRemoveOneFenceBesideRawSqlite)->Unit(benchmark::kMicrosecond);

void BM_OpenAndReadTwoThousandFences(benchmark::State& state) {
  plat::testing::ScopedPlatformRoot root;
  GXSqliteDatabase::SqliteProperties properties = GXFenceDatabase::defaultProperties();
  properties.path = root.root() + "/store.db";
  {
    // The inner scope closes this store before timing begins, so the loop opens a file that is
    // already filled.
    GXFenceDatabase store(properties);
    // One transaction around all inserts spares the setup a commit per fence.
    store.beginTransaction();
    for (int i = 0; i < 2000; ++i) {
      // Spreads the fences over 100 bundles with 20 each; the running number in the name keeps
      // every key distinct.
      Fence f("com.example.app" + std::to_string(i % 100), "region-" + std::to_string(i), 37 + i * 1e-4, -122, 200,
              10);
      store.addFence(f);
    }
    store.endTransaction();
  }
  size_t read = 0;
  for (auto _ : state) {
    // Construction is timed too, so each iteration includes the checks of setUp on a table that
    // needs no migration, and the closing of the store.
    GXFenceDatabase store(properties);
    GXFenceManager_Type::FencesVector fences;
    store.getAllFences(fences);
    read = fences.size();
    benchmark::DoNotOptimize(fences);
  }
  // Reports the size of the last read, so a run that fetched fewer than 2000 fences shows in the
  // results.
  state.counters["fences"] = static_cast<double>(read);
}
BENCHMARK(BM_OpenAndReadTwoThousandFences)->Unit(benchmark::kMillisecond);

}  // namespace
