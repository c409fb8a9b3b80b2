// BWAVAssetCache: the process's one cache of streamed media,
// "PodcastsAVAssetCache" in the application's own temporary folder, at most
// 50331648 bytes per entry and 134217728 in all. Player items read and fill
// it through their streams; the player controller removes a failed item's
// entry by its key (the item's URL).
//
// The folder is the application's own tmp rather than the shared one, made
// 0700 and checked with lstat, so no other user can plant media in it or
// read what was played; when the check fails the cache holds nothing.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat::media {
class AssetCache;
}

class BWAVAssetCache : public BWSingletonOf<BWAVAssetCache> {
 public:
  static constexpr uint64_t kMaximumEntrySize = 0x3000000;
  static constexpr uint64_t kMaximumSize = 0x8000000;
  static constexpr const char* kDirectoryName = "PodcastsAVAssetCache";

  const std::shared_ptr<plat::media::AssetCache>& assetCache() const { return assetCache_; }

 private:
  friend class BWSingleton;
  BWAVAssetCache();
  std::shared_ptr<plat::media::AssetCache> assetCache_;
};
