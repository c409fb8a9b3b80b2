#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using E = BWEpisodePredicate;
using plat::objectgraph::PredicateRef;

PredicateRef BWPodcastDetailDataSource::predicateForPodcast(const BWPodcast& podcast, uint64_t sectionType) {
  const int64_t limit = podcast.episodeLimitResolvedValue();
  const bool deletePlayed = podcast.deletePlayedEpisodesResolvedValue();
  const std::string uuid = podcast.uuid();
  switch (sectionType) {
    case kSectionUnplayedLimited:
    case kSectionUnplayedLimitedByDate:
      return E::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, deletePlayed);
    case kSectionOtherEpisodes:
      return E::predicateForOtherEpisodesOnPodcastUuid(
          uuid, E::predicateForLimittedEpisodesOnPodcastUuid(uuid, limit, deletePlayed), deletePlayed);
    case kSectionPlayedToBeDeleted:
      return E::predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(uuid, deletePlayed);
    case kSectionSaved:
      return E::predicateForSavedEpisodesOnPodcastUuid(uuid);
    case kSectionFeed:
      return E::predicateForEpisodesInFeedForPodcastUuid(uuid);
    case kSectionFromVendora:
      return E::predicateForEpisodesFromVendoraOnPodcastUuid(uuid);
    case kSectionUserEpisodes:
      return E::predicateForUserEpisodesOnPodcastUuid(uuid, limit, deletePlayed);
    default:
      return nullptr;
  }
}

PredicateRef BWPodcastDetailDataSource::predicateForPlayingPodcast(const BWPodcast& podcast, uint64_t sectionType) {
  PredicateRef p = predicateForPodcast(podcast, sectionType);
  if (sectionType == kSectionUnplayedLimited && podcast.episodeLimitResolvedValue() != 0) {
    p = PredicateBWAdditions::OR(
        p, E::predicateForOtherEpisodesOnPodcastUuid(podcast.uuid(), p, podcast.deletePlayedEpisodesResolvedValue()));
  }
  return p;
}
