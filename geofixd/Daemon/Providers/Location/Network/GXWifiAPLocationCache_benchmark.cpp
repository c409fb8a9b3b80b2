// The access point cache's read (a hit refreshes the entry's age) and its
// add at the size bound (each add evicts the oldest), on 4096 entries, each
// beside the plain floor of the same keyed work: a find in an ordered map,
// and an insert with the erase of one other key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiAPLocationCache.h"

namespace {

constexpr uint64_t kEntries = 4096;
constexpr uint64_t kStride = 2654435761ull;  // visits the keys in a scattered order

using APLocation = GXWifiAPLocationCache::APLocation;

APLocation location(uint64_t i) {
  const float f = static_cast<float>(i % 1000) * 0.001f;
  return APLocation{37.0f + f, -122.0f - f, 30.0f, -1000.0f, -1.0f, i};
}

void BM_CacheGetEntry(benchmark::State& state) {
  GXWifiAPLocationCache cache("bench", kEntries, false);
  double now = 800000000.0;
  cache.setClock([&now] { return now += 0.001; });
  for (uint64_t i = 0; i < kEntries; ++i) cache.addEntry(i, location(i));
  uint64_t i = 0;
  APLocation out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.getEntry((i++ * kStride) % kEntries, out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CacheGetEntry);

void BM_FloorMapFind(benchmark::State& state) {
  std::map<uint64_t, APLocation> map;
  for (uint64_t i = 0; i < kEntries; ++i) map.emplace(i, location(i));
  uint64_t i = 0;
  APLocation out;
  for (auto _ : state) {
    auto it = map.find((i++ * kStride) % kEntries);
    if (it != map.end()) out = it->second;
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FloorMapFind);

void BM_CacheAddEntryAtBound(benchmark::State& state) {
  GXWifiAPLocationCache cache("bench", kEntries, false);
  double now = 800000000.0;
  cache.setClock([&now] { return now += 0.001; });
  uint64_t next = 0;
  for (; next < kEntries; ++next) cache.addEntry(next, location(next));
  for (auto _ : state) {
    cache.addEntry(next, location(next));
    ++next;
  }
  benchmark::DoNotOptimize(cache.size());
}
BENCHMARK(BM_CacheAddEntryAtBound);

void BM_FloorMapInsertErase(benchmark::State& state) {
  std::map<uint64_t, APLocation> map;
  uint64_t next = 0;
  for (; next < kEntries; ++next) map.emplace(next, location(next));
  for (auto _ : state) {
    map.emplace(next, location(next));
    map.erase(next - kEntries);
    ++next;
  }
  benchmark::DoNotOptimize(map.size());
}
BENCHMARK(BM_FloorMapInsertErase);

}  // namespace
