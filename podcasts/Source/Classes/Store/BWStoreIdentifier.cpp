#include "podcasts/Source/Classes/Store/BWStoreIdentifier.h"

#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

BWStoreIdentifier::PredicateRef BWStoreIdentifier::podcastPredicateForIdentifer(const BWStoreIdentifier& identifier) {
  PredicateRef byFeed = BWPodcastPredicate::predicateForPodcastWithFeedUrl(identifier.feedUrl());
  const int64_t zeno = BWStorePlatformUtil::wyrmIdToZenoId(identifier.storeIdentifier().value_or(0));
  if (zeno == 0) return byFeed;
  return PredicateBWAdditions::OR(byFeed, BWPodcastPredicate::predicateForPodcastStoreId(zeno));
}

BWStoreIdentifier::PredicateRef BWStoreIdentifier::episodePredicateForIdentifier(const BWStoreIdentifier& identifier) {
  return BWEpisodePredicate::predicateForEpisodeStoreTrackId(
      BWStorePlatformUtil::wyrmIdToZenoId(identifier.storeIdentifier().value_or(0)));
}
