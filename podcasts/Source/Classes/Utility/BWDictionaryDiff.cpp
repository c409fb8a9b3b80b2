/*
 * Compares two successive dictionaries key by key and reports the differences in two phases. Under
 * the mutex, the changes are collected, the new dictionary is stored and the callback list is
 * copied. The callbacks then run from these local copies.
 */
#include "podcasts/Source/Classes/Utility/BWDictionaryDiff.h"

#include <tuple>

BWDictionaryDiff::BWDictionaryDiff() : BWDictionaryDiff(std::nullopt) {}

BWDictionaryDiff::BWDictionaryDiff(Properties properties) : properties_(std::move(properties)) {}

BWDictionaryDiff::~BWDictionaryDiff() = default;

void BWDictionaryDiff::setProperties(Properties properties) {
  std::lock_guard<std::mutex> lock(mutex_);
  properties_ = std::move(properties);
}

void BWDictionaryDiff::addCallback(Callback callback) {
  if (!callback) return;
  std::lock_guard<std::mutex> lock(mutex_);
  callbacks_.push_back(std::make_shared<const Callback>(std::move(callback)));
}

void BWDictionaryDiff::setDictionary(plat::ValueRef dictionary) {
  std::vector<std::tuple<std::string, plat::ValueRef, plat::ValueRef>> changes;
  std::vector<std::shared_ptr<const Callback>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With nullopt or an empty set nothing is compared, yet the dictionary is still stored below
    // as the base of the next comparison.
    if (properties_) {
      for (const auto& key : *properties_) {
        plat::ValueRef before = dictionary_ ? dictionary_->entry(key) : nullptr;
        plat::ValueRef after = dictionary ? dictionary->entry(key) : nullptr;
        if (before == after) continue;
        if (before && after && before->equals(*after)) continue;
        changes.emplace_back(key, before, after);
      }
    }
    dictionary_ = std::move(dictionary);
    callbacks = callbacks_;
  }
  // The mutex is not recursive, so it has to be released before this loop for callbacks to call
  // back into this object; dictionary() then already gives the new value.
  for (const auto& [key, before, after] : changes)
    for (const auto& callback : callbacks) (*callback)(key, before, after);
}

plat::ValueRef BWDictionaryDiff::dictionary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dictionary_;
}

BWDictionaryDiff::Properties BWDictionaryDiff::properties() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return properties_;
}

size_t BWDictionaryDiff::callbackCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_.size();
}
