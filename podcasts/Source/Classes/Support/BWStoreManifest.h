// BWStoreManifest: store items that need not be in the library: looked up
// by store id at the store, or given as store media dictionaries or as the
// platform's store media items. A library episode with the same enclosure
// URL lends its download and its uuid. Made from ids, the queue is empty
// (index none) until the lookup answers; it is then filled once, on the
// playback queue, at the initial index (0 when that is past the items). Its
// activity ("store") carries the ids and the current index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"

class BWStoreManifest : public BWItemListManifest {
 public:
  static constexpr const char* kCurrentIndexKey = "BWStoreManifestCurrentIndex";
  static constexpr const char* kZenoIdListKey = "BWStoreManifestZenoIdList";
  static constexpr double kArtworkSize = 600.0;
  static constexpr int64_t kPodcastMediaItemType = 1007;

  // What is read of a platform store media item.
  struct StoreMediaItem {
    int64_t itemType = 0;
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> subtitle;
    double bookmarkTime = 0;
    double playableDuration = 0;
    std::optional<std::string> backgroundImageURL;
    int64_t itemIdentifier = 0;
  };

  static std::shared_ptr<BWStoreManifest> createWithZenoIds(std::vector<int64_t> zenoIds, uint64_t initialIndex);
  static std::shared_ptr<BWStoreManifest> createWithStoreMediaDictionaries(const std::vector<plat::ValueRef>& dictionaries,
                                                                           uint64_t initialIndex);
  static std::shared_ptr<BWStoreManifest> createWithStoreMediaItems(const std::vector<StoreMediaItem>& items,
                                                                    uint64_t initialIndex);
  static std::shared_ptr<BWStoreManifest> createWithItems(std::vector<ItemRef> items, uint64_t initialIndex);
  static ManifestRef createManifestForActivity(const plat::activity::UserActivity& activity);

  // In the main-or-private context of the calling thread.
  static std::vector<ItemRef> storeMediaDictionariesToPlayerItems(const std::vector<plat::ValueRef>& dictionaries);
  static std::vector<ItemRef> _storeMediaItemsToPlayerItems(const std::vector<StoreMediaItem>& items);

  std::vector<int64_t> zenoIds() const;
  void setZenoIds(std::vector<int64_t> ids);

  ActivityRef activity() override;
  const Class& manifestClass() const override;
  static const Class& storeClass();

 private:
  BWStoreManifest() : BWItemListManifest({}) {}
  void lookUp(uint64_t initialIndex);

  mutable std::mutex idsMutex_;
  std::vector<int64_t> zenoIds_;
  std::shared_ptr<void> lookup_;
};
