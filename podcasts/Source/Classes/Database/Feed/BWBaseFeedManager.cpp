#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageStore.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWEpisodeUpdaterCache.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/URLSessionTaskBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWStoredFile.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"

using Ops = ManagedObjectContextBWAdditions;

namespace {

// The feed-hash table and the updating set, each under its own lock; both
// are reached from delegate threads until exit, so they are never destroyed.
std::mutex& metadataLock() {
  static auto* m = new std::mutex;
  return *m;
}

plat::ValueRef& dictionary() {
  static auto* d = new plat::ValueRef;
  return *d;
}

// Under the lock.
plat::ValueRef& loaded() {
  plat::ValueRef& d = dictionary();
  if (d) return d;
  d = plat::Value::dictionary();
  std::string path = BWBaseFeedManager::metadataPath();
  if (path.empty()) return d;
  auto bytes = BWStoredFile::read(path, "subscription metadata");
  if (!bytes) return d;
  plat::plist::Error error;
  plat::ValueRef stored = plat::plist::decode(bytes->data(), bytes->size(), &error);
  if (stored && stored->is(plat::Kind::Dictionary))
    d = stored->deepCopy();
  else
    BWStoredFile::logUnreadable(path, "subscription metadata", stored ? "not a dictionary" : error.description);
  return d;
}

struct UpdatingSet {
  std::mutex mutex;
  std::set<std::string> urls;
};

UpdatingSet& updating() {
  static auto* s = new UpdatingSet;
  return *s;
}

std::optional<std::string> stripped(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return StringRWAdditions::stringByStrippingHTML(*s);
}

// What a matched episode's refresh writes, fetched into the updater cache's
// records so that an unchanged item is recognised there.
const std::vector<std::string>& refreshedProperties() {
  static const auto& p = *new std::vector<std::string>{
      "feedDeleted", "cleanedTitle", "itemDescription", "itemDescriptionHasHTML", "itemDescriptionWithoutHTML",
      "author",      "uti",          "audio",           "video",                  "externalType",
      "mimeType",    "trackNum",     "duration",        "explicit",               "episodeLevel"};
  return p;
}

using plat::objectgraph::StoredValue;

// Stored values against what a setter would store (a nil property is NULL).
// Kinds follow the episode's attributes: text, integers and booleans in
// `integer`, doubles and dates in `real`.
bool sameString(const StoredValue& v, std::string_view s) { return !v.isNull && v.bytes == s; }
bool sameOptional(const StoredValue& v, const std::optional<std::string>& s) { return s ? sameString(v, *s) : v.isNull; }
bool sameInteger(const StoredValue& v, int64_t n) { return !v.isNull && v.integer == n; }
bool sameReal(const StoredValue& v, double d) { return !v.isNull && v.real == d; }

// The cache's columns of what the refresh writes, looked up once an import.
struct RefreshColumns {
  explicit RefreshColumns(const BWEpisodeUpdaterCache& c)
      : guid(c.column("guid")), level(c.column("episodeLevel")), feedDeleted(c.column("feedDeleted")),
        enclosure(c.column("enclosureURL")), title(c.column("title")), cleanedTitle(c.column("cleanedTitle")),
        author(c.column("author")), byteSize(c.column("byteSize")), isExplicit(c.column("explicit")),
        pubDate(c.column("pubDate")), mimeType(c.column("mimeType")), trackNum(c.column("trackNum")),
        duration(c.column("duration")), uti(c.column("uti")), audio(c.column("audio")), video(c.column("video")),
        externalType(c.column("externalType")), description(c.column("itemDescription")),
        descriptionHasHTML(c.column("itemDescriptionHasHTML")),
        descriptionWithoutHTML(c.column("itemDescriptionWithoutHTML")), uuid(c.column("uuid")) {}
  size_t guid, level, feedDeleted, enclosure, title, cleanedTitle, author, byteSize, isExplicit, pubDate, mimeType,
      trackNum, duration, uti, audio, video, externalType, description, descriptionHasHTML, descriptionWithoutHTML,
      uuid;
};

// True when every write of the refresh in updatePodcast would leave the
// episode's stored values as they are, so the episode need not be loaded.
// Mirrors those setters; any doubt answers false and the episode is loaded
// and refreshed: an item without a guid (its title and author setters also
// re-derive the sync identifier).
bool refreshChangesNothing(const BWEpisodeUpdaterCache& cache, const RefreshColumns& c, size_t row,
                           const RWPodcastFeedItem& item, const std::string& title, const std::string& cleanedTitle,
                           const std::string& enclosure, int64_t level) {
  auto at = [&](size_t column) -> const StoredValue& { return cache.value(row, column); };
  if (!item.guid || !sameString(at(c.guid), *item.guid)) return false;
  if (!sameInteger(at(c.level), level) || !sameInteger(at(c.feedDeleted), 0)) return false;
  if (!sameString(at(c.enclosure), enclosure) || !sameString(at(c.title), title)) return false;
  if (!sameString(at(c.cleanedTitle), cleanedTitle) || !sameOptional(at(c.author), item.author)) return false;
  if (!sameInteger(at(c.byteSize), static_cast<int64_t>(item.byteSize))) return false;
  if (!sameInteger(at(c.isExplicit), item.isExplicit ? 1 : 0)) return false;
  if (item.pubDate && (at(c.pubDate).isNull ? 0.0 : at(c.pubDate).real) != *item.pubDate) return false;
  if (item.mimeType && !sameString(at(c.mimeType), *item.mimeType)) return false;
  if (item.trackNum != 0 && !sameInteger(at(c.trackNum), item.trackNum)) return false;
  if (item.duration > 0 && !sameReal(at(c.duration), item.duration)) return false;
  if (item.uti) {
    const std::string uti = BWUTIUtil::convertUti(*item.uti);
    const size_t flag = BWUTIUtil::isAudio(uti) ? c.audio : BWUTIUtil::isVideo(uti) ? c.video : c.externalType;
    if (!sameString(at(c.uti), uti) || !sameInteger(at(flag), 1)) return false;
  }
  if (!sameOptional(at(c.description), item.itemDescription)) return false;
  const bool html = item.itemDescription && StringRWAdditions::hasHTML(*item.itemDescription);
  if (!sameInteger(at(c.descriptionHasHTML), html ? 1 : 0)) return false;
  return !html || sameString(at(c.descriptionWithoutHTML),
                             StringBWAdditions::stringBySmartlyStrippingHTML(*item.itemDescription));
}

}  // namespace

