#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ArrayRWAdditions.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/syslog/Syslog.h"

namespace {

std::string pointerText(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

uint64_t monotonicTicks() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

RWMemoryCacheItem::RWMemoryCacheItem(std::shared_ptr<const void> item, std::type_index type,
                                     plat::DiscardableContent* discardable, std::string key, uint64_t cost)
    : item_(std::move(item)), type_(type), discardable_(discardable), cost_(cost), timeStamp_(monotonicTicks()),
      key_(std::move(key)) {}

std::shared_ptr<RWMemoryCacheItem> RWMemoryCacheItem::make(std::shared_ptr<const void> item, std::type_index type,
                                                           plat::DiscardableContent* discardable, std::string key,
                                                           uint64_t cost) {
  if (cost == 0) plat::syslog::write(plat::syslog::kWarning, "Adding Cost Zero Cache Item: " + key);
  return std::make_shared<RWMemoryCacheItem>(std::move(item), type, discardable, std::move(key), cost);
}

std::string RWMemoryCacheItem::description() const {
  return "<RWMemoryCacheItem: " + pointerText(this) + ">; Item: " + pointerText(item_.get()) +
         "; Cost: " + std::to_string(cost_) + "; Key: " + key_ + "; Conforms: " + (conformsToProtocol() ? "1" : "0");
}

double RWMemoryCache::referenceNow() { return plat::Clock::realReferenceNow(); }

RWMemoryCache::RWMemoryCache()
    : clock_(&RWMemoryCache::referenceNow),
      accessQueue_(plat::SerialQueue::create("com.zarvo.reelwright.rwmemorycache")) {
  lastCheckTime_ = clock_();
}

RWMemoryCache::~RWMemoryCache() {
  setDelegate(nullptr);
  accessQueue_->sync([this] {
    items_.clear();
    itemsArray_.clear();
  });
}

void RWMemoryCache::setClockForTesting(Clock clock) {
  accessQueue_->sync([&] {
    clock_ = std::move(clock);
    lastCheckTime_ = clock_();
  });
}

std::string RWMemoryCache::name() const {
  std::lock_guard lock(nameMutex_);
  return name_;
}

void RWMemoryCache::setName(std::string name) {
  std::lock_guard lock(nameMutex_);
  name_ = std::move(name);
}

uint64_t RWMemoryCache::nextTick() {
  // Strictly increasing, so the order list stays sorted with distinct stamps.
  lastTick_ = std::max(monotonicTicks(), lastTick_ + 1);
  return lastTick_;
}

void RWMemoryCache::insert(std::shared_ptr<RWMemoryCacheItem> item) {
  accessQueue_->sync([&] { addItem(std::move(item)); });
}

void RWMemoryCache::addItem(std::shared_ptr<RWMemoryCacheItem> item) {
  const std::string key = item->key();
  if (items_.count(key)) removeObjectForKeyLocked(key);
  item->setTimeStamp(nextTick());
  totalCost_ += item->cost();
  ++count_;
  itemsArray_.push_back(item);
  items_.emplace(key, std::move(item));
  checkLimits();
}

bool RWMemoryCache::shouldRemoveIndex(size_t index) {
  const std::shared_ptr<RWMemoryCacheItem>& item = itemsArray_[index];
  if (plat::DiscardableContent* d = item->discardable()) {
    d->discardContentIfPossible();
    if (!d->isContentDiscarded()) return false;
  }
  if (RWMemoryCacheDelegate* delegate = delegate_.load()) delegate->cacheWillEvictObject(*this, item->item());
  totalCost_ -= item->cost();
  --count_;
  items_.erase(item->key());
  return true;
}

void RWMemoryCache::evictPass() {
  auto phase = [this](auto overLimit) {
    const uint64_t n = count_;
    std::vector<bool> evicted(itemsArray_.size(), false);
    bool any = false;
    for (size_t i = 0; i < itemsArray_.size() && i < n && overLimit(); ++i) {
      if (shouldRemoveIndex(i)) evicted[i] = any = true;
    }
    if (!any) return;
    size_t out = 0;
    for (size_t i = 0; i < itemsArray_.size(); ++i)
      if (!evicted[i]) itemsArray_[out++] = std::move(itemsArray_[i]);
    itemsArray_.resize(out);
  };
  if (uint64_t limit = totalCostLimit(); limit != 0 && totalCost_ > limit)
    phase([this, limit] { return totalCost_ > limit; });
  if (uint64_t limit = countLimit(); limit != 0 && count_ > limit) phase([this, limit] { return count_ > limit; });
}

void RWMemoryCache::checkLimits() {
  const double now = clock_();
  // A wall clock set back puts the last pass in the future: counted as long
  // ago, or no insertion would evict until the clock caught up with it.
  if (now >= lastCheckTime_ && now - lastCheckTime_ <= 0.1) return;
  const uint64_t costLimit = totalCostLimit(), countLim = countLimit();
  const bool over = (countLim != 0 && count_ > countLim) || (costLimit != 0 && totalCost_ > costLimit);
  if (!over) return;
  lastCheckTime_ = now;
  evictPass();
}

void RWMemoryCache::checkLimitsAndEvictObjects() {
  accessQueue_->sync([this] { evictPass(); });
}

void RWMemoryCache::removeObjectForKeyLocked(const std::string& key) {
  auto it = items_.find(key);
  if (it == items_.end()) return;
  std::shared_ptr<RWMemoryCacheItem> item = it->second;
  --count_;
  totalCost_ -= item->cost();
  items_.erase(it);
  uint64_t index = indexOfObjectWithValueForKeyPath(itemsArray_, item->timeStamp(), &RWMemoryCacheItem::timeStamp);
  if (index != RWNotFound) itemsArray_.erase(itemsArray_.begin() + std::ptrdiff_t(index));
}

void RWMemoryCache::removeObjectForKey(const std::string& key) {
  accessQueue_->sync([&] { removeObjectForKeyLocked(key); });
}

void RWMemoryCache::removeObjectsForKeyWithPrefix(const std::string& prefix) {
  accessQueue_->sync([&] {
    std::vector<std::string> keys;
    for (const auto& [key, item] : items_)
      if (key.starts_with(prefix)) keys.push_back(key);
    for (const std::string& key : keys) removeObjectForKeyLocked(key);
  });
}

void RWMemoryCache::removeAllObjects() {
  accessQueue_->sync([this] {
    items_.clear();
    itemsArray_.clear();
    count_ = 0;
    totalCost_ = 0;
  });
}

std::shared_ptr<RWMemoryCacheItem> RWMemoryCache::lookUp(const std::string& key) {
  std::shared_ptr<RWMemoryCacheItem> found;
  accessQueue_->sync([&] {
    auto it = items_.find(key);
    if (it == items_.end()) return;
    std::shared_ptr<RWMemoryCacheItem> item = it->second;
    uint64_t index = indexOfObjectWithValueForKeyPath(itemsArray_, item->timeStamp(), &RWMemoryCacheItem::timeStamp);
    if (index == RWNotFound || itemsArray_[index] != item) {
      plat::syslog::write(plat::syslog::kWarning, "objectForKey: Initial Object mismatch");
      auto at = std::find(itemsArray_.begin(), itemsArray_.end(), item);
      if (at == itemsArray_.end()) {
        plat::syslog::write(plat::syslog::kWarning, "objectForKey: Complete Object mismatch");
        items_.erase(it);
        return;
      }
      index = uint64_t(at - itemsArray_.begin());
    }
    itemsArray_.erase(itemsArray_.begin() + std::ptrdiff_t(index));
    item->setTimeStamp(nextTick());
    itemsArray_.push_back(item);
    found = std::move(item);
  });
  return found;
}

std::vector<std::string> RWMemoryCache::allKeys() {
  std::vector<std::string> keys;
  accessQueue_->sync([&] {
    keys.reserve(items_.size());
    for (const auto& entry : items_) keys.push_back(entry.first);
  });
  return keys;
}

std::vector<std::string> RWMemoryCache::orderedKeysForTesting() {
  std::vector<std::string> keys;
  accessQueue_->sync([&] {
    for (const auto& item : itemsArray_) keys.push_back(item->key());
  });
  return keys;
}

uint64_t RWMemoryCache::costForObjectWithKey(const std::string& key) {
  uint64_t cost = kMissingCost;
  accessQueue_->sync([&] {
    if (auto it = items_.find(key); it != items_.end()) cost = it->second->cost();
  });
  return cost;
}

int64_t RWMemoryCache::numberOfCachedItems() {
  int64_t n = 0;
  accessQueue_->sync([&] { n = int64_t(itemsArray_.size()); });
  return n;
}

std::string RWMemoryCache::description() {
  std::string text;
  accessQueue_->sync([&] {
    std::string itemsText = "{";
    for (const auto& [key, item] : items_) itemsText += "\n    " + key + " = " + item->description() + ";";
    itemsText += "\n}";
    text = "<RWMemoryCache: " + pointerText(this) + ">; Item Dictionary Count: " + std::to_string(items_.size()) +
           "; Item Array Count: " + std::to_string(itemsArray_.size()) + "; Internal Count: " +
           std::to_string(count_.load()) + "; Count Limit: " + std::to_string(countLimit()) +
           "; Current Cost: " + std::to_string(totalCost_.load()) + "; Cost Limit: " +
           std::to_string(totalCostLimit()) + "; Items: " + itemsText;
  });
  return text;
}
