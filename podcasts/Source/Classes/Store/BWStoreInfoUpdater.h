// BWStoreInfoUpdater: refreshes what the store knows of a podcast (its store
// ids, addresses and episodes' store ids) after a feed update or a library
// link. What the callers need of it so far: the requests, taken and counted;
// the store lookups arrive with the store information work.
#pragma once

#include <string>
#include <vector>

class BWStoreInfoUpdater {
 public:
  // Returns at once; an empty uuid does nothing.
  static void updateStoreInfoForPodcast(const std::string& podcastUuid);
  // The same once the podcast's store id is known (the library link found
  // it): skipPodcastLastCheckDate asks for the lookups whatever the weekly
  // limit says.
  static void updateStoreInfoForEpisodesAndPodcast(const std::string& podcastUuid, bool skipPodcastLastCheckDate);
  // The uuids asked for so far, oldest first; taking them empties the list.
  static std::vector<std::string> takeRequests();
};