BWBaseFeedManager::BWBaseFeedManager() = default;

std::shared_ptr<plat::ConcurrentQueue> BWBaseFeedManager::workQueue() {
  std::lock_guard<std::mutex> g(workQueueMutex_);
  if (!workQueue_) workQueue_ = plat::ConcurrentQueue::create(className() + "-worker");
  return workQueue_;
}

// Subscription metadata.

std::string BWBaseFeedManager::metadataPath() {
  auto caches = BWConstants::cachesDirectory();
  return caches ? *caches + kMetadataFileName : std::string();
}

void BWBaseFeedManager::removeMetadataForPodcastUuid(const std::string& uuid) {
  if (uuid.empty()) return;
  std::lock_guard<std::mutex> g(metadataLock());
  loaded()->removeEntry(uuid);
}

void BWBaseFeedManager::setMetadataForPodcastUuid(const std::string& uuid, plat::ValueRef metadata) {
  if (uuid.empty()) return;
  std::lock_guard<std::mutex> g(metadataLock());
  if (metadata) loaded()->setEntry(uuid, std::move(metadata));
  else loaded()->removeEntry(uuid);
}

plat::ValueRef BWBaseFeedManager::metadataForPodcastUuid(const std::string& uuid) {
  std::lock_guard<std::mutex> g(metadataLock());
  return loaded()->entry(uuid);
}

void BWBaseFeedManager::saveSubscriptionMetadata() {
  std::lock_guard<std::mutex> g(metadataLock());
  std::string path = metadataPath();
  std::vector<uint8_t> bytes;
  if (path.empty() || !plat::plist::encode(*loaded(), plat::plist::Format::Binary, bytes)) {
    RW_LOG("Failed to write the subscription metadata");
    return;
  }
  plat::Status s = plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644);
  if (!s.ok()) RW_LOG("Failed to write the subscription metadata: %@", s.message());
}

void BWBaseFeedManager::resetForTesting() {
  std::lock_guard<std::mutex> g(metadataLock());
  dictionary() = nullptr;
}

