/*
 * Carries out the library's operations on podcasts, episodes and stations in the object store,
 * along with a few display and disk-space helpers. Most methods take a context from BWDB, work
 * inside a block on it and save there; overloads that take a context work on the caller's.
 * Removing a podcast has two stages: deletePodcastWithUuid hides it and detaches it from its
 * stations, and deleteHiddenPodcasts later erases it with its episodes, artwork and theme on a
 * background queue. Changes that have to reach the server set the dirty flags of BWSyncController.
 */
#include "podcasts/Source/Classes/Database/BWLibrary.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/dispatch/SerialQueue.h"
#include "platform/locale/DateFormatter.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

using Ops = ManagedObjectContextBWAdditions;
using P = PredicateBWAdditions;
using EP = BWEpisodePredicate;
using plat::Value;
using plat::ValueRef;

namespace {

// Rows whose value is missing or not a string are skipped, so the result can be shorter than rows;
// the order is kept.
std::vector<std::string> stringsOf(const std::vector<plat::objectgraph::DictionaryRow>& rows, const char* key) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (auto v = row.values->entry(key); v && v->is(plat::Kind::String)) out.push_back(v->str());
  return out;
}

// Background-priority work of the library (deleting hidden podcasts).
std::shared_ptr<plat::SerialQueue> backgroundQueue() {
  // Allocated once and never freed, so work still queued at process exit cannot meet a destroyed
  // queue.
  static auto* q =
      new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("com.zarvo.podcasts.library.background",
                                                                        plat::SerialQueue::Priority::kBackground));
  return *q;
}

}  // namespace

void BWLibrary::registerDefaults() {
  auto d = Value::dictionary();
  d->setEntry("BWUseCustomColorsKey", Value::boolean(true));
  d->setEntry("BWWiFiDownloadOnly", Value::boolean(true));
  d->setEntry("BWSyncSubscriptions", Value::boolean(true));
  d->setEntry("BWPodcastAutoDownloadStateDefaultKey", Value::int32(3));
  // This is a setting, not a number of seconds: 0 is hourly, 3 is weekly, and this default of 1
  // means every six hours.
  d->setEntry("BWPodcastUpdateIntervalDefault", Value::int64(1));
  d->setEntry("BWPodcastDeletePlayedEpisodesDefaultKey", Value::boolean(true));
  d->setEntry("BWPodcastEpisodeLimitDefaultKey", Value::int64(0));
  d->setEntry("BWAutoDownloadLimit", Value::int32(5));
  d->setEntry("BWAutoDownloadDarkLimit", Value::int32(1296000));
  // In seconds: 3888000 / 86400 = 45 days. A podcast that meets the other feed-dark conditions is
  // still updated 44 days after it was last touched, and no longer at 46.
  d->setEntry("BWFeedUpdateDarkLimit", Value::int32(3888000));
  d->setEntry("BWFeedUpdateEveryHourValue", Value::int32(3600));
  d->setEntry("BWFeedUpdateEverySixValue", Value::int32(21600));
  d->setEntry("BWFeedUpdateEveryDayValue", Value::int32(86400));
  d->setEntry("BWFeedUpdateEveryWeekValue", Value::int32(604800));
  d->setEntry("BWFeedUpdateTimeoutIntervalKey", Value::int32(10));
  BWUserDefaults::registerDefaults(*d);
}

BWLibrary::BWLibrary() {
  // Done in the constructor so that the defaults are in place before a caller can use the
  // instance.
  registerDefaults();
  // The cloud media-library client of this platform answers "not signed in",
  // the state the match flag starts in: nothing to update.
}

BWLibrary::ContextRef BWLibrary::mainOrPrivateContext() { return BWDB::sharedInstance().mainOrPrivateContext(); }
BWLibrary::ContextRef BWLibrary::mainQueueContext() { return BWDB::sharedInstance().mainQueueContext(); }
BWLibrary::ContextRef BWLibrary::privateQueueContext() { return BWDB::sharedInstance().privateQueueContext(); }
BWLibrary::ContextRef BWLibrary::importContext() { return BWDB::sharedInstance().importContext(); }
BWLibrary::ContextRef BWLibrary::dashLinkContext() { return BWDB::sharedInstance().dashLinkContext(); }
bool BWLibrary::isSupportedUrlString(const std::string& text) { return BWDB::isSupportedUrlString(text); }

