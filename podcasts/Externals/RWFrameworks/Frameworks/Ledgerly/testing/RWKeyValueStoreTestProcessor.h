// A processor for tests: versions and data from maps, every call recorded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"

// Answers key-value transactions from maps a test fills, and logs merges and response callbacks in
// one ordered list. A merge feeds its version back into the version map, which later lookups read.
// The two lookups leave no entry in the log.
class RWKeyValueStoreTestProcessor : public QZKeyValueStoreTransactionProcessing {
 public:
  struct Merge {
    std::string key;
    std::optional<Bytes> data;
    std::optional<std::string> domainVersion;
    std::optional<std::string> version;
    bool mismatch = false;
  };

  std::map<std::string, std::string> versions;
  std::map<std::string, Bytes> data;
  // Keys whose merge answers "send again".
  std::map<std::string, bool> resend;
  std::vector<Merge> merges;
  std::vector<std::string> calls;

  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string& key) override {
    auto it = versions.find(key);
    return it == versions.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction&, const std::string& key,
                                             std::optional<std::string>& version) override {
    // A key with a version but no data still reports its version; without one, the caller's value
    // stays untouched.
    if (auto it = versions.find(key); it != versions.end()) version = it->second;
    auto it = data.find(key);
    return it == data.end() ? std::nullopt : std::optional<Bytes>(it->second);
  }
  void mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>& value, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override {
    calls.push_back("merge " + key);
    merges.push_back({key, value, domainVersion, version, mismatch});
    // Only the version moves on; `data` keeps its old bytes. Merging "a" at "2" over "1" makes the
    // next get return "2".
    if (version) versions[key] = *version;
    // Runs synchronously, after the records are in place. A key absent from `resend` is inserted
    // as false.
    finished(resend[key]);
  }
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {
    calls.push_back("will");
  }
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {
    calls.push_back("did");
  }
};
