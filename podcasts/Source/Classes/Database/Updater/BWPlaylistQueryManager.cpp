/*
 * Rebuilds the episode lists of stations marked as needing an update. Marked stations arrive
 * through resultsChanged; updateAllPlaylistsWithCompletion marks the automatic ones itself. Both
 * routes end in updatePlaylistsWithUuids, which calls updatePlaylist for each uuid in one context
 * block and saves at most once. A rebuild refreshes the marked settings objects, puts the settings
 * in order and joins their episodes, less the deleted ones, into the station's list. The station's
 * mark is cleared on the way, so a later mark makes it enter the observed fetch again.
 */
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"

#include <algorithm>
#include <map>

#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using Ops = ManagedObjectContextBWAdditions;

namespace {

void setSettingsEpisodes(const BWPodcastPlaylistSettings& settings, const std::vector<BWEpisode>& list) {
  // An equal list is not written, so the object is not changed for nothing. Order counts: a, b
  // against b, a is a change.
  if (list == settings.episodes()) return;
  settings.object()->setToMany("episodes", bwUnwrap(list));
}

// Without duplicates, first place kept.
std::vector<BWEpisode> unique(const std::vector<BWEpisode>& list) {
  // Null wrappers are dropped as well: a, null, b, a becomes a, b.
  std::vector<BWEpisode> out;
  std::set<plat::objectgraph::ObjectID> seen;
  for (const auto& e : list)
    if (e && seen.insert(e.objectID()).second) out.push_back(e);
  return out;
}

std::vector<BWEpisode> without(const std::vector<BWEpisode>& list, const std::vector<BWEpisode>& removed) {
  // Matches by object id and keeps the order of list: a, b, c without b gives a, c.
  std::set<plat::objectgraph::ObjectID> gone;
  for (const auto& e : removed) gone.insert(e.objectID());
  std::vector<BWEpisode> out;
  for (const auto& e : list)
    if (!gone.count(e.objectID())) out.push_back(e);
  return out;
}

// The pools of station work: low priority for marked stations, default for
// the update of all automatic ones.
plat::ConcurrentQueue& lowPriorityPool() {
  static auto* q = new std::shared_ptr<plat::ConcurrentQueue>(plat::ConcurrentQueue::create("BWPlaylistQueryManager.low"));
  return **q;
}
plat::ConcurrentQueue& defaultPool() {
  static auto* q =
      new std::shared_ptr<plat::ConcurrentQueue>(plat::ConcurrentQueue::create("BWPlaylistQueryManager.default"));
  return **q;
}

}  // namespace

BWPlaylistQueryManager::BWPlaylistQueryManager() {
  plat::LocalNotificationCenter::shared().addObserver(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification,
                                                      [this](const std::string&, const plat::ValueRef&) {
                                                        // Station work is the started generator's only.
                                                        if (isRunning()) updateAllPlaylistsWithCompletion(nullptr);
                                                      });
}

void BWPlaylistQueryManager::stopForTesting() {
  // Goes first: once the serial queue is drained and given up, no further report can hand station
  // work to the pools, and the barriers below wait for what is already there.
  BWBaseProcessor::stopForTesting();
  // Station work handed to the pools ends too.
  lowPriorityPool().syncBarrier([] {});
  defaultPool().syncBarrier([] {});
}

std::string BWPlaylistQueryManager::entityName() const { return BWPlaylist::kEntityName; }

BWBaseProcessor::PredicateRef BWPlaylistQueryManager::predicate() const {
  return BWPlaylist::predicateForFlag(BWPlaylist::kNeedsUpdateFlag, true);
}

void BWPlaylistQueryManager::resultsChanged(const std::set<std::string>&, const std::set<std::string>& insertedIds) {
  if (insertedIds.empty()) return;
  // Only the handing over happens on the serial queue, so a long rebuild does not delay later
  // reports or refreshes. The set is copied because the reference ends with this call.
  lowPriorityPool().async([this, insertedIds] {
    updatePlaylistsWithUuids(insertedIds);
  });
}

