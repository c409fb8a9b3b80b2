#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"

#include <algorithm>
#include <unordered_map>

#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWEntityUpdaterCache.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

namespace {

BWSyncController& controller() { return BWSyncController::sharedInstance(); }

bool boolEntry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) return v->boolValue();
  int64_t n = 0;
  return v->is(plat::Kind::Number) && v->numberAs(n) && n != 0;
}

std::optional<std::string> stringEntry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

int64_t int64Entry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  int64_t n = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(n);
  return n;
}

std::optional<double> dateEntry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  if (!v) return std::nullopt;
  if (v->is(plat::Kind::Date)) return v->dateValue();
  double d = 0;
  if (v->is(plat::Kind::Number) && v->numberAs(d)) return d;
  return std::nullopt;
}

// The metrics file is kept in the clear: a private feed's credentials and query tokens stay out of it.
ValueRef withFeedRedacted(ValueRef dict) {
  if (auto feed = stringEntry(dict, "feedURL"))
    dict->setEntry("feedURL", Value::string(plat::URLSessionTask::redactedURL(*feed)));
  return dict;
}

}  // namespace

BWSubscriptionSyncProcessor::BWSubscriptionSyncProcessor() : changesAtBuild_(controller().subscriptionChangeCount()) {}

const std::vector<std::string>& BWSubscriptionSyncProcessor::syncedProperties() {
  static const auto& names = *new std::vector<std::string>{
      "feedURL",     "subscribed",         "title",     "updatedDate",   "addedDate", "podcastPID",
      "storeCollectionId", "playbackNewestToOldest", "darkCount", "lastTouchDate", "uuid",      "sortAscending"};
  return names;
}

plat::objectgraph::PredicateRef BWSubscriptionSyncProcessor::predicateForSyncablePodcasts() {
  return PredicateBWAdditions::AND(BWPodcastPredicate::predicateForAllPodcasts(),
                                   BWPodcastPredicate::predicateForOrphanedFromCloud(false));
}

bool BWSubscriptionSyncProcessor::isAcceptableFeedURL(const std::string& url) { return URLRWAdditions::isHttpURL(url); }

std::set<std::string> BWSubscriptionSyncProcessor::addedSubscriptions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return addedSubscriptions_;
}

std::optional<std::string> BWSubscriptionSyncProcessor::versionForGetTransaction(RWKeyValueStoreTransaction&,
                                                                                 const std::string&) {
  // The count stays the one taken when the get was chosen over a set (nothing was dirty then): a change made
  // while the get waited in the controller's queue is no more in its reply than one made while it was on the wire.
  return controller().podcastSyncVersion();
}

std::optional<QZKeyValueStoreTransactionProcessing::Bytes> BWSubscriptionSyncProcessor::dataForSetTransaction(
    RWKeyValueStoreTransaction&, const std::string& key, std::optional<std::string>& version) {
  changesAtBuild_ = controller().subscriptionChangeCount();
  if (!controller().syncDirtyFlag() && controller().hasPodcastSyncVersion()) {
    controller().finishSubscriptionMerge(false, changesAtBuild_);
    return std::nullopt;
  }
  ValueRef payload = _podcastSubscriptions();
  // Read short, the list would tell the account, and every device that follows it, that these podcasts are gone.
  // Nothing goes out; the flag stays set for the next sync.
  if (!payload) {
    RW_LOG("Cloud Sync: Not writing subscriptions; the library failed to read them");
    return std::nullopt;
  }
  version = controller().podcastSyncVersion();
  RWKeyValueStoreNode node;
  node.key = key;
  node.setObjectValue(payload);
  // The flag stays set until the reply that carries this payload has merged.
  return node.value;
}

ValueRef BWSubscriptionSyncProcessor::_podcastSubscriptions() {
  ValueRef out = Value::array();
  auto ctx = BWLibrary::sharedInstance().importContext();
  const bool read = Ops::performBlockAndWaitWithSave(*ctx, [&] {
    auto podcasts = bwWrap<BWPodcast>(Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, predicateForSyncablePodcasts(),
                                                           BWLibrary::currentPodcastSortDescriptors()));
    for (const BWPodcast& p : podcasts) {
      if (p.feedURL().empty()) continue;
      // Marked synced only once the account took this set (see mergeData):
      // a set that fails or is refused leaves it spared by the next one.
      if (!p.hasBeenSynced()) {
        std::lock_guard<std::mutex> lock(mutex_);
        addedSubscriptions_.insert(p.uuid());
      }
      ValueRef d = Value::dictionary();
      for (const char* name : {"feedURL", "title", "uuid"})
        if (auto s = p.optionalString(name)) d->setEntry(name, Value::string(*s));
      if (!p.isNull("subscribed")) d->setEntry("subscribed", Value::boolean(p.subscribed()));
      d->setEntry("playbackNewestToOldest", Value::boolean(p.playbackNewestToOldest()));
      d->setEntry("sortAscending", Value::boolean(p.sortAscending()));
      for (const char* name : {"podcastPID", "storeCollectionId", "darkCount"})
        if (!p.isNull(name)) d->setEntry(name, Value::int64(p.int64(name)));
      for (const char* name : {"updatedDate", "addedDate", "lastTouchDate"})
        if (!p.isNull(name)) d->setEntry(name, Value::date(p.date(name)));
      out->append(d);
    }
  });
  return read ? out : nullptr;
}

