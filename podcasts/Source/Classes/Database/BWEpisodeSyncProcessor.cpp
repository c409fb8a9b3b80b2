/*
 * Exchanges the play states of a feed's episodes with a key-value store, one key per feed. For
 * sending, the episodes of the podcast behind the key become an array of dictionaries; for
 * receiving, such an array is matched to local episodes and merged field by field. The version
 * last merged for a key is kept in the user defaults and handed out with the next get or set. It
 * moves on only when a merge was saved, so a failed one is offered again.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"

#include "platform/clock/Clock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/Feed/BWEntityUpdaterCache.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

namespace {

// The change source of this processor's play-state changes.
constexpr int32_t kSource = 4;

// How far past this device's clock a received date may lie and still be taken.
constexpr double kFutureDateAllowanceSeconds = 24 * 60 * 60;

// Whether a received date replaces the local one. The later one wins, but not one beyond the allowance (a peer with
// a wrong clock, or a bad value): it would stay the latest for good, so the user's own plays could never move it.
bool takesDate(const ValueRef& received, double local, double& seconds) {
  // seconds is written before the comparisons, so it may be used only when the answer is true. The
  // comparison is strict: a local date of 100 is replaced by 101 and not by another 100.
  return received && received->numberAs(seconds) && seconds > local &&
         seconds <= plat::Clock::referenceNow() + kFutureDateAllowanceSeconds;
}

// Anything stored that is not a string counts as no version.
std::optional<std::string> storedVersion(const std::string& key) {
  ValueRef v = BWUserDefaults::objectForKey(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

// Without a version the key is removed, so an older one does not stay behind.
void storeVersion(const std::string& key, const std::optional<std::string>& version) {
  if (!version) BWUserDefaults::removeObject(key);
  else BWUserDefaults::setObject(key, Value::string(*version));
}

}  // namespace

void BWEpisodeSyncProcessor::resetVersionForFeedUrl(const std::string& feedUrl) {
  if (feedUrl.empty()) return;
  // Forgets the version under the same key the exchange uses, so the next one for this feed starts
  // without any.
  BWUserDefaults::removeObject(feedUrlToModernKey(feedUrl));
}

std::optional<std::string> BWEpisodeSyncProcessor::versionForGetTransaction(RWKeyValueStoreTransaction&,
                                                                            const std::string& key) {
  return storedVersion(key);
}

std::optional<QZKeyValueStoreTransactionProcessing::Bytes> BWEpisodeSyncProcessor::dataForSetTransaction(
    RWKeyValueStoreTransaction&, const std::string& key, std::optional<std::string>& version) {
  ValueRef array = Value::array();
  auto ctx = BWLibrary::sharedInstance().importContext();
  ctx->performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, modernKeyToFeedUrl(key));
    if (!podcast) return;
    auto episodes = bwWrap<BWEpisode>(Ops::objectsInEntity(
        *ctx, BWEpisode::kEntityName, BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()), {}));
    for (const BWEpisode& e : episodes) {
      std::string guid = e.string("guid"), identifier = e.metadataIdentifier();
      // The receiving side finds its episode by these two values, so an episode lacking either
      // could not be matched there.
      if (guid.empty() || identifier.empty()) continue;
      ValueRef d = Value::dictionary();
      d->setEntry("guid", Value::string(guid));
      d->setEntry("metadataIdentifier", Value::string(identifier));
      d->setEntry("playStateManuallySet", Value::boolean(e.playStateManuallySet()));
      d->setEntry("lastDatePlayed", Value::float64(e.lastDatePlayed()));
      d->setEntry("lastUserMarkedAsPlayedDate", Value::float64(e.date("lastUserMarkedAsPlayedDate")));
      d->setEntry("isNew", Value::boolean(e.isNew()));
      array->append(d);
    }
  });
  // An unknown podcast and one without episodes to send both end here; version is then left as the
  // caller passed it.
  if (array->elements().empty()) return std::nullopt;
  version = storedVersion(key);
  RWKeyValueStoreNode node;
  node.key = key;
  node.setObjectValue(array);
  return node.value;
}

void BWEpisodeSyncProcessor::mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>& data,
                                       const std::string& key, const std::optional<std::string>&,
                                       const std::optional<std::string>& version, bool, FinishedBlock finished) {
  RWKeyValueStoreNode node;
  node.key = key;
  if (data) node.value = *data;
  ValueRef received = node.hasData() ? node.objectValueMatching(plat::Kind::Array) : nullptr;
  // Starts true, so an exchange with no data, or with data that is not an array, still stores its
  // version.
  bool merged = true;
  if (received) {
    auto ctx = BWLibrary::sharedInstance().importContext();
    merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
      BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, modernKeyToFeedUrl(key));
      if (!podcast) return;
      // Covers all episodes of this podcast, so each received item is looked up by guid and
      // metadata identifier without a fetch of its own.
      BWEntityUpdaterCache cache(BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()),
                                 BWEpisode::kEntityName, *ctx, {"guid", "metadataIdentifier"});
      for (const ValueRef& item : received->elements()) {
        // A malformed or unmatched item is skipped on its own, and the rest of the array is still
        // merged.
        if (!item || !item->is(plat::Kind::Dictionary)) continue;
        ValueRef match = cache.propertyDictionaryForSearchItem(item);
        ValueRef uuid = match ? match->entry("uuid") : nullptr;
        if (!uuid || !uuid->is(plat::Kind::String)) continue;
        BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid->str());
        if (!e) continue;
        // Read before the setters run and written back after them, so a merge leaves the timestamp
        // as it was, whatever the setters do to it.
        const double timestamp = e.metadataTimestamp();
        // Only the manual flag is taken over; the episode's own play state is passed back in
        // unchanged.
        if (ValueRef manual = item->entry("playStateManuallySet"); manual && manual->is(plat::Kind::Boolean))
          e.setPlayState(e.playState(), manual->boolValue(), kSource);
        // New can only be switched off by a peer. A received true is ignored, so an episode
        // already seen here does not become new again.
        if (ValueRef isNew = item->entry("isNew"); isNew && isNew->is(plat::Kind::Boolean) && !isNew->boolValue())
          e.setNew(false, kSource);
        double seconds = 0;
        if (takesDate(item->entry("lastDatePlayed"), e.lastDatePlayed(), seconds)) e.setDate("lastDatePlayed", seconds);
        if (takesDate(item->entry("lastUserMarkedAsPlayedDate"), e.date("lastUserMarkedAsPlayedDate"), seconds))
          e.setDate("lastUserMarkedAsPlayedDate", seconds);
        e.setDate("metadataTimestamp", timestamp);
      }
    });
  }
  // Kept, the version would tell the next exchange that these states are here: they would not come again.
  if (merged) storeVersion(key, version);
  else RW_LOG("Cloud Sync: Play states not merged; the next sync of the feed brings them again");
  // Called after a failed merge as well as a good one; the difference between them lies only in
  // the stored version.
  finished(false);
}
