// BWPodcastManifest: the play queue of one podcast's episodes in the
// podcast's play order, started at a given episode. So far the least of an
// episode-list manifest: the uuids are read once, when the queue loads (on
// the playback queue, through the library's background context), and a
// fresh BWPlayerItem is made for a position only when it is asked for. It
// does not yet follow the library as it changes, nor filter by section.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

class BWEpisode;
class BWPlayerItem;

class BWPodcastManifest : public BWPlayerManifest {
 public:
  // None for an empty uuid or an episode without a podcast.
  static std::shared_ptr<BWPodcastManifest> create(const std::string& initialEpisodeUuid, uint64_t sectionType);

  // A new item for the episode, read in the main-or-private context.
  static std::shared_ptr<BWPlayerItem> mediaItemForEpisodeWithUUID(const std::string& uuid);
  // The item's fields from the episode and its podcast (inside its context).
  static std::shared_ptr<BWPlayerItem> mediaItemForEpisode(const BWEpisode& episode);

  void _load() override;
  uint64_t count() override;
  ItemRef objectAtIndex(uint64_t index) override;

  const std::string& podcastUuid() const { return podcastUuid_; }
  uint64_t sectionType() const { return sectionType_; }
  const std::string& initialEpisodeUuid() const { return initialEpisodeUuid_; }

  const Class& manifestClass() const override;

 private:
  BWPodcastManifest() = default;
  std::string initialEpisodeUuid_;
  std::string podcastUuid_;
  uint64_t sectionType_ = 0;
  mutable std::mutex uuidsMutex_;
  std::vector<std::string> episodeUuids_;
};
