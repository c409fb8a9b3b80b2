// BWEpisodeSyncProcessor: the sync of episode states. What the library needs
// of it so far: forgetting a feed's stored sync version, so the next sync
// sends the feed's episode states again. The versions are a dictionary of
// feed URL to version under the user default "BWEpisodeSyncVersions".
#pragma once

#include <string>

class BWEpisodeSyncProcessor {
 public:
  static constexpr const char* kVersionsKey = "BWEpisodeSyncVersions";
  // An empty feed URL does nothing.
  static void resetVersionForFeedUrl(const std::string& feedUrl);
};
