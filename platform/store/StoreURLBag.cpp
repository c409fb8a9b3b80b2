/*
 * Looks up values in a bag that is loaded on demand and then kept. The bag, the loading flag and
 * the waiting list are touched only on queue_, which takes the place of a lock.
 */
#include "platform/store/StoreURLBag.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/store/StoreBagSource.h"

namespace plat {

StoreURLBag& StoreURLBag::defaultBag() {
  static auto& bag = *new std::shared_ptr<StoreURLBag>(create());
  return *bag;
}

std::shared_ptr<StoreURLBag> StoreURLBag::create() { return std::shared_ptr<StoreURLBag>(new StoreURLBag()); }

StoreURLBag::StoreURLBag() : queue_(SerialQueue::create("com.zarvo.store.StoreURLBag")) {}

void StoreURLBag::loadValueForKey(const std::string& key, Completion completion) {
  auto self = shared_from_this();
  queue_->async([self, key, completion = std::move(completion)]() mutable {
    if (self->bag_) return completion(self->bag_->entry(key), Status());
    self->waiting_.emplace_back(key, std::move(completion));
    // One load serves all waiting lookups: three made while it runs cause one fetch and three
    // completions.
    if (self->loading_) return;
    self->loading_ = true;
    Status started = StoreBagSource::load([self](std::function<void()> f) { self->queue_->async(std::move(f)); },
                                          [self](StatusOr<ValueRef> bag) { self->finishLoad(std::move(bag)); });
    // A load that could not start ends through the same path, so loading_ is cleared and the
    // waiting lookups hear the error.
    if (!started.ok()) self->finishLoad(started);
  });
}

void StoreURLBag::finishLoad(StatusOr<ValueRef> bag) {
  loading_ = false;
  if (bag.ok()) bag_ = *bag;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [key, completion] : waiting) {
    if (bag.ok())
      completion(bag_->entry(key), Status());
    else
      completion(nullptr, bag.status());
  }
}

void StoreURLBag::invalidate() {
  auto self = shared_from_this();
  queue_->async([self] { self->bag_.reset(); });
}

}  // namespace plat