ValueRef BWSubscriptionSyncProcessor::syncDictionaryToMetricsDictionary(const ValueRef& dict) {
  ValueRef out = Value::dictionary();
  for (const std::string& name : syncedProperties()) {
    ValueRef v = dict->entry(name);
    if (!v) continue;
    out->setEntry(name, v->is(plat::Kind::Date) ? Value::float64(v->dateValue()) : v);
  }
  return withFeedRedacted(out);
}

void BWSubscriptionSyncProcessor::mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data,
                                            const std::string& key, const std::optional<std::string>&,
                                            const std::optional<std::string>& version, bool mismatch,
                                            FinishedBlock finished) {
  // Changes the user made after the request was built; what this merge's own
  // library calls mark below (under a SubscriptionMergeScope) is not counted.
  const bool changedSinceBuild = controller().subscriptionChangeCount() != changesAtBuild_.load();
  // A get answers with the account as it stood before the change counted since it was chosen: merged, it would set
  // that change back (a podcast just unsubscribed from subscribed again). It is left unmerged and its version not
  // taken; the flag stays set, and the next set, checked against the version held, brings in what the account
  // changed meanwhile.
  if (transaction.type() == RWKeyValueStoreTransaction::kGet && changedSinceBuild) {
    RW_LOG("Cloud Sync: Not merging subscriptions received after a change here; the next set carries it");
    controller().finishSubscriptionMerge(true, changesAtBuild_);
    return finished(false);
  }
  RWKeyValueStoreNode node;
  node.key = key;
  if (data) node.value = *data;
  ValueRef received = node.hasData() ? node.objectValueMatching(plat::Kind::Array) : nullptr;
  // Entries none of which can be read say nothing about what the account holds: matching them would find
  // nothing and take every local subscription for removed. Only an empty list means "holds none".
  if (received && !received->elements().empty() &&
      std::none_of(received->elements().begin(), received->elements().end(), [](const ValueRef& item) {
        return item && item->is(plat::Kind::Dictionary) && stringEntry(item, "feedURL");
      })) {
    RW_LOG("Cloud Sync: Ignoring %lu received subscriptions without a readable entry",
           static_cast<unsigned long>(received->elements().size()));
    received = nullptr;
  }
  // Whether the library took every step of this merge: only then is the reply's version kept. A failed step ends
  // the merge, since what the failed matching collected to add or remove may be wrong (a lookup that failed finds
  // nothing, and its entry would be added again).
  bool merged = true;
  if (received) {
    std::vector<ValueRef> toAdd;
    std::vector<std::string> toRemove;
    auto ctx = BWLibrary::sharedInstance().importContext();
    const std::set<std::string> added = addedSubscriptions();
    auto metricsBase = [&] {
      ValueRef m = Value::dictionary();
      if (version) m->setEntry("version", Value::string(*version));
      m->setEntry("mismatch", Value::boolean(mismatch));
      return m;
    };
    // The syncable podcasts the matching loads, held until the order is set:
    // the context keeps objects weakly, and held they need no store read.
    std::vector<plat::objectgraph::ObjectRef> loaded;
    merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
      BWSyncController::SubscriptionMergeScope merging;
      BWEntityUpdaterCache cache(predicateForSyncablePodcasts(), BWPodcast::kEntityName, *ctx,
                                 {"podcastPID", "storeCollectionId", "feedURL", "uuid"});
      cache.setAllowKeyForValue([](const std::string& property, const ValueRef& value) {
        if (property != "podcastPID" && property != "storeCollectionId") return true;
        int64_t n = 0;
        return !(value && value->numberAs(n) && n == 0);
      });
      for (const ValueRef& item : received->elements()) {
        if (!item || !item->is(plat::Kind::Dictionary)) continue;
        ValueRef match = cache.propertyDictionaryForSearchItem(item);
        ValueRef uuid = match ? match->entry("uuid") : nullptr;
        BWPodcast podcast = uuid && uuid->is(plat::Kind::String) ? BWPodcast::podcastForUuid(*ctx, uuid->str()) : BWPodcast();
        if (!stringEntry(item, "feedURL")) continue;
        ValueRef metrics;
        if (RWMetrics::isEnabled()) {
          metrics = withFeedRedacted(item->copy());
          if (version) metrics->setEntry("version", Value::string(*version));
          metrics->setEntry("mismatch", Value::boolean(mismatch));
          metrics->setEntry("sync_data", syncDictionaryToMetricsDictionary(item));
        }
        if (podcast) {
          RWMetrics::recordUserAction("cloud_sync_update_podcast", metrics);
          updateSettingsForPodcast(podcast, item, *ctx);
        } else if (boolEntry(item, "subscribed")) {
          RWMetrics::recordUserAction("cloud_sync_add_podcast", metrics);
          toAdd.push_back(item);
        }
      }
      cache.enumerateUnvisitedItemUuids([&](const std::string& uuid, bool&) {
        BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
        if (!podcast || added.count(uuid) || !podcast.subscribed()) return;
        // One the user subscribed to once the request was under way is not in the value that answers it: never
        // synced, it has not reached the account, so the account cannot have dropped it. The next set carries it.
        if (changedSinceBuild && !podcast.hasBeenSynced()) return;
        toRemove.push_back(uuid);
      });
      loaded = cache.loadedObjects();
    });
    if (merged && !toAdd.empty()) {
      // An entry the matching missed may still be a local podcast: one whose feed moved is found by its new
      // address only when added. The account holds that one, so it is not removed.
      std::set<std::string> taken;
      merged = subscribeFromCloudToPodcasts(toAdd, &taken);
      std::erase_if(toRemove, [&](const std::string& uuid) { return taken.count(uuid) > 0; });
    }
    if (merged)
      for (size_t i = 0; i < toRemove.size(); ++i) RWMetrics::recordUserAction("cloud_sync_delete_podcast", metricsBase());
    if (merged && !toRemove.empty()) {
      RW_LOG("Cloud Sync: Removing %lu podcasts the account no longer holds", static_cast<unsigned long>(toRemove.size()));
      auto library = BWLibrary::sharedInstance().mainOrPrivateContext();
      BWLibrary::sharedInstance().deleteFromSyncPodcastsWithUuids(toRemove);
      // The removal runs later on the library's context; waited for here, since a refused set goes out again as
      // soon as this merge reports, and built before the removal it would put them back on the account.
      library->performAndWait([] {});
    }
    if (merged) {
      merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
        BWSyncController::SubscriptionMergeScope merging;
        orderSubscribedPodcasts(received, *ctx);
      });
    }
    loaded.clear();
  }
  if (merged && transaction.type() == RWKeyValueStoreTransaction::kSet && !mismatch) {
    const std::set<std::string> carried = addedSubscriptions();
    if (!carried.empty()) {
      auto ctx = BWLibrary::sharedInstance().importContext();
      merged = Ops::performBlockAndWaitWithSave(*ctx, [&] {
        BWSyncController::SubscriptionMergeScope merging;
        for (const std::string& uuid : carried)
          if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid)) p.setHasBeenSynced(true);
      });
    }
  }
  // Kept after a failed merge, the version would tell the next exchange that the account's subscriptions are here.
  if (merged) controller().setPodcastSyncVersion(version);
  else RW_LOG("Cloud Sync: Subscriptions not merged; the next sync brings them again");
  BWLibrary::sharedInstance().deleteHiddenPodcasts();
  // A change the user made while this merge ran is counted too, and keeps the flag.
  controller().finishSubscriptionMerge(mismatch, changesAtBuild_);
  // Not resent at once after a failed merge: with a library that keeps failing it would go out again and again.
  // After a refused set the flag stays set; the next regular sync, against the version held, gets the account's
  // value back.
  finished(merged && mismatch);
}

