// Decoding a binary property list into values, beside its floor: the codec
// alone parsing the same bytes and visiting every element once (it builds
// its own nodes, and checks less); a channel message's payload and
// containers of n integers. Encoding
// values into a binary property list (our writer), beside the codec's own
// writer given the same tree as its nodes: a channel message's payload (one
// 64-byte data entry) and dictionaries of n integers.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace {

// An array of n distinct integers, or a dictionary of n of them; for n = 0
// a channel message's payload (one 64-byte data entry).
std::vector<uint8_t> sample(int64_t n, bool dictionary) {
  plat::ValueRef root = dictionary ? plat::Value::dictionary() : plat::Value::array();
  if (n == 0) root->setEntry("Payload", plat::Value::data(std::vector<uint8_t>(64, 0x5A)));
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

// The value tree to encode: n integer entries, or (n = 0) a channel
// message's 64-byte payload.
plat::ValueRef encodeSample(int64_t n) {
  plat::ValueRef root = plat::Value::dictionary();
  if (n == 0) root->setEntry("Payload", plat::Value::data(std::vector<uint8_t>(64, 0x5A)));
  for (int64_t i = 0; i < n; ++i) root->setEntry("key" + std::to_string(i), plat::Value::int64(i));
  return root;
}

void BM_Encode(benchmark::State& state) {
  const plat::ValueRef root = encodeSample(state.range(0));
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    if (!plat::plist::encode(*root, plat::plist::Format::Binary, bytes)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(bytes);
  }
}

// The codec's writer over the same tree, built as its nodes each time.
void BM_CodecAloneEncode(benchmark::State& state) {
  const plat::ValueRef root = encodeSample(state.range(0));
  for (auto _ : state) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, child] : root->entries()) {
      int64_t i = 0;
      plist_t item = child->is(plat::Kind::Data)
                         ? plist_new_data(reinterpret_cast<const char*>(child->bytes().data()), child->bytes().size())
                         : (child->numberAs(i), plist_new_uint(static_cast<uint64_t>(i)));
      plist_dict_set_item(dict, key.c_str(), item);
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    benchmark::DoNotOptimize(bytes);
    plist_to_bin_free(bytes);
    plist_free(dict);
  }
}

BENCHMARK(BM_CodecAloneEncode)->Arg(0)->Arg(100)->Arg(10000);
BENCHMARK(BM_Encode)->Arg(0)->Arg(100)->Arg(10000);

void BM_DecodeArray(benchmark::State& state) { decode(state, false); }
void BM_CodecAloneArray(benchmark::State& state) { codecAlone(state, false); }
void BM_DecodeDictionary(benchmark::State& state) { decode(state, true); }
void BM_CodecAloneDictionary(benchmark::State& state) { codecAlone(state, true); }

BENCHMARK(BM_CodecAloneArray)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DecodeArray)->Arg(1000)->Arg(100000);
BENCHMARK(BM_CodecAloneDictionary)->Arg(0)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DecodeDictionary)->Arg(0)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
