// Tile lookups beside their floors, same run:
// - a mapped Wi-Fi tile lookup by MAC (the section walk, the index and run
//   searches over big-endian records in place, the found entry kept) beside
//   std::lower_bound over the same records decoded into memory;
// - the app tile's area search through its index beside its linear scan,
//   over the tile's 20 x 20 search squares.
// Fixture tiles come from the world generator's writer
// (tools/gx-radio-world/gx_tile_files.py).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace GXTilesManager_Type;

// The Python script in Setup writes this many records and both lookup loops step through the same
// count, so a MAC asked for is one that the tile holds.
constexpr int kAccessPoints = 4096;

// The fixture behind all four benchmarks. Members are initialised in the order declared, so root
// has to come first, then dir, because the later paths are built from them. The tile sets are
// registered before a tile is written or read.
struct Setup {
  plat::testing::ScopedPlatformRoot root;
  std::string dir = root.root() + "/tiles";
  std::string wifiPath = dir + "/wifi";
  std::string appPath = dir + "/app";
  Setup() {
    std::filesystem::create_directories(dir);
    for (uint32_t type : {kTileTypeWifi, kTileTypeApp}) {
      auto* set = new GXTilesSet(type, dir, "");
      set->deltaLat = set->deltaLon = type == kTileTypeWifi ? 0.05 : 0.1;
      set->subGridHeight = set->subGridWidth = type == kTileTypeWifi ? 4096 : 256;
      GXTilesSet::registerTilesSet(set);
    }
    // The command line wraps this text in double quotes, so the Python in it uses single quotes
    // only. Access point i gets the MAC that macOf(i) computes, in ascending order. The app tile
    // gets 250 rows of 8 entries, 2000 in all.
    const std::string script =
        "import sys; sys.path.insert(0, '" + plat::testing::sourceDir() + "/tools/gx-radio-world'); "
        "import gx_tile_files as g; "
        "aps = [('02:00:%02x:%02x:%02x:00' % (i >> 16, (i >> 8) & 255, i & 255), (i % 4096, i % 4096, 3, 4)) "
        "for i in range(" + std::to_string(kAccessPoints) + ")]; "
        "open('" + wifiPath + "', 'wb').write(g.wifi_tile(aps, index_step=16)); "
        "ents = [(y, (y * 37 + k * 61) % 250, 1000 * y + k) for y in range(250) for k in range(8)]; "
        "open('" + appPath + "', 'wb').write(g.app_tile(ents))";
    plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
  }
};

// The first caller builds the fixture, before its timed loop starts. The object is never deleted,
// so its destructor does not run at exit.
Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

// Must agree with the MAC format in the script: i = 5 gives 0x020000000500, which the script
// writes as 02:00:00:00:05:00.
uint64_t macOf(int i) { return uint64_t{0x0200} << 32 | uint64_t(i) << 8; }

void BM_WifiMappedLookup(benchmark::State& state) {
  GXWifiTileFile tile(nullptr);
  tile.setLocalfilename(setup().wifiPath);
  GXTileFileWithTraversal::GXMappedFile mapped;
  if (!tile.openMappedFile(mapped)) state.SkipWithError("no tile");
  // Taken once before the loop, so locking is not part of the measured time, and held until the
  // mapping has been closed.
  GXMutexGuard guard(GXWifiTileFile::tileMutex());
  AccessPointEntry entry;
  int i = 0;
  for (auto _ : state) {
    tile.purgeAccessPoints();  // every lookup reads the mapping
    benchmark::DoNotOptimize(tile.getAccessPointEntryForMacAddress_mmap(mapped, "", macOf(i), entry, false));
    // 997 is odd and the count is a power of two, so the walk visits each of the 4096 records once
    // before it repeats, and neighbouring lookups land far apart.
    i = (i + 997) % kAccessPoints;
  }
  tile.closeMappedFile(mapped);
}
BENCHMARK(BM_WifiMappedLookup);

void BM_WifiLowerBoundFloor(benchmark::State& state) {
  GXWifiTileFile tile(nullptr);
  GXTileFile::TraverseDetails d;
  tile.readTileFileByFileName(setup().wifiPath.c_str(), d);  // full traversal: every record decoded
  std::vector<AccessPointEntry> records;
  GXTileFileWithTraversal::GXMappedFile mapped;
  tile.setLocalfilename(setup().wifiPath);
  tile.openMappedFile(mapped);
  const uint8_t* base = static_cast<const uint8_t*>(mapped.address);
  // The 20 bytes skipped are the 12-byte section header, the record count and the record size.
  // Records follow 10 bytes apart.
  const uint64_t table = tile.accessPointTableOffset() + 20;
  for (int k = 0; k < kAccessPoints; ++k) records.push_back(AccessPointEntry::fromFile(base + table + 10 * k));
  tile.closeMappedFile(mapped);
  int i = 0;
  for (auto _ : state) {
    const uint64_t mac = macOf(i);
    auto it = std::lower_bound(records.begin(), records.end(), mac,
                               [](const AccessPointEntry& e, uint64_t m) { return e.mac.toU64() < m; });
    // lower_bound gives the first record not below the MAC, so a hit also needs the end check and
    // an equal MAC.
    benchmark::DoNotOptimize(it != records.end() && it->mac.toU64() == mac);
    i = (i + 997) % kAccessPoints;
  }
}
BENCHMARK(BM_WifiLowerBoundFloor);

void appSearch(benchmark::State& state, bool useIndex) {
  GXAppRecommendationTile tile(nullptr);
  tile.extractTileIdFromFile("", setup().appPath, kTileTypeApp, true, GXCommonGetCurrentReferenceTime());
  tile.setLocalfilename(setup().appPath);
  // The tile is 0.1 degrees on a side, as registered in Setup, cut into 20 steps. Square 45 is row
  // 45 / 20 = 2 and column 45 % 20 = 5, so its corner lies 0.01 degrees north and 0.025 degrees
  // east of the tile's southwest corner.
  const double step = 0.1 / 20;
  int square = 0;
  std::vector<AppRecommendationEntry> found;
  for (auto _ : state) {
    found.clear();
    tile.getEntriesForArea(tile.tileId.getSouthwestLatitude() + (square / 20) * step,
                           tile.tileId.getSouthwestLongitude() + (square % 20) * step, step, step, useIndex, false,
                           found);
    benchmark::DoNotOptimize(found.size());
    square = (square + 1) % 400;
  }
}

void BM_AppIndexSearch(benchmark::State& state) { appSearch(state, true); }
void BM_AppLinearScanFloor(benchmark::State& state) { appSearch(state, false); }
BENCHMARK(BM_AppIndexSearch);
BENCHMARK(BM_AppLinearScanFloor);

}  // namespace

BENCHMARK_MAIN();