void BWSubscriptionSyncProcessor::updateSettingsForPodcast(const BWPodcast& podcast, const ValueRef& dict,
                                                           plat::objectgraph::ObjectContext& ctx) {
  podcast.setHasBeenSynced(true);
  podcast.setOrphanedFromCloud(false);
  const bool subscribed = boolEntry(dict, "subscribed");
  if (subscribed != podcast.subscribed()) {
    if (subscribed) BWLibrary::sharedInstance().enableSubscriptionOnPodcastUuid(podcast.uuid(), controller().syncDirtyFlag(), ctx);
    else BWLibrary::sharedInstance().disableSubscriptionOnPodcastUuid(podcast.uuid(), controller().syncDirtyFlag(), ctx);
  }
  // Set only when they differ: each set marks the podcast's stations for a
  // rebuild, which an unchanged order does not need.
  if (const bool b = boolEntry(dict, "playbackNewestToOldest"); b != podcast.playbackNewestToOldest())
    podcast.setPlaybackNewestToOldest(b);
  if (const bool b = boolEntry(dict, "sortAscending"); b != podcast.sortAscending()) podcast.setSortAscending(b);
  auto touched = dateEntry(dict, "lastTouchDate");
  if (touched && dict->entry("darkCount") && podcast.lastTouchDate() < *touched)
    podcast.setInt64("darkCount", int64Entry(dict, "darkCount"));
  auto feed = stringEntry(dict, "feedURL");
  if (feed && *feed != podcast.feedURL() && isAcceptableFeedURL(*feed)) podcast.setString("feedURL", *feed);
}

