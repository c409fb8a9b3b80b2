// RWMemoryCache: string keys to shared objects, each with a cost, under a
// total-cost limit and a count limit (0: none), least recently used evicted
// first.
//
// Every operation on the entries runs synchronously on the cache's own serial
// queue ("com.zarvo.reelwright.rwmemorycache"), so any thread may call it;
// count(), totalCost() and the limits and flags are single words read without
// the queue. Limits are checked only on insertion, at most once per 0.1 s
// counted from creation or the last pass, so a cache may stay above a limit
// until a later insertion (checkLimitsAndEvictObjects() runs a pass now).
// The delegate hears of entries evicted by a limit, on the cache's queue
// inside the inserting call: it must not call back into the cache.
//
// An object that is a plat::DiscardableContent is asked to discard its
// contents before eviction and is kept when it does not.
//
//   RWMemoryCache cache;
//   cache.setTotalCostLimit(64 << 20);
//   cache.setObject(image, "abc", image->bitmap().byteCount());
//   std::shared_ptr<const Image> hit = cache.objectForKey<const Image>("abc");
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/value/DiscardableContent.h"

namespace plat {
class SerialQueue;
}

class RWMemoryCache;

class RWMemoryCacheDelegate {
 public:
  virtual ~RWMemoryCacheDelegate() = default;
  virtual void cacheWillEvictObject(RWMemoryCache& cache, const std::shared_ptr<const void>& object) = 0;
};

// One entry.
class RWMemoryCacheItem {
 public:
  // An item stamped "now"; cost 0 writes "Adding Cost Zero Cache Item: %@"
  // to the system log.
  template <typename T>
  static std::shared_ptr<RWMemoryCacheItem> cacheItemWithItem(std::shared_ptr<T> item, std::string key, uint64_t cost) {
    const plat::DiscardableContent* discardable = nullptr;
    if constexpr (std::is_base_of_v<plat::DiscardableContent, std::remove_cv_t<T>>) discardable = item.get();
    return make(std::shared_ptr<const void>(std::move(item)), std::type_index(typeid(std::remove_cv_t<T>)),
                const_cast<plat::DiscardableContent*>(discardable), std::move(key), cost);
  }

  const std::shared_ptr<const void>& item() const { return item_; }
  std::type_index type() const { return type_; }
  uint64_t cost() const { return cost_; }
  void setCost(uint64_t cost) { cost_ = cost; }
  uint64_t timeStamp() const { return timeStamp_; }
  void setTimeStamp(uint64_t stamp) { timeStamp_ = stamp; }
  const std::string& key() const { return key_; }
  void setKey(std::string key) { key_ = std::move(key); }
  bool conformsToProtocol() const { return discardable_ != nullptr; }
  plat::DiscardableContent* discardable() const { return discardable_; }

  // "<%@: %p>; Item: %@; Cost: %d; Key: %@; Conforms: %d"
  std::string description() const;

  RWMemoryCacheItem(std::shared_ptr<const void> item, std::type_index type, plat::DiscardableContent* discardable,
                    std::string key, uint64_t cost);

 private:
  static std::shared_ptr<RWMemoryCacheItem> make(std::shared_ptr<const void> item, std::type_index type,
                                                 plat::DiscardableContent* discardable, std::string key, uint64_t cost);
  std::shared_ptr<const void> item_;
  std::type_index type_;
  plat::DiscardableContent* discardable_;
  uint64_t cost_;
  uint64_t timeStamp_;
  std::string key_;
};

class RWMemoryCache {
 public:
  // The answer of costForObjectWithKey for a missing key.
  static constexpr uint64_t kMissingCost = 0x7fffffffffffffffULL;

  RWMemoryCache();
  ~RWMemoryCache();
  RWMemoryCache(const RWMemoryCache&) = delete;
  RWMemoryCache& operator=(const RWMemoryCache&) = delete;

  template <typename T>
  void setObject(std::shared_ptr<T> object, const std::string& key, uint64_t cost = 0) {
    insert(RWMemoryCacheItem::cacheItemWithItem(std::move(object), key, cost));
  }
  // The object, marked most recently used; nullptr when absent or of another type.
  template <typename T>
  std::shared_ptr<T> objectForKey(const std::string& key) {
    std::shared_ptr<RWMemoryCacheItem> item = lookUp(key);
    if (!item || item->type() != std::type_index(typeid(std::remove_cv_t<T>))) return nullptr;
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(item->item()));
  }
  void removeObjectForKey(const std::string& key);
  void removeObjectsForKeyWithPrefix(const std::string& prefix);
  void removeAllObjects();
  std::vector<std::string> allKeys();
  uint64_t costForObjectWithKey(const std::string& key);
  int64_t numberOfCachedItems();
  void checkLimitsAndEvictObjects();
  std::string description();

  uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  uint64_t totalCost() const { return totalCost_.load(std::memory_order_relaxed); }
  uint64_t countLimit() const { return countLimit_.load(std::memory_order_relaxed); }
  void setCountLimit(uint64_t limit) { countLimit_.store(limit, std::memory_order_relaxed); }
  uint64_t totalCostLimit() const { return totalCostLimit_.load(std::memory_order_relaxed); }
  void setTotalCostLimit(uint64_t limit) { totalCostLimit_.store(limit, std::memory_order_relaxed); }
  std::string name() const;
  void setName(std::string name);
  RWMemoryCacheDelegate* delegate() const { return delegate_.load(); }
  void setDelegate(RWMemoryCacheDelegate* delegate) { delegate_.store(delegate); }
  bool evictsItemsWithDiscardedContent() const { return evictsDiscarded_.load(); }
  void setEvictsItemsWithDiscardedContent(bool evicts) { evictsDiscarded_.store(evicts); }

  // Seconds since 2001-01-01 00:00:00 UTC; tests move their own clock.
  using Clock = std::function<double()>;
  static double referenceNow();
  void setClockForTesting(Clock clock);

  // The order list's keys, least recently used first (on the queue).
  std::vector<std::string> orderedKeysForTesting();

 private:
  void insert(std::shared_ptr<RWMemoryCacheItem> item);
  std::shared_ptr<RWMemoryCacheItem> lookUp(const std::string& key);
  // On the queue.
  void addItem(std::shared_ptr<RWMemoryCacheItem> item);
  void removeObjectForKeyLocked(const std::string& key);
  void checkLimits();
  void evictPass();
  bool shouldRemoveIndex(size_t index);
  uint64_t nextTick();

  std::unordered_map<std::string, std::shared_ptr<RWMemoryCacheItem>> items_;
  std::vector<std::shared_ptr<RWMemoryCacheItem>> itemsArray_;
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> totalCost_{0};
  std::atomic<uint64_t> countLimit_{0};
  std::atomic<uint64_t> totalCostLimit_{0};
  double lastCheckTime_ = 0;
  uint64_t lastTick_ = 0;
  mutable std::mutex nameMutex_;
  std::string name_;
  std::atomic<RWMemoryCacheDelegate*> delegate_{nullptr};
  std::atomic<bool> evictsDiscarded_{false};
  Clock clock_;
  std::shared_ptr<plat::SerialQueue> accessQueue_;
};
