#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"

#include <algorithm>
#include <limits>
#include <set>

#include "platform/clock/Clock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryLegacyUtil.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

using plat::Value;
using plat::ValueRef;
using M = RWUniversalPlaybackPositionMetadata;
using Ops = ManagedObjectContextBWAdditions;

// Media item.

void BWUniversalPlaybackPositionMediaItem::populateEpisodeDictionary(bool onContextQueue) const {
  if (dictionary_) return;
  auto fill = [this] {
    ValueRef d = Value::dictionary();
    const BWEpisode& e = episode_;
    BWPodcast p = e.podcast();
    if (p && !p.isNull("podcastPID")) d->setEntry(M::kPropertyStoreID, Value::int64(p.int64("podcastPID")));
    if (p)
      if (auto feed = p.bestAvailableFeedURL()) d->setEntry(M::kPropertyPodcastURL, Value::string(*feed));
    if (auto guid = e.optionalString("guid")) d->setEntry(M::kPropertyPodcastGUID, Value::string(*guid));
    if (auto title = e.optionalString("title")) d->setEntry(M::kPropertyTitle, Value::string(*title));
    auto author = e.optionalString("author");
    if ((!author || author->empty()) && p) author = p.optionalString("author");
    if (author) d->setEntry(M::kPropertyItemArtist, Value::string(*author));
    if (p)
      if (auto album = p.optionalString("title")) d->setEntry(M::kPropertyAlbumTitle, Value::string(*album));
    d->setEntry(M::kPropertyPlayCount,
                Value::int64(BWLibraryLegacyUtil::legacyPlayCountForPlayState(e.playState(), e.playCount())));
    d->setEntry(M::kPropertyHasBeenPlayed, Value::boolean(BWLibraryLegacyUtil::hasBeenPlayedForPlayState(e.playState())));
    d->setEntry(M::kPropertyBookmarkTime, Value::float64(static_cast<double>(e.playhead())));
    d->setEntry(M::kPropertyMetadataTimestamp, Value::float64(e.metadataTimestamp()));
    d->setEntry(M::kPropertyEntityType, Value::int64(3));
    d->setEntry(M::kPropertyIsNew,
                Value::boolean(e.date("importDate") > BWUniversalPlaybackPositionDataSource::uppLastSyncTime()));
    dictionary_ = d;
  };
  auto ctx = episode_.context();
  if (onContextQueue || !ctx) fill();
  else ctx->performAndWait(fill);
}

ValueRef BWUniversalPlaybackPositionMediaItem::mediaItemDictionary() const {
  populateEpisodeDictionary();
  return dictionary_;
}

void BWUniversalPlaybackPositionMediaItem::enumerateValuesForProperties(const std::set<std::string>& properties,
                                                                        const Block& block) const {
  ValueRef d = mediaItemDictionary();
  for (const std::string& p : properties) {
    bool stop = false;
    block(p, d ? d->entry(p) : nullptr, stop);
  }
}

RWUPPDataSourceItem BWUniversalPlaybackPositionMediaItem::dataSourceItem(const std::string& identifier) const {
  ValueRef d = mediaItemDictionary();
  RWUPPDataSourceItem item;
  item.itemIdentifier = identifier;
  if (ValueRef v = d->entry(M::kPropertyMetadataTimestamp)) v->numberAs(item.timestamp);
  if (ValueRef v = d->entry(M::kPropertyBookmarkTime)) v->numberAs(item.bookmarkTime);
  if (ValueRef v = d->entry(M::kPropertyPlayCount)) v->numberAs(item.playCount);
  if (ValueRef v = d->entry(M::kPropertyHasBeenPlayed)) item.hasBeenPlayed = v->boolValue();
  return item;
}

std::string BWUniversalPlaybackPositionMediaItem::description() const {
  ValueRef d = mediaItemDictionary();
  std::string out = "BWUniversalPlaybackPositionMediaItem: {";
  for (const auto& [key, value] : d->entries()) out += " " + key;
  return out + " }";
}

// Transaction context.

