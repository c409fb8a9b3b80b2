// getLocationByCell over 50 GSM tiles of 10,000 cells each, four ways: an
// answer from the known cache, from the hint's base tile, from a first-ring
// neighbour, and from the last of the remaining tiles (the base, its
// neighbours and every other tile searched first); each beside an indexed
// SQLite query of the same cells in the same run. Lookups per second and the
// 99th percentile of one lookup (counter "p99_ns"). Tiles from the world
// generator's writer (tools/gx-radio-world/gx_tile_files.py).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace GXTilesManager_Type;
using Clock = std::chrono::steady_clock;

// Cell ids run on from tile to tile: tile t holds t * 10000 to t * 10000 + 9999, so id 17919 is in
// tile 1. The tile writer, the table and cellFor all count this way, and a change to one must be
// made in all three.
constexpr int kTiles = 50;
constexpr int kCellsPerTile = 10000;
constexpr int kLac = 7;

// Constant answers in place of the live system, so no lookup depends on the state of the machine.
// Encrypted data counts as available, which the first listing needs: it indexes the sets only
// while unlocked.
class FixedExternal : public GXITilesManagerExternal {
 public:
  bool isWifiPowered() override { return true; }
  std::optional<std::string> getStoreFrontIdentifier() override { return std::nullopt; }
  uint32_t getReachability() override { return 2; }
  bool isEncryptedDataUnavailable() override { return false; }
  bool isBroadConnection() override { return true; }
  bool isSuggestedActionManagerEnabled() override { return false; }
  void resetWifiServerResponseListener() override {}
  bool areLocationServicesEnabled() override { return true; }
};

// Network and area are fixed, so cells differ by id alone. Ids reach 499999, beyond the 16 bits of
// a GSM cell id but within the 28 of a UMTS one.
GXCell gsmCell(int32_t ci) {
  GXTelephonyService_Type::Cell rec;
  rec.MCC = 310;
  rec.MNC = 410;
  rec.LAC = kLac;
  rec.CI = ci;
  return GXCell(rec, GXTelephonyService_Type::kRatUMTS);
}

// Tile 0 is the hint's base tile (lat 10, lon 20), tile 1 its (-1, -1)
// neighbour; tiles 2 to 49 lie beyond the second ring, in map order.
void tileOrigin(int t, int& y, int& x) {
  // Units are 1/10000 degree, counted from latitude -90 and longitude -180: y = 1000000 is 100 -
  // 90 = 10 degrees, x = 2000000 is 200 - 180 = 20. A tile spans 20000 units, or 2 degrees.
  if (t == 0) {
    y = 1000000, x = 2000000;
  } else if (t == 1) {
    y = 980000, x = 1980000;
  } else {
    // Rows of eight tiles from latitude 30 up. Tile 49 has 47 / 8 = 5 and 47 % 8 = 7, so it starts
    // at y = 1300000, x = 2140000: latitude 40, longitude 34, the last in (y, x) order.
    y = 1200000 + ((t - 2) / 8) * 20000;
    x = 2000000 + ((t - 2) % 8) * 20000;
  }
}

// What the benchmarks share: tile files, a manager that has indexed them, and a table with the
// same 500,000 keys. The constructor's order matters: directories and settings, then the files,
// and only then the manager, which reads the settings and lists the directories.
struct Setup {
  // Declared first, so it exists before the silo is made and before the constructor asks for the
  // default root directory.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTilesManagerBenchmarkSilo");
  GXTilesManagerService* manager = nullptr;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;

