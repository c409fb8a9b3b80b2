/*
 * Serves a caller's list of player items under one mutex: readers get a copy of the list or a
 * single item, and calls out to other code are made only after the lock is released.
 */
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"

std::shared_ptr<BWItemListManifest> BWItemListManifest::create(std::vector<ItemRef> items) {
  return std::shared_ptr<BWItemListManifest>(new BWItemListManifest(std::move(items)));
}

const RWPlayerManifest::Class& BWItemListManifest::manifestClass() const {
  static const Class& c = *new Class{"BWItemListManifest", std::nullopt, nullptr};
  return c;
}

void BWItemListManifest::setItems(std::vector<ItemRef> items) {
  {
    std::lock_guard lock(itemsMutex_);
    items_ = std::move(items);
  }
  // Posted with the mutex free, so an observer may call items() or count() without locking it
  // twice.
  postManifestDidChangeNotification();
}

std::vector<RWPlayerManifest::ItemRef> BWItemListManifest::items() const {
  std::lock_guard lock(itemsMutex_);
  return items_;
}

uint64_t BWItemListManifest::count() {
  std::lock_guard lock(itemsMutex_);
  return items_.size();
}

RWPlayerManifest::ItemRef BWItemListManifest::objectAtIndex(uint64_t index) {
  ItemRef item;
  {
    std::lock_guard lock(itemsMutex_);
    // With 3 items, index 3 and above give null.
    if (index >= items_.size()) return nullptr;
    item = items_[index];
  }
  if (item) item->setManifest(shared_from_this());
  return item;
}
