#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"

#include "platform/media/AssetCache.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"

BWAVAssetCache::BWAVAssetCache() {
  std::string tmp = ApplicationRWCompatibility::applicationTemporaryDirectory();
  // Without the application's own folder there is no safe place: the cache
  // stays unusable rather than falling back to the shared temporary folder.
  std::string dir = tmp.empty() ? std::string() : tmp + "/" + kDirectoryName;
  assetCache_ = plat::media::AssetCache::open(dir, {kMaximumEntrySize, kMaximumSize});
}
