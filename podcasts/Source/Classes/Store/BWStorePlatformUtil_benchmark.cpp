// Converting a lookup answer of 500 items into store media dictionaries,
// beside the bare JSON parse of the same answer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

namespace {

// The made-up ids run from 1000000001000 to 1000000001499, one for each index.
constexpr int kItems = 500;

// The list is allocated on the first call and never freed, so no destructor runs for it at exit.
// Its order is the order of the items in the answer, which indexes into it.
const std::vector<int64_t>& ids() {
  static const std::vector<int64_t>& list = *new std::vector<int64_t>([] {
    std::vector<int64_t> v;
    for (int i = 0; i < kItems; ++i) v.push_back(1000000000000 + 1000 + i);
    return v;
  }());
  return list;
}

// Built on the first call and reused by both benchmarks, so later iterations read a finished
// string. An item's key and its id field carry the same number, taken from the list above.
const std::string& answer() {
  static const std::string& text = *new std::string([] {
    std::string s = "{\"results\": {";
    for (int i = 0; i < kItems; ++i) {
      const std::string id = std::to_string(ids()[size_t(i)]);
      if (i) s += ",";
      s += "\"" + id + "\": {\"id\": " + id +
           ", \"collectionId\": 4242, \"collectionName\": \"Morning Notes\", \"name\": \"Episode " +
           std::to_string(i) +
           "\", \"artistName\": \"A. Writer\", \"artistId\": 77, \"feedUrl\": \"https://example.com/feed.xml\","
           " \"releaseDate\": \"2026-01-02\", \"artwork\": [{\"height\": 100, \"url\": \"https://example.com/a100\"},"
           " {\"height\": 300, \"url\": \"https://example.com/a300\"}, {\"height\": 600, \"url\": "
           "\"https://example.com/a600\"}], \"offers\": [{\"download\": {\"url\": \"https://example.com/" +
           std::to_string(i) + ".mp3\"}, \"assets\": [{\"flavor\": \"Audio\", \"duration\": 1800}]}]}";
    }
    return s + "}}";
  }());
  return text;
}

void BM_JsonParseOfTheAnswer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::json::parse(answer()));
}
BENCHMARK(BM_JsonParseOfTheAnswer);

// The text goes in unparsed, so the parse is part of this time as well. Set against the benchmark
// above, the difference is what picking out the results and converting them adds. The size of 600
// matches the third artwork exactly.
void BM_AnswerToStoreMediaDictionaries(benchmark::State& state) {
  for (auto _ : state) {
    plat::ValueRef results = RWContentLookupService::resultsFromResponse(answer(), ids());
    for (const auto& [id, item] : results->entries())
      benchmark::DoNotOptimize(BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(item, 600));
  }
}
BENCHMARK(BM_AnswerToStoreMediaDictionaries);

}  // namespace
