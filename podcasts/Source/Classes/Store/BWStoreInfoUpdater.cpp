#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWLibraryLinkService.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"

using plat::Kind;
using plat::ValueRef;

namespace {

struct Requests {
  std::mutex mutex;
  std::vector<std::string> uuids;
};
Requests& requests() {
  static auto* r = new Requests;
  return *r;
}

void record(const std::string& uuid) {
  std::lock_guard<std::mutex> g(requests().mutex);
  if (requests().uuids.size() >= 1024) requests().uuids.erase(requests().uuids.begin());
  requests().uuids.push_back(uuid);
}

// A check stamped ahead of now was taken before the clock was set back; it
// would hold the lookup off until the clock caught up, so it counts as due.
bool checkDue(double last, double interval, double now) { return now > last + interval || last > now; }

void inLibrary(const std::function<void(plat::objectgraph::ObjectContext&)>& block) {
  auto ctx = BWDB::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] { block(*ctx); });
}

void save(plat::objectgraph::ObjectContext& ctx) {
  if (!ManagedObjectContextBWAdditions::saveInCurrentBlock(ctx)) RW_LOG("The store information was not saved");
}

std::optional<std::string> text(const ValueRef& dictionary, const char* key) {
  ValueRef v = dictionary->entry(key);
  if (!v || !v->is(Kind::String) || v->str().empty()) return std::nullopt;
  return v->str();
}

std::optional<int64_t> number(const ValueRef& v) {
  int64_t n = 0;
  if (v && v->is(Kind::Number) && v->numberAs(n)) return n;
  if (v && v->is(Kind::String)) {
    try {
      size_t used = 0;
      n = std::stoll(v->str(), &used);
      if (used == v->str().size()) return n;
    } catch (...) {
    }
  }
  return std::nullopt;
}

bool optionalTextDiffers(const std::optional<std::string>& stored, const std::string& value) {
  return !stored || *stored != value;
}

}  // namespace

BWStoreInfoUpdater::BWStoreInfoUpdater()
    : updateQueue_(plat::SerialQueue::create("com.zarvo.podcasts.storeinfo")),
      storeQueue_(RWBaseStoreService::defaultQueue()) {}

void BWStoreInfoUpdater::updateStoreInfoForPodcast(const std::string& podcastUuid) {
  if (podcastUuid.empty()) return;
  record(podcastUuid);
  BWStoreInfoUpdater& self = sharedInstance();
  self.updateQueue_->async([&self, podcastUuid] { self.update(podcastUuid); });
}

void BWStoreInfoUpdater::updateStoreInfoForEpisodesAndPodcast(const std::string& podcastUuid,
                                                              bool skipPodcastLastCheckDate) {
  if (podcastUuid.empty()) return;
  record(podcastUuid);
  sharedInstance().updateEpisodesAndPodcast(podcastUuid, skipPodcastLastCheckDate);
}

std::vector<std::string> BWStoreInfoUpdater::takeRequests() {
  std::lock_guard<std::mutex> g(requests().mutex);
  return std::exchange(requests().uuids, {});
}

void BWStoreInfoUpdater::update(const std::string& podcastUuid) {
  bool linked = false;
  bool found = false;
  std::vector<std::string> feeds;
  inLibrary([&](plat::objectgraph::ObjectContext& ctx) {
    BWPodcast podcast = BWPodcast::podcastForUuid(ctx, podcastUuid);
    if (!podcast) return;
    found = true;
    const double now = plat::Clock::referenceNow();
    if (podcast.storeCollectionId() != 0 ||
        !checkDue(podcast.date("lastStorePodcastInfoCheckDate"), kPodcastCheckInterval, now))
      return;
    linked = true;
    podcast.setDate("lastStorePodcastInfoCheckDate", now);
    save(ctx);
    const std::string feed = podcast.feedURL();
    const std::string updated = podcast.updatedFeedURL();
    if (!updated.empty() && !feed.empty()) feeds = {updated, feed};
    else if (!feed.empty()) feeds = {feed};
  });
  if (!found) return;
  if (linked) {
    if (!feeds.empty()) BWLibraryLinkService::updateZenoIdForPodcast(podcastUuid, feeds);
    return;
  }
  updateEpisodesAndPodcast(podcastUuid, false);
}

