// BWStoreInfoUpdater: refreshes what the store knows of a podcast (its store
// ids, addresses and episodes' store ids) after a feed update. What the feed
// road needs of it so far: the request, taken and counted; the store lookups
// arrive with the store's own work.
#pragma once

#include <string>
#include <vector>

class BWStoreInfoUpdater {
 public:
  // Returns at once; an empty uuid does nothing.
  static void updateStoreInfoForPodcast(const std::string& podcastUuid);
  // The uuids asked for so far, oldest first; taking them empties the list.
  static std::vector<std::string> takeRequests();
};
