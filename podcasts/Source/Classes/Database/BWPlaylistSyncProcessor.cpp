#include "podcasts/Source/Classes/Database/BWPlaylistSyncProcessor.h"

#include <algorithm>
#include <vector>

#include "platform/objectgraph/ManagedObject.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

namespace {

BWSyncController& controller() { return BWSyncController::sharedInstance(); }

bool boolOf(const ValueRef& v) {
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) return v->boolValue();
  int64_t n = 0;
  return v->is(plat::Kind::Number) && v->numberAs(n) && n != 0;
}

int64_t intOf(const ValueRef& v) {
  int64_t n = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(n);
  if (v && v->is(plat::Kind::Boolean)) n = v->boolValue() ? 1 : 0;
  return n;
}

// Entries none of which carries a uuid say nothing about what the account holds: matching them would find nothing
// and take every local station (or a station's every setting) for removed. Only an empty list means "holds none".
bool hasReadableEntry(const ValueRef& list) {
  if (!list || !list->is(plat::Kind::Array) || list->elements().empty()) return true;
  return std::any_of(list->elements().begin(), list->elements().end(), [](const ValueRef& item) {
    if (!item || !item->is(plat::Kind::Dictionary)) return false;
    ValueRef uuid = item->entry("uuid");
    return uuid && uuid->is(plat::Kind::String);
  });
}

template <typename T>
ValueRef attributeValue(const T& object, const std::string& property) {
  return object.value(property);
}

}  // namespace

ValueRef BWPlaylistSyncProcessor::dictionaryRepresentation(const plat::objectgraph::ObjectRef& object) {
  ValueRef d = Value::dictionary();
  if (!object) return d;
  for (const auto& attribute : object->entity().attributes()) {
    ValueRef v = object->value(attribute.name);
    if (v && !v->is(plat::Kind::Null)) d->setEntry(attribute.name, v);
  }
  return d;
}

BWPlaylistSyncProcessor::BWPlaylistSyncProcessor() : changesAtBuild_(controller().playlistChangeCount()) {}

std::set<std::string> BWPlaylistSyncProcessor::addedPlaylists() {
  std::lock_guard<std::mutex> lock(mutex_);
  return addedPlaylists_;
}

std::optional<std::string> BWPlaylistSyncProcessor::versionForGetTransaction(RWKeyValueStoreTransaction&,
                                                                             const std::string&) {
  // The count stays the one taken when the get was chosen over a set: a change made while the get waited in the
  // controller's queue is no more in its reply than one made while it was on the wire.
  return controller().playlistSyncVersion();
}

ValueRef BWPlaylistSyncProcessor::stationDictionary(const BWPlaylist& station) {
  ValueRef d = dictionaryRepresentation(station.object());
  BWPodcastPlaylistSettings defaults = station.defaultSettings();
  ValueRef defaultDict = dictionaryRepresentation(defaults.object());
  defaultDict->setEntry("episodesToShowTruth", Value::int64(defaults.episodesToShow()));
  d->setEntry("defaultSettings", defaultDict);
  d->setEntry("ungroupedList", Value::boolean(station.isUngroupedList()));
  ValueRef podcasts = Value::array();
  for (const BWPodcast& p : station.podcasts()) {
    if (p.feedURL().empty()) continue;
    ValueRef pd = Value::dictionary();
    pd->setEntry("feedURL", Value::string(p.feedURL()));
    pd->setEntry("storeCollectionId", Value::int64(p.storeCollectionId()));
    pd->setEntry("podcastPID", Value::int64(p.int64("podcastPID")));
    podcasts->append(pd);
  }
  d->setEntry("podcasts", podcasts);
  ValueRef settings = Value::array();
  for (const BWPodcastPlaylistSettings& s : station.settings()) {
    BWPodcast p = s.podcast();
    if (p && p.feedURL().empty()) continue;
    ValueRef sd = dictionaryRepresentation(s.object());
    if (p) {
      if (s.tracksDefault()) {
        sd->setEntry("episodesToShow", Value::int64(s.integerForEpisodesToShow()));
        sd->setEntry("episodesToShowVEndoroTruth", Value::int64(6));
      }
      sd->setEntry("episodesToShowTruth", Value::int64(s.episodesToShow()));
      sd->setEntry("podcastFeedUrl", Value::string(p.feedURL()));
      if (p.storeCollectionId() > 0) sd->setEntry("podcastStoreCollectionId", Value::int64(p.storeCollectionId()));
      if (p.int64("podcastPID") > 0) sd->setEntry("podcastPID", Value::int64(p.int64("podcastPID")));
      sd->setEntry("episodesToShowTracksDefault", Value::boolean(s.tracksDefault()));
    }
    settings->append(sd);
  }
  d->setEntry("settings", settings);
  d->setEntry("includesAllPodcasts", Value::boolean(station.includesAllPodcasts()));
  d->setEntry("automatic", Value::boolean(station.isAutomatic()));
  return d;
}