std::optional<std::string> BWUniversalPlaybackPositionTransactionContext::UPPDomainVersion() {
  ValueRef v = BWUserDefaults::objectForKey(kDomainVersionKey);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

void BWUniversalPlaybackPositionTransactionContext::setUPPDomainVersion(const std::optional<std::string>& version) {
  if (!version || version->empty()) BWUserDefaults::removeObject(kDomainVersionKey);
  else BWUserDefaults::setObject(kDomainVersionKey, Value::string(*version));
}

// Data source.

double BWUniversalPlaybackPositionDataSource::uppLastSyncTime() { return BWUserDefaults::doubleForKey(kLastSyncTimeKey); }

void BWUniversalPlaybackPositionDataSource::setUppLastSyncTime(double seconds) {
  BWUserDefaults::setDouble(kLastSyncTimeKey, seconds);
  BWUPPSyncProcessor::sharedInstance().updatePredicate();
}

void BWUniversalPlaybackPositionDataSource::resetUppLastSyncTimeAndDomainVersion() {
  BWUserDefaults::removeObject(kLastSyncTimeKey);
  BWUniversalPlaybackPositionTransactionContext::setUPPDomainVersion(std::nullopt);
  BWUPPSyncProcessor::sharedInstance().updatePredicate();
}

std::string BWUniversalPlaybackPositionDataSource::mediaItemIdentifierForEpisode(const BWEpisode& episode) {
  BWUniversalPlaybackPositionMediaItem item(episode);
  item.populateEpisodeDictionary(true);
  return M::keyValueStoreItemIdentifierForItem(item).value_or("");
}

void BWUniversalPlaybackPositionDataSource::updateEpisode(const BWEpisode& episode, const BWUPPMetadata& metadata) {
  int64_t state = BWLibraryLegacyUtil::playStateFromHasBeenPlayed(metadata.hasBeenPlayed(), metadata.playCount());
  if (state != episode.playState()) episode.setPlayState(state, false, 3);
  // The record comes from the server: a time beyond a float's range is
  // taken as the largest one, not converted (which is undefined).
  constexpr double kMostSeconds = std::numeric_limits<float>::max();
  episode.setPlayhead(static_cast<float>(std::clamp(metadata.bookmarkTime(), -kMostSeconds, kMostSeconds)));
  episode.setPlayCount(metadata.playCount());
  episode.setDate("importDate", episode.pubDate());
  episode.setDate("metadataTimestamp", metadata.timestamp());
  episode.setMetadataFirstSyncEligible(false);
}

QZUniversalPlaybackPositionDataSource::Context BWUniversalPlaybackPositionDataSource::beginTransactionWithItemsToSyncEnumerationBlock(
    const ItemBlock& block) {
  auto context = std::make_shared<BWUniversalPlaybackPositionTransactionContext>();
  context->syncStartTime = plat::Clock::referenceNow();
  context->account = BWSyncController::sharedInstance().environment().activeAccountIdentifier();
  if (!block) return context;
  std::set<std::string> feedUrls;
  auto ctx = BWLibrary::sharedInstance().importContext();
  const bool offered = Ops::performBlockAndWaitWithSave(*ctx, [&] {
    auto episodes = bwWrap<BWEpisode>(
        Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, BWUPPSyncProcessor::sharedInstance().predicate(), {}));
    for (const BWEpisode& e : episodes) {
      e.updateUPPIdentifierIfNeeded();
      auto item = std::make_shared<BWUniversalPlaybackPositionMediaItem>(e);
      item->populateEpisodeDictionary(true);
      bool stop = false;
      if (!e.isNull("metadataIdentifier") && !e.metadataIdentifier().empty()) {
        context->mediaItems[e.metadataIdentifier()] = item;
        block(*item, stop);
      }
      if (BWPodcast p = e.podcast(); p && !p.feedURL().empty()) feedUrls.insert(p.feedURL());
      if (stop) break;
    }
  });
  // Begun without the episodes the library failed to read (or to save), the sync would commit a last sync time past
  // their changes, and no later sync would offer them. No context fails this one; the next asks again.
  if (!offered) {
    RW_LOG("Cloud Sync: Playback positions not offered; the library failed to read the episodes to sync");
    return nullptr;
  }
  BWSyncController::sharedInstance().scheduleEpisodeStatePutWithFeedUrls(feedUrls);
  return context;
}

