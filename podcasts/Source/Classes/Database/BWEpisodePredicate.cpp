/*
 * Builds the predicates that select episodes in the store, from one-attribute tests up to the
 * rules for the unplayed tab, the user's episodes and the played episodes to delete. Larger
 * predicates are joined from smaller ones with AND, OR and NOT. Overloads taking a context first
 * read the podcast's limit and delete setting, then call the overload that takes them as values.
 * Times and settings are fixed when a predicate is built, so one kept past midnight or past a
 * settings change still tests the old values.
 */
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"

#include "platform/clock/Clock.h"
#include "platform/locale/Calendar.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

using P = PredicateBWAdditions;
using PredicateRef = BWEpisodePredicate::PredicateRef;

namespace {

double startOfToday() {
  double now = plat::Clock::referenceNow();
  // Falls back to the current moment when the calendar gives no start of day.
  return plat::locale::Calendar::current().startOfDay(now).value_or(now);
}

double startOfDayDaysAgo(int days) {
  double today = startOfToday();
  // The calendar counts the days because a day with a clock change is not 86400 seconds long;
  // plain subtraction would then miss midnight and serves only as the fallback.
  return plat::locale::Calendar::current().startOfDayAddingDays(today, -days).value_or(today - 86400.0 * days);
}

// The start of today one Gregorian month back (the day clamped to the
// shorter month). The locale's own calendar would step a Persian or Islamic
// month, and the wrap below knows twelve months only.
double startOfTodayOneMonthAgo() {
  auto cal = plat::locale::Calendar::gregorian();
  double today = startOfToday();
  auto f = cal.fields(today);
  if (!f) return today - 30 * 86400.0;
  int year = f->year, month = f->month - 1;
  // January gives month 0, which becomes December of the year before.
  if (month < 1) month = 12, --year;
  int day = f->day;
  // Finds the last valid day by trying. From 31 March the target is February: 31, 30 and, outside
  // leap years, 29 fail to come back as month 2, so the day ends at 28. Every month has 28 days,
  // so the loop needs no test below that.
  while (day > 28) {
    auto d = cal.dateFrom(f->era, year, month, day, 0, 0, 0);
    auto back = d ? cal.fields(*d) : std::nullopt;
    if (back && back->month == month) break;
    --day;
  }
  return cal.dateFrom(f->era, year, month, day, 0, 0, 0).value_or(today - 30 * 86400.0);
}

}  // namespace

// %K takes the attribute name and %@ the value, so neither is pasted into the format text.
PredicateRef BWEpisodePredicate::boolPredicate(const char* key, bool b) { return P::format("%K = %@", {key, b}); }

PredicateRef BWEpisodePredicate::predicateForSaved(bool b) { return boolPredicate("saved", b); }
PredicateRef BWEpisodePredicate::predicateForSuppressAutoDownload(bool b) { return boolPredicate("suppressAutoDownload", b); }
PredicateRef BWEpisodePredicate::predicateForIsNew(bool b) { return boolPredicate("isNew", b); }
PredicateRef BWEpisodePredicate::predicateForSentNotification(bool b) { return boolPredicate("sentNotification", b); }
PredicateRef BWEpisodePredicate::predicateForExplicit(bool b) { return boolPredicate("explicit", b); }
PredicateRef BWEpisodePredicate::predicateForUnplayedTabFlag(bool b) { return boolPredicate("unplayedTab", b); }
PredicateRef BWEpisodePredicate::predicateForBacklog(bool b) { return boolPredicate("backCatalog", b); }
PredicateRef BWEpisodePredicate::predicateForPlayStateManuallySet(bool b) { return boolPredicate("playStateManuallySet", b); }
PredicateRef BWEpisodePredicate::predicateForFromVendora(bool b) { return boolPredicate("fromVendora", b); }
PredicateRef BWEpisodePredicate::predicateForFeedDeleted(bool b) { return boolPredicate("feedDeleted", b); }
PredicateRef BWEpisodePredicate::predicateForVideo(bool b) { return boolPredicate("video", b); }
PredicateRef BWEpisodePredicate::predicateForAudio(bool b) { return boolPredicate("audio", b); }
PredicateRef BWEpisodePredicate::predicateForMetadataFirstSyncEligible(bool b) {
  return boolPredicate("metadataFirstSyncEligible", b);
}
PredicateRef BWEpisodePredicate::predicateForExternalType(bool b) { return boolPredicate("externalType", b); }

