// BWVoxaUtil: starting playback from a request that names no episode: play
// my podcasts, play a podcast, play a station, with an optional playback
// order (kNewestFirst, kOldestFirst, anything else the default). It picks
// the episode from the library, builds the play queue and hands it to the
// player controller. Library reads run synchronously on the calling
// thread's main-or-private context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

class BWEpisode;
class BWPodcast;
class BWPlayerManifest;

class BWVoxaUtil {
 public:
  using Completion = std::function<void(bool)>;
  using Context = plat::objectgraph::ObjectContext;
  // Playback orders: all bits set, and all but the lowest two.
  static constexpr uint64_t kNewestFirst = ~0ULL;
  static constexpr uint64_t kOldestFirst = ~0ULL - 2;
  static constexpr uint64_t kDefaultOrder = ~0ULL - 1;

  // Each answers whether a queue was built and handed to the player
  // controller; without one the completion gets false at once.
  static bool playMyPodcasts(uint64_t reason, bool interactive, Completion completion);
  static bool playMyPodcastsWithPlaybackOrder(uint64_t order, uint64_t reason, bool interactive, Completion completion);
  static bool playPodcastUuid(const std::string& uuid, uint64_t reason, bool interactive, Completion completion,
                              uint64_t order = kDefaultOrder);
  static bool playStationUuid(const std::optional<std::string>& uuid, uint64_t reason, bool interactive,
                              Completion completion);
  static bool _playManifest(std::shared_ptr<BWPlayerManifest> manifest, uint64_t reason, bool interactive,
                            Completion completion);

  // The queue to resume, else every unplayed episode, else none.
  static std::shared_ptr<BWPlayerManifest> manifestForPlayMyPodcasts();
  static std::shared_ptr<BWPlayerManifest> _manifestForPlayMyPodcastsWithPlaybackOrder(uint64_t order);
  static std::shared_ptr<BWPlayerManifest> manifestForPlayPodcastUuid(const std::string& uuid,
                                                                      uint64_t order = kDefaultOrder);
  // The podcast's user episodes (section 9) for a user episode, else its
  // episodes in the feed (6).
  static std::shared_ptr<BWPlayerManifest> _podcastManifestWithInitialEpisode(const BWEpisode& episode);

  // Inside a block of ctx.
  static BWEpisode defaultEpisodeToPlayForPodcastUuid(const std::string& uuid, Context& ctx);
  static BWEpisode episodeToResumeWithContext(Context& ctx);
  static BWEpisode episodeMostRecentlyPlayedWithContext(Context& ctx);
  static std::vector<BWPodcast> recentlyPlayedPodcastsWithContext(Context& ctx, size_t limit = 0,
                                                                  const std::vector<std::string>& uuidsToExclude = {});
};
