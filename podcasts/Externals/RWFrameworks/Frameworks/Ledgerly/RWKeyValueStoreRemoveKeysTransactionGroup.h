// RWKeyValueStoreRemoveKeysTransactionGroup: removes keys of a domain: a GET
// of the keys (a GET-ALL from "0" when there are none) learns each existing
// key's version, then a REMOVE sends every learnt key with that version and
// no value; a REMOVE answered with a version mismatch records the server's
// versions and goes out again. The group is the processor of both.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransactionGroup.h"

class RWKeyValueStoreTransaction;

class RWKeyValueStoreRemoveKeysTransactionGroup
    : public RWKeyValueStoreTransactionGroup,
      public QZKeyValueStoreTransactionProcessing,
      public std::enable_shared_from_this<RWKeyValueStoreRemoveKeysTransactionGroup> {
 public:
  struct _QZRemoveTransactionItem {
    std::string key;
    std::optional<std::string> version;
    bool operator==(const _QZRemoveTransactionItem&) const = default;
    std::string description() const;
  };

  explicit RWKeyValueStoreRemoveKeysTransactionGroup(std::vector<std::string> keys) : keys_(std::move(keys)) {}

  bool scheduleNextTransactionInController(RWKeyValueStoreController& controller) override;
  // The transaction scheduled last, while it is alive.
  std::shared_ptr<RWKeyValueStoreTransaction> currentTransaction() const;
  std::map<std::string, _QZRemoveTransactionItem> itemsToRemove() const;

  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string&) override;
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction&, const std::string& key,
                                             std::optional<std::string>& version) override;
  void mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>&, const std::string& key,
                 const std::optional<std::string>&, const std::optional<std::string>& version, bool mismatch,
                 FinishedBlock finished) override;
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}

 private:
  _QZRemoveTransactionItem& transactionItemForKey(const std::string& key);

  const std::vector<std::string> keys_;
  mutable std::mutex mutex_;
  std::map<std::string, _QZRemoveTransactionItem> itemsToRemove_;
  // Weak: the transaction holds the group as its processor. The type says
  // how far the group has come (0 before the first).
  std::weak_ptr<RWKeyValueStoreTransaction> currentTransaction_;
  int32_t currentType_ = 0;
};
