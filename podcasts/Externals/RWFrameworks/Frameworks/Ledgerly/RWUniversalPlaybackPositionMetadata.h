// RWUniversalPlaybackPositionMetadata: one playback-position record of the
// cloud key-value store (what the library reads of it), and the data-source
// item a record is made from.
#pragma once

#include <cstdint>
#include <string>

struct RWUPPDataSourceItem {
  std::string itemIdentifier;
  double timestamp = 0;     // seconds since 2001-01-01 UTC
  double bookmarkTime = 0;  // seconds
  int64_t playCount = 0;
  bool hasBeenPlayed = false;
};

struct RWUniversalPlaybackPositionMetadata {
  std::string itemIdentifier;
  double timestamp = 0;
  double bookmarkTime = 0;
  int64_t playCount = 0;
  bool hasBeenPlayed = false;

  static RWUniversalPlaybackPositionMetadata metadataWithValuesFromDataSourceItem(const RWUPPDataSourceItem& item);
};
