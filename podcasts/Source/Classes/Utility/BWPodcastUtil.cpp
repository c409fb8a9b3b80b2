/*
 * Turns a podcast's episode counts and newest-episode date into localized display texts. Lookups
 * by uuid read the shared derived-property observer, where a missing or negative count becomes 0;
 * the count texts then leave the choice of wording to BWCountUtil::countText. Dates travel as
 * optionals, so a podcast without one yields no text at all. Date formatters are created on first
 * use and shared between threads under a lock. The two predicate queries bypass the observer and
 * ask the library's context directly.
 */
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

#include <mutex>

#include "platform/locale/DateFormatter.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWCountUtil.h"

namespace {

using Observer = BWPodcastDerivedPropertyObserver;

// Missing and negative counts both become 0. Casting -1 straight to unsigned would show
// 18446744073709551615 episodes.
uint64_t unsignedCount(std::optional<int64_t> count) { return count && *count > 0 ? static_cast<uint64_t>(*count) : 0; }

// A formatter made once and used under its lock: the interface thread and
// the list's background fills both ask.
std::string formatOnce(std::once_flag& once, std::unique_ptr<plat::locale::DateFormatter>& f, std::mutex& m,
                       int dateStyle, int timeStyle, double date) {
  // Threads that arrive together wait here until the one creation is over, so all of them see the
  // finished pointer. If creation reports failure, f stays null and is not tried again: this style
  // then gives an empty string for the rest of the run.
  std::call_once(once, [&] {
    auto made = plat::locale::DateFormatter::withStyles(dateStyle, timeStyle, false);
    if (made.ok()) f = std::move(*made);
  });
  // The lock covers the use of the formatter; its creation is already guarded by the once flag.
  std::lock_guard lock(m);
  return f ? f->format(date) : std::string();
}

std::string mediumDate(double date) {
  // These statics belong to this function alone, so each pair of styles has its own flag,
  // formatter and lock. With a shared flag, only the style asked for first would ever be created.
  static std::once_flag once;
  static std::unique_ptr<plat::locale::DateFormatter> f;
  static std::mutex m;
  return formatOnce(once, f, m, 2, 0, date);
}

std::string shortDate(double date) {
  static std::once_flag once;
  static std::unique_ptr<plat::locale::DateFormatter> f;
  static std::mutex m;
  return formatOnce(once, f, m, 1, 0, date);
}

std::string shortTime(double date) {
  static std::once_flag once;
  static std::unique_ptr<plat::locale::DateFormatter> f;
  static std::mutex m;
  return formatOnce(once, f, m, 0, 1, date);
}

}  // namespace

std::string BWPodcastUtil::stringForEpisodeCount(int64_t count) {
  return BWCountUtil::countText(count, "0 Episodes", "1 Episode", "%@ Episodes");
}

// countText gets no text for zero or one here, just the plural pattern, so the singular has to be
// chosen before the call.
std::string BWPodcastUtil::stringForMostRecentEpisodeCount(int64_t count) {
  // No zero text: "Most Recent 0 Episodes".
  return count == 1 ? RWLocalization::string("Most Recent 1 Episode")
                    : BWCountUtil::countText(count, nullptr, nullptr, "Most Recent %@ Episodes");
}

std::string BWPodcastUtil::stringForUnplayedEpisodeCount(int64_t count, bool titleCase) {
  // The flag swaps the whole set of texts, not the case of a finished string, so each variant is
  // looked up in its own right.
  if (titleCase)
    return BWCountUtil::countText(count, "0 Unplayed Episodes", "1 Unplayed Episode", "%@ Unplayed Episodes");
  return BWCountUtil::countText(count, "0 unplayed episodes", "1 unplayed episode", "%@ unplayed episodes");
}

std::string BWPodcastUtil::stringForSavedEpisodeCount(int64_t count) {
  return BWCountUtil::countText(count, "0 saved episodes", "1 saved episode", "%@ saved episodes");
}

std::string BWPodcastUtil::stringForNewEpisodeCount(int64_t count) {
  return BWCountUtil::countText(count, "0 new episodes", "1 new episode", "%@ new episodes");
}

std::string BWPodcastUtil::stringForEpisodesInFeedCount(int64_t count) {
  return BWCountUtil::countText(count, "0 episodes in the feed", "1 episode in the feed", "%@ episodes in the feed");
}

