// BWFeedUpdateManager: refreshes the feeds of the library's podcasts.
//
// A podcast is due when it is not past-feed-dark and the update is the
// user's, forced, or its update interval has passed since its updatedDate.
// Update-all takes every podcast not hidden, least recently updated first,
// and writes "kBWAllPodcastsLastUpdatedDate" when it found one. Each
// public operation returns at once, works on the manager's work queue and
// calls its completion on the main queue with the number of downloads
// started (or whether one was). The batch's end is announced by the base's
// notifications.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"

class BWPodcast;

class BWFeedUpdateManager : public BWSingletonOf<BWFeedUpdateManager, BWBaseFeedManager> {
 public:
  using CountCompletion = std::function<void(size_t started)>;
  using FlagCompletion = std::function<void(bool started)>;

  void updateAllPodcasts(CountCompletion completion);
  void updateAllPodcastsForBackgroundFetch(CountCompletion completion);
  void updatePodcastsWithUUIDs(const std::vector<std::string>& uuids, bool userInitiated, CountCompletion completion);
  void updatePodcastWithUUID(const std::string& uuid, bool userInitiated, FlagCompletion completion) {
    updatePodcastWithUUID(uuid, userInitiated, false, std::move(completion));
  }
  void updatePodcastWithUUID(const std::string& uuid, bool userInitiated, bool forced, FlagCompletion completion);

  // On the podcast's context.
  static bool isPodcastUpdatable(const BWPodcast& podcast, bool userInitiated, bool forced = false);

  // The work itself, on the calling thread.
  size_t _updateAllPodcastsUserInitiated(bool userInitiated, bool useBackgroundFetch);
  size_t _updatePodcastsWithUUIDs(const std::vector<std::string>& uuids, bool userInitiated, bool useBackgroundFetch);
  bool _updatePodcastWithUUID(const std::string& uuid, bool userInitiated, bool useBackgroundFetch) {
    return _updatePodcastWithUUID(uuid, userInitiated, false, useBackgroundFetch);
  }
  bool _updatePodcastWithUUID(const std::string& uuid, bool userInitiated, bool forced, bool useBackgroundFetch);

 private:
  friend class BWSingleton;
  BWFeedUpdateManager() = default;
};
