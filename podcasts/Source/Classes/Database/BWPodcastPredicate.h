// BWPodcastPredicate: the predicates over podcasts. Boolean constants are
// compared as the numbers 0 and 1; every value is bound, never written into
// the predicate's text.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/objectgraph/Predicate.h"

class BWPodcastPredicate {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;

  static PredicateRef predicateForAllPodcasts();  // not hidden
  static PredicateRef predicateForSubscribed(bool subscribed);
  static PredicateRef predicateForSubscribedAndNotHidden(bool subscribed);
  static PredicateRef predicateForOrphanedFromCloud(bool orphaned);
  static PredicateRef predicateForPodcastUUID(const std::string& uuid);
  // FALSEPREDICATE for an empty string.
  static PredicateRef predicateForPodcastWithFeedUrl(const std::string& url);
  static PredicateRef predicateForPodcastStoreId(int64_t storeId);
  static PredicateRef predicateForAutoDownloadType(int32_t type);
  static PredicateRef predicateForAutoDownloadEnabled();
  static PredicateRef predicateForUpdateInterval(int64_t interval);
  static PredicateRef predicateForUpdatablePodcasts();
  static PredicateRef predicateForExcludingExplicitBasedOnSetting();
  static std::set<std::string> userDefaultPropertiesAffectingPredicates();
};
