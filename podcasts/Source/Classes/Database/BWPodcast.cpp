/*
 * Creates, finds and changes podcasts in the library's object graph, and answers questions about
 * their settings, episodes, artwork and addresses. A BWPodcast is a thin handle: getters and
 * setters go by property name to the managed object beneath it, so state lives there. Setters that
 * affect stations or sync pass the change on, by marking playlist settings and their playlists or
 * by raising the sync controller's dirty flag. Most episode navigation builds a predicate and a
 * sort order and hands both to firstEpisode, which fetches one object. Some lookups, such as
 * countOfPodcasts, fetch directly, so their caller must already be on the context's queue.
 */
#include "podcasts/Source/Classes/Database/BWPodcast.h"

#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/value/SaturatingCast.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWCategory.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWMetricsUtil.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

using Ops = ManagedObjectContextBWAdditions;
using P = PredicateBWAdditions;
using EP = BWEpisodePredicate;
using plat::Value;
using plat::ValueRef;
using plat::objectgraph::FetchRequest;

namespace {

// One flag covers the whole library; nothing passed here tells the controller which podcast or
// property changed.
void setLibraryNeedsSync() { BWSyncController::sharedInstance().setSyncDirtyFlag(true); }

// An absent row becomes a null reference, so the dictionary lookups report a missing podcast as
// null and not as an empty dictionary.
ValueRef rowValues(const std::optional<plat::objectgraph::DictionaryRow>& row) { return row ? row->values : nullptr; }

}  // namespace

// ---- Creation ----

BWPodcast BWPodcast::insertNewPodcast(Context& ctx, bool subscribed, const std::string& url, const std::string& title,
                                      const std::string& author, const std::string& provider,
                                      const std::optional<std::string>& category, const std::string& imageUrl,
                                      const std::string& description) {
  // The feed URL decides identity. A second call with a known URL returns the existing podcast and
  // ignores the subscribed argument as well as the texts, so a caller that wants it subscribed
  // must still call setSubscribed.
  BWPodcast podcast = podcastForFeedUrl(ctx, url);
  if (podcast) {
    podcast.setHidden(false);
  } else {
    // Before the new podcast itself can be counted.
    int64_t sortOrder = subscribed ? nextSortOrderForSubscribedPodcasts(ctx) : nextSortOrderForNotSubscribedPodcasts(ctx);
    ObjectRef inserted = insertObject(ctx, kEntityName);
    podcast = BWPodcast(inserted);
    // One clock reading serves both dates, so addedDate and lastTouchDate start out equal.
    // isPastFeedDark measures its waiting time from lastTouchDate, so that time starts at
    // creation.
    double now = plat::Clock::referenceNow();
    podcast.setString("uuid", StringRWAdditions::UUID());
    podcast.setDate("addedDate", now);
    // The sentinel is stored, not the present default, so a later change of the application
    // default also reaches this podcast when the setting is resolved. The same holds for the other
    // default settings below.
    podcast.setInt64("updateInterval", kDefaultSetting);
    podcast.setDate("lastTouchDate", now);
    if (category && !category->empty()) {
      // The category records the podcast by uuid, so the uuid must have been set before this step.
      if (BWCategory c = BWCategory::categoryForName(*category, ctx, true)) c.addPodcastUuid(podcast.uuid());
    }
    podcast.setString("feedURL", url);
    podcast.setString("author", author);
    podcast.setString("provider", provider);
    podcast.setString("imageURL", imageUrl);
    podcast.setTitle(title);
    podcast.setString("itemDescription", description);
    podcast.setSubscribed(subscribed);
    podcast.setDeletePlayedEpisodes(kDefaultSetting);
    podcast.setInt32("autoDownloadType", kDefaultAutoDownloadType);
    // With this flag set and sortAscending cleared, a new podcast is both played and listed newest
    // first.
    podcast.setPlaybackNewestToOldest(true);
    podcast.setSortAscending(false);
    podcast.setInt64("episodeLimit", kDefaultSetting);
    podcast.setNeedsArtworkUpdate(true);
    podcast.setDate("updatedDate", 0);
    podcast.setSortOrder(sortOrder);
  }
  setLibraryNeedsSync();
  // The URL is read back from the podcast because a lookup can also match updatedFeedURL. If
  // feedURL is A and updatedFeedURL is B, a call with B resets the version kept for A; passing the
  // argument would reset B instead.
  BWEpisodeSyncProcessor::resetVersionForFeedUrl(podcast.feedURL());
  return podcast;
}

