// BWStoreBag: the shared store-bag holder. What the library needs of it so
// far: a bag value by key and the cellular download limits. Until the bag is
// loaded (the store work loads it) every value is absent and the limits 0.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWStoreBag : public BWSingletonOf<BWStoreBag> {
 public:
  // The loaded bag's value for the key; null when absent or not loaded.
  plat::ValueRef bagValueForKey(const std::string& key);
  int64_t downloadLimitPodcast();
  int64_t downloadLimitVideoPodcast();
  // Takes a loaded bag (a dictionary); null forgets it.
  void setBag(plat::ValueRef bag);

 private:
  friend class BWSingleton;
  BWStoreBag() = default;
  int64_t integerValue(const std::string& key);
  std::mutex mutex_;
  plat::ValueRef bag_;
};