PredicateRef BWEpisodePredicate::predicateForEpisodeUuid(const std::string& uuid) {
  return P::format("%K = %@", {"uuid", uuid});
}
PredicateRef BWEpisodePredicate::predicateForEpisodeGuid(const std::string& guid) {
  return P::format("%K = %@", {"guid", guid});
}
PredicateRef BWEpisodePredicate::predicateForPersitentId(int64_t persistentId) {
  return P::format("%K = %@", {"persistentID", persistentId});
}

// Played means a playState of exactly 0; other numbers count as unplayed, which is easy to read
// the wrong way round.
PredicateRef BWEpisodePredicate::predicateForPlayed(bool played) {
  return P::format(played ? "%K == %lld" : "%K != %lld", {"playState", int64_t{0}});
}

// An episode counts as downloaded when it has an asset URL; no download state is consulted.
PredicateRef BWEpisodePredicate::predicateForDownloaded(bool downloaded) {
  return P::format(downloaded ? "%K != NULL" : "%K = NULL", {"assetURL"});
}

// The key path goes through the episode's podcast, unlike the uuid tests, which read an attribute
// of the episode itself.
PredicateRef BWEpisodePredicate::predicateForPodcastIsHidden(bool hidden) {
  return P::format("%K = %@", {"podcast.hidden", hidden});
}

PredicateRef BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(const std::string& uuid) {
  return P::format("(%K = %@)", {"podcastUuid", uuid});
}

PredicateRef BWEpisodePredicate::predicateForSavedEpisodesOnPodcastUuid(const std::string& uuid) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForSaved(true));
}

PredicateRef BWEpisodePredicate::predicateForEpisodesFromVendoraOnPodcastUuid(const std::string& uuid) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForFromVendora(true));
}

PredicateRef BWEpisodePredicate::predicateForEpisodesInFeedForPodcastUuid(const std::string& uuid) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForFeedDeleted(false));
}

PredicateRef BWEpisodePredicate::predicateForNewEpisodesOnPodcastUuid(const std::string& uuid) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForIsNew(true));
}

PredicateRef BWEpisodePredicate::predicateForEpisodesOnSavedTabForPodcastUuid(const std::string& uuid) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForSavedTab(true));
}

// The false case spells out the negation: off the saved tab means neither saved nor from Vendora,
// so both tests must be false.
PredicateRef BWEpisodePredicate::predicateForSavedTab(bool b) {
  if (b) return P::OR(predicateForSaved(true), predicateForFromVendora(true));
  return P::AND(predicateForSaved(false), predicateForFromVendora(false));
}

PredicateRef BWEpisodePredicate::predicateForEpisodesOnUnplayedTab() {
  return P::AND(predicateForUnplayedTabFlag(true), predicateForPodcastIsHidden(false));
}

PredicateRef BWEpisodePredicate::predicateForRecentlyPlayed() {
  // A sliding window of 24 hours, not the calendar day. Either date may fall in it, but the
  // episode must also still be played, so one since set back to unplayed drops out.
  double t = plat::Clock::referenceNow() - 86400;
  PredicateRef recent =
      P::OR(P::format("%K >= %@", {"lastDatePlayed", t}), P::format("%K >= %@", {"lastUserMarkedAsPlayedDate", t}));
  return P::AND(recent, predicateForPlayed(true));
}

// Without a date every episode passes. With one the comparison is strict, so an import at exactly
// that moment is left out.
PredicateRef BWEpisodePredicate::predicateForEpisodesImportedAfterDate(std::optional<double> date) {
  if (!date) return P::truePredicate();
  return P::format("%K > %@", {"importDate", *date});
}

// The id is converted both ways and either result matches, so the caller need not know which of
// the two forms a row holds.
PredicateRef BWEpisodePredicate::predicateForEpisodeStoreTrackId(int64_t storeId) {
  return P::format("(%K = %@ OR %K = %@)", {"storeTrackId", BWStorePlatformUtil::wyrmIdToZenoId(storeId), "storeTrackId",
                                            BWStorePlatformUtil::zenoIdToWyrmId(storeId)});
}