bool BWUniversalPlaybackPositionDataSource::commitUniversalPlaybackPositionTransaction(const Context& base,
                                                                                      const std::string& domainVersion,
                                                                                      const NextRecord& next) {
  auto context = std::dynamic_pointer_cast<BWUniversalPlaybackPositionTransactionContext>(base);
  if (!context) return false;
  std::vector<M> records;
  ValueRef missing = Value::array();
  if (next)
    while (auto record = next()) {
      if (!context->mediaItems.count(record->itemIdentifier)) missing->append(Value::string(record->itemIdentifier));
      records.push_back(std::move(*record));
    }
  auto ctx = BWLibrary::sharedInstance().importContext();
  auto updatePlayer = BWSyncController::sharedInstance().environment().updatePlayerPosition;
  // Looked at on the import context, where the sync controller's reset for a new account runs: seen unchanged
  // there, the reset comes after what the block writes and clears it. Records of the sync's account written after
  // that reset, or its domain version, would be the new account's, whose first sync would ask only for what came
  // after that version.
  auto accountChanged = [&context] {
    return BWSyncController::sharedInstance().environment().activeAccountIdentifier() != context->account;
  };
  bool refused = false;
  const bool merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
    if ((refused = accountChanged())) return;
    std::map<std::string, BWEpisode> fetched;
    if (!missing->elements().empty()) {
      auto predicate = PredicateBWAdditions::format("%K IN %@", {std::string("metadataIdentifier"), missing});
      for (const BWEpisode& e : bwWrap<BWEpisode>(Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, predicate, {})))
        fetched[e.metadataIdentifier()] = e;
    }
    std::set<std::string> recorded;
    for (const M& record : records) recorded.insert(record.itemIdentifier);
    std::vector<std::string> identifiers(recorded.begin(), recorded.end());
    for (const auto& [identifier, item] : context->mediaItems)
      if (!recorded.count(identifier)) identifiers.push_back(identifier);
    BWUPPMetadata::ByIdentifier known = BWUPPMetadata::uppMetadataForMetadataIdentifiers(*ctx, identifiers);
    std::set<std::string> feedUrls;
    std::vector<BWPlaylist> playlists;
    for (const M& record : records) {
      BWUPPMetadata stored = BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(record, *ctx, known);
      BWEpisode episode;
      if (auto it = context->mediaItems.find(record.itemIdentifier); it != context->mediaItems.end())
        episode = it->second->episode();
      else if (auto f = fetched.find(record.itemIdentifier); f != fetched.end())
        episode = f->second;
      if (!episode || !(episode.metadataTimestamp() < record.timestamp)) continue;
      updateEpisode(episode, stored);
      for (const BWPlaylist& s : episode.playlists())
        if (std::find(playlists.begin(), playlists.end(), s) == playlists.end()) playlists.push_back(s);
      if (BWPodcast p = episode.podcast(); p && !p.feedURL().empty()) feedUrls.insert(p.feedURL());
      if (updatePlayer) updatePlayer(episode.uuid(), static_cast<double>(episode.playhead()));
    }
    BWSyncController::sharedInstance().scheduleEpisodeStateGetWithFeedUrls(feedUrls);
    for (const BWPlaylist& s : playlists) s.updateUnplayedCount();
    // An item the account's record beat keeps that record: the place offered is older, and kept it would be what
    // an episode made again for it later takes up, while no later sync brings the record again.
    for (const auto& [identifier, item] : context->mediaItems)
      if (!recorded.count(identifier))
        BWUPPMetadata::createOrUpdateUPPMetadataFromUPPMediaItem(item->dataSourceItem(identifier), *ctx, known);
  });
  // Committed after a failed merge, the domain version would have the next sync ask only for what came after these
  // records: they would never come again. Left as they are, the next sync asks for them once more.
  if (merged && !refused) {
    ctx->performAndWait([&] {
      if ((refused = accountChanged())) return;
      setUppLastSyncTime(context->syncStartTime);
      BWUniversalPlaybackPositionTransactionContext::setUPPDomainVersion(domainVersion);
      // Written through at once, as the library keeps what this commit did to the episodes: lost with a process
      // that ends unasked (switched off while playing), the next one would take every episode that came in before
      // this sync for new, and a sync only asks for a new episode's place, never sends it.
      if (!BWUserDefaults::synchronize()) RW_LOG("Cloud Sync: Failed to write the last playback-position sync");
    });
  }
  if (refused) {
    RW_LOG("Cloud Sync: Playback positions not committed; another store account signed in while they synced");
    return false;
  }
  if (!merged) RW_LOG("Cloud Sync: Playback positions not merged; the next sync brings them again");
  // Episodes that waited for their first sync. One played here is stamped, so that the next sync sends its place (a
  // sync only asks for an episode that came in after the one before). One never played here keeps its stamp: stamped
  // now, its position 0 would be newer than a place another device heard earlier and had not yet sent, and would
  // win on both; its feed's play states go up all the same, as the sync offering it would have sent them. One that
  // came in while this sync ran waits for the next commit: the next sync still takes it as new.
  std::set<std::string> unstampedFeedUrls;
  ctx->performAndWait([&] {
    auto eligible = bwWrap<BWEpisode>(Ops::objectsInEntity(
        *ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForMetadataFirstSyncEligible(true), {}));
    if (eligible.empty()) return;
    const double now = plat::Clock::referenceNow();
    for (const BWEpisode& e : eligible) {
      const bool playedHere = e.playhead() != 0 || e.playCount() != 0 || !e.isUnplayed();
      if (BWPodcast p = e.podcast(); !playedHere && p && !p.feedURL().empty()) unstampedFeedUrls.insert(p.feedURL());
      if (e.date("importDate") > context->syncStartTime) continue;
      if (playedHere) e.setDate("metadataTimestamp", now);
      e.setMetadataFirstSyncEligible(false);
    }
    Ops::saveInCurrentBlock(*ctx);
  });
  // Only when there is one: the controller may reset on a changed account when asked to schedule.
  if (!unstampedFeedUrls.empty())
    BWSyncController::sharedInstance().scheduleEpisodeStatePutWithFeedUrls(unstampedFeedUrls);
  return merged;
}
