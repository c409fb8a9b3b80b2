/*
 * Builds the query predicates over podcasts, the larger ones by joining smaller ones with OR and
 * AND. The auto-download, update-interval and explicit-content builders also read a user default,
 * the clock or a setting while they build, so a predicate that is kept holds the answer of that
 * moment and must be built again to follow a change.
 */
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"

#include "platform/clock/Clock.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

using P = PredicateBWAdditions;
using PredicateRef = BWPodcastPredicate::PredicateRef;

PredicateRef BWPodcastPredicate::predicateForAllPodcasts() { return P::format("%K = 0", {"hidden"}); }

PredicateRef BWPodcastPredicate::predicateForSubscribed(bool subscribed) {
  return P::format("%K = %@", {"subscribed", subscribed});
}

PredicateRef BWPodcastPredicate::predicateForSubscribedAndNotHidden(bool subscribed) {
  return P::format("%K = %@ AND %K = 0", {"subscribed", subscribed, "hidden"});
}

PredicateRef BWPodcastPredicate::predicateForOrphanedFromCloud(bool orphaned) {
  return P::format("%K = %@", {"orphanedFromCloud", orphaned});
}

PredicateRef BWPodcastPredicate::predicateForPodcastUUID(const std::string& uuid) {
  return P::format("%K == %@", {"uuid", uuid});
}

// A podcast whose feed has moved is found by either address. Without the early return, an empty
// string would match podcasts whose stored address is empty.
PredicateRef BWPodcastPredicate::predicateForPodcastWithFeedUrl(const std::string& url) {
  if (url.empty()) return P::falsePredicate();
  return P::OR(P::format("%K = %@", {"feedURL", url}), P::format("%K = %@", {"updatedFeedURL", url}));
}

// Compares the stored id with both conversions of the one passed in, so the caller need not say
// which form it holds.
PredicateRef BWPodcastPredicate::predicateForPodcastStoreId(int64_t storeId) {
  return P::format("(%K = %@ OR %K = %@)", {"storeCollectionId", BWStorePlatformUtil::wyrmIdToZenoId(storeId),
                                            "storeCollectionId", BWStorePlatformUtil::zenoIdToWyrmId(storeId)});
}

PredicateRef BWPodcastPredicate::predicateForAutoDownloadType(int32_t type) {
  return P::format("%K == %d", {"autoDownloadType", type});
}

// Types 1 and 3 count as enabled. Podcasts that hold the follow-the-default value join them only
// while the default is itself 1 or 3: with a default of 3 they match, with 0 they do not.
PredicateRef BWPodcastPredicate::predicateForAutoDownloadEnabled() {
  PredicateRef p = P::OR(predicateForAutoDownloadType(1), predicateForAutoDownloadType(3));
  int32_t fallback = BWPodcast::autoDownloadDefaultValue();
  if (fallback == 1 || fallback == 3) p = P::OR(p, predicateForAutoDownloadType(BWPodcast::kDefaultAutoDownloadType));
  return p;
}

// Due means strictly older than the interval: for interval 0, which is 3600 seconds, a podcast
// updated exactly an hour ago does not match yet.
PredicateRef BWPodcastPredicate::predicateForUpdateInterval(int64_t interval) {
  double bound = plat::Clock::referenceNow() - BWPodcast::timeIntervalForUpdate(interval);
  return P::AND(P::format("%K == %lu", {"updateInterval", interval}), P::format("%K < %@", {"updatedDate", bound}));
}

// Each interval has its own time bound, so there is one branch for each; a podcast whose stored
// interval is none of these five is not matched.
PredicateRef BWPodcastPredicate::predicateForUpdatablePodcasts() {
  PredicateRef p = predicateForUpdateInterval(0);
  for (int64_t interval : {int64_t{1}, int64_t{2}, int64_t{3}, BWPodcast::kDefaultSetting})
    p = P::OR(p, predicateForUpdateInterval(interval));
  return p;
}

// Bit 256 of the flags is the one setIsExplicit sets.
PredicateRef BWPodcastPredicate::predicateForExcludingExplicitBasedOnSetting() {
  if (BWIsExplicitContentAllowed()) return P::truePredicate();
  return P::format("(%K & %d) == 0", {"flags", 256});
}

std::set<std::string> BWPodcastPredicate::userDefaultPropertiesAffectingPredicates() {
  return {"BWPodcastAutoDownloadStateDefaultKey"};
}