std::optional<QZKeyValueStoreTransactionProcessing::Bytes> BWPlaylistSyncProcessor::dataForSetTransaction(
    RWKeyValueStoreTransaction&, const std::string& key, std::optional<std::string>& version) {
  changesAtBuild_ = controller().playlistChangeCount();
  if (!controller().playlistSyncDirtyFlag() && controller().hasPlaylistSyncVersion()) return std::nullopt;
  version = controller().playlistSyncVersion();
  ValueRef payload = Value::array();
  auto ctx = BWLibrary::sharedInstance().importContext();
  bool read = false;
  ctx->performAndWait([&] {
    auto stations = bwWrap<BWPlaylist>(Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, nullptr, {}));
    for (const BWPlaylist& station : stations) {
      if (station.isVendoroPlaylist() || station.isVendoroSmartPlaylist() || station.isBuiltIn()) continue;
      if (!station.defaultSettings()) {
        RW_LOG("*** Attempting to cloud sync a playlist with nil defaultSettings ***");
        continue;
      }
      // Marked synced only once the account took this set (see mergeData):
      // a set that fails or is refused leaves it spared by the next one.
      if (!station.hasBeenSynced()) {
        std::lock_guard<std::mutex> lock(mutex_);
        addedPlaylists_.insert(station.uuid());
      }
      payload->append(stationDictionary(station));
    }
    read = true;
  });
  // Read short, the list would tell the account, and every device that follows it, that these stations are gone.
  // Nothing goes out; the flag stays set for the next sync.
  if (!read) {
    RW_LOG("Cloud Sync: Not writing stations; the library failed to read them");
    return std::nullopt;
  }
  RWKeyValueStoreNode node;
  node.key = key;
  node.setObjectValue(payload);
  return node.value;
}

void BWPlaylistSyncProcessor::mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data,
                                        const std::string& key, const std::optional<std::string>&,
                                        const std::optional<std::string>& version, bool mismatch,
                                        FinishedBlock finished) {
  const bool changedSinceBuild = controller().playlistChangeCount() != changesAtBuild_.load();
  // A get answers with the account as it stood before the change counted since it was chosen: merged, it would
  // set that change back or delete a station just made. It is left unmerged and its version not taken; the flag
  // stays set, and the next set, checked against the version held, brings in what the account changed meanwhile.
  if (transaction.type() == RWKeyValueStoreTransaction::kGet && changedSinceBuild) {
    RW_LOG("Cloud Sync: Not merging stations received after a change here; the next set carries them");
    controller().finishPlaylistMerge(true, changesAtBuild_);
    return finished(false);
  }
  if (!controller().hasPlaylistSyncVersion()) controller().finishPlaylistMerge(true, changesAtBuild_);
  RWKeyValueStoreNode node;
  node.key = key;
  if (data) node.value = *data;
  // Whether the library took every change of this merge: only then is the reply's version kept.
  bool merged = true;
  bool resend = mismatch;
  if (node.hasData()) {
    if (ValueRef received = node.objectValueMatching(plat::Kind::Array)) {
      auto ctx = BWLibrary::sharedInstance().importContext();
      merged = Ops::performBlockAndWaitWithSave(*ctx, [&] { mergeStations(received, *ctx, changedSinceBuild); });
    }
    // Not resent at once after a failed merge: with a library that keeps failing it would go out again and again.
    // The next regular sync, against the version held, gets the account's value back.
    resend = merged && controller().playlistSyncDirtyFlag();
  } else if (transaction.type() == RWKeyValueStoreTransaction::kSet && !mismatch && !changedSinceBuild) {
    // A change the user made while this set was on the wire keeps the flag.
    controller().finishPlaylistMerge(false, changesAtBuild_);
  }
  if (transaction.type() == RWKeyValueStoreTransaction::kSet && !mismatch) {
    const std::set<std::string> carried = addedPlaylists();
    if (!carried.empty()) {
      auto ctx = BWLibrary::sharedInstance().importContext();
      merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
        for (const std::string& uuid : carried)
          if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, uuid)) station.setHasBeenSynced(true);
      }) && merged;
    }
  }
  // Kept after a failed merge, the version would tell the next exchange that the account's stations are here.
  // Kept before the callback: a resend is built from within it, against the version of the value it merged.
  if (merged) controller().setPlaylistSyncVersion(version);
  else RW_LOG("Cloud Sync: Stations not merged; the next sync brings them again");
  finished(resend);
}

