// Decoding an archive of 1000 appended locations beside its floor: parsing
// the same bytes as a plain property list. Run with
// --benchmark_filter='Locations|Plist'.
#include <benchmark/benchmark.h>

#include <vector>

#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"
#include "platform/plist/Plist.h"

namespace {

std::vector<uint8_t> thousandLocations() {
  plat::ValueRef list = plat::Value::array();
  for (int i = 0; i < 1000; ++i) {
    GXClientLocation l;
    l.coordinate.latitude = 37.33 + i * 1e-5;
    l.coordinate.longitude = -122.03 - i * 1e-5;
    l.horizontalAccuracy = 5;
    l.timestamp = 7.0e8 + i;
    list->append(GXSimulationLocationToArchiveValue(l));
  }
  return GXSimulationArchive(list);
}

void BM_DecodeLocations(benchmark::State& state) {
  const std::vector<uint8_t> bytes = thousandLocations();
  std::vector<GXSimulatedLocation> out;
  for (auto _ : state) {
    bool ok = GXSimulationDecodeLocations(bytes.data(), bytes.size(), out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodeLocations);

void BM_PlistDecodeSameBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = thousandLocations();
  for (auto _ : state) {
    plat::ValueRef root = plat::plist::decode(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(root.get());
  }
}
BENCHMARK(BM_PlistDecodeSameBytes);

}  // namespace
