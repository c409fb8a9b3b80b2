// BWDictionaryDiff: tells its callbacks which watched keys changed between
// successive snapshots of a dictionary.
//
// setDictionary compares each watched key's value in the stored snapshot and
// in the new dictionary: the very same value or an equal one is no change; a
// value on one side only is a change (passed as nullptr on the other), two
// absent values are none. Every callback hears every changed key, in the
// order the callbacks were added, then the new dictionary becomes the
// snapshot. Thread-safe; callbacks run on the calling thread, outside the
// diff's lock.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class BWDictionaryDiff {
 public:
  using Callback =
      std::function<void(const std::string& key, const plat::ValueRef& oldValue, const plat::ValueRef& newValue)>;
  using Properties = std::optional<std::set<std::string>>;

  BWDictionaryDiff();
  explicit BWDictionaryDiff(Properties properties);
  virtual ~BWDictionaryDiff();

  // Replaces the watched keys; compares nothing.
  void setProperties(Properties properties);
  void addCallback(Callback callback);
  void setDictionary(plat::ValueRef dictionary);

  plat::ValueRef dictionary() const;
  Properties properties() const;
  size_t callbackCount() const;

 private:
  mutable std::mutex mutex_;
  plat::ValueRef dictionary_;
  Properties properties_;
  std::vector<std::shared_ptr<const Callback>> callbacks_;
};