void BWPlaylistQueryManager::updatePlaylistsWithUuids(const std::set<std::string>& uuids) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    bool changed = false;
    // updatePlaylist stands left of the || so that it runs for each uuid; the other way round, the
    // first change would skip the remaining stations.
    for (const auto& uuid : uuids) changed = updatePlaylist(uuid, *ctx) || changed;
    if (changed) Ops::saveInCurrentBlock(*ctx);
  });
}

void BWPlaylistQueryManager::updateAllPlaylistsWithCompletion(std::function<void()> completion) {
  // A call on the main queue is sent to the pool and enters this method again there, so its
  // completion runs on the pool. From elsewhere all the work, completion included, is done before
  // the call returns.
  if (plat::SerialQueue::main()->isCurrent()) {
    defaultPool().async(
        [this, completion = std::move(completion)]() mutable { updateAllPlaylistsWithCompletion(std::move(completion)); });
    return;
  }
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  std::set<std::string> uuids;
  // The marks are saved before the rebuild, which may use another context and refreshes each
  // station before it reads the mark.
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName,
                                              BWPlaylist::predicateForFlag(BWPlaylist::kAutomaticFlag, true), {})) {
      BWPlaylist station(o);
      station.setNeedsUpdate(true);
      // Both marks are needed: without the station's, updatePlaylist stops before the rebuild;
      // without the settings', it joins the episodes stored earlier instead of fetching.
      for (const auto& s : station.settings()) s.setNeedsUpdate(true);
      uuids.insert(station.uuid());
    }
  });
  if (!uuids.empty()) updatePlaylistsWithUuids(uuids);
  // Also reached when there is no automatic station, so a caller waiting on it is still told.
  if (completion) completion();
}

std::vector<BWPodcast> BWPlaylistQueryManager::_allPodcastsInCtx(plat::objectgraph::ObjectContext& ctx) {
  return bwWrap<BWPodcast>(Ops::objectsInEntity(ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(),
                                                BWLibrary::currentPodcastSortDescriptors()));
}

// Returns true when the caller has something to save. Must run inside a block of ctx, as
// updatePlaylistsWithUuids does.
bool BWPlaylistQueryManager::updatePlaylist(const std::string& uuid, plat::objectgraph::ObjectContext& ctx) {
  BWPlaylist station = BWPlaylist::playlistForUuid(ctx, uuid);
  if (!station) return false;
  ctx.refreshObject(station.object(), true);
  // Read before the mark is cleared but tested only further down, because the unplayed recount and
  // the emptying of a station without podcasts happen whether or not it was marked.
  const bool neededUpdate = station.needsUpdate();
  station.setNeedsUpdate(false);
  if (station.hidden()) return false;
  if (station.isVendoroPlaylist()) return station.updateUnplayedCount();
  // This list only decides whether the station has any podcasts; the episodes come from its
  // settings objects below.
  std::vector<BWPodcast> podcasts = station.includesAllPodcasts() ? _allPodcastsInCtx(ctx) : station.podcasts();
  if (podcasts.empty()) {
    // A station that is already empty returns false, which spares a save; otherwise all that is
    // left over is cleared together.
    if (station.podcasts().empty() && station.deletedEpisodes().empty() && station.episodes().empty() &&
        station.int64("unplayedCount") == 0)
      return false;
    station.setPodcasts({});
    station.object()->setToMany("deletedEpisodes", {});
    station.object()->setToMany("episodes", {});
    station.setInt64("unplayedCount", 0);
    return true;
  }
  if (!neededUpdate) return false;

  for (const auto& settings : station.settings()) {
    BWPodcast podcast;
    // A podcast that cannot be read is treated like a missing one: the variable stays null, and
    // the settings object is deleted below.
    try {
      podcast = settings.podcast();
    } catch (const std::exception& e) {
      RW_LOG("%@", e.what());
    }
    if (!podcast) {
      RW_LOG("Settings object with no podcast set");
      ctx.deleteObject(settings.object());
      continue;
    }
    // Unmarked settings keep their stored episodes and cost no fetch. The mark is cleared only
    // after the refresh has gone through.
    if (settings.needsUpdate()) {
      updateEpisodesForSettings(settings, ctx);
      settings.setFlag(BWPodcastPlaylistSettings::kNeedsUpdateFlag, false);
    }
  }
  bool generated = false;
  // Has to come before the join, which follows the settings order and so fixes the order of
  // podcasts in a grouped station. It also takes the settings deleted above out of the relation.
  _fixSortOrder(station, &generated);
  const std::vector<BWEpisode> deleted = station.deletedEpisodes();
  std::vector<BWEpisode> list;
  for (const auto& settings : station.settings()) {
    if (settings.isDeleted()) continue;
    std::vector<BWEpisode> kept = without(settings.episodes(), deleted);
    setSettingsEpisodes(settings, kept);
    list.insert(list.end(), kept.begin(), kept.end());
  }
  // Example: settings holding a, b and b, c with c deleted are joined as a, b, b and end as a, b.
  list = without(unique(list), deleted);
  // An ungrouped list is still in settings order here, so comparing it with the stored, sorted one
  // says little; it is sorted and written each time. A grouped list is written only when it
  // differs.
  if (list != station.episodes() || station.isUngroupedList()) {
    if (station.isUngroupedList()) list = _sortUngroupedList(list, station);
    station.setEpisodes(list);
    station.updateUnplayedCount();
  }
  station.setDate("updatedDate", plat::Clock::referenceNow());
  return true;
}