// There is only a lower bound, so an episode dated in the future matches as well; the same holds
// for the week and month tests.
PredicateRef BWEpisodePredicate::predicateForEpisodesPublishedToday() {
  return P::format("pubDate >= %@", {startOfToday()});
}

// Counts back seven days rather than to the start of the calendar week: on the 15th it begins at
// midnight on the 8th.
PredicateRef BWEpisodePredicate::predicateForEpisodesPublishedThisWeek() {
  return P::format("pubDate >= %@", {startOfDayDaysAgo(7)});
}

PredicateRef BWEpisodePredicate::predicateForEpisodesPublishedThisMonth() {
  return P::format("pubDate >= %@", {startOfTodayOneMonthAgo()});
}

// The setting is a code, not a count. Codes 1 to 5 bound episodeLevel and codes 6 to 9 bound the
// publication date.
PredicateRef BWEpisodePredicate::predicateForEpisodesDeterminedByLimitSettings(int64_t limit) {
  switch (limit) {
    case 1: return P::format("%K < %ld", {"episodeLevel", 1});
    case 2: return P::format("%K < %ld", {"episodeLevel", 2});
    case 3: return P::format("%K < %ld", {"episodeLevel", 3});
    // From here the code and the bound part ways: 4 means a level below 5, and 5 a level below 10.
    case 4: return P::format("%K < %ld", {"episodeLevel", 5});
    case 5: return P::format("%K < %ld", {"episodeLevel", 10});
    // One day back is yesterday's midnight, so this takes in all of yesterday and today.
    case 6: return P::format("%K >= %@", {"pubDate", startOfDayDaysAgo(1)});
    case 7: return P::format("%K >= %@", {"pubDate", startOfDayDaysAgo(7)});
    case 8: return P::format("%K >= %@", {"pubDate", startOfDayDaysAgo(14)});
    case 9: return P::format("%K >= %@", {"pubDate", startOfDayDaysAgo(30)});
    default:
      // 0 keeps all; an undefined limit keeps all too rather than a day count
      // that no date can be made of.
      return P::truePredicate();
  }
}

namespace {

// The tab predicates without their podcast test, so that a composition tests
// the podcast once: AND(pu, OR(AND(x, pu), y)) and AND(pu, OR(x, y)) give the
// same value for every row, NULL included, and the store then evaluates one
// uuid comparison a row instead of six.
using EP = BWEpisodePredicate;

// An episode must pass the limit and be unplayed. When played episodes are kept, a played one
// passes too, unless its play state was set by hand.
PredicateRef limittedBody(int64_t limit, bool deletePlayedEpisodes) {
  PredicateRef l = EP::predicateForEpisodesDeterminedByLimitSettings(limit);
  PredicateRef k = EP::predicateForPlayed(false);
  if (!deletePlayedEpisodes) k = P::OR(k, P::AND(EP::predicateForPlayed(true), EP::predicateForPlayStateManuallySet(false)));
  return P::AND(l, k);
}

// Picks up what the limit left out but the tab should still show: unplayed episodes that were set
// by hand, saved or came from Vendora. When played episodes are kept, played ones not set by hand
// join them, so the limit then holds back only ordinary unplayed episodes.
PredicateRef otherBody(const PredicateRef& limitted, bool deletePlayedEpisodes) {
  PredicateRef h = P::AND(EP::predicateForPlayed(false),
                          P::OR(EP::predicateForPlayStateManuallySet(true),
                                P::OR(EP::predicateForSaved(true), EP::predicateForFromVendora(true))));
  if (!deletePlayedEpisodes) h = P::OR(h, P::AND(EP::predicateForPlayed(true), EP::predicateForPlayStateManuallySet(false)));
  // Excluding the limited set keeps the two groups apart, so no episode belongs to both.
  return P::AND(P::NOT(limitted), h);
}

// With limit 1, an unplayed episode of level 4 fails the first half; it appears only if it was
// saved, came from Vendora or had its play state set by hand. The same limited predicate must feed
// both halves, or they could overlap or leave gaps.
PredicateRef unplayedTabBody(int64_t limit, bool deletePlayedEpisodes) {
  PredicateRef l = limittedBody(limit, deletePlayedEpisodes);
  return P::OR(l, otherBody(l, deletePlayedEpisodes));
}

}  // namespace

