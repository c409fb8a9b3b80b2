/*
 * Keeps a request's settings behind one mutex, while the type and key list are const and are read
 * without it. Getters copy under the lock, so a caller's value stays valid when a setter replaces
 * the stored one. The mutex is not recursive: code that holds it must not call these accessors.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"

#include <cstdio>

RWKeyValueStoreTransaction::RWKeyValueStoreTransaction(int32_t type, std::string domain, std::string URL,
                                                       std::vector<std::string> keys)
    : type_(type), keys_(std::move(keys)), domain_(std::move(domain)), URL_(std::move(URL)) {}

std::string RWKeyValueStoreTransaction::domain() const {
  std::lock_guard lock(mutex_);
  return domain_;
}

std::string RWKeyValueStoreTransaction::URL() const {
  std::lock_guard lock(mutex_);
  return URL_;
}

std::optional<std::string> RWKeyValueStoreTransaction::sinceDomainVersion() const {
  std::lock_guard lock(mutex_);
  return sinceDomainVersion_;
}

void RWKeyValueStoreTransaction::setSinceDomainVersion(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  sinceDomainVersion_ = std::move(version);
}

// The returned pointer keeps the processor alive for the caller even if setProcessor() swaps it
// meanwhile.
std::shared_ptr<QZKeyValueStoreTransactionProcessing> RWKeyValueStoreTransaction::processor() const {
  std::lock_guard lock(mutex_);
  return processor_;
}

void RWKeyValueStoreTransaction::setProcessor(std::shared_ptr<QZKeyValueStoreTransactionProcessing> processor) {
  std::lock_guard lock(mutex_);
  processor_ = std::move(processor);
}

void RWKeyValueStoreTransaction::setUserInfoValue(plat::ValueRef value, const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!userInfo_) userInfo_ = plat::Value::dictionary();
  if (value)
    userInfo_->setEntry(key, std::move(value));
  else
    userInfo_->removeEntry(key);
}

// Null stands both for a missing key and for a transaction that has had no user info set.
plat::ValueRef RWKeyValueStoreTransaction::userInfoValue(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return userInfo_ ? userInfo_->entry(key) : nullptr;
}

// Here an empty key list alone makes a GET a "GET-ALL"; the domain version plays no part. A GET of
// {"a"} with a version is labelled "GET".
std::string RWKeyValueStoreTransaction::label() const {
  switch (type_) {
    case kGet:
      return keys_.empty() ? "GET-ALL" : "GET";
    case kSet:
      return "SET";
    case kRemove:
      return "REMOVE";
    default:
      return "Unknown";
  }
}

std::string RWKeyValueStoreTransaction::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string out = "<RWKeyValueStoreTransaction:" + std::string(address) + " type:" + label();
  if (!keys_.empty()) out += " keyCount:" + std::to_string(keys_.size());
  if (type_ == kGet && keys_.empty()) {
    // One locked copy serves both the test and the text, so a concurrent change cannot come
    // between them.
    auto since = sinceDomainVersion();
    if (since) out += " since-domain-version=" + *since;
  }
  return out + ">";
}