// ---- Setters ----

void BWPodcast::setTitle(const std::string& title) const {
  setString("title", title);
  updateEpisodesMetadataIdentifiers();
}

void BWPodcast::setUpdatedFeedURL(const std::optional<std::string>& url) const {
  setString("updatedFeedURL", url);
  updateEpisodesMetadataIdentifiers();
  setLibraryNeedsSync();
}

void BWPodcast::setSubscribed(bool subscribed) const {
  setBoolean("subscribed", subscribed);
  setLibraryNeedsSync();
}

// Stations are marked because their contents can depend on this setting. Unlike the two order
// setters below, this one does not raise the sync flag itself.
void BWPodcast::setDeletePlayedEpisodes(int64_t value) const {
  setInt64("deletePlayedEpisodes", value);
  markPlaylistsForUpdate();
}

void BWPodcast::setSortAscending(bool b) const {
  setFlag(kSortAscendingFlag, b);
  markPlaylistsForUpdate();
  setLibraryNeedsSync();
}

void BWPodcast::setPlaybackNewestToOldest(bool b) const {
  setFlag(kPlaybackNewestToOldestFlag, b);
  markPlaylistsForUpdate();
  setLibraryNeedsSync();
}

// The placard follows the orphaned state both ways, so clearing that state also withdraws a
// placard not yet shown.
void BWPodcast::setOrphanedFromCloud(bool orphaned) const {
  setBoolean("orphanedFromCloud", orphaned);
  setBoolean("showPlacardForOrphanedFromCloud", orphaned);
}

void BWPodcast::setLastDatePlayed(double seconds) const {
  // Reports may arrive out of order: with 500 stored, 400 and 500 are ignored and 600 is written.
  // NaN compares false and is ignored too.
  if (seconds > lastDatePlayed()) setDate("lastDatePlayed", seconds);
}

void BWPodcast::updateLastTouchDate() const { setDate("lastTouchDate", plat::Clock::referenceNow()); }

// ---- Relations and maintenance ----

std::vector<BWEpisode> BWPodcast::episodes() const {
  // A handle without an object yields an empty list, so loops over the relation do nothing instead
  // of dereferencing null.
  return object_ ? bwWrap<BWEpisode>(object_->toMany("episodes")) : std::vector<BWEpisode>();
}

std::vector<BWPlaylist> BWPodcast::playlists() const {
  return object_ ? bwWrap<BWPlaylist>(object_->toMany("playlists")) : std::vector<BWPlaylist>();
}

std::vector<BWPodcastPlaylistSettings> BWPodcast::playlistSettings() const {
  return object_ ? bwWrap<BWPodcastPlaylistSettings>(object_->toMany("playlistSettings"))
                 : std::vector<BWPodcastPlaylistSettings>();
}

// Goes through the settings objects and not playlists(), because both the settings and the station
// they belong to need the mark. Settings without a station are still marked themselves.
void BWPodcast::markPlaylistsForUpdate() const {
  for (const auto& settings : playlistSettings()) {
    settings.setNeedsUpdate(true);
    if (BWPlaylist station = settings.playlist()) station.setNeedsUpdate(true);
  }
}

void BWPodcast::updateEpisodesMetadataIdentifiers() const {
  for (const auto& episode : episodes()) episode.updateUPPIdentifierIfNeeded();
}

// ---- Settings ----

bool BWPodcast::deletePlayedEpisodesResolvedValue() const {
  int64_t stored = deletePlayedEpisodes();
  // The sentinel has to be tested first: 4294967295 is not zero and would otherwise read as
  // "delete". Of the other values, 0 means keep and the rest mean delete.
  return stored == kDefaultSetting ? deletePlayedEpisodesDefaultValue() : stored != 0;
}

