// BWMLMediaItem: the values the application needs of one item of the
// device's media library, read once when the wrapper is made. Reading also
// repairs the library: an item whose file has gone is wrapped without an
// asset URL and a write transaction is asked for that clears its location
// (if the file is still missing when the transaction runs).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::medialibrary {
class MediaItem;
}

class BWMLMediaItem {
 public:
  static constexpr const char* kVendoraFolder = "/var/mobile/Media/Vendora_Control/";

  // None for none.
  static std::shared_ptr<BWMLMediaItem> itemWithLibraryMediaItem(
      const std::shared_ptr<plat::medialibrary::MediaItem>& item);
  // The 22 properties read, in order.
  static const std::vector<std::string>& propertiesForMediaItem();
  // Its file path holds the synced-media folder, in any letter case.
  static bool isMediaItemSyncedFromVendora(const plat::medialibrary::MediaItem& item);
  // No file at its path (no path counts as missing).
  static bool isMissingAssetForItem(const plat::medialibrary::MediaItem& item);

  // "[<persistent id>] <title> <guid>".
  std::string description() const;

  bool isVendoroU = false;
  bool hasBeenPlayed = false;
  bool isExplicit = false;
  bool fromVendora = false;
  bool isMissingAsset = false;
  std::optional<std::string> artist;
  plat::ValueRef persistentId;
  plat::ValueRef storeTrackId;
  plat::ValueRef storeCollectionId;
  plat::ValueRef byteSize;
  std::optional<std::string> category;
  plat::ValueRef duration;
  std::optional<std::string> title;
  std::optional<std::string> assetUrl;
  std::optional<std::string> uti;
  std::optional<std::string> guid;
  plat::ValueRef pubDate;
  plat::ValueRef playhead;
  plat::ValueRef playCount;
  std::optional<std::string> feedUrl;
  std::optional<std::string> podcastTitle;
  plat::ValueRef downloadIdentifier;
  plat::ValueRef lastPlayedDate;
};
