// Parsing a 50,000-access-point Wi-Fi tile through its mapping (every access
// point handed to the callback) beside a bare loop over the same mapping
// that decodes the same records, same run. The tile comes from the writer.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXSyntheticWifiAccessPoints.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace GXTilesManager_Type;

constexpr int kAccessPoints = 50000;

struct Setup {
  plat::testing::ScopedPlatformRoot root;
  std::string path = root.root() + "/wifi_tile";
  Setup() {
    const std::vector<GXWifiTileAccessPointEntry> rows = syntheticWifiAccessPoints(kAccessPoints);
    using time_point = GXITileHeaderEntry::time_point;
    const GXWifiTileHeaderEntry header(3456, 1234, 33.25, -117.5, 0.05, 0.05, 12, -3, 40, time_point(), 604800, 381,
                                       0, 1000, time_point(), time_point());
    std::ofstream(path, std::ios::binary) << GXWifiTileParser::writeWifiTile(header, rows);
  }
};

Setup* gSetup = nullptr;

Setup& setup() {
  if (!gSetup) gSetup = new Setup();
  return *gSetup;
}

void BM_ParseWifiTile(benchmark::State& state) {
  auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(setup().path);
  for (auto _ : state) {
    uint64_t sum = 0;
    GXWifiTileParser::parseWifiTile(
        *handle, [&](const TileHeader& h, int count) { sum += h.x + static_cast<uint32_t>(count); },
        [&](const AccessPointEntry& ap) { sum += ap.mac.toU64() ^ ap.word; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAccessPoints);
}
BENCHMARK(BM_ParseWifiTile);

// The same records decoded in place from where the table is known to start.
void BM_BareLoopFloor(benchmark::State& state) {
  auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(setup().path);
  const uint64_t table = TileHeader::kRecordSize + TileTableHeader::kRecordSize + 1000 * 10 + TileTableHeader::kRecordSize;
  for (auto _ : state) {
    uint64_t sum = 0;
    const TileHeader h = TileHeader::fromFile(handle->address);
    sum += h.x + 1000u;
    for (int k = 0; k < kAccessPoints; ++k) {
      const AccessPointEntry ap = AccessPointEntry::fromFile(handle->address + table + 10 * uint64_t(k));
      sum += ap.mac.toU64() ^ ap.word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAccessPoints);
}
BENCHMARK(BM_BareLoopFloor);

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
