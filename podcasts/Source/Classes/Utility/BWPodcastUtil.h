// BWPodcastUtil: the episode count and "updated" texts of podcast lists and
// headers. A count of 0 takes the zero text, 1 the singular, any other
// (negative ones too) the plural format, whose number is grouped in the
// current locale. Counts of a podcast come from the derived-property
// observer (absent reads as 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/Predicate.h"
#include "platform/value/Value.h"

class BWPodcast;

class BWPodcastUtil {
 public:
  static std::string stringForEpisodeCount(int64_t count);
  static std::string stringForMostRecentEpisodeCount(int64_t count);
  static std::string stringForUnplayedEpisodeCount(int64_t count, bool titleCase = false);
  static std::string stringForSavedEpisodeCount(int64_t count);
  static std::string stringForNewEpisodeCount(int64_t count);
  static std::string stringForEpisodesInFeedCount(int64_t count);
  // "4 unplayed, 1 saved episode"; without saved ones the unplayed count alone.
  static std::string stringForUnplayedEpisodeCountWithSavedEpisodeCount(uint64_t unplayed, uint64_t saved);

  static std::string stringForUnplayedAndSavedEpisodeCountsForPodcastUuid(const std::string& uuid);
  static std::string stringForEpisodesInFeedCountForPodcastUuid(const std::string& uuid);
  static uint64_t countOfUnplayedEpisodesForPodcastUuid(const std::string& uuid);
  static uint64_t countOfSavedEpisodesForPodcastUuid(const std::string& uuid);
  static uint64_t countOfEpisodesInFeedForPodcastUuid(const std::string& uuid);
  static std::optional<double> dateOfNewestEpisodeForPodcastUuid(const std::string& uuid);

  static constexpr int kSizeClassRegular = 2;
  // Nothing without a newest episode; the header's "updated" line otherwise.
  static std::optional<std::string> stringForFeedLastChangedForPodcastUuid(const std::string& uuid, int sizeClass);
  // The same line for a known date (nothing without one).
  static std::optional<std::string> stringForFeedLastChangedForDate(std::optional<double> date, int sizeClass);
  static std::optional<std::string> stringForQTVFeedLastChangedForPodcast(const BWPodcast& podcast);
  static std::optional<std::string> stringForQTVFeedLastChangedForDate(std::optional<double> date);

  // Run on the library's main-or-private context's queue; the caller waits.
  static uint64_t episodeCountForPredicate(const plat::objectgraph::PredicateRef& predicate);
  static std::vector<plat::ValueRef> episodeTitlesForPredicate(const plat::objectgraph::PredicateRef& predicate);
};
