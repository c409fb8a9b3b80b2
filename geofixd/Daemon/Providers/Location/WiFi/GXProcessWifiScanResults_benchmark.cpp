// One computed Wi-Fi scan with warm tiles: the provider's lookup of the
// scan's access points in 25 stored tiles of 5000 access points each (the
// centre tile and its 24 neighbours), scan-result processing and the
// ReachRssi calculator, with logging off; beside its floor in the same run:
// a plain RSSI-weighted centroid over the same access points whose rows are
// read with one prepared primary-key SELECT each through the raw SQLite API.
// Scans of 20, 50 and 100 access points (half in the centre tile near the
// device, half spread over the neighbours) and a 50-access-point scan that
// no tile holds; "statements" counts the SQL statements run per scan.
//
// Also the tile look-up of one access point: selectAccessPointEntry beside
// one raw prepared SELECT on the same table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResults.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXRecordingProcessScanResultsExternal.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiTileFixture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "platform/testing/TempPattern.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

// This is the background load alone, 125,000 rows over the 25 tiles. The 170 access points of the
// three scans are stored on top of it.
constexpr int kTileRows = 5000;
constexpr double kNow = 600000000.0;
constexpr double kLat = 37.3312, kLon = -122.0307;
using time_point = GXProcessWifiScanResults::time_point;
const time_point kNowPoint{time_point::duration(kNow)};

// Where a scanned access point is stored: its tile and row.
struct Placed {
  GXWifiAccessPoint ap;
  // Placeholder values: world() overwrites the tile and the row before an entry joins a scan.
  TileId tile{GXTilesManager_Type::kTileTypeWifi};
  GXWifiTileAccessPointEntry row{transit::GXMacAddress(0), 0, 0, 0, 0};
};

struct World {
  std::vector<TileId> tiles;
  std::map<int, std::vector<Placed>> scans;  // by size
  std::vector<GXWifiAccessPoint> missScan;
  std::string path;
  // Raised only through countStatement, which is hooked to the header database's connection. The
  // floor benchmarks open connections of their own, so their SELECTs do not show here.
  int64_t statements = 0;
};

// Writes the low 48 bits as six hex groups, highest byte first and without zero padding:
// 0x020000000001 becomes 2:0:0:0:0:1.
std::string macText(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", unsigned((v >> 40) & 0xff), unsigned((v >> 32) & 0xff),
                unsigned((v >> 24) & 0xff), unsigned((v >> 16) & 0xff), unsigned((v >> 8) & 0xff), unsigned(v & 0xff));
  return text;
}

int countStatement(unsigned, void* context, void*, void*) {
  ++static_cast<World*>(context)->statements;
  return 0;
}