// A stored 0 is a value of its own and is returned unchanged; only the sentinel is replaced by the
// default.
int64_t BWPodcast::episodeLimitResolvedValue() const {
  int64_t stored = episodeLimit();
  return stored == kDefaultSetting ? episodeLimitDefaultValue() : stored;
}

// The getter narrows this property to 32 bits, so it is compared with its own sentinel; 4294967295
// could never equal an int32_t.
int32_t BWPodcast::autoDownloadResolvedValue() const {
  int32_t stored = autoDownloadType();
  return stored == kDefaultAutoDownloadType ? autoDownloadDefaultValue() : stored;
}

bool BWPodcast::deletePlayedEpisodesDefaultValue() {
  return BWUserDefaults::integerForKey("BWPodcastDeletePlayedEpisodesDefaultKey") != 0;
}

int64_t BWPodcast::episodeLimitDefaultValue() { return BWUserDefaults::integerForKey("BWPodcastEpisodeLimitDefaultKey"); }

int64_t BWPodcast::updateIntervalDefaultValue() {
  return BWUserDefaults::integerForKey("BWPodcastUpdateIntervalDefault");
}

int32_t BWPodcast::autoDownloadDefaultValue() {
  // Kept as a float in the settings file, so it can be NaN or too big for 32 bits.
  return plat::saturatingCast<int32_t>(BWUserDefaults::doubleForKey("BWPodcastAutoDownloadStateDefaultKey"));
}

// The argument is the index of a choice, not a duration. The result is the number the user
// defaults hold for that choice, and an index that is neither 0 to 3 nor the sentinel gives 0.
double BWPodcast::timeIntervalForUpdate(int64_t interval) {
  switch (interval) {
    case 0: return BWUserDefaults::doubleForKey("BWFeedUpdateEveryHourValue");
    case 1: return BWUserDefaults::doubleForKey("BWFeedUpdateEverySixValue");
    case 2: return BWUserDefaults::doubleForKey("BWFeedUpdateEveryDayValue");
    case 3: return BWUserDefaults::doubleForKey("BWFeedUpdateEveryWeekValue");
    case kDefaultSetting: {
      int64_t fallback = updateIntervalDefaultValue();
      // A stored default that is itself the sentinel would refer to itself:
      // it means the registered default, every six hours.
      if (fallback == kDefaultSetting) fallback = 1;
      // This recurses once at most, since fallback can no longer be the sentinel. A stored default
      // of 2 gives the every-day value, and an unknown one such as 7 gives 0.
      return timeIntervalForUpdate(fallback);
    }
    default: return 0;
  }
}

void BWPodcast::setRemovePlayedEpisodesSetting(int64_t value, const std::string& podcastUuid) {
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  // Lookup, comparison and write share one blocking call on the context, so the object never
  // leaves its queue. An unknown uuid returns early with nothing changed.
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPodcast podcast = podcastForUuid(*ctx, podcastUuid);
    if (!podcast) return;
    // Has to be read before the setter overwrites the stored value it is resolved from.
    bool before = podcast.deletePlayedEpisodesResolvedValue();
    podcast.setDeletePlayedEpisodes(value);
    // Resolved values are compared, not stored ones. With a default of "delete", going from 0 to
    // the sentinel turns false into true and clears the placard flag; going from 1 to the sentinel
    // is true both times and leaves it alone.
    if (!before && podcast.deletePlayedEpisodesResolvedValue()) podcast.setBoolean("showPlacardForRemovePlayedEpisodes", false);
  });
}

// ---- The dark rule ----

int64_t BWPodcast::darkCountLimit() { return BWUserDefaults::integerForKey("BWAutoDownloadLimit"); }

// Both conditions must hold, and the count is inclusive while the time is strict. With a count
// limit of 5, a time limit of 1000 and a last touch at 2000, a podcast with darkCount 5 is still
// not dark at 3000 but is just after it.
bool BWPodcast::isPastFeedDark() const {
  if (!subscribed()) return false;
  double limit = static_cast<double>(BWUserDefaults::integerForKey("BWFeedUpdateDarkLimit"));
  return darkCount() >= darkCountLimit() && plat::Clock::referenceNow() > lastTouchDate() + limit;
}