std::string BWBaseFeedManager::feedHash(const std::string& body) {
  return DataRWAdditions::md5(DataRWAdditions::Bytes(body.begin(), body.end())).value_or(std::string());
}

// The updating set.

void BWBaseFeedManager::postNotificationName(const std::string& name, plat::ValueRef userInfo) {
  plat::SerialQueue::main()->async([name, userInfo] { plat::LocalNotificationCenter::shared().post(name, userInfo); });
}

namespace {
plat::ValueRef feedUrlInfo(const std::string& url) {
  auto info = plat::Value::dictionary();
  info->setEntry(BWBaseFeedManager::kFeedUrlKey, plat::Value::string(url));
  return info;
}
}  // namespace

void BWBaseFeedManager::didStartUpdatingFeedUrl(const std::string& url) {
  {
    std::lock_guard<std::mutex> g(updating().mutex);
    updating().urls.insert(url);
  }
  postNotificationName(kDidStartUpdatingFeedNotification, feedUrlInfo(url));
}

void BWBaseFeedManager::didFinishUpdatingFeedUrl(const std::string& url) {
  bool last = false;
  {
    // The end is told, and the last one found, under the set's lock: apart,
    // two downloads ending at once both found the set empty, and the batch's
    // end was told twice, once before the other download's end.
    std::lock_guard<std::mutex> g(updating().mutex);
    updating().urls.erase(url);
    postNotificationName(kDidEndUpdatingFeedNotification, feedUrlInfo(url));
    last = updating().urls.empty();
  }
  if (last) didFinishUpdatingAllFeeds(true);
}

void BWBaseFeedManager::didFinishUpdatingAllFeeds(bool) {
  if (updatingCount() > 0) return;
  postNotificationName(kDidEndUpdatingAllFeedsNotification, nullptr);
  auto& sync = BWSyncController::sharedInstance();
  sync.syncSubscriptions();
  if (sync.uppSyncDirtyFlag()) sync.performUniversalPlaybackPositionSync();
}

bool BWBaseFeedManager::isUpdatingFeedUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(updating().mutex);
  return updating().urls.count(url) != 0;
}

size_t BWBaseFeedManager::updatingCount() {
  std::lock_guard<std::mutex> g(updating().mutex);
  return updating().urls.size();
}

// Downloads.

void BWBaseFeedManager::configureSession(plat::URLSessionConfiguration& configuration) {
  configuration.timeoutIntervalForRequest = 60;
  configuration.timeoutIntervalForResource = 300;
}

bool BWBaseFeedManager::startDownloadForFeedUrl(const std::string& url, bool userInitiated, bool useBackgroundFetch) {
  if (url.empty()) return false;
  {
    // Tested and entered under one lock, so two callers cannot both start it.
    std::lock_guard<std::mutex> g(updating().mutex);
    if (!updating().urls.insert(url).second) return false;
  }
  postNotificationName(kDidStartUpdatingFeedNotification, feedUrlInfo(url));
  startDownloadTaskForURL(url, userInitiated, useBackgroundFetch);
  return true;
}

bool BWBaseFeedManager::abortUpdatesIfNetworkUnreachable(bool showAlert) {
  if (BWReachability::sharedInstance().isReachable()) return false;
  if (showAlert) plat::SerialQueue::main()->async([] { BWReachability::sharedInstance().showInternetUnreachableDialog(); });
  didFinishUpdatingAllFeeds(false);
  return true;
}