World& world() {
  // Built on the first call and never freed, because the trace hook keeps a pointer to it. Each
  // benchmark calls world() before its timing loop, so the build is not measured.
  static World* w = [] {
    auto* world = new World;
    std::string pattern = plat::testing::tempPattern("gx_wifi_bench_XXXXXX");
    std::string dir = mkdtemp(pattern.data());
    // Comes before the cache directory is asked for and before the database singletons are first
    // touched, so that they can pick up the temporary root.
    setenv("PLATFORM_ROOT", dir.c_str(), 1);
    GXCommonCreateDirectoryPath(GXDaemonCache::getCacheDirectory().c_str(), getuid(), getgid());
    auto& headers = GXWifiTileHeaderDatabase::instance();
    auto& tiles = GXWifiTileRepository::instance();
    GXWifiAccessPointLocationRepository::instance();
    world->path = GXSqliteDatabase::getPathAndFilename(headers.database()->getProperties());

    const TileId centre = GXWifiTileQueryLogic::tileForCoordinate(kLat, kLon);
    world->tiles.push_back(centre);
    // Every offset from -2 to 2 in both directions except {0, 0}: the eight adjoining tiles first,
    // then the sixteen of the outer ring.
    const int ring[24][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0},  {1, 1},   {0, 1},  {0, -1},
                             {-2, -2}, {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {2, -2},  {2, -1}, {2, 0},
                             {2, 1},   {2, 2},   {-1, 2}, {0, 2},  {1, 2},  {-1, -2}, {0, -2}, {1, -2}};
    for (const auto& d : ring) {
      TileId t = centre;
      // Adjoining tiles lie 500 units apart in tileX and tileY, so {-2, 1} moves 1000 down in X
      // and 500 up in Y.
      t.tileX += 500 * d[0];
      t.tileY += 500 * d[1];
      world->tiles.push_back(t);
    }
    // The fixed seed gives the same generator sequence in each run, which keeps results
    // comparable.
    std::mt19937_64 random(7);
    std::map<size_t, std::vector<GXWifiTileAccessPointEntry>> rows;
    // The mask keeps 48 bits and clears the lowest bit of the first octet, so the background
    // addresses are all unicast. The two position indices run from 0 to 4095.
    for (size_t t = 0; t < world->tiles.size(); ++t)
      for (int i = 0; i < kTileRows; ++i)
        rows[t].emplace_back(transit::GXMacAddress(random() & 0xFEFFFFFFFFFFull), int32_t(random() % 4096),
                             int32_t(random() % 4096), int32_t(random() % 16), int32_t(random() % 16));
    // The device's spot in the centre tile, as row indices.
    const int32_t lonIndex = int32_t((kLon - centre.getSouthwestLongitude()) / 0.05 * 4096);
    // A tile is 0.05 degrees wide and split into 4096 steps, so an offset of 0.0125 degrees gives
    // index 1024. The cast drops the fraction.
    const int32_t latIndex = int32_t((kLat - centre.getSouthwestLatitude()) / 0.05 * 4096);
    // The counter runs on through all three scans, so no two scans share an access point.
    uint64_t next = 0x020000000000ull;
    for (int size : {20, 50, 100}) {
      std::vector<Placed>& scan = world->scans[size];
      for (int i = 0; i < size; ++i) {
        Placed p;
        const bool near = i < size / 2;
        // Index 0 is the centre tile. For size 20 the far half is i = 10 to 19, which lands on
        // tiles 11 to 20; sizes 50 and 100 reach all 24 neighbours.
        const size_t t = near ? 0 : 1 + (i % 24);
        p.tile = world->tiles[t];
        const transit::GXMacAddress mac(next++);
        p.row = near ? GXWifiTileAccessPointEntry(mac, lonIndex + i % 7, latIndex + i % 5, 1, 2)
                     : GXWifiTileAccessPointEntry(mac, int32_t(random() % 4096), int32_t(random() % 4096), 3, 4);
        rows[t].push_back(p.row);
        p.ap.mac = macText(mac.toUint64());
        // Near access points get -55 to -74 and far ones -80 to -89, so the near half dominates an
        // RSSI-weighted position.
        p.ap.rssi = near ? -55 - i % 20 : -80 - i % 10;
        p.ap.channel = 1 + i % 11;
        p.ap.timestamp = kNow - 0.3;
        scan.push_back(p);
      }
    }
    // These addresses start with 06 and the placed ones with 02, so none of the placed rows can
    // match.
    for (int i = 0; i < 50; ++i) {
      GXWifiAccessPoint ap;
      ap.mac = macText(0x060000000000ull + i);
      ap.rssi = -70;
      ap.channel = 6;
      ap.timestamp = kNow - 0.3;
      world->missScan.push_back(ap);
    }
    {
      // One transaction spans all 25 tiles, which spares SQLite a commit per statement. The inner
      // scope ends it before the trace hook is installed.
      GXSqliteTransaction transaction = headers.openTransaction();
      for (size_t t = 0; t < world->tiles.size(); ++t)
        GXWifiTileFixture::storeTile(headers, tiles, world->tiles[t], rows[t], GXWifiTileFixture::at(kNow));
    }
    // Installed after the tiles are stored, so filling the database does not count as scan work.
    sqlite3_trace_v2(headers.database()->getConnection(), SQLITE_TRACE_STMT, countStatement, world);
    return world;
  }();
  return *w;
}

GXTypeLocation device() {
  GXTypeLocation l;
  l.coordinate = {kLat, kLon};
  l.horizontalAccuracy = 50;
  l.timestamp = kNow - 2;
  l.type = kGXLocationTypeGPS;
  return l;
}

// Times the look-up and the processing together. Each iteration starts from a copy of base and
// drops the returned state, so no access point locations carry over through the state. With
// nextTag at -1 the recording external reports that no server query started.
void runScan(benchmark::State& state, const std::vector<GXWifiAccessPoint>& scan) {
  World& w = world();
  GXRecordingProcessScanResultsExternal external;
  external.nextTag = -1;
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  GXProcessWifiScanResults processing(external, service);
  GXWifiLocationProvider_Type::WifiLocationState base(kNow - 60);
  base.lastFilteredLocation = device();
  const GXTypeLocation last = device();
  int64_t fixes = 0;
  // The counter runs over the whole process, so only the difference belongs to this run.
  const int64_t before = w.statements;
  for (auto _ : state) {
    // The provider's lookup with the last location, then the pass.
    GXWifiLocationProvider_Type::WifiLocationState s = base;
    for (auto& [ap, location] : service.findLocationsOfAccessPoints(scan, last, kNowPoint)) {
      GXWifiAPLocation l = location;
      l.setScanData(ap.rssi, ap.channel, ap.timestamp);
      s.apLocations.emplace(ap, l);
    }
    auto result = processing.processScanResults(scan, s, kNowPoint, true, false, false, 1, false, false, true, false,
                                                8, 50.0f);
    fixes += std::get<0>(result) ? 1 : 0;
    benchmark::DoNotOptimize(result);
  }
  // Both counters are averages per iteration. A "fix" of 1 means that each pass gave a location, 0
  // that none did.
  state.counters["statements"] =
      benchmark::Counter(double(w.statements - before) / double(state.iterations()));
  state.counters["fix"] = double(fixes) / double(state.iterations());
}