void BWStoreInfoUpdater::updateEpisodesAndPodcast(const std::string& podcastUuid, bool skipPodcastLastCheckDate) {
  int64_t storeId = 0;
  inLibrary([&](plat::objectgraph::ObjectContext& ctx) {
    BWPodcast podcast = BWPodcast::podcastForUuid(ctx, podcastUuid);
    if (!podcast || podcast.storeCollectionId() == 0) return;
    const double now = plat::Clock::referenceNow();
    const bool podcastDue =
        skipPodcastLastCheckDate || checkDue(podcast.date("lastStorePodcastInfoCheckDate"), kPodcastCheckInterval, now);
    const bool urlsMissing = !podcast.optionalString("storeCleanURL") || !podcast.optionalString("storeShortURL");
    if (podcastDue && urlsMissing) {
      podcast.setDate("lastStorePodcastInfoCheckDate", now);
      save(ctx);
      storeId = podcast.storeCollectionId();
      return;
    }
    if (!checkDue(podcast.date("lastStoreEpisodesInfoCheckDate"), kEpisodesCheckInterval, now)) return;
    if (episodesWithMissingZenoIdsForPodcast(podcastUuid, ctx).empty()) return;
    storeId = podcast.storeCollectionId();
  });
  if (storeId == 0) return;
  getStoreInfoForPodcastWithZenoId(
      storeId, [this, podcastUuid](std::optional<std::string> url, std::optional<std::string> shortUrl,
                                   std::vector<int64_t> ids, std::map<std::string, int64_t> byGuid) {
        inLibrary([&](plat::objectgraph::ObjectContext& ctx) {
          BWPodcast podcast = BWPodcast::podcastForUuid(ctx, podcastUuid);
          if (!podcast) return;
          bool changed = false;
          if (url && optionalTextDiffers(podcast.optionalString("storeCleanURL"), *url)) {
            podcast.setString("storeCleanURL", *url);
            changed = true;
          }
          if (shortUrl && optionalTextDiffers(podcast.optionalString("storeShortURL"), *shortUrl)) {
            podcast.setString("storeShortURL", *shortUrl);
            changed = true;
          }
          if (changed) save(ctx);
          updateStoreInfoForEpisodesInPodcast(podcastUuid, ids, byGuid);
        });
      });
}

void BWStoreInfoUpdater::getStoreInfoForPodcastWithZenoId(int64_t zenoId, PodcastInfoCallback callback) {
  auto lookup = RWContentLookupService::initWithIds({zenoId});
  lookup->setProfile("product");
  lookup->setQueue(storeQueue_);
  lookup->request([zenoId, callback = std::move(callback)](ValueRef results) {
    auto info = podcastInfoFromResults(results, zenoId);
    if (!info) return;
    callback(std::move(info->url), std::move(info->shortUrl), std::move(info->episodeIds),
             std::move(info->episodesByGuid));
  });
}

std::optional<BWStoreInfoUpdater::PodcastInfo> BWStoreInfoUpdater::podcastInfoFromResults(const ValueRef& results,
                                                                                          int64_t zenoId) {
  ValueRef item = results && results->is(Kind::Dictionary) ? results->entry(std::to_string(zenoId)) : nullptr;
  if (!item || !item->is(Kind::Dictionary)) return std::nullopt;
  PodcastInfo info;
  if (ValueRef children = item->entry("childrenIds"); children && children->is(Kind::Array))
    for (const ValueRef& id : children->elements())
      if (auto n = number(id)) info.episodeIds.push_back(*n);
  std::set<int64_t> matched;
  if (ValueRef children = item->entry("children"); children && children->is(Kind::Dictionary)) {
    for (const auto& [key, child] : children->entries()) {
      if (!child || !child->is(Kind::Dictionary)) continue;
      auto guid = text(child, "podcastEpisodeGuid");
      auto id = number(plat::Value::string(key));
      if (!guid || !id) continue;
      info.episodesByGuid[*guid] = *id;
      matched.insert(*id);
    }
  }
  std::erase_if(info.episodeIds, [&](int64_t id) { return matched.count(id) > 0; });
  info.url = text(item, "url");
  info.shortUrl = text(item, "shortUrl");
  return info;
}

void BWStoreInfoUpdater::getStoreInfoForEpisodesWithZenoIds(std::vector<int64_t> ids, EpisodeInfoCallback callback) {
  auto lookup = RWContentLookupService::initWithIds(ids);
  lookup->setProfile("podcast-product");
  lookup->setQueue(storeQueue_);
  lookup->request([ids, callback = std::move(callback)](ValueRef results) {
    callback(episodesByURLFromResults(results, ids));
  });
}

