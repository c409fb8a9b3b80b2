// plat::medialibrary: the device's media library: songs, podcasts and
// playlists synced from a computer's media store, each entry a set of values
// by property name.
//
// Linux has no such library and nothing syncs one here: the default library
// is empty, and it is only ever held in memory (nothing is read from or
// written to disk). Items and playlists can be added to a library in-process,
// so that code reading it has something to find. A write transaction runs its
// block alone on the library (under its lock) and answers the block's own
// answer; there is no store to commit to, so it saves nothing. Thread-safe;
// entries are shared, and their values are read and changed under their own
// lock.
//
//   auto& library = plat::medialibrary::MediaLibrary::defaultMediaLibrary();
//   library.performWriteTransaction([&] { return clearLocation(library, id); });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::medialibrary {

// Values by property name; a property without a value is absent.
class MediaEntity {
 public:
  using Visitor = std::function<void(const std::string& property, const ValueRef& value)>;

  explicit MediaEntity(ValueRef values = nullptr);
  virtual ~MediaEntity() = default;
  MediaEntity(const MediaEntity&) = delete;
  MediaEntity& operator=(const MediaEntity&) = delete;

  ValueRef valueForProperty(const std::string& property) const;
  // A null value removes the property.
  void setValueForProperty(const ValueRef& value, const std::string& property);
  // visitor(property, value) for each of the properties that has a value,
  // in the order given.
  void enumerateValuesForProperties(const std::vector<std::string>& properties, const Visitor& visitor) const;
  // A flag's value as the library gives it: a boolean, or a number that is not 0.
  static bool isOn(const ValueRef& value);

 private:
  mutable std::mutex mutex_;
  ValueRef values_;
};

class MediaItem : public MediaEntity {
 public:
  static constexpr const char* kPodcastFeedURL = "podcastFeedURL";
  static constexpr const char* kPodcastTitle = "podcastTitle";
  static constexpr const char* kAssetURL = "assetURL";
  static constexpr const char* kIsEducationalCollection = "isEducationalCollection";
  static constexpr const char* kArtist = "artist";
  static constexpr const char* kPersistentID = "persistentID";
  static constexpr const char* kFileSize = "fileSize";
  static constexpr const char* kGenre = "genre";
  static constexpr const char* kPlaybackDuration = "playbackDuration";
  static constexpr const char* kTitle = "title";
  static constexpr const char* kMediaType = "mediaType";  // 2 audio podcast, 1024 video podcast
  static constexpr const char* kReleaseDate = "releaseDate";
  static constexpr const char* kBookmarkTime = "bookmarkTime";
  static constexpr const char* kHasBeenPlayed = "hasBeenPlayed";
  static constexpr const char* kPlayCount = "playCount";
  static constexpr const char* kDownloadIdentifier = "downloadIdentifier";
  static constexpr const char* kIsExplicit = "isExplicit";
  static constexpr const char* kStoreID = "storeID";
  static constexpr const char* kStorePlaylistID = "storePlaylistID";
  static constexpr const char* kLastPlayedDate = "lastPlayedDate";
  static constexpr const char* kPodcastGUID = "podcastGUID";
  static constexpr const char* kFilePath = "filePath";
  static constexpr int64_t kMediaTypePodcast = 2;
  static constexpr int64_t kMediaTypeVideoPodcast = 1024;

  using MediaEntity::MediaEntity;
};

class MediaPlaylist : public MediaEntity {
 public:
  static constexpr const char* kName = "name";
  static constexpr const char* kPersistentID = "persistentID";
  static constexpr const char* kParentPersistentID = "parentPersistentID";
  static constexpr const char* kIsFolder = "isFolder";
  static constexpr const char* kAttributes = "attributes";  // bit 0 on-the-go, 1 smart, 2 savant
  static constexpr const char* kIsHidden = "isHidden";

  using MediaEntity::MediaEntity;
};

class MediaLibrary {
 public:
  // The device's library: empty here, never destroyed.
  static MediaLibrary& defaultMediaLibrary();

  MediaLibrary() = default;
  MediaLibrary(const MediaLibrary&) = delete;
  MediaLibrary& operator=(const MediaLibrary&) = delete;

  // Keyed by its kPersistentID value (0 without one); replaces an equal id.
  void addItem(std::shared_ptr<MediaItem> item);
  std::shared_ptr<MediaItem> itemWithPersistentID(uint64_t persistentID) const;
  size_t itemCount() const;
  // The items whose kMediaType shares a bit with `mask`, by persistent id:
  // the library's query by media type. The ready-made podcasts query is
  // the one for kMediaTypePodcast.
  std::vector<std::shared_ptr<MediaItem>> itemsWithMediaType(int64_t mask) const;

  // block() alone on the library; its answer.
  bool performWriteTransaction(const std::function<bool()>& block);

 private:
  mutable std::recursive_mutex mutex_;
  std::map<uint64_t, std::shared_ptr<MediaItem>> items_;
};

}  // namespace plat::medialibrary
