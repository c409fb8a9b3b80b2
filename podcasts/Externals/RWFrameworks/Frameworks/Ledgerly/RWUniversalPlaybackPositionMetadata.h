// RWUniversalPlaybackPositionMetadata: one universal playback position (the
// key-value item of the domain "com.zarvo.upp"): where the user stopped in an
// episode, whether and how often it was played, and when that last changed.
//
// The item identifier is the store id in decimal (entity types other than 3
// and 4), else the lower-case MD5 hex of the first of (feed URL, GUID),
// (title, artist, album), (title, album), (title, artist), (title) whose
// values are all non-empty texts, concatenated. The payload is a binary
// property list of exactly "bktm" (real), "hbpl" (boolean), "plct" (integer)
// and "tstm" (real, seconds since 2001-01-01); reading also takes "hpbl" in
// place of "hbpl", and refuses any "pver" but 0. A payload is read only as a
// property-list dictionary of numbers and booleans (never unarchived as
// objects). `isNew` is local: never written, compared, hashed or copied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionMediaItem.h"

struct RWUPPDataSourceItem {
  std::string itemIdentifier;
  double timestamp = 0;     // seconds since 2001-01-01 UTC
  double bookmarkTime = 0;  // seconds
  int64_t playCount = 0;
  bool hasBeenPlayed = false;
};

struct RWUniversalPlaybackPositionMetadata {
  static constexpr const char* kPropertyStoreID = "storeItemZenoID";
  static constexpr const char* kPropertyEntityType = "mediaEntityType";
  static constexpr const char* kPropertyPodcastURL = "podcastURL";
  static constexpr const char* kPropertyPodcastGUID = "podcastGUID";
  static constexpr const char* kPropertyTitle = "title";
  static constexpr const char* kPropertyItemArtist = "artist";
  static constexpr const char* kPropertyAlbumTitle = "albumTitle";
  static constexpr const char* kPropertyBookmarkTime = "bookmarkTime";
  static constexpr const char* kPropertyMetadataTimestamp = "bookmarkMetadataTimestamp";
  static constexpr const char* kPropertyHasBeenPlayed = "hasBeenPalyed";
  static constexpr const char* kPropertyPlayCount = "playCount";
  static constexpr const char* kPropertyIsNew = "isNew";
  // Earlier than every real timestamp.
  static constexpr double kDistantPast = -63114076800.0;

  std::string itemIdentifier;
  double timestamp = 0;
  double bookmarkTime = 0;
  int64_t playCount = 0;
  bool hasBeenPlayed = false;
  bool isNew = false;

  static std::optional<std::string> keyValueStoreItemIdentifierForItem(const QZUniversalPlaybackPositionMediaItem& item);
  static RWUniversalPlaybackPositionMetadata metadataWithValuesFromDataSourceItem(
      const QZUniversalPlaybackPositionMediaItem& item);
  static RWUniversalPlaybackPositionMetadata metadataWithValuesFromDataSourceItem(const RWUPPDataSourceItem& item);
  // nullopt (with the ERROR line) for bytes that are not a property-list
  // dictionary, and silently for another payload version.
  static std::optional<RWUniversalPlaybackPositionMetadata> metadataWithValuesItemIdentifier(
      const std::string& itemIdentifier, const std::vector<uint8_t>& payload);

  std::vector<uint8_t> keyValueStorePayload() const;
  // The copy leaves isNew false.
  RWUniversalPlaybackPositionMetadata copy() const;
  bool operator==(const RWUniversalPlaybackPositionMetadata& other) const;
  size_t hash() const;
  std::string description() const;
};