void BWLibrary::updateVendoraPlaylistForVendoraMatchState() {
  auto ctx = privateQueueContext();
  ctx->performAndWait([&] {
    BWPlaylist folder = BWPlaylist::playlistForUuid(*ctx, kVendoraFolderUuid);
    // Comparing first avoids a needless save. With the match on and the folder visible, this hides
    // it and saves; a second call finds both true and does nothing.
    if (folder && folder.hidden() != vendoraMatchEnabled_) {
      folder.setHidden(vendoraMatchEnabled_);
      Ops::saveInCurrentBlock(*ctx);
    }
  });
}

// ---- Subscriptions ----

void BWLibrary::enableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty) {
  auto ctx = mainOrPrivateContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] { enableSubscriptionOnPodcastUuid(uuid, setSyncDirty, *ctx); });
}

// Has to run inside a block on ctx, which the shorter overload provides. The save and the sync
// flag follow even when no podcast has this uuid.
void BWLibrary::enableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty, Context& ctx) {
  if (BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid)) {
    // Read before the flag is overwritten, since only a new subscription gets a new sort order;
    // enabling one that is already subscribed keeps its place in the list.
    bool wasSubscribed = podcast.subscribed();
    podcast.setSubscribed(true);
    podcast.setNeedsArtworkUpdate(true);
    podcast.setHidden(false);
    podcast.setOrphanedFromCloud(false);
    if (!wasSubscribed) podcast.setSortOrder(BWPodcast::nextSortOrderForSubscribedPodcasts(ctx));
  }
  Ops::saveInCurrentBlock(ctx);
  BWSyncController::sharedInstance().setSyncDirtyFlag(setSyncDirty);
}

void BWLibrary::disableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty) {
  disableSubscriptionOnPodcastUuid(uuid, setSyncDirty, *mainOrPrivateContext());
}

void BWLibrary::disableSubscriptionOnPodcastUuid(const std::string& uuid, bool setSyncDirty, Context& ctx) {
  // Unlike its enabling counterpart, this overload enters the context and saves by itself, so the
  // shorter one needs no block of its own.
  Ops::performBlockAndWaitWithSave(ctx, [&] {
    if (BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid)) {
      bool wasSubscribed = podcast.subscribed();
      podcast.setSubscribed(false);
      if (wasSubscribed) podcast.setSortOrder(BWPodcast::nextSortOrderForNotSubscribedPodcasts(ctx));
    }
    BWSyncController::sharedInstance().setSyncDirtyFlag(setSyncDirty);
  });
}

bool BWLibrary::isSubscribedToPodcastWithUuid(const std::optional<std::string>& uuid) {
  if (!uuid) return false;
  auto ctx = mainOrPrivateContext();
  bool subscribed = false;
  ctx->performAndWait([&] {
    // The hidden test is needed because deletePodcastWithUuid hides a podcast without clearing its
    // subscribed flag; until it is purged it would otherwise still count as subscribed. The list
    // supplies the format's arguments in order: a key, its value, then two more keys.
    subscribed = !Ops::objectIdsInEntity(*ctx, BWPodcast::kEntityName,
                                         P::format("%K = %@ AND %K = 1 AND %K = 0", {"uuid", *uuid, "subscribed", "hidden"}), {})
                      .empty();
  });
  return subscribed;
}

bool BWLibrary::isSubscribedToPodcastWithFeedUrl(const std::string& feedUrl) {
  // The uuid is derived from the URL, so the URL has to be the one the podcast was added under.
  return isSubscribedToPodcastWithUuid(BWPodcast::podcastUuidForFeedUrl(feedUrl));
}

void BWLibrary::markPlaylistsForUpdateForPodcastUuids(const std::vector<std::string>& uuids) {
  auto ctx = mainOrPrivateContext();
  // Runs later, so the context reference and the uuids are captured by copy; the caller's vector
  // may be gone by then.
  ctx->perform([ctx, uuids] {
    std::vector<std::string> stations;
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, P::format("%K in %@", {"uuid", uuids}), {}))
      for (const auto& s : BWPodcast(o).playlists()) stations.push_back(s.uuid());
    // A station that holds several of the podcasts is in the list more than once, but the IN query
    // returns it once.
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, P::format("%K in %@", {"uuid", stations}), {}))
      BWPlaylist(o).setNeedsUpdate(true);
    Ops::saveInCurrentBlock(*ctx);
  });
}