PredicateRef BWEpisodePredicate::predicateForLimittedEpisodesOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                                          bool deletePlayedEpisodes) {
  return P::AND(limittedBody(limit, deletePlayedEpisodes), predicateForAllEpisodesOnPodcastUuid(uuid));
}

// The limited predicate may carry its own test for the same podcast: the outer uuid test already
// holds for any row that matches, so negating it gives the same answer.
PredicateRef BWEpisodePredicate::predicateForOtherEpisodesOnPodcastUuid(const std::string& uuid,
                                                                       const PredicateRef& limitted,
                                                                       bool deletePlayedEpisodes) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), otherBody(limitted, deletePlayedEpisodes));
}

PredicateRef BWEpisodePredicate::predicateForEpisodesOnUnplayedTabOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                                               bool deletePlayedEpisodes) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), unplayedTabBody(limit, deletePlayedEpisodes));
}

// Adds the saved tab to the unplayed one, so a saved episode remains the user's even when it is
// played and played episodes are being deleted.
PredicateRef BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(const std::string& uuid, int64_t limit,
                                                                      bool deletePlayedEpisodes) {
  return P::AND(predicateForAllEpisodesOnPodcastUuid(uuid),
                P::OR(unplayedTabBody(limit, deletePlayedEpisodes), predicateForSavedTab(true)));
}

PredicateRef BWEpisodePredicate::predicateForRecentlyPlayedEpisodesToBeDeletedOnPodcastUuid(const std::string& uuid,
                                                                                           bool deletePlayedEpisodes) {
  // With deletion off the predicate matches nothing, so a caller can run it without checking the
  // setting first.
  if (!deletePlayedEpisodes) return P::falsePredicate();
  PredicateRef p = P::AND(predicateForAllEpisodesOnPodcastUuid(uuid), predicateForRecentlyPlayed());
  // This and the next two conditions spare episodes whose state was set by hand, that were saved
  // or that came from Vendora.
  p = P::AND(p, predicateForPlayStateManuallySet(false));
  p = P::AND(p, predicateForSaved(false));
  return P::AND(p, predicateForFromVendora(false));
}

namespace {

void podcastSettings(const std::string& uuid, plat::objectgraph::ObjectContext& ctx, int64_t& limit, bool& remove) {
  // Set before the lookup, so an unknown uuid ends with limit 0, which keeps all, and with played
  // episodes not deleted.
  limit = 0;
  remove = false;
  // The podcast is looked up and read inside its context's block; only plain values leave it. The
  // block finishes before the call returns, so the references stay valid.
  ctx.performAndWait([&] {
    if (BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid)) {
      remove = podcast.deletePlayedEpisodesResolvedValue();
      limit = podcast.episodeLimitResolvedValue();
    }
  });
}

}  // namespace

PredicateRef BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(const std::string& uuid,
                                                                      plat::objectgraph::ObjectContext& ctx) {
  // Left unset here because podcastSettings assigns both on every path.
  int64_t limit;
  bool remove;
  podcastSettings(uuid, ctx, limit, remove);
  return predicateForUserEpisodesOnPodcastUuid(uuid, limit, remove);
}

PredicateRef BWEpisodePredicate::predicateForEpisodesOnUnplayedTabOnPodcastUuid(const std::string& uuid,
                                                                               plat::objectgraph::ObjectContext& ctx) {
  int64_t limit;
  bool remove;
  podcastSettings(uuid, ctx, limit, remove);
  return predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, limit, remove);
}

// Predicates already built keep the old limit and delete flag, so a change under either key calls
// for building them again.
std::set<std::string> BWEpisodePredicate::userDefaultPropertiesAffectingPredicates() {
  return {"BWPodcastEpisodeLimitDefaultKey", "BWPodcastDeletePlayedEpisodesDefaultKey"};
}
