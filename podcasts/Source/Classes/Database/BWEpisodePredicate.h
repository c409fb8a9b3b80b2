// BWEpisodePredicate: the predicates over episodes, among them what a
// podcast page shows (the episode limit and the keep-or-delete-played
// setting), the Unplayed tab and the saved episodes. They are evaluated by
// the store and in memory alike; every value is bound.
//
// Episode limits: 0 all, 1/2/3 the newest one/two/three, 4 five, 5 ten (by
// episodeLevel), 6/7/8/9 published since the start of the day 1/7/14/30 days
// ago in the current calendar. Any other value counts as 0 (all episodes).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/Predicate.h"

class BWEpisodePredicate {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;

  static PredicateRef predicateForSaved(bool b);
  static PredicateRef predicateForSuppressAutoDownload(bool b);
  static PredicateRef predicateForIsNew(bool b);
  static PredicateRef predicateForSentNotification(bool b);
  static PredicateRef predicateForExplicit(bool b);
  static PredicateRef predicateForUnplayedTabFlag(bool b);
  static PredicateRef predicateForBacklog(bool b);
  static PredicateRef predicateForPlayStateManuallySet(bool b);
  static PredicateRef predicateForFromVendora(bool b);
  static PredicateRef predicateForFeedDeleted(bool b);
  static PredicateRef predicateForVideo(bool b);
  static PredicateRef predicateForAudio(bool b);
  static PredicateRef predicateForMetadataFirstSyncEligible(bool b);
  static PredicateRef predicateForExternalType(bool b);
  static PredicateRef predicateForEpisodeUuid(const std::string& uuid);
  static PredicateRef predicateForEpisodeGuid(const std::string& guid);
  static PredicateRef predicateForPersitentId(int64_t persistentId);

  static PredicateRef predicateForPlayed(bool played);
  static PredicateRef predicateForDownloaded(bool downloaded);
  static PredicateRef predicateForPodcastIsHidden(bool hidden);
  static PredicateRef predicateForAllEpisodesOnPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForSavedEpisodesOnPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForEpisodesFromVendoraOnPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForEpisodesInFeedForPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForNewEpisodesOnPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForEpisodesOnSavedTabForPodcastUuid(const std::string& uuid);
  static PredicateRef predicateForSavedTab(bool b);
  static PredicateRef predicateForEpisodesOnUnplayedTab();
  static PredicateRef predicateForRecentlyPlayed();
  // TRUEPREDICATE for no date.
  static PredicateRef predicateForEpisodesImportedAfterDate(std::optional<double> date);
  static PredicateRef predicateForEpisodeStoreTrackId(int64_t storeId);
  static PredicateRef predicateForEpisodesPublishedToday();
  static PredicateRef predicateForEpisodesPublishedThisWeek();
  static PredicateRef predicateForEpisodesPublishedThisMonth();

  static PredicateRef predicateForEpisodesDeterminedByLimitSettings(int64_t limit);
  static PredicateRef predicateForLimittedEpisodesOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                                bool deletePlayedEpisodes);
  static PredicateRef predicateForOtherEpisodesOnPodcastUuid(const std::string& uuid, const PredicateRef& limitted,
                                                             bool deletePlayedEpisodes);
  static PredicateRef predicateForEpisodesOnUnplayedTabOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                                     bool deletePlayedEpisodes);
  static PredicateRef predicateForUserEpisodesOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                            bool deletePlayedEpisodes);
  static PredicateRef predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(const std::string& uuid,
                                                                                 bool deletePlayedEpisodes);
  // With the podcast's own settings, read on the context (limit 0 and keep
  // played episodes for a podcast the context does not have).
  static PredicateRef predicateForUserEpisodesOnPodcastUuid(const std::string& uuid, plat::objectgraph::ObjectContext& ctx);
  static PredicateRef predicateForEpisodesOnUnplayedTabOnPodcastUuid(const std::string& uuid,
                                                                     plat::objectgraph::ObjectContext& ctx);
  static std::set<std::string> userDefaultPropertiesAffectingPredicates();

 private:
  static PredicateRef boolPredicate(const char* key, bool b);
};