void BWBaseFeedManager::taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) {
  const std::string url = originalURLForTask(task);
  if (data) {
    BWProcessorManager::sharedInstance().startProcessorsForFeedUpdates();
    const std::string hash = feedHash(*data);
    auto ctx = BWLibrary::sharedInstance().importContext();
    std::string uuid;
    ctx->performAndWait([&] {
      if (BWPodcast p = BWPodcast::podcastForFeedUrl(*ctx, url)) uuid = p.uuid();
    });
    if (!uuid.empty()) {
      plat::ValueRef stored = metadataForPodcastUuid(uuid);
      const bool unchanged = stored && stored->is(plat::Kind::String) && stored->str() == hash;
      std::optional<RWPodcastFeed> feed;
      bool shouldUpdate = true;
      if (!unchanged) {
        BWPodcastParser parser;
        feed = parser.parseWithData(*data);
        if (parser.parseError()) {
          RW_LOG("Feed parse error: %@", parser.parseError()->message());
          shouldUpdate = false;
        }
        if (feed->items.empty()) {
          RW_LOG("Feed has zero items, skipping update to %@", feed->title.value_or(""));
          shouldUpdate = false;
        }
      }
      // Hashed and parsed: not held beside the feed and its episodes through the import.
      data.reset();
      const bool import = !unchanged && shouldUpdate;
      bool feedUrlChanged = false;
      bool saved = false;
      const bool backgroundFetch = URLSessionTaskBWAdditions::useBackgroundFetch(task);
      ctx->performAndWait([&] {
        BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
        if (podcast) {
          if (import) feedUrlChanged = updatePodcast(podcast, *feed);
          if (podcast.needsArtworkUpdate() || !BWImageStore::defaultStore()->hasItemForKey(podcast.uuid()))
            BWImageDownloader::sharedInstance().downloadImageUrl(podcast.imageURL(), podcast.uuid(), false,
                                                                 backgroundFetch);
          podcast.setDate("updatedDate", plat::Clock::referenceNow());
          podcast.setImporting(false);
          podcast.setAuthenticatedDark(false);
          BWStoreInfoUpdater::updateStoreInfoForPodcast(uuid);
        }
        saved = Ops::saveInCurrentBlock(*ctx);
      });
      if (!saved) {
        // A failed save must not be carried by the next one of this context.
        ctx->performAndWait([&] { ctx->reset(); });
      } else if (import) {
        if (feedUrlChanged) feedUrlDidChange(uuid);
        setMetadataForPodcastUuid(uuid, plat::Value::string(hash));
        saveSubscriptionMetadata();
      }
    }
  }
  didFinishUpdatingFeedUrl(url);
}

void BWBaseFeedManager::taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                                             int64_t statusCode) {
  const std::string url = originalURLForTask(task);
  auto ctx = BWLibrary::sharedInstance().importContext();
  // A refused or cancelled login ends as the server's 401.
  if (statusCode == 401) {
    if (!URLSessionTaskBWAdditions::userCanceledAuth(task)) {
      ctx->perform([ctx, url] {
        if (BWPodcast p = BWPodcast::podcastForFeedUrl(*ctx, url)) p.setAuthenticatedDark(true);
        Ops::saveInCurrentBlock(*ctx);
      });
    }
  } else if (statusCode >= 1 || error) {
    plat::ValueRef data;
    if (statusCode >= 1) {
      data = plat::Value::dictionary();
      data->setEntry("status_code", plat::Value::int64(statusCode));
    } else {
      data = plat::Value::dictionary();
      data->setEntry("error", plat::Value::string(error->message()));
    }
    ctx->perform([ctx, url, data] {
      auto record = data->copy();
      if (BWPodcast p = BWPodcast::podcastForFeedUrl(*ctx, url)) record->setEntry("podcast", p.metricsAdditionalData());
      RWMetrics::recordUserAction("feed_update_error", record);
    });
  }
  didFinishUpdatingFeedUrl(url);
}

void BWBaseFeedManager::feedUrlDidChange(const std::string& uuid) {
  BWFeedUpdateManager::sharedInstance()._updatePodcastWithUUID(uuid, false, false);
}

// The import.

void BWBaseFeedManager::standardDeviationForEpisodes(const std::vector<const RWPodcastFeedItem*>& items,
                                                     double& standardDeviation, double& average) {
  standardDeviation = 0;
  average = 0;
  if (items.size() < 2) return;
  std::vector<double> gaps;
  gaps.reserve(items.size() - 1);
  for (size_t i = 0; i + 1 < items.size(); ++i)
    gaps.push_back(items[i]->pubDate.value_or(0) - items[i + 1]->pubDate.value_or(0));
  double sum = 0;
  for (double g : gaps) sum += g;
  average = sum / static_cast<double>(gaps.size());
  if (gaps.size() < 2) return;
  double squares = 0;
  for (double g : gaps) squares += (g - average) * (g - average);
  standardDeviation = std::sqrt(squares / static_cast<double>(gaps.size() - 1));
}

