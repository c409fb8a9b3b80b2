// Key-value bodies of 1, 100 and 10 000 keys: a GET's body built by the
// serializer (processor asked per key, XML property list) and a reply of the
// same keys read and merged (bounded reader, statuses, a merge call per
// value), each beside libplist writing or reading the same property list
// directly. Per-key time is the reported time over the argument. Run with
// --benchmark_filter='Body|Reply'.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreDeserializer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreSerializer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"

namespace {

// Answers a fixed version and merges nothing.
struct Quiet : QZKeyValueStoreTransactionProcessing {
  // The same short version for each key keeps lookup cost out of the timing, leaving the call and
  // the string it returns.
  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string&) override {
    return "1234";
  }
  // payload() asks for data for SET and REMOVE only, and the transactions built here are all GETs.
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction&, const std::string&,
                                             std::optional<std::string>&) override {
    return std::nullopt;
  }
  void mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>&, const std::string&,
                 const std::optional<std::string>&, const std::optional<std::string>&, bool,
                 FinishedBlock finished) override {
    // Finishing inside the call, not later, is what lets BM_ReadReply test `done` as soon as
    // deserialize() returns.
    finished(false);
  }
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
};

// Distinct keys that differ only in their number: n = 2 gives ".../0.xml" and ".../1.xml". The
// serializer, libplist and the reply all draw on this list, so the compared runs handle the same
// strings.
std::vector<std::string> keysOf(int64_t n) {
  std::vector<std::string> keys;
  for (int64_t i = 0; i < n; ++i) keys.push_back("playState:http://example.com/feeds/" + std::to_string(i) + ".xml");
  return keys;
}

// The URL only fills the constructor's argument: it is not part of the body, and nothing here
// connects to it.
std::shared_ptr<RWKeyValueStoreTransaction> getOf(int64_t n) {
  auto t = std::make_shared<RWKeyValueStoreTransaction>(RWKeyValueStoreTransaction::kGet, "com.zarvo.podcasts",
                                                        "http://127.0.0.1:1/kvs/getall", keysOf(n));
  t->setProcessor(std::make_shared<Quiet>());
  return t;
}

void BM_BuildBody(benchmark::State& state) {
  // Made outside the loop so that generating the keys is not timed. The serializer itself is new
  // in each pass.
  auto t = getOf(state.range(0));
  for (auto _ : state) {
    auto body = RWKeyValueStoreSerializer(t).payload();
    // Dereferenced without a check, which relies on an argument of at least 1: a GET with no keys
    // and no domain version has no body.
    benchmark::DoNotOptimize(body->data());
  }
}
BENCHMARK(BM_BuildBody)->Arg(1)->Arg(100)->Arg(10000);

// Builds the same fields as BM_BuildBody. The tree is created and freed inside the loop because
// the serializer also builds and drops its values in each pass.
void BM_LibplistBuildBody(benchmark::State& state) {
  const auto keys = keysOf(state.range(0));
  for (auto _ : state) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "domain", plist_new_string("com.zarvo.podcasts"));
    plist_t list = plist_new_array();
    for (const auto& key : keys) {
      plist_t entry = plist_new_dict();
      plist_dict_set_item(entry, "key", plist_new_string(key.c_str()));
      plist_dict_set_item(entry, "base-version", plist_new_string("1234"));
      // Appending or setting a node hands it to its parent, so the single plist_free(root) below
      // releases the entries, the list and the strings.
      plist_array_append_item(list, entry);
    }
    plist_dict_set_item(root, "keys", list);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    benchmark::DoNotOptimize(xml);
    // The XML text is a separate allocation that freeing the tree would not release.
    plist_to_xml_free(xml);
    plist_free(root);
  }
}
BENCHMARK(BM_LibplistBuildBody)->Arg(1)->Arg(100)->Arg(10000);

// Versions count up from 100 and the domain version is the next number: n = 1 gives one entry at
// "100" and domain version "101", n = 100 gives "100" to "199" and "200".
std::vector<uint8_t> replyOf(int64_t n) {
  auto values = plat::Value::array();
  int64_t version = 100;
  for (const auto& key : keysOf(n))
    values->append(plat::Value::dictionary(
        {{"key", plat::Value::string(key)}, {"version", plat::Value::string(std::to_string(version++))}}));
  auto reply = plat::Value::dictionary({{"status", plat::Value::int64(0)},
                                        {"domain-version", plat::Value::string(std::to_string(version))},
                                        {"values", values}});
  std::vector<uint8_t> bytes;
  plat::plist::encode(*reply, plat::plist::Format::Xml, bytes);
  return bytes;
}

void BM_ReadReply(benchmark::State& state) {
  // Encoded once, before timing. Both read benchmarks get their bytes from replyOf(), so they
  // parse identical input for the same argument.
  const auto bytes = replyOf(state.range(0));
  auto t = getOf(state.range(0));
  for (auto _ : state) {
    // Reading the bytes into a response is inside the loop because parsing is part of the cost
    // being compared.
    auto d = std::make_shared<RWKeyValueStoreDeserializer>(t, RWKeyValueStoreDeserializer::readResponse(
                                                                  bytes.data(), bytes.size()));
    bool done = false;
    // Set before deserialize(), since the completion arrives during that call.
    d->setDelegate([&](RWKeyValueStoreDeserializer&, bool) { done = true; });
    d->deserialize();
    // Stops the run instead of reporting the time of a reply that was rejected or left unfinished.
    if (!done || !d->success()) std::abort();
  }
}
BENCHMARK(BM_ReadReply)->Arg(1)->Arg(100)->Arg(10000);

void BM_LibplistReadReply(benchmark::State& state) {
  const auto bytes = replyOf(state.range(0));
  for (auto _ : state) {
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    // Starts as a failure value, so a status that is never read cannot pass the check for 0 below.
    uint64_t status = 1;
    plist_get_uint_val(plist_dict_get_item(root, "status"), &status);
    plist_t values = plist_dict_get_item(root, "values");
    const uint32_t n = plist_array_get_size(values);
    size_t seen = 0;
    for (uint32_t i = 0; i < n; ++i) {
      plist_t entry = plist_array_get_item(values, i);
      char* key = nullptr;
      char* version = nullptr;
      // libplist returns a newly allocated copy of each string, to be freed here; the nodes
      // themselves still belong to `root`.
      plist_get_string_val(plist_dict_get_item(entry, "key"), &key);
      plist_get_string_val(plist_dict_get_item(entry, "version"), &version);
      seen += (key != nullptr) + (version != nullptr);
      std::free(key);
      std::free(version);
    }
    // Each entry adds 2 to `seen`, one for the key and one for the version, so 100 entries must
    // give 200.
    if (status != 0 || seen != 2 * n) std::abort();
    plist_free(root);
  }
}
BENCHMARK(BM_LibplistReadReply)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace
