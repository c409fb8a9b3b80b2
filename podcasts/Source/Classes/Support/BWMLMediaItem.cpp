/*
 * Copies a fixed set of properties from a media library item into a plain wrapper, then checks the
 * item's file on disk. itemWithLibraryMediaItem drives the rest: one enumeration fills the fields,
 * the two path checks read the path from the item itself, and a missing file sends a repair to
 * BWMediaLibraryTransactionManager. The wrapper is returned without waiting for that repair, which
 * runs later on the manager's queue and looks the item up afresh.
 */
#include "podcasts/Source/Classes/Support/BWMLMediaItem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/medialibrary/MediaLibrary.h"
#include "platform/text/Format.h"
#include "podcasts/Source/Classes/Support/BWMediaLibraryTransactionManager.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"

using plat::medialibrary::MediaItem;
using plat::medialibrary::MediaLibrary;

namespace {

// None for a null value or one that is not a string, so a property of an unexpected kind reads as
// absent.
std::optional<std::string> text(const plat::ValueRef& v) {
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

std::optional<std::string> filePath(const MediaItem& item) { return text(item.valueForProperty(MediaItem::kFilePath)); }

}  // namespace

const std::vector<std::string>& BWMLMediaItem::propertiesForMediaItem() {
  // Made at first use and never freed, so the reference stays valid even while statics are
  // destroyed at exit.
  static const auto& properties = *new std::vector<std::string>{
      MediaItem::kPodcastFeedURL, MediaItem::kPodcastTitle,   MediaItem::kAssetURL,
      MediaItem::kIsEducationalCollection, MediaItem::kArtist, MediaItem::kPersistentID,
      MediaItem::kFileSize,       MediaItem::kGenre,          MediaItem::kPlaybackDuration,
      MediaItem::kTitle,          MediaItem::kMediaType,      MediaItem::kReleaseDate,
      MediaItem::kBookmarkTime,   MediaItem::kHasBeenPlayed,  MediaItem::kPlayCount,
      MediaItem::kDownloadIdentifier, MediaItem::kIsExplicit, MediaItem::kStoreID,
      MediaItem::kStorePlaylistID, MediaItem::kLastPlayedDate, MediaItem::kPodcastGUID,
      MediaItem::kFilePath};
  return properties;
}

bool BWMLMediaItem::isMediaItemSyncedFromVendora(const MediaItem& item) {
  auto path = filePath(item);
  if (!path) return false;
  const std::string folder = kVendoraFolder;
  // The folder may stand anywhere in the path, not just at its start. The casts matter: tolower is
  // undefined for a negative char, which a non-ASCII byte can be.
  auto it = std::search(path->begin(), path->end(), folder.begin(), folder.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != path->end();
}

bool BWMLMediaItem::isMissingAssetForItem(const MediaItem& item) {
  auto path = filePath(item);
  struct stat st;
  // stat follows links, so a link whose target has gone counts as missing, as does a path that
  // cannot be reached.
  return !path || ::stat(path->c_str(), &st) != 0;
}

std::shared_ptr<BWMLMediaItem> BWMLMediaItem::itemWithLibraryMediaItem(const std::shared_ptr<MediaItem>& item) {
  if (!item) return nullptr;
  auto w = std::make_shared<BWMLMediaItem>();
  item->enumerateValuesForProperties(propertiesForMediaItem(), [&](const std::string& p, const plat::ValueRef& v) {
    if (p == MediaItem::kAssetURL) w->assetUrl = text(v);
    else if (p == MediaItem::kIsEducationalCollection) w->isVendoroU = MediaItem::isOn(v);
    else if (p == MediaItem::kHasBeenPlayed) w->hasBeenPlayed = MediaItem::isOn(v);
    else if (p == MediaItem::kIsExplicit) w->isExplicit = MediaItem::isOn(v);
    else if (p == MediaItem::kMediaType) {
      int64_t type = 0;
      v->numberAs(type);
      w->uti = type == MediaItem::kMediaTypeVideoPodcast ? BWUTIUtil::kMovieType : BWUTIUtil::kAudioType;
    } else if (p == MediaItem::kArtist) w->artist = text(v);
    else if (p == MediaItem::kPodcastFeedURL) w->feedUrl = text(v);
    else if (p == MediaItem::kPodcastTitle) w->podcastTitle = text(v);
    else if (p == MediaItem::kPersistentID) w->persistentId = v;
    else if (p == MediaItem::kFileSize) w->byteSize = v;
    else if (p == MediaItem::kGenre) w->category = text(v);
    else if (p == MediaItem::kPlaybackDuration) w->duration = v;
    else if (p == MediaItem::kTitle) w->title = text(v);
    else if (p == MediaItem::kPodcastGUID) w->guid = text(v);
    else if (p == MediaItem::kReleaseDate) w->pubDate = v;
    else if (p == MediaItem::kBookmarkTime) w->playhead = v;
    else if (p == MediaItem::kPlayCount) w->playCount = v;
    else if (p == MediaItem::kDownloadIdentifier) w->downloadIdentifier = v;
    else if (p == MediaItem::kStoreID) w->storeTrackId = v;
    else if (p == MediaItem::kStorePlaylistID) w->storeCollectionId = v;
    else if (p == MediaItem::kLastPlayedDate) w->lastPlayedDate = v;
    // The file path is not kept.
  });
  // Both checks ask the item again, since the loop above drops the path.
  w->fromVendora = isMediaItemSyncedFromVendora(*item);
  w->isMissingAsset = isMissingAssetForItem(*item);
  if (w->isMissingAsset) {
    w->assetUrl.reset();
    int64_t id = 0;
    // The id is copied out as a plain number, so the queued block holds neither the wrapper nor
    // the item.
    const bool hasId = w->persistentId && w->persistentId->numberAs(id);
    BWMediaLibraryTransactionManager::sharedInstance().requestMediaLibraryWriteTransaction([hasId, id] {
      if (!hasId) return false;
      auto current = MediaLibrary::defaultMediaLibrary().itemWithPersistentID(static_cast<uint64_t>(id));
      // Asked again because the file may have come back, or the item left the library, since the
      // request was queued; false then reports that nothing was changed.
      if (!current || !isMissingAssetForItem(*current)) return false;
      current->setValueForProperty(nullptr, MediaItem::kFilePath);
      return true;
    });
  }
  return w;
}

std::string BWMLMediaItem::description() const {
  using plat::text::Argument;
  return plat::text::format("[%@] %@ %@", persistentId, title ? Argument(*title) : Argument(nullptr),
                            guid ? Argument(*guid) : Argument(nullptr));
}