bool BWBaseFeedManager::updatePodcast(const BWPodcast& podcast, const RWPodcastFeed& feed) {
  auto ctxRef = podcast.context();
  if (!ctxRef) return false;
  plat::objectgraph::ObjectContext& ctx = *ctxRef;
  bool feedUrlChanged = false;

  // The podcast's own fields.
  // The title's setter renames every episode's sync identifier: only for a new title.
  const std::string feedTitle = StringBWAdditions::stringByRemovingNewlineCharacters(
      StringRWAdditions::stringByStrippingHTML(feed.title.value_or("")));
  if (podcast.isNull("title") || feedTitle != podcast.title()) podcast.setTitle(feedTitle);
  podcast.setString("author", stripped(feed.author));
  // Only http(s): a remote feed must not move its subscription to a local file.
  if (feed.updatedFeedURL && URLRWAdditions::isHttpURL(*feed.updatedFeedURL) &&
      BWLibrary::isSupportedUrlString(*feed.updatedFeedURL) && *feed.updatedFeedURL != podcast.updatedFeedURL()) {
    // An address another podcast already has would send that podcast's
    // downloads here (podcastForFeedUrl finds one of the two).
    BWPodcast owner = BWPodcast::podcastForFeedUrl(ctx, *feed.updatedFeedURL);
    if (owner && owner.uuid() != podcast.uuid()) {
      RW_LOG("Ignoring a new feed URL that another podcast has: %@",
             plat::URLSessionTask::redactedURL(*feed.updatedFeedURL));
    } else {
      podcast.setUpdatedFeedURL(*feed.updatedFeedURL);
      feedUrlChanged = true;
    }
  }
  podcast.setIsExplicit(feed.isExplicit);
  podcast.setString("itemDescription", feed.feedDescription);

  const std::string podcastUuid = podcast.uuid();
  auto cache = BWEpisodeUpdaterCache::episodeCacheWithPredicate(
      BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcastUuid), ctx, refreshedProperties());
  const RefreshColumns columns(*cache);

  std::vector<const RWPodcastFeedItem*> items;
  items.reserve(feed.items.size());
  for (const auto& item : feed.items) items.push_back(&item);
  // Newest first; undated items sort as the oldest, feed order kept among equals.
  std::stable_sort(items.begin(), items.end(), [](const RWPodcastFeedItem* a, const RWPodcastFeedItem* b) {
    return a->pubDate.value_or(-INFINITY) > b->pubDate.value_or(-INFINITY);
  });

  double stdDev = 0, avg = 0;
  standardDeviationForEpisodes(items, stdDev, avg);
  podcast.setReal("updateStdDev", stdDev);
  podcast.setReal("updateAvg", avg);

  const double addedDate = podcast.date("addedDate");
  const bool importing = podcast.importing();
  const bool subscribed = podcast.subscribed();
  const std::string podcastTitle = podcast.title();
  int64_t level = 0;
  double newestDate = 0;
  plat::objectgraph::ObjectID newestEpisode;
  // Without a media episode dated after the reference date (dates that do
  // not read, an archive from before 2001) the first one of the newest-first
  // order is the newest: taken as dated 0 and compared against 0, none was,
  // and a subscription arrived with every episode played.
  plat::objectgraph::ObjectID firstMediaEpisode;
  bool haveFirstMedia = false;
  // Every item is matched before any is written, by guid first, then the
  // guid-less ones by enclosure, then by title, each among the episodes no
  // item has claimed yet: taken item by item, a guid-less item took the
  // episode of another item that shares its title or enclosure, both items
  // were written into it, and one of them was never imported (or a listed
  // one lost its guid, and its play state, to it).
  struct Entry {
    const RWPodcastFeedItem* item;
    std::string title, enclosure;
    size_t row;
    // Listed without its media: the episode keeps its place in the feed and
    // is not marked gone (and deleted), but nothing else of it is refreshed.
    bool listedOnly = false;
  };
  std::vector<Entry> entries;
  entries.reserve(items.size());
  // A guid the feed repeats names the episode of its first (newest) item.
  std::set<std::string> seenGuids;
  for (const RWPodcastFeedItem* item : items) {
    if (!item->enclosureURL) {
      RW_DEBUG_LOG("feed item without an enclosure: %@", item->title.value_or(""));
      if (item->guid)
        if (const size_t row = cache->searchRowForGuid(*item->guid); row != BWEpisodeUpdaterCache::kNoRow)
          entries.push_back({item, std::string(), std::string(), row, true});
      continue;
    }
    if (item->guid && !seenGuids.insert(*item->guid).second) continue;
    std::string enclosure = *item->enclosureURL;
    if (item->enclosureParameterString) enclosure.append(1, '?').append(*item->enclosureParameterString);
    const size_t row = item->guid ? cache->searchRowForGuid(*item->guid) : BWEpisodeUpdaterCache::kNoRow;
    entries.push_back(
        {item, StringRWAdditions::stringByStrippingHTML(item->title.value_or("")), std::move(enclosure), row});
  }
  for (Entry& entry : entries)
    if (!entry.item->guid) entry.row = cache->searchUnvisitedRowForEnclosure(entry.enclosure, entry.title);
  for (Entry& entry : entries)
    if (!entry.item->guid && entry.row == BWEpisodeUpdaterCache::kNoRow)
      entry.row = cache->searchUnvisitedRowForTitle(entry.title, entry.item->pubDate.value_or(0));
  // An item with media that names the same episode refreshes it instead;
  // of items without media, the first (newest) places it.
  std::set<size_t> claimedRows;
  for (const Entry& entry : entries)
    if (!entry.listedOnly && entry.row != BWEpisodeUpdaterCache::kNoRow) claimedRows.insert(entry.row);
  // The cache's row names its object: a look-up by uuid would test every
  // episode this import has changed so far, for each item (minutes for a
  // large feed whose every level moved by one new item).
  auto episodeAt = [&](size_t row) {
    if (auto known = ctx.existingObjectWithID(cache->objectID(row)); known.ok()) return BWEpisode(*known);
    if (const StoredValue& uuid = cache->value(row, columns.uuid); !uuid.isNull)
      return BWEpisode::episodeForUuid(ctx, uuid.bytes);
    return BWEpisode();
  };

  int64_t listedWithoutMedia = 0;
  for (const Entry& entry : entries) {
    if (entry.listedOnly) {
      if (!claimedRows.insert(entry.row).second) continue;
      const bool placed = !ctx.objectRegisteredForID(cache->objectID(entry.row)) &&
                          sameInteger(cache->value(entry.row, columns.level), level) &&
                          sameInteger(cache->value(entry.row, columns.feedDeleted), 0);
      if (!placed) {
        BWEpisode listed = episodeAt(entry.row);
        if (!listed) continue;
        listed.setBoolean("feedDeleted", false);
        listed.setEpisodeLevel(level);
      }
      ++level;
      ++listedWithoutMedia;
      continue;
    }
    const RWPodcastFeedItem* item = entry.item;
    const std::string& title = entry.title;
    const std::string& enclosure = entry.enclosure;
    const std::string cleanedTitle = StringBWAdditions::cleanedTitleStringWithPrefix(title, podcastTitle);

    BWEpisode episode;
    bool isNew = false;
    if (const size_t row = entry.row; row != BWEpisodeUpdaterCache::kNoRow) {
      // An unchanged item leaves its episode unloaded: the cache's values
      // are the store's row, which holds unless this context has the episode.
      const plat::objectgraph::ObjectID& id = cache->objectID(row);
      if (!ctx.objectRegisteredForID(id) &&
          refreshChangesNothing(*cache, columns, row, *item, title, cleanedTitle, enclosure, level)) {
        ++level;
        const StoredValue& date = cache->value(row, columns.pubDate);
        const bool media =
            cache->value(row, columns.audio).integer != 0 || cache->value(row, columns.video).integer != 0;
        if (media && !haveFirstMedia) {
          firstMediaEpisode = id;
          haveFirstMedia = true;
        }
        if (!date.isNull && date.real > newestDate && media) {
          newestDate = date.real;
          newestEpisode = id;
        }
        continue;
      }
      episode = episodeAt(row);
    }
    if (!episode) {
      if (podcast.isDeleted()) continue;
      isNew = true;
      BWSyncController::sharedInstance().setUppSyncDirtyFlag(true);
      episode = BWEpisode::insertNewEpisode(ctx);
      episode.setPodcast(podcast);
      episode.setGuid(item->guid);
      episode.setInt32("importSource", 2);
      // An undated item (a date that did not read) is not known to be older:
      // taken as dated 0 it arrived played, and a feed of such dates never
      // had a new episode.
      const bool older = (item->pubDate && *item->pubDate < addedDate) || importing;
      if (older || !subscribed) {
        if (episode.metadataTimestamp() != 0) {
          episode.setNew(false, 6);
        } else {
          episode.setPlayState(BWEpisode::kPlayed, true, 6);
          episode.setBoolean("backCatalog", true);
          episode.setDate("metadataTimestamp", 0);
          episode.setMetadataFirstSyncEligible(false);
        }
        episode.setBoolean("suppressAutoDownload", true);
      }
      if (!older) {
        // The count is also taken from other devices: one at the top of its
        // range stays there.
        const int64_t stored = podcast.darkCount();
        const int64_t dark = stored == std::numeric_limits<int64_t>::max() ? stored : stored + 1;
        podcast.setInt64("darkCount", dark);
        podcast.setInt64("darkCountLocal", dark);
        podcast.markPlaylistsForUpdate();
      }
    }
    episode.setBoolean("feedDeleted", false);
    episode.setGuid(item->guid);
    episode.setTitle(title);
    episode.setString("cleanedTitle", cleanedTitle);
    episode.setItemDescription(item->itemDescription);
    episode.setAuthor(item->author);
    episode.setInt64("byteSize", static_cast<int64_t>(item->byteSize));
    if (item->uti) episode.setUti(*item->uti);
    if (item->pubDate && episode.pubDate() != *item->pubDate) episode.setPubDate(*item->pubDate);
    if (item->mimeType) episode.setString("mimeType", item->mimeType);
    if (item->trackNum != 0) episode.setInt64("trackNum", item->trackNum);
    if (item->duration > 0) episode.setDuration(item->duration);
    episode.setBoolean("explicit", item->isExplicit);
    episode.setEnclosureURL(enclosure);
    episode.setEpisodeLevel(level++);
    if (episode.isMedia() && !haveFirstMedia) {
      firstMediaEpisode = episode.objectID();
      haveFirstMedia = true;
    }
    if (episode.pubDate() > newestDate && episode.isMedia()) {
      newestDate = episode.pubDate();
      newestEpisode = episode.objectID();
    }
    if (isNew) RWMetrics::recordUserAction("feed_update_import_episode", episode.metricsContentIdentifier());
  }

  // Episodes that left the feed stay, marked, past the feed's end. A feed
  // none of whose items could be imported (no enclosures) says nothing of
  // which episodes left it.
  std::vector<std::string> gone =
      level == listedWithoutMedia ? std::vector<std::string>() : cache->itemUuidsToDelete();
  if (!gone.empty()) {
    podcast.markPlaylistsForUpdate();
    auto predicate = plat::objectgraph::Predicate::parse("%K IN %@", {std::string("uuid"), gone});
    for (const auto& o : Ops::objectsInEntity(ctx, BWEpisode::kEntityName, *predicate,
                                              {{"pubDate", false}, {"episodeLevel", true}, {"title", true}})) {
      BWEpisode e(o);
      e.setBoolean("feedDeleted", true);
      e.setEpisodeLevel(level++);
    }
  }

  if (newestDate <= 0 && haveFirstMedia) newestEpisode = firstMediaEpisode;
  // The newest media episode of a subscribed podcast arrives unplayed and new. One a sync has passed unplayed
  // keeps no stamp, so that its position 0 wins over no other device's place, yet has had its first sync: marked
  // again, it would drop what other devices' play states set on it and have its feed's play states put once more.
  if (BWEpisode newest = BWEpisode::existingEpisodeWithID(ctx, newestEpisode)) {
    const bool passedUnplayed = newest.isUnplayed() && !newest.boolean("metadataFirstSyncEligible");
    if (newest.metadataTimestamp() == 0 && subscribed && !passedUnplayed) {
      newest.setPlayState(BWEpisode::kUnplayed, false, 6);
      newest.setBoolean("suppressAutoDownload", false);
      newest.setDate("metadataTimestamp", 0);
      newest.setMetadataFirstSyncEligible(true);
      newest.setNew(true, 6);
    }
  }

  // Artwork address.
  std::optional<std::string> image =
      feed.imageURL && !feed.imageURL->empty() ? feed.imageURL : feed.globalImageURL;
  if (image && *image != podcast.imageURL()) podcast.setNeedsArtworkUpdate(true);
  podcast.setString("imageURL", image);
  return feedUrlChanged;
}