// isPastAutodownloadDark is a constant false, so the authenticated flag and the feed rule decide.
// resetGoDark restarts the feed rule but does not touch the authenticated flag, so a podcast can
// stay dark after a reset.
bool BWPodcast::isDark() const { return isAuthenticatedDark() || isPastAutodownloadDark() || isPastFeedDark(); }

void BWPodcast::resetGoDark() const {
  // This test must come before the count is set to zero, or the reached limit could no longer be
  // seen. Below the limit, the reset does not raise the sync flag.
  if (darkCount() >= darkCountLimit()) setLibraryNeedsSync();
  setInt64("darkCount", 0);
  setInt64("darkCountLocal", 0);
  // Moving the touch date to now restarts the waiting time as well, so both halves of
  // isPastFeedDark begin again.
  updateLastTouchDate();
}

// ---- Sort orders ----

BWPodcast::Sorts BWPodcast::sortDescriptorsForSortOrder() const {
  // episodeLevel always runs against pubDate, so reversing the list also reverses episodes that
  // share a date. Title is ascending in both orders and settles whatever ties remain.
  if (sortAscending()) return {{"pubDate", true}, {"episodeLevel", false}, {"title", true}};
  return {{"pubDate", false}, {"episodeLevel", true}, {"title", true}};
}

BWPodcast::Sorts BWPodcast::sortDescriptorsForPlayOrder() const {
  // The same two orders, but chosen by the playback flag, so a podcast can be listed one way and
  // played the other. episodeAfterEpisode relies on this order matching the direction of its date
  // comparison.
  if (playbackNewestToOldest()) return {{"pubDate", false}, {"episodeLevel", true}, {"title", true}};
  return {{"pubDate", true}, {"episodeLevel", false}, {"title", true}};
}

// ---- Episode navigation ----

BWEpisode BWPodcast::firstEpisode(const plat::objectgraph::PredicateRef& predicate, const Sorts& sorts) const {
  // Without a context there is nothing to fetch from, and the result is an empty episode, the same
  // as when nothing matches.
  auto ctx = context();
  if (!ctx) return BWEpisode();
  BWEpisode found;
  // The block writes found by reference, which works because performAndWait does not return until
  // the block has run.
  ctx->performAndWait([&] {
    FetchRequest r(BWEpisode::kEntityName);
    r.predicate = predicate;
    r.sortDescriptors = sorts;
    // Asks for the property values along with the object, so reading them afterwards needs no
    // second trip to the store.
    r.returnsObjectsAsFaults = false;
    r.fetchLimit = 1;
    auto objects = ctx->fetchObjects(r);
    // A store error is logged and raised, not turned into an empty episode, so callers can take an
    // empty result as "no match".
    if (!objects.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(objects.status()), true);
    if (!objects->empty()) found = BWEpisode(objects->front());
  });
  return found;
}

// The predicate does not ask for a played episode, so a podcast with episodes but no play history
// can still yield one. Equal play dates are settled by the higher playState, then by the older
// pubDate.
BWEpisode BWPodcast::mostRecentlyPlayedEpisode() const {
  auto p = P::AND(EP::predicateForAllEpisodesOnPodcastUuid(uuid()), EP::predicateForExternalType(false));
  return firstEpisode(p, {{"lastDatePlayed", false}, {"playState", false}, {"pubDate", true}});
}

// The recent episode is sought among all episodes, but its successor only among user episodes, so
// the episode limit and the deletion setting apply to the second step alone. The result is empty
// when the recent episode is not resumable and nothing follows it.
BWEpisode BWPodcast::episodeToResume() const {
  BWEpisode recent = mostRecentlyPlayedEpisode();
  if (!recent) return BWEpisode();
  if (recent.isPlayheadResumable()) return recent;
  return userEpisodeAfterEpisode(recent);
}

BWEpisode BWPodcast::episodeAfterEpisode(const BWEpisode& episode) const { return episodeAfterEpisode(episode, false); }
BWEpisode BWPodcast::userEpisodeAfterEpisode(const BWEpisode& episode) const { return episodeAfterEpisode(episode, true); }