void BWPlaylistQueryManager::updateEpisodesForSettings(const BWPodcastPlaylistSettings& settings,
                                                       plat::objectgraph::ObjectContext& ctx) {
  BWPodcast podcast = settings.podcast();
  if (!podcast) return;
  auto predicate = settings.predicateForSettings();
  auto order = podcast.sortDescriptorsForPlayOrder();
  const int64_t n = settings.integerForEpisodesToShow();
  std::vector<BWEpisode> result;
  if (n > 0) {
    // With n = 3, episode levels 0, 1 and 2 pass, and the fetch is also limited to 3. It asks for
    // the newest first so that the limit keeps those; limiting in play order could keep the oldest
    // instead. Zero or less takes the other branch, without a limit.
    auto limited = PredicateBWAdditions::AND(
        predicate, PredicateBWAdditions::format("%K < %ld", {std::string("episodeLevel"), n}));
    result = bwWrap<BWEpisode>(Ops::objectsInEntity(ctx, BWEpisode::kEntityName, limited,
                                                    {{"pubDate", false}, {"episodeLevel", true}, {"title", true}}, true,
                                                    static_cast<size_t>(n)));
    // The podcast's play order, by the same keys the store sorts on.
    std::stable_sort(result.begin(), result.end(), [&](const BWEpisode& a, const BWEpisode& b) {
      // The first key that differs decides. When all are equal the answer is false, and the stable
      // sort leaves the fetch order.
      for (const auto& d : order) {
        plat::ValueRef va = a.value(d.key), vb = b.value(d.key);
        double x = 0, y = 0;
        std::string sx, sy;
        // One string is enough to compare as text, with a missing or non-string partner taken as
        // empty. Otherwise dates and numbers compare as doubles, a missing value as 0.
        bool text = (va && va->is(plat::Kind::String)) || (vb && vb->is(plat::Kind::String));
        if (text) {
          sx = va && va->is(plat::Kind::String) ? va->str() : "";
          sy = vb && vb->is(plat::Kind::String) ? vb->str() : "";
          if (sx == sy) continue;
          return d.ascending ? sx < sy : sx > sy;
        }
        if (va) va->is(plat::Kind::Date) ? (void)(x = va->dateValue()) : (void)va->numberAs(x);
        if (vb) vb->is(plat::Kind::Date) ? (void)(y = vb->dateValue()) : (void)vb->numberAs(y);
        if (x == y) continue;
        return d.ascending ? x < y : x > y;
      }
      return false;
    });
  } else {
    result = bwWrap<BWEpisode>(Ops::objectsInEntity(ctx, BWEpisode::kEntityName, predicate, order, true));
  }
  result = unique(result);
  setSettingsEpisodes(settings, result);
  settings.setBoolean("visible", !result.empty());
}