// ---- Deletion ----

void BWLibrary::deletePodcastWithUuid(const std::string& uuid) {
  auto ctx = mainOrPrivateContext();
  // Forced, so saved episodes do not hold the podcast back. The sync flags are set only after the
  // block has saved.
  Ops::performBlockAndWaitWithSave(*ctx, [&] { deletePodcastWithUuid(uuid, true, *ctx); });
  BWSyncController::sharedInstance().setSyncDirtyFlag(true);
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}

// Hides the podcast but erases none of its episodes, and does not save: the caller does that, on
// ctx.
void BWLibrary::deletePodcastWithUuid(const std::string& uuid, bool forced, Context& ctx) {
  BWPodcast podcast = BWPodcast::podcastForUuid(ctx, uuid);
  if (!podcast) return;
  uint64_t saved = Ops::countOfObjectsInEntity(
      ctx, BWEpisode::kEntityName, P::AND(EP::predicateForAllEpisodesOnPodcastUuid(uuid), EP::predicateForSaved(true)));
  // An unforced removal spares a podcast with saved episodes. With two saved episodes it stays
  // visible, unsubscribed and marked as orphaned; with none, or when forced, it is hidden.
  if (saved != 0 && !forced) {
    podcast.setOrphanedFromCloud(true);
    podcast.setSubscribed(false);
    return;
  }
  podcast.setHidden(true);
  for (const auto& settings : podcast.playlistSettings()) {
    if (BWPlaylist station = settings.playlist()) {
      station.setNeedsUpdate(true);
      // The station's own list, kept as a join table, forgets it too.
      auto list = station.settings();
      list.erase(std::remove(list.begin(), list.end(), settings), list.end());
      station.object()->setToMany("settings", bwUnwrap(list));
    }
    ctx.deleteObject(settings.object());
  }
  BWBaseFeedManager::removeMetadataForPodcastUuid(uuid);
}

void BWLibrary::deleteFromSyncPodcastsWithUuids(const std::vector<std::string>& uuids) {
  auto ctx = mainOrPrivateContext();
  ctx->perform([this, ctx, uuids] {
    // Unforced, so podcasts with saved episodes survive a removal that comes from sync. One save
    // covers the whole list.
    for (const auto& uuid : uuids) deletePodcastWithUuid(uuid, false, *ctx);
    Ops::saveInCurrentBlock(*ctx);
  });
}

void BWLibrary::deleteHiddenPodcasts() {
  backgroundQueue()->async([this] { deleteHiddenPodcastsNow(); });
}

// The queue is serial, so this empty block runs only after everything queued before it has
// finished.
void BWLibrary::waitForBackgroundWorkForTesting() { backgroundQueue()->sync([] {}); }

void BWLibrary::deleteHiddenPodcastsNow() {
  auto ctx = mainOrPrivateContext();
  ctx->performAndWait([&] {
    // The ids are collected before the first deletion, and each is looked up again when its turn
    // comes, so one that has vanished in the meantime is skipped.
    for (const auto& id : Ops::objectIdsInEntity(*ctx, BWPodcast::kEntityName, P::format("%K = 1", {"hidden"}), {}))
      deletePodcastWithId(id, *ctx);
  });
  // Written once after the loop, since each deletion only drops its own entry from the metadata.
  BWBaseFeedManager::saveSubscriptionMetadata();
}

void BWLibrary::deletePodcastWithId(const plat::objectgraph::ObjectID& id, Context& ctx) {
  if (BWPodcast podcast = BWPodcast::existingPodcastWithID(ctx, id)) deletePodcast(podcast, ctx);
}