BWEpisode BWPodcast::episodeAfterEpisode(const BWEpisode& episode, bool restrictToUserEpisodes) const {
  if (!episode) return BWEpisode();
  auto base = restrictToUserEpisodes ? EP::predicateForUserEpisodesOnPodcastUuid(uuid(), episodeLimitResolvedValue(),
                                                                                 deletePlayedEpisodesResolvedValue())
                                     : EP::predicateForAllEpisodesOnPodcastUuid(uuid());
  // The comparison must point the same way as the play order, or the first row would be the far
  // end of the list and not the neighbour. Playing newest first with dates 10, 20, 30 and 40, the
  // episode after 30 is sought below 30, and the descending sort then puts 20 first. Being strict,
  // it leaves out the given episode and also any other with the same date.
  auto order = P::format(playbackNewestToOldest() ? "%K < %@" : "%K > %@", {"pubDate", episode.pubDate()});
  return firstEpisode(P::AND(P::AND(base, order), EP::predicateForExternalType(false)), sortDescriptorsForPlayOrder());
}

BWEpisode BWPodcast::firstUserEpisodeNotPlayed() const {
  // The settings are resolved first, so the predicate gets real values and not the sentinels.
  auto p = EP::predicateForUserEpisodesOnPodcastUuid(uuid(), episodeLimitResolvedValue(), deletePlayedEpisodesResolvedValue());
  p = P::AND(P::AND(p, EP::predicateForPlayed(false)), EP::predicateForExternalType(false));
  return firstEpisode(p, sortDescriptorsForPlayOrder());
}

// Neither order flag of the podcast is consulted: latest and oldest go by pubDate, however the
// podcast is listed or played.
BWEpisode BWPodcast::latestOrOldestEpisode(bool latest, bool restrictToUserEpisodes, bool excludePlayed) const {
  auto p = restrictToUserEpisodes ? EP::predicateForUserEpisodesOnPodcastUuid(uuid(), episodeLimitResolvedValue(),
                                                                              deletePlayedEpisodesResolvedValue())
                                  : EP::predicateForAllEpisodesOnPodcastUuid(uuid());
  if (excludePlayed) p = P::AND(EP::predicateForPlayed(false), p);
  p = P::AND(p, EP::predicateForExternalType(false));
  Sorts sorts = latest ? Sorts{{"pubDate", false}, {"episodeLevel", true}, {"title", true}}
                       : Sorts{{"pubDate", true}, {"episodeLevel", false}, {"title", true}};
  return firstEpisode(p, sorts);
}

// The arguments are latest, restrictToUserEpisodes and excludePlayed, in that order. The forms
// without "User" in their name therefore ignore the episode limit and the deletion setting.
BWEpisode BWPodcast::newestEpisode() const { return latestOrOldestEpisode(true, false, false); }
BWEpisode BWPodcast::newestEpisodeNotPlayed() const { return latestOrOldestEpisode(true, false, true); }
BWEpisode BWPodcast::newestUserEpisode() const { return latestOrOldestEpisode(true, true, false); }
BWEpisode BWPodcast::newestUserEpisodeNotPlayed() const { return latestOrOldestEpisode(true, true, true); }
BWEpisode BWPodcast::oldestEpisode() const { return latestOrOldestEpisode(false, false, false); }
BWEpisode BWPodcast::oldestEpisodeNotPlayed() const { return latestOrOldestEpisode(false, false, true); }
BWEpisode BWPodcast::oldestUserEpisode() const { return latestOrOldestEpisode(false, true, false); }
BWEpisode BWPodcast::oldestUserEpisodeNotPlayed() const { return latestOrOldestEpisode(false, true, true); }

// Can name a different episode than newestEpisode: this lookup does not filter on external type
// and sorts by pubDate alone.
std::optional<std::string> BWPodcast::newestEpisodeUuid() const {
  auto ctx = context();
  if (!ctx) return std::nullopt;
  return latestEpisodeUuidForPodcastUuid(uuid(), *ctx);
}

// ---- Derived values ----

