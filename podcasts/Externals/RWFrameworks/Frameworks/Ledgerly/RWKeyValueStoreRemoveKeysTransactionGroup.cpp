#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreRemoveKeysTransactionGroup.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"

using Group = RWKeyValueStoreRemoveKeysTransactionGroup;

std::string Group::_QZRemoveTransactionItem::description() const {
  return "key=" + key + (version ? " (v." + *version + ")" : std::string());
}

bool Group::scheduleNextTransactionInController(RWKeyValueStoreController& controller) {
  std::shared_ptr<RWKeyValueStoreTransaction> next;
  {
    std::lock_guard lock(mutex_);
    if (currentType_ == RWKeyValueStoreTransaction::kRemove) return false;
    if (currentType_ != 0) {
      std::vector<std::string> keys;
      for (const auto& [key, item] : itemsToRemove_) keys.push_back(key);
      next = std::make_shared<RWKeyValueStoreTransaction>(RWKeyValueStoreTransaction::kRemove,
                                                          controller.defaultDomain(), controller.defaultSetURL(),
                                                          std::move(keys));
    } else {
      next = std::make_shared<RWKeyValueStoreTransaction>(RWKeyValueStoreTransaction::kGet, controller.defaultDomain(),
                                                          controller.defaultGetURL(), keys_);
      if (keys_.empty()) next->setSinceDomainVersion("0");
    }
    next->setProcessor(shared_from_this());
    currentTransaction_ = next;
    currentType_ = next->type();
  }
  controller.scheduleTransaction(next);
  return true;
}

std::shared_ptr<RWKeyValueStoreTransaction> Group::currentTransaction() const {
  std::lock_guard lock(mutex_);
  return currentTransaction_.lock();
}

std::map<std::string, Group::_QZRemoveTransactionItem> Group::itemsToRemove() const {
  std::lock_guard lock(mutex_);
  return itemsToRemove_;
}

Group::_QZRemoveTransactionItem& Group::transactionItemForKey(const std::string& key) {
  auto [it, added] = itemsToRemove_.try_emplace(key);
  if (added) it->second.key = key;
  return it->second;
}

std::optional<std::string> Group::versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string&) {
  return std::nullopt;
}

std::optional<QZKeyValueStoreTransactionProcessing::Bytes> Group::dataForSetTransaction(
    RWKeyValueStoreTransaction&, const std::string& key, std::optional<std::string>& version) {
  std::lock_guard lock(mutex_);
  version = transactionItemForKey(key).version;
  return std::nullopt;
}

void Group::mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>&, const std::string& key,
                      const std::optional<std::string>&, const std::optional<std::string>& version, bool mismatch,
                      FinishedBlock finished) {
  {
    std::lock_guard lock(mutex_);
    transactionItemForKey(key).version = version;
  }
  finished(mismatch);
}
