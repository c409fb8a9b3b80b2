/*
 * Turns a player item into an image key, and the key into an image from the shared store. Both
 * methods put a podcast uuid before the artwork URL, so an item with a uuid never starts a
 * download here. The completion runs before loadImageForObject returns when no download is needed,
 * else from the downloader's callback.
 */
#include "podcasts/Source/QTV/BWTVImageLoader.h"

#include <memory>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

namespace {

// The pointer form of any_cast gives null on a mismatch instead of throwing. It matches the exact
// type, so a BWPlayerItem held as a pointer to its base class is not recognised.
std::shared_ptr<BWPlayerItem> playerItemOf(const std::any& object) {
  if (auto p = std::any_cast<std::shared_ptr<BWPlayerItem>>(&object)) return *p;
  return nullptr;
}

plat::image::ImageRef imageFor(const std::string& key, double width, double height) {
  auto store = BWImageStore::defaultStore();
  plat::image::ImageRef image = width > 0 && height > 0 ? store->imageForKeySize(key, VQSize{width, height})
                                                        : store->imageForKey(key);
  // The default image is asked for without a size, even when the caller gave one.
  if (!image) image = store->imageForKey(BWConstants::kLibraryDefaultImageKey);
  return image;
}

}  // namespace

std::string BWTVImageLoader::imageKeyForObject(const std::any& object) {
  auto item = playerItemOf(object);
  if (!item) return BWConstants::kLibraryDefaultImageKey;
  // A uuid without a stored image answers the default key; the artwork URL is not tried.
  if (item->podcastUuid() && !item->podcastUuid()->empty())
    return BWImageStore::defaultStore()->hasItemForKey(*item->podcastUuid()) ? *item->podcastUuid()
                                                                             : BWConstants::kLibraryDefaultImageKey;
  if (item->artworkUrl() && !item->artworkUrl()->empty()) return *item->artworkUrl();
  return BWConstants::kLibraryDefaultImageKey;
}

void BWTVImageLoader::loadImageForObject(const std::any& object, double width, double height, bool /*cropToFit*/,
                                         Completion completion) {
  auto item = playerItemOf(object);
  bool byUuid = item && item->podcastUuid() && !item->podcastUuid()->empty();
  if (item && !byUuid && item->artworkUrl() && !item->artworkUrl()->empty() &&
      !BWImageStore::defaultStore()->hasItemForKey(*item->artworkUrl())) {
    // Copied because the callback may outlive this call. It ignores the image it is handed and
    // reads the store again, so that the requested size applies.
    std::string key = *item->artworkUrl();
    BWImageDownloader::sharedInstance().downloadImageUrl(key, key, true, [key, width, height, completion](const plat::image::ImageRef&) {
      if (completion) completion(imageFor(key, width, height));
    });
    return;
  }
  if (completion) completion(imageFor(imageKeyForObject(object), width, height));
}