std::optional<int64_t> BWPodcast::countOfNewEpisodes() const {
  // No fetch happens here; the shared observer is asked by uuid. The optional is passed on
  // unchanged so callers can tell an unknown count from a zero.
  return BWPodcastDerivedPropertyObserver::sharedInstance().countOfNewEpisodesForPodcast(uuid());
}
std::optional<int64_t> BWPodcast::countOfUnplayedEpisodes() const {
  return BWPodcastDerivedPropertyObserver::sharedInstance().countOfUnplayedEpisodesForPodcast(uuid());
}
std::optional<int64_t> BWPodcast::countOfAudioEpisodes() const {
  return BWPodcastDerivedPropertyObserver::sharedInstance().countOfAudioEpisodesForPodcast(uuid());
}
std::optional<double> BWPodcast::dateOfNewestEpisode() const {
  return BWPodcastDerivedPropertyObserver::sharedInstance().dateOfNewestEpisodeForPodcast(uuid());
}

// Video is inferred from the absence of audio episodes. An unknown count gives false, and so does
// a podcast without episodes, whose audio count of 0 would otherwise pass. The relation is read
// last, so it is loaded only when the count is 0.
bool BWPodcast::isVideoPodcast() const {
  auto audio = countOfAudioEpisodes();
  return audio && *audio == 0 && !episodes().empty();
}

// ---- Texts, addresses and metrics ----

std::string BWPodcast::bestDescription() const {
  std::string d = itemDescription();
  return StringRWAdditions::hasHTML(d) ? StringBWAdditions::stringBySmartlyStrippingHTML(d) : d;
}

// The updated address wins when it is supported; an unsupported one is passed over in favour of
// the original feed address and does not make the result empty.
std::optional<std::string> BWPodcast::bestAvailableFeedURL() const {
  std::string updated = updatedFeedURL();
  if (!updated.empty() && BWDB::isSupportedUrlString(updated)) return updated;
  std::string feed = feedURL();
  if (!feed.empty() && BWDB::isSupportedUrlString(feed)) return feed;
  return std::nullopt;
}

std::optional<std::string> BWPodcast::bestAvailableStoreCleanURL() const {
  if (auto clean = optionalString("storeCleanURL"); clean && !clean->empty()) return clean;
  int64_t id = storeCollectionId();
  // Zero stands for "no store id" here, so no page address is built from it. For id 42, the code
  // below appends id=42 to the page address from the store bag.
  if (id == 0) return std::nullopt;
  ValueRef page = BWStoreBag::sharedInstance().bagValueForKey("viewPodcast");
  // The bag entry may be missing or of another kind, so both are ruled out before str() is read.
  if (!page || !page->is(plat::Kind::String) || page->str().empty()) return std::nullopt;
  return URLRWAdditions::URLByAppendingQueryString(page->str(), {{"id", plat::text::format("%lld", id)}});
}

// The store page is preferred and the feed address is the fallback; the result is absent when
// neither exists.
std::optional<std::string> BWPodcast::shareURL() const {
  if (auto store = bestAvailableStoreCleanURL()) return store;
  return bestAvailableFeedURL();
}

std::optional<std::string> BWPodcast::twitterShareURL() const {
  auto s = optionalString("storeShortURL");
  if (!s || s->empty()) return std::nullopt;
  return s;
}

// Unknown parts are left out, not entered as null, so a podcast with no id, feed address or title
// gives an empty dictionary. The store id is entered as text, not as a number.
ValueRef BWPodcast::metricsContentIdentifier() const {
  auto out = Value::dictionary();
  if (int64_t id = storeCollectionId(); id != 0) out->setEntry("zenoId", Value::string(plat::text::format("%lld", id)));
  if (auto feed = bestAvailableFeedURL()) out->setEntry("feedUrl", Value::string(*feed));
  if (auto t = optionalString("title")) out->setEntry("title", Value::string(*t));
  return out;
}

ValueRef BWPodcast::metricsAdditionalData() const {
  auto settings = BWMetricsUtil::dictionaryWithKeys(
      {"subscribed", "updatedDate", "playbackNewestToOldest", "episodeLimit", "darkCount", "updateInterval",
       "deletePlayedEpisodes", "autoDownloadType", "sortAscending"},
      [this](const std::string& key) -> ValueRef {
        // The two orders are bits inside "flags" and have no property under these names, so they
        // must go through their getters. The other keys are read raw, so a setting that follows
        // the default is reported as its sentinel and not as the resolved value.
        if (key == "playbackNewestToOldest") return Value::boolean(playbackNewestToOldest());
        if (key == "sortAscending") return Value::boolean(sortAscending());
        return value(key);
      });
  auto out = Value::dictionary();
  out->setEntry("settings", settings);
  return out;
}