void BWPlaylistQueryManager::_fixSortOrder(const BWPlaylist& station, bool* generated) {
  std::vector<BWPodcastPlaylistSettings> settings;
  // Deleted settings must stay out: the comparator for order 0 calls podcast(), and updatePlaylist
  // deletes those whose podcast is missing or unreadable.
  for (const auto& s : station.settings())
    if (!s.isDeleted()) settings.push_back(s);
  const int32_t order = station.containerOrder();
  // Order 0 puts the highest podcast sortOrder first, 1 the latest episode date, 3 the earliest
  // oldest-episode date; other values keep the present order. Ties stay as they were: A, B, C with
  // 5, 9, 5 become B, A, C.
  if (order == 0) {
    std::stable_sort(settings.begin(), settings.end(), [](const auto& a, const auto& b) {
      return a.podcast().sortOrder() > b.podcast().sortOrder();
    });
  } else if (order == 1) {
    std::stable_sort(settings.begin(), settings.end(),
                     [](const auto& a, const auto& b) { return a.latestEpisodeDate() > b.latestEpisodeDate(); });
  } else if (order == 3) {
    std::stable_sort(settings.begin(), settings.end(),
                     [](const auto& a, const auto& b) { return a.oldestEpisodeDate() < b.oldestEpisodeDate(); });
  }
  if (settings != station.settings()) station.object()->setToMany("settings", bwUnwrap(settings));
  int64_t n = 0;
  // Renumbered from 0 on each call, even when the relation was not rewritten, so the numbers have
  // no gaps after a deletion.
  for (const auto& s : settings) s.setInt64("sortOrder", n++);
  if (generated) *generated = true;
}

std::vector<BWEpisode> BWPlaylistQueryManager::_sortUngroupedList(std::vector<BWEpisode> list, const BWPlaylist& station) {
  const int32_t order = station.containerOrder();
  if (order == 0) {
    std::map<plat::objectgraph::ObjectID, int64_t> rank;
    // Ranks are collected once, so the comparator does not go through the podcast for each
    // comparison. An episode without a podcast ranks 0; episodes of equal rank keep their joined
    // order.
    for (const auto& e : list) rank[e.objectID()] = e.podcast() ? e.podcast().sortOrder() : 0;
    std::stable_sort(list.begin(), list.end(),
                     [&](const BWEpisode& a, const BWEpisode& b) { return rank[a.objectID()] > rank[b.objectID()]; });
  } else if (order == 1) {
    std::stable_sort(list.begin(), list.end(), [](const BWEpisode& a, const BWEpisode& b) { return a.pubDate() > b.pubDate(); });
  } else if (order == 3) {
    std::stable_sort(list.begin(), list.end(), [](const BWEpisode& a, const BWEpisode& b) { return a.pubDate() < b.pubDate(); });
  } else if (order == 2) {
    // Order 2 keeps the stored arrangement and puts new episodes in front. Stored c, a, b and list
    // a, b, d: fresh is d, kept is a, b because c has left, and the result is d, a, b. It relies
    // on updatePlaylist storing the new list only after this returns.
    std::vector<BWEpisode> current = station.episodes();
    std::vector<BWEpisode> fresh = without(list, current);
    std::vector<BWEpisode> kept = without(current, without(current, list));
    fresh.insert(fresh.end(), kept.begin(), kept.end());
    list = fresh;
  }
  return list;
}

void BWPlaylistQueryManager::createDefaultPlaylists() {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    // The folder's presence is the guard, so a repeated call does nothing. The check and the
    // insert share one block of the context, which keeps two callers on it from both inserting.
    if (BWPlaylist::playlistForUuid(*ctx, BWPlaylist::kVendoraFolderUuid)) return;
    BWPlaylist folder = BWPlaylist::insertNewPlaylist(*ctx, BWPlaylist::kVendoraFolderUuid, {});
    folder.setTitle(RWLocalization::string("Vendora Playlists", ""));
    folder.setInt64("mediaLibraryId", 0);
    folder.setIsFolder(true);
    folder.setIsBuiltIn(true);
    folder.setInt64("sortOrder", 1023);
    // Being hidden also makes updatePlaylist return early for this folder.
    folder.setHidden(true);
    Ops::saveInCurrentBlock(*ctx);
  });
}