void BWLibrary::deletePodcast(const BWPodcast& podcast, Context& ctx) {
  if (!podcast) return;
  // Copied first, because the steps below need the uuid to find everything that belongs to the
  // podcast.
  std::string uuid = podcast.uuid();
  // Every size of its artwork; an empty uuid would be every key.
  if (!uuid.empty()) BWImageStore::defaultStore()->removeItemsWithPrefx(uuid);
  auto rows = Ops::objectDictionariesInEntity(ctx, BWEpisode::kEntityName, EP::predicateForAllEpisodesOnPodcastUuid(uuid),
                                              {}, {"uuid"}, false);
  auto episodeUuids = stringsOf(rows, "uuid");
  // Forced, as no episode may outlive its podcast, and unsaved, so that the save at the end covers
  // it all. That method picks mainOrPrivateContext() for itself, so ctx has to be that same
  // context, as it is in deleteHiddenPodcastsNow.
  deleteEpisodeUuids(std::set<std::string>(episodeUuids.begin(), episodeUuids.end()), true, false);
  for (const auto& id :
       Ops::objectIdsInEntity(ctx, "BWPodcastCategory", P::format("%K = %@", {"podcastUuid", uuid}), {})) {
    if (auto link = ctx.existingObjectWithID(id); link.ok()) ctx.deleteObject(*link);
  }
  // Its colour theme is keyed by the uuid alone: nothing reads it once the
  // podcast is gone, and it would stay in the store and in memory for good.
  if (!uuid.empty()) {
    for (const auto& id : Ops::objectIdsInEntity(ctx, BWTheme::kEntityName, P::format("%K = %@", {"uuid", uuid}), {})) {
      if (auto theme = ctx.existingObjectWithID(id); theme.ok()) ctx.deleteObject(*theme);
    }
    BWImageAnalyzer::sharedInstance().forgetPodcastUuid(uuid);
    // Hiding it forgot the feed hash in memory only; a run that ended before
    // the file was written left it there, and subscribing again (the same
    // uuid) would take the feed for unchanged and import nothing.
    BWBaseFeedManager::removeMetadataForPodcastUuid(uuid);
  }
  // The podcast goes last, and a single save then commits it together with its episodes, category
  // links and theme.
  ctx.deleteObject(podcast.object());
  Ops::saveInCurrentBlock(ctx);
}

void BWLibrary::deletePlaylist(const BWPlaylist& station) {
  auto ctx = station.context();
  // A station that no longer has a context is left alone.
  if (!ctx) return;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    station.setHidden(true);
    BWPlaylist::deletePlaylist(*ctx, station);
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  });
}

void BWLibrary::deleteAllPodcasts() {
  RW_LOG("Deleting all Podcasts");
  auto ctx = mainOrPrivateContext();
  ctx->performAndWait([&] {
    // Each call is a forced removal with its own save. The podcasts are only hidden here; their
    // rows stay until deleteHiddenPodcasts runs.
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), {}))
      deletePodcastWithUuid(BWPodcast(o).uuid());
  });
}

void BWLibrary::deleteAllTopLevelStationsExcludingFolders() {
  RW_LOG("Deleting all Stations");
  auto ctx = mainOrPrivateContext();
  std::vector<BWPlaylist> stations;
  ctx->performAndWait([&] {
    stations = bwWrap<BWPlaylist>(
        Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, BWPlaylist::topLevelPlaylistsExcludingFoldersPredicate(), {}));
  });
  // Outside the block above because deletePlaylist enters the station's own context and saves once
  // per station.
  for (const auto& s : stations) deletePlaylist(s);
}

