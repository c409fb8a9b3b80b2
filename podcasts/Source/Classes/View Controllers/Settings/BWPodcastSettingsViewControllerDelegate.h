// BWPodcastSettingsViewControllerDelegate: told of each change the podcast
// settings screen wrote.
#pragma once

#include <cstdint>

class BWPodcastSettingsViewController;

class BWPodcastSettingsViewControllerDelegate {
 public:
  virtual ~BWPodcastSettingsViewControllerDelegate() = default;
  virtual void podcastSettingsChangedSortAscending(BWPodcastSettingsViewController& screen, bool ascending) = 0;
  // True: newest first.
  virtual void podcastSettingsChangedPlaybackOrderAscending(BWPodcastSettingsViewController& screen,
                                                            bool newestToOldest) = 0;
  virtual void podcastSettingsChangedSubscribed(BWPodcastSettingsViewController& screen, bool subscribed) = 0;
  virtual void podcastSettingsChangedNotifications(BWPodcastSettingsViewController& screen, bool notifications) = 0;
  virtual void podcastSettingsChangedEpisodeLimit(BWPodcastSettingsViewController& screen, int64_t limit) = 0;
  // The stored value: the default marker included.
  virtual void podcastSettingsChangedDeletedPlayedEpisodes(BWPodcastSettingsViewController& screen, int64_t value) = 0;
};
