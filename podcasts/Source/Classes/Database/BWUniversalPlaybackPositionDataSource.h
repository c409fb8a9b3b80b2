// BWUniversalPlaybackPositionDataSource: the playback-position sync's view of
// episodes. What the library needs of it so far: the last sync time, an
// episode's item identifier and applying a stored record to an episode.
//
// The item identifier is the podcast's feed address (the updated one when
// set) and the episode's guid, or its title and author when it has no guid,
// joined by "|"; an episode without a podcast has the feed part empty.
#pragma once

#include <string>

class BWEpisode;
class BWUPPMetadata;

class BWUniversalPlaybackPositionDataSource {
 public:
  static constexpr const char* kLastSyncTimeKey = "BWLibraryUppLastSyncTime";

  static double uppLastSyncTime();
  static std::string mediaItemIdentifierForEpisode(const BWEpisode& episode);
  // The record's play state (played when it was played through or played at
  // least once; else partially played with a bookmark, else unplayed), its
  // bookmark as playhead, its play count and timestamp.
  static void updateEpisode(const BWEpisode& episode, const BWUPPMetadata& metadata);
};
