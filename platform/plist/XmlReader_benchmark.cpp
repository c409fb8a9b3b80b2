// Reading an XML property list into values (our reader, freeing the result
// included), beside the codec on the same bytes: its reader alone building
// and freeing its node tree (the floor), and decode's old path (the codec's
// reader, our conversion of its nodes, and freeing both). The bytes are a
// received subscriptions value: 500 podcasts of twelve properties, as the
// codec's writer writes them.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <string>
#include <vector>

#include "platform/plist/Plist.h"
#include "platform/plist/XmlReader.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

const std::vector<uint8_t>& payload() {
  static const auto& bytes = *new std::vector<uint8_t>([] {
    plat::ValueRef podcasts = plat::Value::array();
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      podcasts->append(plat::Value::dictionary({
          {"feedURL", plat::Value::string("http://127.0.0.1/feed" + n + ".xml")},
          {"subscribed", plat::Value::boolean(true)},
          {"title", plat::Value::string("Podcast " + n + " & friends")},
          {"updatedDate", plat::Value::date(700000000 + i)},
          {"addedDate", plat::Value::date(690000000 + i)},
          {"podcastPID", plat::Value::int64(0)},
          {"storeCollectionId", plat::Value::int64(1000 + i)},
          {"playbackNewestToOldest", plat::Value::boolean(i % 2 == 0)},
          {"darkCount", plat::Value::int64(i % 7)},
          {"lastTouchDate", plat::Value::date(710000000 + i)},
          {"uuid", plat::Value::string("6F1C2A3B-0000-4000-8000-" + std::string(12 - n.size(), '0') + n)},
          {"sortAscending", plat::Value::boolean(false)},
      }));
    }
    plat::ValueRef root = plat::Value::dictionary({{"DataVersion", plat::Value::int64(2)}, {"2", podcasts}});
    std::vector<uint8_t> out;
    plat::plist::encode(*root, plat::plist::Format::Xml, out);
    return out;
  }());
  return bytes;
}

void readOurs(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  plat::ValueRef v = plat::plist::decode(bytes.data(), bytes.size());
  if (!v) state.SkipWithError("decode failed");
  benchmark::DoNotOptimize(v.get());
}

void parseWithCodec(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  plist_t root = nullptr;
  plist_from_xml(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) state.SkipWithError("the codec failed");
  benchmark::DoNotOptimize(root);
  plist_free(root);
}

void BM_XmlRead(benchmark::State& state) {
  const auto& bytes = payload();
  for (auto _ : state) readOurs(state, bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_XmlRead)->Unit(benchmark::kMicrosecond);

void BM_CodecXmlParse(benchmark::State& state) {
  const auto& bytes = payload();
  for (auto _ : state) parseWithCodec(state, bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CodecXmlParse)->Unit(benchmark::kMicrosecond);

void BM_CodecXmlDecode(benchmark::State& state) {
  const auto& bytes = payload();
  for (auto _ : state) {
    plat::ValueRef v = plat::plist::decodeXmlWithCodec(bytes.data(), bytes.size());
    if (!v) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(v.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CodecXmlDecode)->Unit(benchmark::kMicrosecond);

// Our reader and the codec's parse in every iteration, each on the thread's
// CPU clock: "ratio" is the median of ours / codec, and the MB/s counters the
// medians of each side.
void BM_XmlReadAgainstCodec(benchmark::State& state) {
  const auto& bytes = payload();
  std::vector<double> ratios, ours, codec;
  for (auto _ : state) {
    const double t0 = plat::testing::threadCpuSeconds();
    readOurs(state, bytes);
    const double t1 = plat::testing::threadCpuSeconds();
    parseWithCodec(state, bytes);
    const double t2 = plat::testing::threadCpuSeconds();
    if (t1 > t0 && t2 > t1) {
      ratios.push_back((t1 - t0) / (t2 - t1));
      ours.push_back(double(bytes.size()) / (t1 - t0) / 1e6);
      codec.push_back(double(bytes.size()) / (t2 - t1) / 1e6);
    }
  }
  state.counters["ratio"] = plat::testing::medianOf(ratios);
  state.counters["ours_MBps"] = plat::testing::medianOf(ours);
  state.counters["codec_MBps"] = plat::testing::medianOf(codec);
  state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_XmlReadAgainstCodec)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
