#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

double BWUniversalPlaybackPositionDataSource::uppLastSyncTime() { return BWUserDefaults::doubleForKey(kLastSyncTimeKey); }

std::string BWUniversalPlaybackPositionDataSource::mediaItemIdentifierForEpisode(const BWEpisode& episode) {
  std::string feed;
  if (BWPodcast p = episode.podcast()) feed = p.updatedFeedURL().empty() ? p.feedURL() : p.updatedFeedURL();
  if (auto guid = episode.optionalString("guid")) return feed + "|" + *guid;
  return feed + "|" + episode.title() + "|" + episode.author();
}

void BWUniversalPlaybackPositionDataSource::updateEpisode(const BWEpisode& episode, const BWUPPMetadata& metadata) {
  int64_t state = BWEpisode::kUnplayed;
  if (metadata.hasBeenPlayed() || metadata.playCount() > 0) state = BWEpisode::kPlayed;
  else if (metadata.bookmarkTime() > 0) state = BWEpisode::kPartiallyPlayed;
  if (state != episode.playState()) episode.setPlayState(state, false, 3);
  episode.setPlayhead(static_cast<float>(metadata.bookmarkTime()));
  episode.setPlayCount(metadata.playCount());
  episode.setDate("metadataTimestamp", metadata.timestamp());
  episode.setMetadataFirstSyncEligible(false);
}