  Setup() {
    const std::string base = GXTilesSet::defaultRootDirectory("bench");
    ::mkdir(base.c_str(), 0700);
    ::mkdir((base + "/tiles_cell").c_str(), 0700);
    ::mkdir((base + "/tiles_cell/gsm").c_str(), 0700);
    auto settings = GXDaemonSettings::instance();
    settings->set("IsUseTileManager", true);
    settings->set("CellTilesActive", true);
    settings->set("CellTilesRootDirectory", base + "/tiles_cell");
    settings->set("WifiTilesRootDirectory", base + "/tiles");
    settings->set("CellTilesServerUrl", std::string("https://127.0.0.1:1"));
    // One key, taken from cell 0, goes into the header of all 50 tiles.
    const uint64_t key = gsmCell(0).getSecKey();
    // Built through a stream: GCC 12's optimizer misreads chains of string
    // concatenation here (-Wrestrict).
    std::ostringstream script;
    script << "import sys; sys.path.insert(0, '" << plat::testing::sourceDir()
           << "/tools/gx-radio-world'); import gx_tile_files as g\norigins = [";
    for (int t = 0; t < kTiles; ++t) {
      int y, x;
      tileOrigin(t, y, x);
      script << "(" << y << ", " << x << "),";
    }
    // Each row is (area, id), two numbers below 4096 and a value from 1 to 9. In tile 3, c = 5000
    // gives id 35000, then 904, 2232 and 6. File names are "t" and eight digits, the form the
    // manager accepts as a tile.
    script << "]\nfor t, (y, x) in enumerate(origins):\n"
           << "    cells = [((" << kLac << ", t * " << kCellsPerTile << " + c), c % 4096, (c * 7) % 4096, 1 + c % 9) "
           << "for c in range(" << kCellsPerTile << ")]\n"
           << "    open('" << base << "/tiles_cell/gsm/t%08d' % t, 'wb').write(g.cell_tile('gsm', cells, "
           << "index_step=16, header={'sec_key': " << key << ", 'y': y, 'x': x, "
           << "'corner': (y / 10000 - 90, x / 10000 - 180), 'delta': (2.0, 2.0)}))\n";
    const std::string scriptPath = root.root() + "/cells.py";
    if (FILE* f = std::fopen(scriptPath.c_str(), "w")) {
      std::fputs(script.str().c_str(), f);
      std::fclose(f);
    }
    plat::testing::runOrThrow(plat::testing::python3() + " " + scriptPath);

    silo->sync([&] {
      manager = new GXTilesManagerService(silo, std::make_unique<FixedExternal>(), nullptr, nullptr, nullptr,
                                          GXCommonGetCurrentReferenceTime());
    });
    // Each sync is a separate turn in the silo, so work queued there can run between two checks.
    // There is no time limit: the benchmarks start only once the files are indexed.
    bool indexed = false;
    while (!indexed) silo->sync([&] { indexed = manager->indexedAvailableFiles(); });

    // The floor: the same cells in one indexed table.
    sqlite3_open((root.root() + "/cells.sqlite").c_str(), &db);
    // WITHOUT ROWID keeps the rows in the primary key's own tree, so a query is one search with no
    // second step from index to table.
    sqlite3_exec(db,
                 "CREATE TABLE cells (mcc INTEGER, mnc INTEGER, lac INTEGER, ci INTEGER, latitude REAL, "
                 "longitude REAL, accuracy REAL, PRIMARY KEY (mcc, mnc, lac, ci)) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    // One transaction for all 500,000 rows; otherwise each insert would commit on its own and
    // set-up would be far slower.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO cells VALUES (310, 410, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int c = 0; c < kTiles * kCellsPerTile; ++c) {
      sqlite3_bind_int(insert, 1, kLac);
      sqlite3_bind_int(insert, 2, c);
      // Only the keys have to match the tiles. The timed query adds these values up and compares
      // them with nothing.
      sqlite3_bind_double(insert, 3, 10 + c * 1e-6);
      sqlite3_bind_double(insert, 4, 20 + c * 1e-6);
      sqlite3_bind_double(insert, 5, 1000.0 * (1 + c % 9));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT latitude, longitude, accuracy FROM cells WHERE mcc = ? AND mnc = ? AND lac = ? AND "
                       "ci = ?",
                       -1, &select, nullptr);
  }
};

Setup* gSetup = nullptr;

Setup& setup() {
  // Built on first use and then kept, because the library may call a benchmark function several
  // times to settle its iteration count. A run that selects no benchmark builds nothing.
  if (!gSetup) gSetup = new Setup();
  return *gSetup;
}

// Sorts `nanos` in place. The item rate comes from the whole loop's time, including the untimed
// steps around a lookup, so it can look slower than the percentile suggests.
void report(benchmark::State& state, std::vector<double>& nanos) {
  state.SetItemsProcessed(static_cast<int64_t>(nanos.size()));
  if (nanos.empty()) return;
  std::sort(nanos.begin(), nanos.end());
  // With 200 samples the index is 198; with a single one it is 0.
  state.counters["p99_ns"] = nanos[std::min(nanos.size() - 1, nanos.size() * 99 / 100)];
}

enum class Route { kCacheHit, kBaseTile, kNeighbour, kRemainingTile };

// The cells answered by each route: tile 0, tile 1, the last tile.
int cellFor(Route route, int i) {
  const int c = (i * 7919) % kCellsPerTile;
  switch (route) {
    case Route::kCacheHit:
    // Both routes use tile 0; whether the cache is cleared before the lookup tells them apart.
    case Route::kBaseTile:
      return c;
    case Route::kNeighbour:
      // i = 1 gives 10000 + 7919 = 17919, in tile 1.
      return kCellsPerTile + c;
    case Route::kRemainingTile:
      // i = 1 gives 490000 + 7919 = 497919, in tile 49.
      return (kTiles - 1) * kCellsPerTile + c;
  }
  return c;
}

