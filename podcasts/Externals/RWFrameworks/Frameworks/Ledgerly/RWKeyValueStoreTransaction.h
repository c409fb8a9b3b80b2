// RWKeyValueStoreTransaction: one GET, SET or REMOVE of some keys of one
// key-value domain, with the processor that supplies and merges its data.
// Accessors are safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreTransactionProcessing.h"

class RWKeyValueStoreTransaction {
 public:
  enum Type : int32_t { kGet = 1, kSet = 2, kRemove = 3 };

  RWKeyValueStoreTransaction(int32_t type, std::string domain, std::string URL, std::vector<std::string> keys);

  int32_t type() const { return type_; }
  std::string domain() const;
  std::string URL() const;
  const std::vector<std::string>& keys() const { return keys_; }
  std::optional<std::string> sinceDomainVersion() const;
  void setSinceDomainVersion(std::optional<std::string> version);
  std::shared_ptr<QZKeyValueStoreTransactionProcessing> processor() const;
  void setProcessor(std::shared_ptr<QZKeyValueStoreTransactionProcessing> processor);

  // nullptr removes the entry.
  void setUserInfoValue(plat::ValueRef value, const std::string& key);
  plat::ValueRef userInfoValue(const std::string& key) const;

  // "GET", "GET-ALL", "SET", "REMOVE" or "Unknown".
  std::string label() const;
  std::string description() const;

 private:
  const int32_t type_;
  const std::vector<std::string> keys_;
  mutable std::mutex mutex_;
  std::string domain_;
  std::string URL_;
  std::optional<std::string> sinceDomainVersion_;
  std::shared_ptr<QZKeyValueStoreTransactionProcessing> processor_;
  plat::ValueRef userInfo_;
};
