// RWKeyValueStoreSerializer: the XML property-list body of one transaction's
// POST: {"domain", "since-domain-version" (GET-ALL and remove-all only),
// "keys": [{"key", "base-version", "value" (raw DEFLATE)}]}, or nothing when
// there is nothing to send. Runs on the controller's queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class RWKeyValueStoreTransaction;
class QZKeyValueStoreTransactionProcessing;

class RWKeyValueStoreSerializer {
 public:
  using Bytes = std::vector<uint8_t>;

  // One key's data (may be none) and base version.
  struct QZKeyValueStoreDataVerionPair {
    std::optional<Bytes> data;
    std::string version;
  };

  explicit RWKeyValueStoreSerializer(std::shared_ptr<RWKeyValueStoreTransaction> transaction);

  const std::shared_ptr<RWKeyValueStoreTransaction>& transaction() const { return transaction_; }

  std::optional<Bytes> payload();
  // The keys the last payload() carried.
  const std::vector<std::string>& sentKeys() const { return sentKeys_; }
  std::vector<std::string> keys();
  std::optional<std::string> sinceDomainVersion();
  bool isGetAllSinceDomainVersionRequest();
  bool isRemoveAllSinceDomainVersion();
  plat::ValueRef baseDictionary();
  std::optional<Bytes> dataWithNodes(plat::Value::List nodes);
  std::optional<QZKeyValueStoreDataVerionPair> objectVersionPairForKey(const std::string& key);

 private:
  // The processor's keys (filled into `supplied`) or the transaction's own.
  const std::vector<std::string>& keysOf(QZKeyValueStoreTransactionProcessing* processor,
                                         std::vector<std::string>& supplied);
  std::optional<QZKeyValueStoreDataVerionPair> objectVersionPairForKey(QZKeyValueStoreTransactionProcessing* processor,
                                                                       const std::string& key);

  std::shared_ptr<RWKeyValueStoreTransaction> transaction_;
  std::vector<std::string> sentKeys_;
};