// With forced false, saved episodes are kept unless canDeleteEpisode lets them go. With save
// false, the caller has to save the context. Uuids that match no episode are ignored.
void BWLibrary::deleteEpisodeUuids(const std::set<std::string>& uuids, bool forced, bool save) {
  auto ctx = mainOrPrivateContext();
  ctx->performAndWait([&] {
    std::vector<std::string> list(uuids.begin(), uuids.end());
    auto episodes = bwWrap<BWEpisode>(
        Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, P::format("%K IN %@", {"uuid", list}), {}, false));
    // Only the podcast's own removal and the orphan clean-up take an episode
    // the user saved and still has; it stays in Up Next as well.
    if (!forced) std::erase_if(episodes, [](const BWEpisode& e) { return !canDeleteEpisode(e); });
    auto& upNext = BWUpNextController::sharedInstance();
    // Everything up to endUpdates forms one Up Next change, so an early return added in between
    // would leave it open.
    upNext.beginUpdates();
    // Stations keep their lists as join tables: the episodes leave them as
    // well as the store. Each station's list is rewritten once for all of
    // them, not once per episode, which was quadratic in a podcast's size.
    std::vector<BWPlaylist> stations;
    // Maps each station to the episodes that leave it. try_emplace reports fresh only for the
    // first episode of a station, so stations lists each one once: three episodes that share two
    // stations give six entries here but only two rewritten lists.
    std::map<plat::objectgraph::ObjectRef, std::set<plat::objectgraph::ObjectRef>> leaving;
    for (const auto& e : episodes) {
      upNext.removeEpisodesForUuid(e.uuid());
      for (const auto& station : e.playlists()) {
        auto [gone, fresh] = leaving.try_emplace(station.object());
        if (fresh) stations.push_back(station);
        gone->second.insert(e.object());
      }
    }
    for (const auto& station : stations) {
      const auto& gone = leaving[station.object()];
      auto list = station.episodes();
      std::erase_if(list, [&](const BWEpisode& e) { return gone.count(e.object()) != 0; });
      station.object()->setToMany("episodes", bwUnwrap(list));
      // Its counts are kept as the list changes; nothing regenerates a
      // station for a deletion alone, so they would stay too high.
      station.updateUnplayedCount();
    }
    // The episodes are deleted last, since the loops above still read their uuids and stations.
    for (const auto& e : episodes) ctx->deleteObject(e.object());
    upNext.endUpdates();
    if (save) Ops::saveInCurrentBlock(*ctx);
  });
}

void BWLibrary::deleteOrphanedEpisodes() {
  auto ctx = mainOrPrivateContext();
  ctx->performAndWait([&] {
    std::vector<std::string> podcasts;
    try {
      // The true predicate takes in hidden podcasts too, so episodes of a podcast that is waiting
      // to be purged are not taken for orphans.
      podcasts = stringsOf(
          Ops::objectDictionariesInEntity(*ctx, BWPodcast::kEntityName, P::truePredicate(), {}, {"uuid"}, false), "uuid");
    } catch (const BWLibraryException&) {
      // Without the podcasts every episode would look orphaned.
      RW_LOG("Not deleting orphaned episodes: the podcasts could not be read");
      return;
    }
    auto orphans = stringsOf(Ops::objectDictionariesInEntity(*ctx, BWEpisode::kEntityName,
                                                             P::format("NOT (%K IN %@)", {"podcastUuid", podcasts}), {},
                                                             {"uuid"}, false),
                             "uuid");
    // Returning here also avoids a save with nothing to commit.
    if (orphans.empty()) {
      RW_LOG("No orphaned episodes");
      return;
    }
    RW_LOG("Deleting %ld orphaned episodes...", static_cast<long>(orphans.size()));
    // Forced, so even saved episodes go once their podcast no longer exists.
    deleteEpisodeUuids(std::set<std::string>(orphans.begin(), orphans.end()), true, true);
  });
}

// A saved episode may go only when the feed has dropped it and it has no asset URL left. Saved and
// dropped but with an asset, it stays; saved and still in the feed, it stays with or without one.
bool BWLibrary::canDeleteEpisode(const BWEpisode& episode) {
  if (!episode.saved()) return true;
  return episode.feedDeleted() && !episode.assetURL();
}

// ---- Episodes for the user ----

void BWLibrary::setPlayedForUserActionOnEpisodeUuid(bool played, bool manually, const std::string& uuid) {
  auto ctx = mainOrPrivateContext();
  // An unknown uuid yields an empty episode, which the method below ignores.
  ctx->performAndWait([&] { setPlayedForUserActionOnEpisode(played, manually, BWEpisode::episodeForUuid(*ctx, uuid), true); });
}

void BWLibrary::setPlayedForUserActionOnEpisode(bool played, bool manually, const BWEpisode& episode, bool saveChanges) {
  if (!episode) return;
  // Done for marking as unplayed as well as played: either one is a user action on the podcast.
  if (BWPodcast podcast = episode.podcast()) podcast.resetGoDark();
  episode.setPlayed(played, manually, 1);
  // With saveChanges false the edits stay pending, so a caller can change several episodes and
  // save once.
  if (saveChanges)
    if (auto ctx = episode.context()) Ops::saveInCurrentBlock(*ctx);
}

