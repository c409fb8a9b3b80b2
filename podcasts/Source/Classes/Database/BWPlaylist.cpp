/*
 * Creates, edits, counts, describes and deletes stations. A station's podcasts are not a list of
 * their own but follow from its settings objects, so adding or removing a podcast means inserting
 * or deleting settings. Removing an episode takes it out of the episodes relation, adds it to
 * deletedEpisodes, recounts and marks the station for update; the save and the playlist sync flag
 * follow, once per batch for bulk work. The episode removals enter the context's queue themselves,
 * while the plain relation setters and removePodcast expect to be called on it already.
 */
#include "podcasts/Source/Classes/Database/BWPlaylist.h"

#include <algorithm>
#include <set>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ManagedObjectBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWMetricsUtil.h"

using Ops = ManagedObjectContextBWAdditions;
using P = PredicateBWAdditions;
using plat::Value;
using plat::ValueRef;

// ---- Creation ----

BWPlaylist BWPlaylist::insertNewPlaylist(Context& ctx) {
  // The defaults are made here and passed on, so the longer overload finds a valid handle and
  // doesn't insert a second settings object.
  BWPodcastPlaylistSettings defaults = BWPodcastPlaylistSettings::insertNewSettings(ctx);
  return insertNewPlaylist(ctx, StringRWAdditions::UUID(), defaults);
}

BWPlaylist BWPlaylist::insertNewPlaylist(Context& ctx, const std::string& uuid,
                                         const BWPodcastPlaylistSettings& defaultSettings) {
  // The largest sortOrder before this station exists.
  ValueRef max = ManagedObjectBWAdditions::aggregateOperation(kEntityName, "max:", "sortOrder", P::truePredicate(), ctx);
  // Stays 0 when there is no maximum to read, so the first station gets sortOrder 1; with a
  // largest value of 7 the new one gets 8.
  int64_t largest = 0;
  if (max) max->numberAs(largest);
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWPlaylist station(inserted);
  station.setString("uuid", uuid);
  BWPodcastPlaylistSettings defaults = defaultSettings ? defaultSettings : BWPodcastPlaylistSettings::insertNewSettings(ctx);
  // Both ends of the link are written: the station names its defaults, and the defaults name the
  // station they serve.
  station.object_->setToOne("defaultSettings", defaults.object());
  defaults.object()->setToOne("playlistIfDefault", station.object_);
  station.setNeedsUpdate(true);
  station.setUngroupedList(true);
  station.setInt64("sortOrder", largest + 1);
  return station;
}

// ---- Relations ----

std::vector<BWEpisode> BWPlaylist::episodes() const {
  return object_ ? bwWrap<BWEpisode>(object_->toMany("episodes")) : std::vector<BWEpisode>();
}

std::vector<BWPodcastPlaylistSettings> BWPlaylist::settings() const {
  return object_ ? bwWrap<BWPodcastPlaylistSettings>(object_->toMany("settings")) : std::vector<BWPodcastPlaylistSettings>();
}

BWPodcastPlaylistSettings BWPlaylist::defaultSettings() const {
  return object_ ? BWPodcastPlaylistSettings(object_->toOne("defaultSettings")) : BWPodcastPlaylistSettings();
}

std::vector<BWEpisode> BWPlaylist::deletedEpisodes() const {
  return object_ ? bwWrap<BWEpisode>(object_->toMany("deletedEpisodes")) : std::vector<BWEpisode>();
}

std::vector<BWPodcast> BWPlaylist::storedPodcasts() const {
  return object_ ? bwWrap<BWPodcast>(object_->toMany("podcasts")) : std::vector<BWPodcast>();
}