// Joining its station's list one by one rewrote the whole list each time, and a new setting's uuid was looked for
// among all the settings before it, so a station of many settings took hours to merge.
struct BWPlaylistSyncProcessor::AddedSettings {
  explicit AddedSettings(const BWPlaylist& s) : station(s) {
    for (const BWPodcastPlaylistSettings& held : station.settings())
      if (auto uuid = held.optionalString("uuid")) uuids.insert(*uuid);
  }
  // After the station's held settings, in the order they came.
  void join() {
    station.addSettings(settings);
    settings.clear();
  }
  BWPlaylist station;
  std::set<std::string> uuids;  // the station's, held and added
  std::vector<BWPodcastPlaylistSettings> settings;
};

void BWPlaylistSyncProcessor::mergeStations(const ValueRef& received, plat::objectgraph::ObjectContext& ctx,
                                            bool changedSinceBuild) {
  if (!hasReadableEntry(received)) {
    RW_LOG("Cloud Sync: Ignoring %lu received stations without a readable entry",
           static_cast<unsigned long>(received->elements().size()));
    return;
  }
  auto stations = bwWrap<BWPlaylist>(Ops::objectsInEntity(ctx, BWPlaylist::kEntityName, nullptr, {}));
  const std::set<std::string> added = addedPlaylists();
  auto applyCommon = [&](const BWPlaylist& station, const ValueRef& item) {
    station.setAutomatic(boolOf(item->entry("automatic")));
    station.setIncludesAllPodcasts(boolOf(item->entry("includesAllPodcasts")));
    station.setNeedsUpdate(true);
    station.setInt64("sortOrder", intOf(item->entry("sortOrder")));
    station.setInt32("containerOrder", static_cast<int32_t>(intOf(item->entry("containerOrder"))));
    station.setUngroupedList(intOf(item->entry("ungroupedList")) != 0);
    _mergeSetting(station.defaultSettings(), item->entry("defaultSettings"));
  };
  // The stations this merge matched or made: a second entry of one is unmatched once the first took it, and made
  // again it would be a station twice, one more at each sync of that value.
  std::set<std::string> taken;
  BWSyncController::Merge<BWPlaylist> merge;
  merge.valueOf = attributeValue<BWPlaylist>;
  merge.update = [&](const BWPlaylist& station, const ValueRef& item) {
    taken.insert(station.uuid());
    if (boolOf(item->entry("syncOrderOnly"))) {
      station.setInt64("sortOrder", intOf(item->entry("sortOrder")));
      station.setUngroupedList(intOf(item->entry("ungroupedList")) != 0);
      return;
    }
    if (ValueRef title = item->entry("title"); title && title->is(plat::Kind::String) && title->str() != station.title())
      station.setTitle(title->str());
    applyCommon(station, item);
    BWSyncController::Merge<BWPodcastPlaylistSettings> inner;
    inner.valueOf = attributeValue<BWPodcastPlaylistSettings>;
    inner.update = [&](const BWPodcastPlaylistSettings& s, const ValueRef& obj) { _mergeSetting(s, obj); };
    AddedSettings added(station);
    inner.insert = [&](const ValueRef& obj) { _addSetting(ctx, obj, added); };
    inner.remove = [&](const BWPodcastPlaylistSettings& s) { ctx.deleteObject(s.object()); };
    ValueRef settings = item->entry("settings");
    // Every writer sends a list, an empty one for none: an entry without one says nothing of the station's settings.
    if (!settings || !settings->is(plat::Kind::Array)) {
      RW_LOG("Cloud Sync: Ignoring the settings of a received station that carries no list of them");
      return;
    }
    if (!hasReadableEntry(settings)) {
      RW_LOG("Cloud Sync: Ignoring %lu received settings of a station without a readable entry",
             static_cast<unsigned long>(settings->elements().size()));
      return;
    }
    BWSyncController::mergeArray(station.settings(), settings, {}, "uuid", inner);
    added.join();
  };
  merge.insert = [&](const ValueRef& item) {
    if (boolOf(item->entry("syncOrderOnly"))) return;
    ValueRef uuid = item->entry("uuid");
    if (!uuid || !uuid->is(plat::Kind::String) || !taken.insert(uuid->str()).second) return;
    BWPlaylist station = BWPlaylist::insertNewPlaylist(ctx, uuid->str(), BWPodcastPlaylistSettings());
    if (ValueRef title = item->entry("title"); title && title->is(plat::Kind::String)) station.setTitle(title->str());
    station.setHasBeenSynced(true);
    applyCommon(station, item);
    if (ValueRef settings = item->entry("settings"); settings && settings->is(plat::Kind::Array)) {
      AddedSettings added(station);
      for (const ValueRef& obj : settings->elements()) _addSetting(ctx, obj, added);
      added.join();
    }
  };
  merge.remove = [&](const BWPlaylist& station) {
    if (station.isVendoroPlaylist() || station.isBuiltIn() || added.count(station.uuid())) return;
    // One made once the request was built is not in the value that answers it: never synced, it has not reached
    // the account, so the account cannot have dropped it. The next set carries it.
    if (changedSinceBuild && !station.hasBeenSynced()) return;
    BWPlaylist::deletePlaylist(ctx, station);
  };
  BWSyncController::mergeArray(stations, received, {}, "uuid", merge);
}

