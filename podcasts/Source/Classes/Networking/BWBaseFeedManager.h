// BWBaseFeedManager: the feed update manager's base. What the library needs
// of it so far: the subscription metadata (the stored feed hash of each
// podcast uuid), kept in memory under one lock and written whole to
// "BWSubscriptionMeta.plist" in the application's caches folder.
#pragma once

#include <string>

#include "platform/value/Value.h"

class BWBaseFeedManager {
 public:
  static constexpr const char* kMetadataFileName = "BWSubscriptionMeta.plist";
  static constexpr const char* kDidEndUpdatingAllFeedsNotification = "BWFeedUpdateDidEndUpdatingAllFeeds";

  // Forgets the uuid's entry (the file is not written here); empty does nothing.
  static void removeMetadataForPodcastUuid(const std::string& uuid);
  // Writes the whole dictionary atomically.
  static void saveSubscriptionMetadata();

  static void setMetadataForPodcastUuid(const std::string& uuid, plat::ValueRef metadata);
  static plat::ValueRef metadataForPodcastUuid(const std::string& uuid);
  // Drops the in-memory dictionary (the next use reads the file again).
  static void resetForTesting();
};
