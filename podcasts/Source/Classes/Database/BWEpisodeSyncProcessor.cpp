#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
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

std::optional<std::string> storedVersion(const std::string& key) {
  ValueRef v = BWUserDefaults::objectForKey(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

void storeVersion(const std::string& key, const std::optional<std::string>& version) {
  if (!version) BWUserDefaults::removeObject(key);
  else BWUserDefaults::setObject(key, Value::string(*version));
}

}  // namespace

void BWEpisodeSyncProcessor::resetVersionForFeedUrl(const std::string& feedUrl) {
  if (feedUrl.empty()) return;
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
  if (received) {
    auto ctx = BWLibrary::sharedInstance().importContext();
    Ops::performBlockAndWaitWithSave(*ctx, [&] {
      BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, modernKeyToFeedUrl(key));
      if (!podcast) return;
      BWEntityUpdaterCache cache(BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast.uuid()),
                                 BWEpisode::kEntityName, *ctx, {"guid", "metadataIdentifier"});
      for (const ValueRef& item : received->elements()) {
        if (!item || !item->is(plat::Kind::Dictionary)) continue;
        ValueRef match = cache.propertyDictionaryForSearchItem(item);
        ValueRef uuid = match ? match->entry("uuid") : nullptr;
        if (!uuid || !uuid->is(plat::Kind::String)) continue;
        BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid->str());
        if (!e) continue;
        const double timestamp = e.metadataTimestamp();
        if (ValueRef manual = item->entry("playStateManuallySet"); manual && manual->is(plat::Kind::Boolean))
          e.setPlayState(e.playState(), manual->boolValue(), kSource);
        if (ValueRef isNew = item->entry("isNew"); isNew && isNew->is(plat::Kind::Boolean) && !isNew->boolValue())
          e.setNew(false, kSource);
        double seconds = 0;
        if (ValueRef played = item->entry("lastDatePlayed"); played && played->numberAs(seconds) &&
                                                             seconds > e.lastDatePlayed())
          e.setDate("lastDatePlayed", seconds);
        if (ValueRef marked = item->entry("lastUserMarkedAsPlayedDate");
            marked && marked->numberAs(seconds) && seconds > e.date("lastUserMarkedAsPlayedDate"))
          e.setDate("lastUserMarkedAsPlayedDate", seconds);
        e.setDate("metadataTimestamp", timestamp);
      }
    });
  }
  storeVersion(key, version);
  finished(false);
}