void BM_ScanWarmTiles(benchmark::State& state) {
  std::vector<GXWifiAccessPoint> scan;
  // The range argument must be one of the sizes world() builds; at() throws for another.
  for (const Placed& p : world().scans.at(int(state.range(0)))) scan.push_back(p.ap);
  runScan(state, scan);
}
BENCHMARK(BM_ScanWarmTiles)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ScanNoHit(benchmark::State& state) { runScan(state, world().missScan); }
BENCHMARK(BM_ScanNoHit)->Unit(benchmark::kMicrosecond);

// The floor: one prepared primary-key SELECT per access point on its own
// tile's table, then a plain RSSI-weighted centroid.
void BM_FloorRawSelectAndCentroid(benchmark::State& state) {
  World& w = world();
  const std::vector<Placed>& scan = w.scans.at(int(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open_v2(w.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::map<TileId, sqlite3_stmt*> statements;
  for (const Placed& p : scan) {
    // Access points on one tile share a statement. There has to be one per tile because SQL
    // parameters cannot stand for a table name; the scan of 20 needs 11.
    if (statements.count(p.tile)) continue;
    const std::string sql = "SELECT AccessPointData FROM " +
                            GXWifiTileTableName::getTableName({p.tile.tileX, p.tile.tileY}) +
                            " WHERE MacAddress = ?";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statements[p.tile], nullptr);
  }
  for (auto _ : state) {
    double sw = 0, slat = 0, slon = 0;
    for (const Placed& p : scan) {
      const uint64_t mac = transit::GXMacAddress::fromColonSeparatedString(p.ap.mac).toUint64();
      sqlite3_stmt* st = statements[p.tile];
      sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(mac));
      if (sqlite3_step(st) == SQLITE_ROW) {
        // The top 12 bits hold the longitude index and the next 12 the latitude index: 0x80040000
        // gives 2048 and 1024. The unsigned cast matters, since a longitude index from 2048 up
        // sets the sign bit and a signed shift would smear it. Adding 0.5 takes the middle of the
        // step.
        const uint32_t word = static_cast<uint32_t>(sqlite3_column_int(st, 0));
        const double lon = p.tile.getSouthwestLongitude() + ((word >> 20) + 0.5) * 0.05 / 4096;
        const double lat = p.tile.getSouthwestLatitude() + (((word >> 8) & 0xFFF) + 0.5) * 0.05 / 4096;
        // The weight is 1 at -50 and falls by a factor of e for each 15 below: about 0.37 at -65
        // and 0.14 at -80.
        const double weight = std::exp((p.ap.rssi + 50) / 15.0);
        sw += weight;
        slat += weight * lat;
        slon += weight * lon;
      }
      // Needed on each pass, row or no row: SQLite refuses to bind to a statement that has been
      // stepped and not reset.
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(slat / sw + slon / sw);
  }
  // Statements go first, as sqlite3_close fails with SQLITE_BUSY while one is still open.
  for (auto& entry : statements) sqlite3_finalize(entry.second);
  sqlite3_close(db);
}
BENCHMARK(BM_FloorRawSelectAndCentroid)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_TileSelectAccessPointEntry(benchmark::State& state) {
  World& w = world();
  // The first entry lies in the centre tile. The same row is read each time, so this measures a
  // look-up on warm pages.
  const Placed& p = w.scans.at(50).front();
  const GXWifiTileTableName name(GXWifiTileTableName::TileXY{p.tile.tileX, p.tile.tileY});
  auto& tiles = GXWifiTileRepository::instance();
  for (auto _ : state) benchmark::DoNotOptimize(tiles.selectAccessPointEntry(name, p.row.getMacAddress()));
}
BENCHMARK(BM_TileSelectAccessPointEntry);

void BM_TileRawSelectFloor(benchmark::State& state) {
  World& w = world();
  const Placed& p = w.scans.at(50).front();
  sqlite3* db = nullptr;
  sqlite3_open_v2(w.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // MacAddress is selected too, so AccessPointData is column 1 here and not column 0 as in the
  // centroid floor.
  const std::string sql = "SELECT MacAddress, AccessPointData FROM " +
                          GXWifiTileTableName::getTableName({p.tile.tileX, p.tile.tileY}) + " WHERE MacAddress = ?";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  // Converted once outside the loop, so the floor holds only bind, step, column read and reset.
  const auto mac = static_cast<sqlite3_int64>(p.row.getMacAddress().toUint64());
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, mac);
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(st, 1));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_TileRawSelectFloor);

}  // namespace
