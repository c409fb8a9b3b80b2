/*
 * Keeps measured row heights until the text size changes. Each call takes the lock for itself, so
 * a lookup followed by an add is not one step: two callers that miss together both store, and the
 * later value stays.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCellHeightCache.h"

#include "platform/text/Format.h"
#include "platform/ui/ContentSizeCategory.h"

BWEpisodeCollectionViewCellHeightCache::BWEpisodeCollectionViewCellHeightCache() {
  // The callback captures this, so the token is kept for the destructor to remove.
  token_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [this](const std::string&, const plat::ValueRef&) { sizeCategoryChanged(); });
}

BWEpisodeCollectionViewCellHeightCache::~BWEpisodeCollectionViewCellHeightCache() {
  plat::LocalNotificationCenter::shared().removeObserver(token_);
}

std::string BWEpisodeCollectionViewCellHeightCache::keyForWidth(double width, uint64_t style) {
  // The cast gives %lu the exact type it expects, whatever uint64_t is on the platform.
  return plat::text::format("%lu-%lf", static_cast<unsigned long>(style), width);
}

double BWEpisodeCollectionViewCellHeightCache::cachedHeightForWidth(double width, uint64_t style) {
  std::lock_guard lock(mutex_);
  // find() is used because operator[] would add an entry for each miss and raise count().
  auto it = heights_.find(keyForWidth(width, style));
  // Read back as a single-precision number, as stored numbers are.
  return it == heights_.end() ? 0 : double(float(it->second));
}

void BWEpisodeCollectionViewCellHeightCache::addCachedHeight(double height, double width, uint64_t style) {
  std::lock_guard lock(mutex_);
  heights_[keyForWidth(width, style)] = height;
}

void BWEpisodeCollectionViewCellHeightCache::sizeCategoryChanged() {
  std::lock_guard lock(mutex_);
  heights_.clear();
}

size_t BWEpisodeCollectionViewCellHeightCache::count() {
  std::lock_guard lock(mutex_);
  return heights_.size();
}