// Derived from the settings, in their order, with each podcast listed once and settings without a
// podcast skipped. The "podcasts" relation is separate and is read by storedPodcasts.
std::vector<BWPodcast> BWPlaylist::podcasts() const {
  std::vector<BWPodcast> out;
  for (const auto& s : settings())
    if (BWPodcast p = s.podcast(); p && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

void BWPlaylist::setSettings(const std::vector<BWPodcastPlaylistSettings>& settings) const {
  if (object_) object_->setToMany("settings", bwUnwrap(settings));
}

void BWPlaylist::addSettings(const BWPodcastPlaylistSettings& s) const { addSettings(std::vector{s}); }

// Appends to the present list without duplicates: a station holding A and B that is given B and C
// ends with A, B, C. Null handles are skipped, and a list with nothing but nulls writes nothing.
void BWPlaylist::addSettings(const std::vector<BWPodcastPlaylistSettings>& added) const {
  if (!object_ || std::none_of(added.begin(), added.end(), [](const auto& s) { return bool(s); })) return;
  auto list = settings();
  std::set<ObjectID> held;
  for (const auto& s : list) held.insert(s.objectID());
  // insert reports whether the id was new, so one set catches settings already held as well as
  // repeats within `added`.
  for (const auto& s : added)
    if (s && held.insert(s.objectID()).second) list.push_back(s);
  setSettings(list);
  // The back link is set for each one passed in, including those the station already held.
  for (const auto& s : added)
    if (s) s.object()->setToOne("playlist", object_);
}

// Works out the difference between the present and the wanted podcasts, so settings of podcasts
// that stay keep their values. From A, B to C, A: B's settings are deleted, C's are inserted at
// the end, and the final sort turns A, C into C, A. Nothing is saved here.
void BWPlaylist::setPodcasts(const std::vector<BWPodcast>& wanted) const {
  auto ctx = context();
  if (!ctx) return;
  std::vector<BWPodcast> current = podcasts();
  // The comparison includes order, so the same podcasts in a new order still go on to the sort at
  // the end.
  if (current == wanted) return;
  auto contains = [](const std::vector<BWPodcast>& list, const BWPodcast& p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  std::vector<BWPodcast> added, removed;
  for (const auto& p : wanted)
    if (!contains(current, p) && !contains(added, p)) added.push_back(p);
  for (const auto& p : current)
    if (!contains(wanted, p)) removed.push_back(p);
  std::vector<BWPodcastPlaylistSettings> kept, doomed;
  // Settings without a podcast are kept, because `removed` is built from podcasts(), which leaves
  // out null ones.
  for (const auto& s : settings()) (contains(removed, s.podcast()) ? doomed : kept).push_back(s);
  if (!doomed.empty()) {
    // The shortened list is stored before the deletes, so the relation no longer names the objects
    // being deleted.
    setSettings(kept);
    for (const auto& s : doomed) ctx->deleteObject(s.object());
  }
  // A new podcast takes its media type and its show-played choice from the station's defaults; the
  // other values are fixed in the loop.
  BWPodcastPlaylistSettings defaults = defaultSettings();
  for (const auto& p : added) {
    BWPodcastPlaylistSettings s = BWPodcastPlaylistSettings::insertNewSettings(*ctx);
    s.setPodcast(p);
    addSettings(s);
    s.setMediaType(defaults.mediaType());
    s.setShowPlayedEpisodes(defaults.showPlayedEpisodes());
    s.setTracksDefault(true);
    s.setEpisodesToShow(6);
  }
  // The podcasts come in the order asked for, kept ones included.
  auto ordered = settings();
  // The rank is the podcast's position in `wanted`. A podcast not found there gives wanted.size(),
  // which puts its settings last, and the stable sort keeps such settings in their former order.
  auto rank = [&](const BWPodcastPlaylistSettings& s) {
    return std::find(wanted.begin(), wanted.end(), s.podcast()) - wanted.begin();
  };
  std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  if (ordered != settings()) setSettings(ordered);
}

// Keeps the first of each repeated episode and drops nulls, so A, B, A is stored as A, B. An
// unchanged list returns before the write. The stored counts are not touched; updateUnplayedCount
// brings them up to date.
void BWPlaylist::setEpisodes(const std::vector<BWEpisode>& wanted) const {
  if (!object_) return;
  std::vector<BWEpisode> unique;
  std::set<ObjectID> seen;
  for (const auto& e : wanted)
    if (e && seen.insert(e.objectID()).second) unique.push_back(e);
  if (unique == episodes()) return;
  object_->setToMany("episodes", bwUnwrap(unique));
}

void BWPlaylist::setDeletedEpisodes(const std::vector<BWEpisode>& list) const {
  if (object_) object_->setToMany("deletedEpisodes", bwUnwrap(list));
}

// An episode already listed is not added again, so removing the same one repeatedly leaves a
// single entry.
void BWPlaylist::addDeletedEpisode(const BWEpisode& episode) const {
  auto list = deletedEpisodes();
  if (std::find(list.begin(), list.end(), episode) == list.end()) list.push_back(episode);
  setDeletedEpisodes(list);
}

void BWPlaylist::removeFromEpisodes(const BWEpisode& episode) const {
  auto list = episodes();
  list.erase(std::remove(list.begin(), list.end(), episode), list.end());
  if (object_) object_->setToMany("episodes", bwUnwrap(list));
}

void BWPlaylist::setPlaylistSyncDirty() { BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true); }

// ---- Removals ----

void BWPlaylist::removePodcast(const BWPodcast& podcast) const {
  // Takes the podcast out of the settings, the deleted episodes and the stored podcasts, but
  // leaves the episodes relation alone; removePodcastEpisodes is the method for that. A context
  // implies a non-null object_, which the direct use of object_ further down relies on.
  auto ctx = context();
  if (!ctx) return;
  auto list = settings();
  auto it = std::find_if(list.begin(), list.end(), [&](const BWPodcastPlaylistSettings& s) { return s.podcast() == podcast; });
  if (it != list.end()) {
    // The handle is copied first because erase invalidates the iterator, and the object is still
    // needed for the delete.
    BWPodcastPlaylistSettings doomed = *it;
    list.erase(it);
    setSettings(list);
    ctx->deleteObject(doomed.object());
  }
  auto deleted = deletedEpisodes();
  deleted.erase(std::remove_if(deleted.begin(), deleted.end(), [&](const BWEpisode& e) { return e.podcast() == podcast; }),
                deleted.end());
  setDeletedEpisodes(deleted);
  auto stored = storedPodcasts();
  stored.erase(std::remove(stored.begin(), stored.end(), podcast), stored.end());
  object_->setToMany("podcasts", bwUnwrap(stored));
  setNeedsUpdate(true);
}

void BWPlaylist::removePodcastEpisodes(const BWPodcast& podcast, bool shouldSave) const {
  auto ctx = context();
  if (!ctx) return;
  ctx->performAndWait([&] {
    // The matches are gathered before anything is changed, so the loop that edits the relations
    // doesn't walk a list it is altering.
    std::vector<BWEpisode> theirs;
    for (const auto& e : episodes())
      if (e.podcast() == podcast) theirs.push_back(e);
    if (!theirs.empty()) {
      for (const auto& e : theirs) {
        addDeletedEpisode(e);
        removeFromEpisodes(e);
      }
      recalculateEpisodeCounts();
    }
    // Set even when no episode matched, so the station is marked for update either way.
    setNeedsUpdate(true);
    // With shouldSave false the changes stay unsaved in the context and the caller has to save
    // them; the sync flag below is raised in both cases.
    if (shouldSave) Ops::saveInCurrentBlock(*ctx);
  });
  setPlaylistSyncDirty();
}

void BWPlaylist::removeEpisode(const BWEpisode& episode, bool inBulkTransaction) const {
  auto ctx = context();
  if (!ctx) return;
  ctx->performAndWait([&] {
    // The episode must leave the relation before the recount, since recalculateEpisodeCounts reads
    // episodes() afresh and would otherwise still include it.
    removeFromEpisodes(episode);
    recalculateEpisodeCounts();
    addDeletedEpisode(episode);
    setNeedsUpdate(true);
    if (!inBulkTransaction) Ops::saveInCurrentBlock(*ctx);
  });
  // In a bulk transaction both the save and this flag are left to the caller, as in
  // removeEpisodes.
  if (!inBulkTransaction) setPlaylistSyncDirty();
}

void BWPlaylist::removeEpisodes(const std::vector<BWEpisode>& list) const {
  auto ctx = context();
  if (!ctx) return;
  // Each removal runs in bulk mode, so a hundred episodes cost one save and one sync mark. An
  // empty list still does both.
  for (const auto& e : list) removeEpisode(e, true);
  ctx->performAndWait([&] { Ops::saveInCurrentBlock(*ctx); });
  setPlaylistSyncDirty();
}

// ---- Counts ----

bool BWPlaylist::updateUnplayedCount() const {
  // Counts both values in one pass and answers whether either stored count was changed. An episode
  // counts as downloaded when its persistentID isn't 0: five episodes, two of them played and four
  // with an id, give 3 unplayed and 4 downloaded.
  int64_t unplayed = 0, downloaded = 0;
  for (const auto& e : episodes()) {
    if (!e.isPlayed()) ++unplayed;
    if (e.persistentID() != 0) ++downloaded;
  }
  bool wrote = false;
  if (unplayed != unplayedCount()) setInt64("unplayedCount", unplayed), wrote = true;
  if (downloaded != downloadedCount()) setInt64("downloadedCount", downloaded), wrote = true;
  return wrote;
}

// Refreshes the unplayed count alone; downloadedCount keeps its stored value until
// updateUnplayedCount runs.
void BWPlaylist::recalculateEpisodeCounts() const {
  int64_t unplayed = 0;
  for (const auto& e : episodes())
    if (!e.isPlayed()) ++unplayed;
  setInt64("unplayedCount", unplayed);
}

double BWPlaylist::totalDuration() const {
  double total = 0;
  for (const auto& e : episodes()) total += e.duration();
  return total;
}

// The first episode in station order, played or not; a folder or an empty station gives a null
// handle.
BWEpisode BWPlaylist::nextEpisode() const {
  if (isFolder()) return BWEpisode();
  auto list = episodes();
  return list.empty() ? BWEpisode() : list.front();
}

namespace {
int64_t countStations(const std::string& format, const std::vector<plat::objectgraph::PredicateArg>& args) {
  // Runs on the shared database's context, not on that of any station. The wait makes it valid for
  // the block to write to the local n.
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  int64_t n = 0;
  ctx->performAndWait([&] {
    n = static_cast<int64_t>(
        Ops::objectDictionariesInEntity(*ctx, BWPlaylist::kEntityName, P::format(format, args), {}, {"mediaLibraryId"}, false)
            .size());
  });
  return n;
}
}  // namespace

int64_t BWPlaylist::getFolderSubPlaylistsCount() const {
  return countStations("%K = %lld", {"parentMediaLibraryId", mediaLibraryId()});
}

// Counts stations that have a media library id but no parent. With id and parent pairs 5/0, 6/5
// and 0/0 only the first counts, while a folder with id 5 has one sub-playlist.
int64_t BWPlaylist::getVEndoroPlaylistsCount() {
  return countStations("%K != 0 AND %K = 0", {"mediaLibraryId", "parentMediaLibraryId"});
}

// ---- Predicates and titles ----

BWPlaylist::PredicateRef BWPlaylist::topLevelPlaylistsPredicate() {
  return P::format("%K = 0 AND %K = 0", {"mediaLibraryId", "hidden"});
}

BWPlaylist::PredicateRef BWPlaylist::topLevelPlaylistsExcludingFoldersPredicate() {
  return P::AND(topLevelPlaylistsPredicate(), predicateForFlag(kFolderFlag, false));
}

// Index 3 gives mask 8; the & 31 limits what can be asked for to bits 0 to 31. The false form also
// accepts a null "flags", in line with stateForFlag, which reads a missing value as 0.
BWPlaylist::PredicateRef BWPlaylist::predicateForFlag(int index, bool isTrue) {
  int64_t mask = int64_t{1} << (index & 31);
  if (isTrue) return P::format("%K != NULL && (%K & %d) != 0", {"flags", "flags", mask});
  return P::format("%K == NULL || (%K & %d) == 0", {"flags", "flags", mask});
}

BWPlaylist::PredicateRef BWPlaylist::predicateForVisiblePlaylistWithUUID(const std::string& uuid) {
  return P::format("%K == %@ && %K == 0", {"uuid", uuid, "hidden"});
}

std::vector<plat::objectgraph::SortDescriptor> BWPlaylist::sortDescriptors() {
  // The uuid settles ties, so stations with equal sortOrder still come in a fixed order.
  return {{"sortOrder", false}, {"uuid", true}};
}

std::optional<std::string> BWPlaylist::stringForContainerOrder(int32_t order, bool shortTitle) {
  switch (order) {
    case 0: return RWLocalization::string(shortTitle ? "MY_PODCASTS_ORDER_SHORT" : "My Podcasts Order", "");
    case 1: return RWLocalization::string("Newest to Oldest", "");
    case 2: return RWLocalization::string("Manual", "");
    case 3: return RWLocalization::string("Oldest to Newest", "");
    default: return std::nullopt;
  }
}

// The list gives the order of the choices, not a run of numbers: the third entry stands for value
// 3 and the fourth for 2. Map a chosen row through this list instead of using its index as the
// value.
std::vector<int32_t> BWPlaylist::containerOrderOptionValues() { return {0, 1, 3, 2}; }

std::vector<std::string> BWPlaylist::containerOrderOptionArray(bool shortTitle) {
  std::vector<std::string> out;
  // The dereference relies on stringForContainerOrder having a case for each value in the list; a
  // value added there needs a text too.
  for (int32_t order : containerOrderOptionValues()) out.push_back(*stringForContainerOrder(order, shortTitle));
  return out;
}

// ---- Metrics ----

ValueRef BWPlaylist::metricsContentIdentifier() const { return Value::string(isBuiltIn() ? uuid() : title()); }

ValueRef BWPlaylist::metricsAdditionalData() const {
  auto settingsData = BWMetricsUtil::dictionaryWithKeys(
      {"mediaLibraryId", "isFolder", "ungroupedList", "includesAllPodcasts", "containerOrder"},
      [this](const std::string& key) -> ValueRef {
        // These three come from the station's accessors; the remaining keys pass on the raw
        // attribute value.
        if (key == "isFolder") return Value::boolean(isFolder());
        if (key == "ungroupedList") return Value::boolean(isUngroupedList());
        if (key == "includesAllPodcasts") return Value::boolean(includesAllPodcasts());
        return value(key);
      });
  // The entries of the default settings are merged into the station's own "settings" dictionary,
  // so the result has one flat group beside "counts".
  if (BWPodcastPlaylistSettings defaults = defaultSettings()) {
    ValueRef more = defaults.metricsAdditionalData()->entry("settings");
    if (more)
      for (const auto& [k, v] : more->entries()) settingsData->setEntry(k, v);
  }
  auto counts = Value::dictionary();
  counts->setEntry("episodes", Value::int64(static_cast<int64_t>(episodes().size())));
  counts->setEntry("podcasts", Value::int64(static_cast<int64_t>(podcasts().size())));
  counts->setEntry("deletedEpisodes", Value::int64(static_cast<int64_t>(deletedEpisodes().size())));
  auto out = Value::dictionary();
  out->setEntry("settings", settingsData);
  out->setEntry("counts", counts);
  return out;
}

// ---- Context lookups ----

BWPlaylist BWPlaylist::playlistWithID(Context& ctx, const ObjectID& id) { return BWPlaylist(ctx.objectWithID(id)); }

BWPlaylist BWPlaylist::existingPlaylistWithID(Context& ctx, const ObjectID& id) { return BWPlaylist(existingObject(ctx, id)); }

BWPlaylist BWPlaylist::playlistForUuid(Context& ctx, const std::string& uuid) {
  return BWPlaylist(Ops::objectForUuid(ctx, &uuid, kEntityName));
}

BWManagedObject::ObjectID BWPlaylist::playlistIdWithUuid(Context& ctx, const std::string& uuid) {
  return Ops::objectIdForUuid(ctx, &uuid, kEntityName);
}

// The settings are reached through the station, so they are read and deleted before it. Episodes
// and podcasts are not deleted, and the caller has to save.
void BWPlaylist::deletePlaylist(Context& ctx, const BWPlaylist& station) {
  if (!station) return;
  for (const auto& s : station.settings()) ctx.deleteObject(s.object());
  if (BWPodcastPlaylistSettings defaults = station.defaultSettings()) ctx.deleteObject(defaults.object());
  ctx.deleteObject(station.object());
}

plat::image::ImageRef BWPlaylist::imageWithSize(double width, double height, const BWEpisode& episode) const {
  auto store = BWImageStore::defaultStore();
  const VQSize size{width, height};
  // Tries the artwork of the episode's podcast first. No episode, no podcast or no stored artwork
  // all fall through to the default image.
  if (BWPodcast podcast = episode ? episode.podcast() : BWPodcast()) {
    if (auto artwork = store->imageForKeySize(podcast.uuid(), size)) return ImageBWAdditions::scaleToSize(artwork, size, true);
  }
  if (store->hasItemForKey(kDefaultPlaylistImageKey)) return store->imageForKey(kDefaultPlaylistImageKey);
  auto placeholder = ImageBWAdditions::scaleToSize(ImageRWAdditions::uncachedImageNamed(kPlaceholderImageName), size, true);
  // The placeholder is stored so that later calls find it under the default key; if it couldn't be
  // made, nothing is stored and the next call tries again.
  if (placeholder) store->addImage(placeholder, kDefaultPlaylistImageKey);
  return placeholder;
}
