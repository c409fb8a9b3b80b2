// Decoding a binary property list into values, beside its floor: the codec
// alone parsing the same bytes and visiting every element once.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace {

// An array of n distinct integers, or a dictionary of n of them.
std::vector<uint8_t> sample(int64_t n, bool dictionary) {
  plat::ValueRef root = dictionary ? plat::Value::dictionary() : plat::Value::array();
  for (int64_t i = 0; i < n; ++i) {
    if (dictionary) {
      root->setEntry("key" + std::to_string(i), plat::Value::int64(i));
    } else {
      root->append(plat::Value::int64(i));
    }
  }
  std::vector<uint8_t> bytes;
  plat::plist::encode(*root, plat::plist::Format::Binary, bytes);
  return bytes;
}

void decode(benchmark::State& state, bool dictionary) {
  const std::vector<uint8_t> bytes = sample(state.range(0), dictionary);
  for (auto _ : state) {
    plat::ValueRef v = plat::plist::decode(bytes.data(), bytes.size());
    if (!v) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void codecAlone(benchmark::State& state, bool dictionary) {
  const std::vector<uint8_t> bytes = sample(state.range(0), dictionary);
  for (auto _ : state) {
    plist_t root = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    int64_t seen = 0;
    if (dictionary) {
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(root, &it);
      for (plist_t item = nullptr;; ++seen) {
        plist_dict_next_item(root, it, nullptr, &item);
        if (!item) break;
      }
      std::free(it);
    } else {
      plist_array_iter it = nullptr;
      plist_array_new_iter(root, &it);
      for (plist_t item = nullptr;; ++seen) {
        plist_array_next_item(root, it, &item);
        if (!item) break;
      }
      std::free(it);
    }
    benchmark::DoNotOptimize(seen);
    plist_free(root);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DecodeArray(benchmark::State& state) { decode(state, false); }
void BM_CodecAloneArray(benchmark::State& state) { codecAlone(state, false); }
void BM_DecodeDictionary(benchmark::State& state) { decode(state, true); }
void BM_CodecAloneDictionary(benchmark::State& state) { codecAlone(state, true); }

BENCHMARK(BM_CodecAloneArray)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DecodeArray)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CodecAloneDictionary)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DecodeDictionary)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