bool BWSubscriptionSyncProcessor::subscribeFromCloudToPodcasts(const std::vector<ValueRef>& podcasts,
                                                               std::set<std::string>* taken) {
  auto ctx = BWLibrary::sharedInstance().importContext();
  return Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWSyncController::SubscriptionMergeScope merging;
    for (const ValueRef& dict : podcasts) {
      auto feed = stringEntry(dict, "feedURL");
      if (!feed || !isAcceptableFeedURL(*feed)) {
        RW_LOG("Cloud Sync: Not adding a podcast without an http or https feed URL");
        continue;
      }
      if (BWPodcast existing = BWPodcast::podcastForFeedUrl(*ctx, *feed); existing && existing.hidden()) continue;
      const std::string title = stringEntry(dict, "title").value_or("");
      RW_LOG("Adding Podcast from Sync: %@", title);
      BWPodcast p = BWPodcast::insertNewPodcast(*ctx, true, *feed, title, "", "", std::nullopt, "", "");
      if (!p) continue;
      if (taken) taken->insert(p.uuid());
      p.setHasBeenSynced(true);
      p.setInt64("podcastPID", std::max<int64_t>(0, int64Entry(dict, "podcastPID")));
      p.setInt64("storeCollectionId", std::max<int64_t>(0, int64Entry(dict, "storeCollectionId")));
      p.setImporting(true);
      updateSettingsForPodcast(p, dict, *ctx);
    }
  });
}

void BWSubscriptionSyncProcessor::orderSubscribedPodcasts(const ValueRef& received, plat::objectgraph::ObjectContext& ctx) {
  // The order comes from the store as ids alone: the podcasts the matching
  // holds are registered and loaded, so only the others are read.
  std::vector<BWPodcast> all;
  for (const auto& id :
       Ops::objectIdsInEntity(ctx, BWPodcast::kEntityName, nullptr, BWLibrary::currentPodcastSortDescriptors()))
    if (auto object = ctx.objectWithID(id)) all.emplace_back(object);
  std::vector<std::string> feeds;
  for (const ValueRef& item : received->elements()) {
    if (!item || !item->is(plat::Kind::Dictionary)) continue;
    int64_t n = 0;
    ValueRef s = item->entry("subscribed");
    bool one = s && ((s->is(plat::Kind::Boolean) && s->boolValue()) || (s->is(plat::Kind::Number) && s->numberAs(n) && n == 1));
    if (auto feed = stringEntry(item, "feedURL"); one && feed) feeds.push_back(*feed);
  }
  if (feeds.empty()) return;
  // The first podcast of each feed URL, so that each received URL is found once.
  std::unordered_map<std::string, size_t> firstOfFeed;
  for (size_t i = 0; i < all.size(); ++i) firstOfFeed.emplace(all[i].feedURL(), i);
  std::vector<BWPodcast> work(all.begin(), all.end()), output;
  size_t next = 0, head = 0;
  while (next < feeds.size()) {
    if (head < work.size()) {
      const BWPodcast& p = work[head++];
      if (!p.subscribed()) {
        output.push_back(p);
        continue;
      }
    }
    if (auto it = firstOfFeed.find(feeds[next]); it != firstOfFeed.end()) output.push_back(all[it->second]);
    ++next;
  }
  for (; head < work.size(); ++head) output.push_back(work[head]);
  int64_t n = static_cast<int64_t>(output.size());
  for (const BWPodcast& p : output) p.setSortOrder(n--);
}