void BWPlaylistSyncProcessor::_mergeSetting(const BWPodcastPlaylistSettings& setting, const ValueRef& obj) {
  if (!setting) return;
  bool changed = false;
  if (obj && obj->is(plat::Kind::Dictionary)) {
    if (ValueRef v = obj->entry("episodesToShowTruth"); v && intOf(v) != setting.episodesToShow()) {
      setting.setEpisodesToShow(intOf(v));
      changed = true;
    }
    if (ValueRef v = obj->entry("episodesToShowTracksDefault"); v && boolOf(v) != setting.tracksDefault()) {
      setting.setTracksDefault(boolOf(v));
      changed = true;
    }
    if (ValueRef v = obj->entry("mediaType"); v && intOf(v) != setting.mediaType()) {
      setting.setMediaType(intOf(v));
      changed = true;
    }
    if (ValueRef v = obj->entry("showPlayedEpisodes"); v && boolOf(v) != setting.showPlayedEpisodes()) {
      setting.setShowPlayedEpisodes(boolOf(v));
      changed = true;
    }
    if (ValueRef v = obj->entry("sortOrder"); v && intOf(v) != setting.int64("sortOrder")) {
      setting.setInt64("sortOrder", intOf(v));
      changed = true;
    }
  }
  setting.setNeedsUpdate(changed);
}

void BWPlaylistSyncProcessor::_addSetting(plat::objectgraph::ObjectContext& ctx, const ValueRef& obj,
                                          AddedSettings& added) {
  if (!obj || !obj->is(plat::Kind::Dictionary)) return;
  ValueRef feed = obj->entry("podcastFeedUrl");
  if (!feed || !feed->is(plat::Kind::String)) return;
  BWPodcast podcast = BWPodcast::podcastForFeedUrl(ctx, feed->str());
  if (!podcast) {
    RW_LOG("Trying to add a setting for a non-existent podcast");
    return;
  }
  ValueRef uuid = obj->entry("uuid");
  // A setting named twice in one entry is the station's once.
  if (uuid && uuid->is(plat::Kind::String) && !added.uuids.insert(uuid->str()).second) return;
  BWPodcastPlaylistSettings s = BWPodcastPlaylistSettings::insertNewSettings(ctx);
  if (uuid && uuid->is(plat::Kind::String)) s.setString("uuid", uuid->str());
  s.setEpisodesToShow(intOf(obj->entry("episodesToShowTruth")));
  s.setMediaType(intOf(obj->entry("mediaType")));
  s.setShowPlayedEpisodes(boolOf(obj->entry("showPlayedEpisodes")));
  s.setNeedsUpdate(true);
  added.settings.push_back(s);
  s.setTracksDefault(boolOf(obj->entry("episodesToShowTracksDefault")));
  s.setPodcast(podcast);
}
