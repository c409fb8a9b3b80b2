// Saving a 10,000-access-point Wi-Fi tile file into the tile tables (parse,
// header row, table, rows, one transaction) beside a bare sqlite3 bulk
// insert of the same rows into a fresh table in one transaction, same run.
// The tile comes from the writer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXSyntheticWifiAccessPoints.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr int kAccessPoints = 10000;
using time_point = GXITileHeaderEntry::time_point;

struct Setup {
  plat::testing::ScopedPlatformRoot root;
  std::string path = root.root() + "/wifi_tile";
  std::vector<GXWifiTileAccessPointEntry> rows = syntheticWifiAccessPoints(kAccessPoints);
  Setup() {
    const GXWifiTileHeaderEntry header(579500, 1273000, 37.3, -122.05, 0.05, 0.05, 12, -3, 40, time_point(), 604800,
                                       381, 0, 200, time_point(), time_point());
    std::ofstream(path, std::ios::binary) << GXWifiTileParser::writeWifiTile(header, rows);
  }
};

Setup* gSetup = nullptr;

Setup& setup() {
  if (!gSetup) gSetup = new Setup();
  return *gSetup;
}

void BM_SaveWifiTile(benchmark::State& state) {
  Setup& s = setup();
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  double now = 600000000;
  for (auto _ : state) {
    if (!service.saveWifiTileAccessPointEntries(s.path, time_point(time_point::duration(now += 1)))) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAccessPoints);
}
BENCHMARK(BM_SaveWifiTile)->Unit(benchmark::kMillisecond);

// The same rows into a fresh table of a plain database file: drop, create,
// one prepared insert, one transaction.
void BM_BareSqliteBulkInsertFloor(benchmark::State& state) {
  Setup& s = setup();
  sqlite3* db = nullptr;
  sqlite3_open((s.root.root() + "/floor.db").c_str(), &db);
  sqlite3_stmt* insert = nullptr;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN; DROP TABLE IF EXISTS t; CREATE TABLE t (MacAddress INTEGER PRIMARY KEY, "
                     "AccessPointData INTEGER NOT NULL);", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t (MacAddress, AccessPointData) VALUES (?, ?)", -1, &insert,
                       nullptr);
    for (const GXWifiTileAccessPointEntry& row : s.rows) {
      sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(row.getMacAddress().value()));
      sqlite3_bind_int(insert, 2, row.packed());
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kAccessPoints);
}
BENCHMARK(BM_BareSqliteBulkInsertFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// The set-up is never destroyed (silos may still run at exit); its files go.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gSetup) std::filesystem::remove_all(gSetup->root.root());
  return 0;
}