void BWLibrary::markAsSaved(bool saved, const std::vector<std::string>& uuids) {
  auto ctx = mainOrPrivateContext();
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    for (const auto& uuid : uuids) {
      BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
      if (!e) continue;
      // Clearing the flag works for every episode, while setting it is refused for Vendora and
      // external ones. Saving a list of three with one external episode marks two. Unknown uuids
      // are skipped, and one save covers the list.
      if (!saved) e.setSaved(false);
      else if (!e.fromVendora() && !e.isExternalType()) e.setSaved(true);
    }
  });
}

void BWLibrary::finishPlayingEpisodeUuid(const std::string& uuid) {
  auto ctx = privateQueueContext();
  // Asynchronous, so the stations may not be up to date when the call returns. It does not mark
  // the episode as played; it only flags its stations and recounts them.
  ctx->perform([ctx, uuid] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    if (!e) return;
    for (const auto& station : e.playlists()) {
      station.setNeedsUpdate(true);
      station.updateUnplayedCount();
    }
    Ops::saveInCurrentBlock(*ctx);
  });
}

// ---- Other ----

std::optional<std::string> BWLibrary::lastUpdatedDateString() {
  double when = BWUserDefaults::doubleForKey(BWConstants::kAllPodcastsLastUpdatedDate);
  // Zero is taken to mean that no update of all podcasts has been recorded.
  if (when == 0) return std::nullopt;
  // The formatter is made on first use and shared by all calls, so the lock covers both creating
  // and using it. A failed creation is not remembered, and the next call tries again.
  static std::mutex* lock = new std::mutex;
  static auto* formatter = new std::unique_ptr<plat::locale::DateFormatter>;
  std::string text;
  {
    std::lock_guard<std::mutex> g(*lock);
    if (!*formatter) {
      auto made = plat::locale::DateFormatter::withStyles(2, 1, false);
      if (!made.ok()) return std::nullopt;
      *formatter = std::move(*made);
    }
    text = (*formatter)->format(when);
  }
  // The localised text is itself a format, whose %@ receives the date.
  return plat::text::format(RWLocalization::format("Last Updated", "Last Updated %@"), text);
}

std::optional<plat::text::AttributedString> BWLibrary::lastUpdatedDateAttributedString() {
  auto text = lastUpdatedDateString();
  if (!text || text->empty()) return std::nullopt;
  // White 0 with alpha 0.5 is half-transparent black.
  auto color = Value::dictionary();
  color->setEntry("white", Value::float64(0));
  color->setEntry("alpha", Value::float64(0.5));
  return plat::text::AttributedString::fromUTF8(*text, {{plat::text::kForegroundColorAttributeName, color}});
}

// False means descending, so the podcast with the highest sortOrder comes first.
std::vector<plat::objectgraph::SortDescriptor> BWLibrary::currentPodcastSortDescriptors() { return {{"sortOrder", false}}; }

std::vector<plat::objectgraph::SortDescriptor> BWLibrary::sortDescriptorsForAllPodcasts() {
  // Descending on a flag puts 1 before 0: subscribed podcasts lead, and sortOrder ranks within
  // each group.
  return {{"subscribed", false}, {"sortOrder", false}};
}

uint64_t BWLibrary::freeSpace() {
  auto folder = BWConstants::sharedDocumentsDirectory();
  struct statvfs st {};
  // The folder is tested first, so statvfs is never given a missing path. That is also why errno
  // is used below only when there is a folder; otherwise the call never ran and ENOENT stands in.
  if (!folder || ::statvfs(folder->c_str(), &st) != 0) {
    BWError error;
    error.domain = "NSPOSIXErrorDomain";
    error.code = folder ? errno : ENOENT;
    error.localizedDescription = folder ? std::strerror(errno) : "the shared documents folder is not available";
    ErrorBWAdditions::logAndThrow(error, true);
    return 0;
  }
  // f_bavail counts the blocks open to ordinary processes, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Both are widened before multiplying, so the product cannot overflow a
  // narrower type.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}