// ---- Artwork ----

std::optional<BWColorTheme> BWPodcast::colorTheme() const {
  return BWImageAnalyzer::sharedInstance().colorThemeForPodcastUuid(uuid());
}

plat::image::ImageRef BWPodcast::artworkForPodcastUuid(const std::string& uuid, double width, double height,
                                                       bool* placeholder) {
  auto store = BWImageStore::defaultStore();
  if (auto image = store->imageForKeySize(uuid, {width, height})) {
    if (placeholder) *placeholder = false;
    return image;
  }
  // On a miss this call still returns the default image, even though the artwork has just been
  // requested. Nothing here hands over the real picture later, so the caller has to ask again.
  BWImageDownloader::sharedInstance().downloadImageForPodcastUuid(uuid, true, false);
  if (placeholder) *placeholder = true;
  return store->imageForKeySize(BWConstants::kLibraryDefaultImageKey, {width, height});
}

void BWPodcast::fetchArtworkForPodcastUuid(const std::string& uuid, double width, double height,
                                           ArtworkCompletion completion) {
  // With nobody to receive the image, neither the lookup nor a download request is made.
  if (!completion) return;
  // Created on first use and deliberately kept behind a pointer that is not deleted, so the queue
  // is not torn down with other statics at exit while blocks may still be running.
  static auto* queue = new std::shared_ptr<plat::ConcurrentQueue>(
      plat::ConcurrentQueue::create("com.zarvo.podcasts.podcast-artwork"));
  (*queue)->async([uuid, width, height, completion = std::move(completion)] {
    bool placeholder = false;
    auto image = artworkForPodcastUuid(uuid, width, height, &placeholder);
    // The completion runs on the main queue, even when the image was already stored, so it is
    // never called directly from within this method. Image and flag are captured by value because
    // the worker block's locals can be gone by then.
    plat::SerialQueue::main()->async([image, uuid, placeholder, completion] { completion(image, uuid, placeholder); });
  });
}

plat::image::ImageRef BWPodcast::artworkWithSize(double width, double height) const {
  return artworkForPodcastUuid(uuid(), width, height);
}

void BWPodcast::fetchArtworkWithSize(double width, double height, ArtworkCompletion completion) const {
  fetchArtworkForPodcastUuid(uuid(), width, height, std::move(completion));
}

// ---- Lookups ----

BWPodcast BWPodcast::podcastForUuid(Context& ctx, const std::string& uuid) {
  return BWPodcast(Ops::objectForUuid(ctx, &uuid, kEntityName));
}

BWManagedObject::ObjectID BWPodcast::podcastIdWithUuid(Context& ctx, const std::string& uuid) {
  return Ops::objectIdForUuid(ctx, &uuid, kEntityName);
}

ValueRef BWPodcast::dictionaryForPodcastUuid(Context& ctx, const std::string& uuid) {
  return rowValues(Ops::objectDictionaryForUuid(ctx, uuid, {}, kEntityName));
}

ValueRef BWPodcast::dictionaryWithProperties(Context& ctx, const std::vector<std::string>& properties,
                                             const std::string& uuid) {
  return rowValues(Ops::objectDictionaryForUuid(ctx, uuid, properties, kEntityName));
}

ValueRef BWPodcast::valueForProperty(Context& ctx, const std::string& property, const std::string& uuid) {
  return Ops::valueForProperty(ctx, property, uuid, kEntityName);
}

BWPodcast BWPodcast::existingPodcastWithID(Context& ctx, const ObjectID& id) { return BWPodcast(existingObject(ctx, id)); }

BWPodcast BWPodcast::podcastForFeedUrl(Context& ctx, const std::string& url) {
  BWPodcast found;
  ctx.performAndWait([&] {
    // No sort order is given, so if several podcasts match, the store decides which one comes
    // last. The blocking call may be nested, as in podcastUuidForFeedUrl, which is already inside
    // one on the same context.
    auto objects = Ops::objectsInEntity(ctx, kEntityName, BWPodcastPredicate::predicateForPodcastWithFeedUrl(url), {}, true);
    if (!objects.empty()) found = BWPodcast(objects.back());
  });
  return found;
}