void lookups(benchmark::State& state, Route route) {
  // Called before entering the silo, since the first call makes its own syncs on that silo.
  Setup& s = setup();
  std::vector<double> nanos;
  // The whole loop runs in one sync: the manager must be used in its silo, and this way no sample
  // includes the switch into it.
  s.silo->sync([&] {
    GXTilesSet& gsm = s.manager->getTilesSet(kTileTypeGsm);
    GXTypeLocation hint;
    // The middle of tile 0, which covers latitudes 10 to 12 and longitudes 20 to 22, so that tile
    // is the base for every route.
    hint.coordinate = {11.0, 21.0};
    hint.horizontalAccuracy = 100;
    GXTypeLocation location;
    int i = 0;
    // One untimed lookup puts cell 0 in the emptied cache; the loop then asks for that same cell
    // each time.
    if (route == Route::kCacheHit) {
      gsm.knownCache->clear();
      hint.timestamp = GXCommonGetCurrentReferenceTime();
      s.manager->getLocationByCell(gsmCell(cellFor(route, 0)), hint, location);
    }
    for (auto _ : state) {
      // Renewed on each pass, so the hint is as fresh at the end of a long run as at its start.
      hint.timestamp = GXCommonGetCurrentReferenceTime();
      const GXCell cell = gsmCell(route == Route::kCacheHit ? cellFor(route, 0) : cellFor(route, i++));
      // Every route but the cache's starts without the answer cached.
      if (route != Route::kCacheHit) gsm.knownCache->clear();
      // Started after the cell is built and the cache cleared, which keeps both out of the
      // samples.
      const auto start = Clock::now();
      const bool found = s.manager->getLocationByCell(cell, hint, location);
      nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
      if (!found) state.SkipWithError("not found");
    }
  });
  report(state, nanos);
}

// Asks for the same ids in the same order as `lookups` does for this route. It runs outside the
// silo, as it uses only the database.
void sqliteFloor(benchmark::State& state, Route route) {
  Setup& s = setup();
  std::vector<double> nanos;
  int i = 0;
  for (auto _ : state) {
    const int ci = route == Route::kCacheHit ? cellFor(route, 0) : cellFor(route, i++);
    const auto start = Clock::now();
    sqlite3_bind_int(s.select, 1, 310);
    sqlite3_bind_int(s.select, 2, 410);
    sqlite3_bind_int(s.select, 3, kLac);
    sqlite3_bind_int(s.select, 4, ci);
    double sum = 0;
    // All three columns are read, as a caller would need them, and DoNotOptimize below keeps the
    // compiler from dropping the sum.
    if (sqlite3_step(s.select) == SQLITE_ROW)
      sum = sqlite3_column_double(s.select, 0) + sqlite3_column_double(s.select, 1) +
            sqlite3_column_double(s.select, 2);
    // A stepped statement must be reset before it can be bound again, so the reset is part of each
    // lookup's cost.
    sqlite3_reset(s.select);
    nanos.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    benchmark::DoNotOptimize(sum);
  }
  report(state, nanos);
}

void BM_CellCacheHit(benchmark::State& state) { lookups(state, Route::kCacheHit); }
void BM_CellBaseTile(benchmark::State& state) { lookups(state, Route::kBaseTile); }
void BM_CellNeighbour(benchmark::State& state) { lookups(state, Route::kNeighbour); }
void BM_CellRemainingTile(benchmark::State& state) { lookups(state, Route::kRemainingTile); }
void BM_SqliteFloorSameCell(benchmark::State& state) { sqliteFloor(state, Route::kCacheHit); }
void BM_SqliteFloorBaseCells(benchmark::State& state) { sqliteFloor(state, Route::kBaseTile); }
void BM_SqliteFloorNeighbourCells(benchmark::State& state) { sqliteFloor(state, Route::kNeighbour); }
void BM_SqliteFloorRemainingCells(benchmark::State& state) { sqliteFloor(state, Route::kRemainingTile); }
// Wall time, because work done in a silo may run on another thread, whose CPU time the calling
// thread's clock would miss. Each route is followed by its SQLite floor, so the pairs stand
// together in the results.
BENCHMARK(BM_CellCacheHit)->UseRealTime();
BENCHMARK(BM_SqliteFloorSameCell)->UseRealTime();
BENCHMARK(BM_CellBaseTile)->UseRealTime();
BENCHMARK(BM_SqliteFloorBaseCells)->UseRealTime();
BENCHMARK(BM_CellNeighbour)->UseRealTime();
BENCHMARK(BM_SqliteFloorNeighbourCells)->UseRealTime();
BENCHMARK(BM_CellRemainingTile)->UseRealTime();
BENCHMARK(BM_SqliteFloorRemainingCells)->UseRealTime();

}  // namespace

// The set-up is never destroyed (silos may still run at exit); its files go.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Nothing has been set up at this point, so there are no files to remove.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSetup) std::filesystem::remove_all(gSetup->root.root());
  return 0;
}