std::map<std::string, int64_t> BWStoreInfoUpdater::episodesByURLFromResults(const ValueRef& results,
                                                                         const std::vector<int64_t>& ids) {
  std::map<std::string, int64_t> byURL;
  if (!results || !results->is(Kind::Dictionary)) return byURL;
  for (int64_t id : ids) {
    ValueRef item = results->entry(std::to_string(id));
    ValueRef offers = item && item->is(Kind::Dictionary) ? item->entry("offers") : nullptr;
    ValueRef offer = offers && offers->is(Kind::Array) && offers->size() > 0 ? offers->elements()[0] : nullptr;
    ValueRef download = offer && offer->is(Kind::Dictionary) ? offer->entry("download") : nullptr;
    if (!download || !download->is(Kind::Dictionary)) continue;
    if (auto url = text(download, "url")) byURL[*url] = id;
  }
  return byURL;
}

void BWStoreInfoUpdater::updateStoreInfoForEpisodesInPodcast(const std::string& podcastUuid,
                                                             const std::vector<int64_t>& episodeIds,
                                                             const std::map<std::string, int64_t>& episodesByGuid) {
  std::vector<int64_t> remainingIds;
  bool lookUpByURL = false;
  inLibrary([&](plat::objectgraph::ObjectContext& ctx) {
    BWPodcast podcast = BWPodcast::podcastForUuid(ctx, podcastUuid);
    const double now = plat::Clock::referenceNow();
    if (!podcast || !checkDue(podcast.date("lastStoreEpisodesInfoCheckDate"), kEpisodesCheckInterval, now)) return;
    podcast.setDate("lastStoreEpisodesInfoCheckDate", now);
    save(ctx);
    std::vector<BWEpisode> missing = episodesWithMissingZenoIdsForPodcast(podcastUuid, ctx);
    if (missing.empty()) return;
    bool changed = false;
    std::vector<BWEpisode> unmatched;
    for (const BWEpisode& episode : missing) {
      auto it = episodesByGuid.find(episode.guid());
      if (it == episodesByGuid.end()) {
        unmatched.push_back(episode);
        continue;
      }
      changed = updateZenoId(it->second, episode) || changed;
    }
    if (changed) save(ctx);
    if (!unmatched.empty() && !episodeIds.empty()) {
      remainingIds = episodeIds;
      lookUpByURL = true;
    }
  });
  if (!lookUpByURL) return;
  getStoreInfoForEpisodesWithZenoIds(remainingIds, [podcastUuid](std::map<std::string, int64_t> byURL) {
    inLibrary([&](plat::objectgraph::ObjectContext& ctx) {
      bool changed = false;
      for (const BWEpisode& episode : episodesWithMissingZenoIdsForPodcast(podcastUuid, ctx)) {
        auto it = byURL.find(episode.enclosureURL());
        if (it != byURL.end()) changed = updateZenoId(it->second, episode) || changed;
      }
      if (changed) save(ctx);
    });
  });
}

bool BWStoreInfoUpdater::updateZenoId(std::optional<int64_t> id, const BWEpisode& episode) {
  if (!id || *id <= 0) return false;
  const int64_t stored = episode.storeTrackId();
  // A stored extended id is first written in the plain form.
  const int64_t plainStored = BWStorePlatformUtil::wyrmIdToZenoId(stored);
  if (plainStored != stored) episode.setStoreTrackId(plainStored);
  const int64_t zeno = BWStorePlatformUtil::wyrmIdToZenoId(*id);
  if (zeno == plainStored) return plainStored != stored;
  episode.setStoreTrackId(zeno);
  return true;
}

std::vector<BWEpisode> BWStoreInfoUpdater::episodesWithMissingZenoIdsForPodcast(const std::string& podcastUuid,
                                                                                plat::objectgraph::ObjectContext& ctx) {
  auto predicate = PredicateBWAdditions::AND(
      BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcastUuid),
      PredicateBWAdditions::format("(%K = %@ OR %K = %@)", {"storeTrackId", int64_t(0), "storeTrackId",
                                                            BWStorePlatformUtil::kSchemeOffset}));
  std::vector<BWEpisode> out;
  for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(ctx, BWEpisode::kEntityName, predicate, {}))
    out.emplace_back(o);
  return out;
}
