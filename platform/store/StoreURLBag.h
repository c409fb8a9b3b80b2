// StoreURLBag: the store's URL bag of the default context, value by key. The
// bag is fetched from StoreBagSource's address on the first lookup and kept
// for the process; a lookup made while it loads waits for it, and a failed
// load fails the lookups waiting then (the next lookup tries again).
// Answers arrive on the bag's own queue.
//
//   plat::StoreURLBag::defaultBag().loadValueForKey("kvs-getall", [](ValueRef v, Status s) { ... });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {

class SerialQueue;

class StoreURLBag : public std::enable_shared_from_this<StoreURLBag> {
 public:
  // (the value, nullptr when the bag has none; OK, or why the bag could not be had)
  using Completion = std::function<void(ValueRef value, Status error)>;

  // Never destroyed.
  static StoreURLBag& defaultBag();
  static std::shared_ptr<StoreURLBag> create();

  void loadValueForKey(const std::string& key, Completion completion);
  // Forgets the loaded bag: the next lookup fetches it again.
  void invalidate();

 private:
  StoreURLBag();
  void finishLoad(StatusOr<ValueRef> bag);

  std::shared_ptr<SerialQueue> queue_;
  ValueRef bag_;
  bool loading_ = false;
  std::vector<std::pair<std::string, Completion>> waiting_;
};

}  // namespace plat