uint64_t BWPodcast::countOfPodcasts(Context& ctx) {
  FetchRequest r(kEntityName);
  r.predicate = BWPodcastPredicate::predicateForAllPodcasts();
  r.resultType = FetchRequest::ResultType::kCount;
  auto n = ctx.count(r);
  // A failed count is reported as 0, so 0 does not prove that the library is empty.
  return n.ok() ? *n : 0;
}

// Subscribed and other podcasts are numbered separately. The highest number in the group plus one
// is used and gaps are not filled: 0, 1 and 4 give 5. An empty group or a failed fetch gives 0.
int64_t BWPodcast::nextSortOrder(Context& ctx, bool subscribed) {
  FetchRequest r(kEntityName);
  r.predicate = BWPodcastPredicate::predicateForSubscribed(subscribed);
  r.sortDescriptors = {{"sortOrder", false}};
  r.fetchLimit = 1;
  auto objects = ctx.fetchObjects(r);
  if (!objects.ok() || objects->empty()) return 0;
  // The addition is done unsigned because signed overflow is undefined; the largest 64-bit value
  // wraps to the smallest instead.
  return static_cast<int64_t>(static_cast<uint64_t>(BWPodcast(objects->front()).sortOrder()) + 1);
}

int64_t BWPodcast::nextSortOrderForSubscribedPodcasts(Context& ctx) { return nextSortOrder(ctx, true); }
int64_t BWPodcast::nextSortOrderForNotSubscribedPodcasts(Context& ctx) { return nextSortOrder(ctx, false); }

std::optional<std::string> BWPodcast::podcastUuidForFeedUrl(const std::string& url) {
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  std::optional<std::string> uuid;
  ctx->performAndWait([&] {
    // The uuid is copied out inside the block, so the managed object itself does not leave the
    // context's queue.
    if (BWPodcast p = podcastForFeedUrl(*ctx, url)) uuid = p.uuid();
  });
  return uuid;
}

std::optional<std::string> BWPodcast::podcastUuidForEpisodeUuid(const std::string& episodeUuid) {
  if (episodeUuid.empty()) return std::nullopt;
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  std::optional<std::string> uuid;
  ctx->performAndWait([&] {
    // Fetches a row with the one property needed, so no episode object has to be handed around.
    auto rows = Ops::objectDictionariesInEntity(*ctx, BWEpisode::kEntityName, EP::predicateForEpisodeUuid(episodeUuid), {},
                                                {"podcastUuid"}, false);
    if (rows.empty()) return;
    // A missing or non-text value leaves the result absent, just as an unknown episode does.
    if (auto v = rows.front().values->entry("podcastUuid"); v && v->is(plat::Kind::String)) uuid = v->str();
  });
  return uuid;
}

std::optional<std::string> BWPodcast::latestEpisodeUuidForPodcastUuid(const std::string& podcastUuid, Context& ctx) {
  std::optional<std::string> uuid;
  ctx.performAndWait([&] {
    // Newest date first, so the front row is the latest episode. There is no second sort key, so
    // the store picks among episodes with equal dates.
    auto rows = Ops::objectDictionariesInEntity(ctx, BWEpisode::kEntityName, EP::predicateForAllEpisodesOnPodcastUuid(podcastUuid),
                                                {{"pubDate", false}}, {"uuid"}, false, 1, false, {});
    if (rows.empty()) return;
    if (auto v = rows.front().values->entry("uuid"); v && v->is(plat::Kind::String)) uuid = v->str();
  });
  return uuid;
}

// Counts episodes across the whole library, not those of one podcast, by the rule of the Unplayed
// tab.
uint64_t BWPodcast::totalUnplayedCount() {
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  uint64_t n = 0;
  ctx->performAndWait(
      [&] { n = Ops::countOfObjectsInEntity(*ctx, BWEpisode::kEntityName, EP::predicateForEpisodesOnUnplayedTab()); });
  return n;
}