// In English, 3 unplayed and 2 saved give "3 unplayed, 2 saved episodes", the noun coming from the
// saved part alone. With nothing saved it is "3 unplayed episodes".
std::string BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(uint64_t unplayed, uint64_t saved) {
  // Counts from the observer began as positive int64_t values, so they fit when cast back.
  const auto u = static_cast<int64_t>(unplayed);
  if (saved == 0) return stringForUnplayedEpisodeCount(u);
  const std::string part = BWCountUtil::countText(u, "0 unplayed", "1 unplayed", "%@ unplayed");
  return part + plat::text::format(RWLocalization::format(", %@"), stringForSavedEpisodeCount(static_cast<int64_t>(saved)));
}

// The two counts are separate reads of the observer, each with its own fallback to 0.
std::string BWPodcastUtil::stringForUnplayedAndSavedEpisodeCountsForPodcastUuid(const std::string& uuid) {
  return stringForUnplayedEpisodeCountWithSavedEpisodeCount(countOfUnplayedEpisodesForPodcastUuid(uuid),
                                                           countOfSavedEpisodesForPodcastUuid(uuid));
}

std::string BWPodcastUtil::stringForEpisodesInFeedCountForPodcastUuid(const std::string& uuid) {
  return stringForEpisodesInFeedCount(static_cast<int64_t>(countOfEpisodesInFeedForPodcastUuid(uuid)));
}

uint64_t BWPodcastUtil::countOfUnplayedEpisodesForPodcastUuid(const std::string& uuid) {
  return unsignedCount(Observer::sharedInstance().countOfUnplayedEpisodesForPodcast(uuid));
}

uint64_t BWPodcastUtil::countOfSavedEpisodesForPodcastUuid(const std::string& uuid) {
  return unsignedCount(Observer::sharedInstance().countOfSavedEpisodesForPodcast(uuid));
}

uint64_t BWPodcastUtil::countOfEpisodesInFeedForPodcastUuid(const std::string& uuid) {
  return unsignedCount(Observer::sharedInstance().countOfFeedEpisodesForPodcast(uuid));
}

std::optional<double> BWPodcastUtil::dateOfNewestEpisodeForPodcastUuid(const std::string& uuid) {
  return Observer::sharedInstance().dateOfNewestEpisodeForPodcast(uuid);
}

std::optional<std::string> BWPodcastUtil::stringForFeedLastChangedForPodcastUuid(const std::string& uuid, int sizeClass) {
  // A podcast without a newest date passes an empty optional on, and the result is empty too.
  return stringForFeedLastChangedForDate(dateOfNewestEpisodeForPodcastUuid(uuid), sizeClass);
}

std::optional<std::string> BWPodcastUtil::stringForFeedLastChangedForDate(std::optional<double> date, int sizeClass) {
  if (!date) return std::nullopt;
  // Every size class other than the regular one takes the phone text. The two have separate keys,
  // so a translation can differ between them although the English is the same.
  const std::string f = sizeClass == kSizeClassRegular ? RWLocalization::format("DETAIL_HEADER_UPDATED_PAD", "Updated %@")
                                                       : RWLocalization::format("DETAIL_HEADER_UPDATED_PHONE", "Updated %@");
  return plat::text::format(f, mediumDate(*date));
}

std::optional<std::string> BWPodcastUtil::stringForQTVFeedLastChangedForPodcast(const BWPodcast& podcast) {
  // The date comes from the podcast object itself, not from a lookup in the observer by uuid.
  return stringForQTVFeedLastChangedForDate(podcast.dateOfNewestEpisode());
}

std::optional<std::string> BWPodcastUtil::stringForQTVFeedLastChangedForDate(std::optional<double> date) {
  if (!date) return std::nullopt;
  // The placeholders are filled in order, the date first and then the time, each from its own
  // formatter.
  return plat::text::format(RWLocalization::format("Updated %@ at %@"), shortDate(*date), shortTime(*date));
}

uint64_t BWPodcastUtil::episodeCountForPredicate(const plat::objectgraph::PredicateRef& predicate) {
  // ctx is held in a local for the whole query, because the call below gets only a reference to
  // what it points to.
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  return ManagedObjectContextBWAdditions::countOfObjectsInEntity(*ctx, BWEpisode::kEntityName, predicate);
}

std::vector<plat::ValueRef> BWPodcastUtil::episodeTitlesForPredicate(const plat::objectgraph::PredicateRef& predicate) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  return ManagedObjectContextBWAdditions::titlesOfObjectsInEntity(*ctx, BWEpisode::kEntityName, predicate);
}
