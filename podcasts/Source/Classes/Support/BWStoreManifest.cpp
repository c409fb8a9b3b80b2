/*
 * Turns store data into a queue of player items, by one of two routes. Dictionaries and platform
 * media items are converted before the create call returns; ids go through an asynchronous lookup
 * whose answer is converted later on the playback queue. Both routes match entries with the
 * library by enclosure URL, so that a downloaded episode plays from its local file. The ids are
 * kept beside the items under their own lock, and an activity made from them and the current index
 * can rebuild the queue through a new lookup.
 */
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"

#include <cmath>

#include "platform/activity/UserActivity.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastParser.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/Feed/BWEpisodeUpdaterCache.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUTIUtil.h"

using plat::Value;
using plat::ValueRef;

namespace {

// A null dictionary, a missing key and a value that is not a string all give nullopt, so it can be
// called on a library record that was not found.
std::optional<std::string> textOf(const ValueRef& dictionary, const char* key) {
  ValueRef v = dictionary ? dictionary->entry(key) : nullptr;
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

int64_t int64Of(const ValueRef& dictionary, const char* key) {
  int64_t n = 0;
  ValueRef v = dictionary ? dictionary->entry(key) : nullptr;
  if (v && v->is(plat::Kind::String)) {
    try {
      // Ids may come as text. std::stoll reads a leading number, so "42abc" gives 42; text without
      // digits or beyond 64 bits throws and becomes 0.
      return std::stoll(v->str());
    } catch (...) {
      return 0;
    }
  }
  if (v) v->numberAs(n);
  return n;
}

// Whole seconds of a store duration. The store's numbers may carry a
// fraction, which is dropped; a value no 64-bit count holds gives none.
bool durationOf(const ValueRef& v, int64_t& seconds) {
  if (!v || !v->is(plat::Kind::Number)) return false;
  if (v->numberAs(seconds)) return true;
  // For 1800.75 numberAs reports failure but leaves 1800 in seconds. Reading the value again as a
  // double tells such a dropped fraction from NaN or from a number like 1e300, which must be
  // refused. The limits lie just inside the 64-bit range of about 9.22e18.
  double d = 0;
  v->numberAs(d);
  // numberAs has written the truncated value when it is in range.
  return std::isfinite(d) && d > -9.2e18 && d < 9.2e18;
}

// The video flag from the URL's path extension, when it names a type.
void setVideoFromExtension(BWPlayerItem& item, const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  if (auto uti = RWPodcastParser::UTIByExtension(path.substr(dot + 1))) item.setIsVideo(BWUTIUtil::isVideo(*uti));
}

}  // namespace

const RWPlayerManifest::Class& BWStoreManifest::storeClass() {
  // Allocated once and not freed, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const Class& c = *new Class{"BWStoreManifest", std::string("store"), &BWStoreManifest::createManifestForActivity};
  return c;
}

const RWPlayerManifest::Class& BWStoreManifest::manifestClass() const { return storeClass(); }

std::vector<int64_t> BWStoreManifest::zenoIds() const {
  // Hands out a copy, so callers can loop over the ids without the lock while another thread
  // replaces them.
  std::lock_guard lock(idsMutex_);
  return zenoIds_;
}

void BWStoreManifest::setZenoIds(std::vector<int64_t> ids) {
  std::lock_guard lock(idsMutex_);
  zenoIds_ = std::move(ids);
}

std::shared_ptr<BWStoreManifest> BWStoreManifest::createWithItems(std::vector<ItemRef> items, uint64_t initialIndex) {
  std::shared_ptr<BWStoreManifest> m(new BWStoreManifest());
  // Gathered before the items are moved away. Items of another type or without a positive store id
  // add nothing, so this list can be shorter than the queue.
  std::vector<int64_t> ids;
  for (const auto& item : items)
    if (auto bw = std::dynamic_pointer_cast<BWPlayerItem>(item); bw && bw->episodeStoreId() > 0)
      ids.push_back(bw->episodeStoreId());
  m->setZenoIds(std::move(ids));
  m->setItems(std::move(items));
  m->setCurrentIndex(initialIndex);
  return m;
}

std::shared_ptr<BWStoreManifest> BWStoreManifest::createWithStoreMediaDictionaries(
    const std::vector<ValueRef>& dictionaries, uint64_t initialIndex) {
  return createWithItems(storeMediaDictionariesToPlayerItems(dictionaries), initialIndex);
}

std::shared_ptr<BWStoreManifest> BWStoreManifest::createWithStoreMediaItems(const std::vector<StoreMediaItem>& items,
                                                                            uint64_t initialIndex) {
  return createWithItems(_storeMediaItemsToPlayerItems(items), initialIndex);
}

std::shared_ptr<BWStoreManifest> BWStoreManifest::createWithZenoIds(std::vector<int64_t> zenoIds, uint64_t initialIndex) {
  std::shared_ptr<BWStoreManifest> m(new BWStoreManifest());
  m->setZenoIds(std::move(zenoIds));
  // Called once a shared_ptr owns the manifest and not from the constructor, because lookUp() uses
  // shared_from_this().
  m->lookUp(initialIndex);
  return m;
}

void BWStoreManifest::lookUp(uint64_t initialIndex) {
  std::vector<int64_t> wyrmIds;
  for (int64_t id : zenoIds()) wyrmIds.push_back(BWStorePlatformUtil::zenoIdToWyrmId(id));
  auto service = RWContentLookupService::initWithIds(wyrmIds);
  // Weak, so that a pending lookup does not keep the manifest alive after its last owner lets go;
  // the answer is then dropped.
  std::weak_ptr<BWStoreManifest> weak = std::static_pointer_cast<BWStoreManifest>(shared_from_this());
  lookup_ = service->request([weak, wyrmIds, initialIndex](ValueRef results) {
    // Only the conversion runs here; the items are made on the playback queue.
    std::vector<ValueRef> dictionaries;
    // Walking the requested ids rather than the answer keeps the caller's order. An id without an
    // answer is skipped and later ones move up: 102, 77, 101 with 77 unknown gives two
    // dictionaries.
    for (int64_t id : wyrmIds) {
      ValueRef found = results ? results->entry(std::to_string(id)) : nullptr;
      if (!found) continue;
      if (auto media = BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(found, kArtworkSize))
        dictionaries.push_back(media);
    }
    RWAVPlayer::perform([weak, dictionaries, initialIndex] {
      auto self = weak.lock();
      if (!self) return;
      auto items = storeMediaDictionariesToPlayerItems(dictionaries);
      // Counted before the move empties the vector. With two items an initial index of 1 stays, 5
      // becomes 0, and with no items the index is kNone.
      const uint64_t n = items.size();
      self->setItems(std::move(items));
      self->setCurrentIndex(initialIndex < n ? initialIndex : (n > 0 ? 0 : kNone));
    });
  });
}

std::vector<RWPlayerManifest::ItemRef> BWStoreManifest::storeMediaDictionariesToPlayerItems(
    const std::vector<ValueRef>& dictionaries) {
  // Collected up front so that one predicate fetches the library's matches for the whole list.
  std::vector<std::string> urls;
  for (const auto& d : dictionaries)
    if (auto url = textOf(d, "assetURL")) urls.push_back(*url);
  std::vector<ItemRef> items;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    auto cache = BWEpisodeUpdaterCache::episodeCacheWithPredicate(
        PredicateBWAdditions::format("%K in %@", {"enclosureURL", urls}), *ctx);
    for (const auto& d : dictionaries) {
      std::optional<std::string> url = textOf(d, "assetURL");
      // Two meanings of one key: in the store's dictionary assetURL is the enclosure URL, in the
      // library record it is the downloaded file. The download wins when there is one; an entry
      // with no URL at all is dropped.
      ValueRef record = url ? cache->episodeCacheItemForEnclosure(url) : nullptr;
      if (auto local = textOf(record, "assetURL")) url = local;
      if (!url) continue;
      auto item = std::make_shared<BWPlayerItem>(*url);
      // Numbered by place among the items kept, not in the input, so dropped entries leave no
      // gaps.
      item->setManifestIndex(items.size());
      if (auto uuid = textOf(record, "uuid")) item->setEpisodeUuid(*uuid);
      item->setAlbum(textOf(d, "podcastTitle"));
      item->setPodcastFeedUrl(textOf(d, "feedURL"));
      item->setPodcastStoreId(int64Of(d, "podcastId"));
      item->setTitle(textOf(d, "episodeTitle"));
      item->setEpisodeStoreId(int64Of(d, "episodeId"));
      item->setAuthor(textOf(d, "artistName"));
      int64_t duration = 0;
      if (durationOf(d->entry("duration"), duration)) {
        item->setDuration(static_cast<double>(duration));
      } else {
        RW_LOG("Store item %lld is missing a duration", item->episodeStoreId());
      }
      if (auto params = textOf(d, "reportParams")) item->setStoreReportingParams(*params);
      // The last element of the list supplies the artwork; the size check must come before back().
      ValueRef artwork = d->entry("artworkURL");
      if (artwork && artwork->is(plat::Kind::Array) && artwork->size() > 0)
        item->setArtworkUrl(textOf(artwork->elements().back(), "url"));
      // Judged by the URL that will be played, so for a download the local file's extension
      // decides.
      setVideoFromExtension(*item, *url);
      items.push_back(item);
    }
  });
  return items;
}

std::vector<RWPlayerManifest::ItemRef> BWStoreManifest::_storeMediaItemsToPlayerItems(const std::vector<StoreMediaItem>& media) {
  std::vector<ItemRef> items;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    for (const auto& m : media) {
      // Other media types and entries without a URL are left out before the library is asked about
      // them.
      if (m.itemType != kPodcastMediaItemType || !m.url || m.url->empty()) continue;
      std::string url = *m.url;
      if (BWEpisode e = BWEpisode::episodeWithEnclosureURL(url, *ctx); e && !e.string("assetURL").empty())
        url = e.string("assetURL");
      auto item = std::make_shared<BWPlayerItem>(url);
      item->setManifestIndex(items.size());
      // Platform items carry the show's name in title and the episode's name in subtitle.
      item->setAlbum(m.title);
      item->setTitle(m.subtitle);
      item->setPlayhead(m.bookmarkTime);
      item->setDuration(m.playableDuration);
      item->setArtworkUrl(m.backgroundImageURL);
      item->setEpisodeStoreId(m.itemIdentifier);
      setVideoFromExtension(*item, url);
      items.push_back(item);
    }
  });
  return items;
}

RWPlayerManifest::ActivityRef BWStoreManifest::activity() {
  auto a = BWItemListManifest::activity();
  if (!a) return a;
  a->addUserInfoEntry(kCurrentIndexKey, Value::int64(static_cast<int64_t>(currentIndex())));
  auto ids = Value::array();
  for (int64_t id : zenoIds()) ids->append(Value::int64(id));
  a->addUserInfoEntry(kZenoIdListKey, ids);
  return a;
}

RWPlayerManifest::ManifestRef BWStoreManifest::createManifestForActivity(const plat::activity::UserActivity& activity) {
  // The queue can only be refilled by asking the store, so without a network no manifest is made
  // at all.
  if (!BWReachability::sharedInstance().isReachable()) return nullptr;
  ValueRef list = activity.userInfoEntry(kZenoIdListKey);
  if (!list || !list->is(plat::Kind::Array) || list->size() == 0) return nullptr;
  std::vector<int64_t> ids;
  for (const auto& v : list->elements()) {
    int64_t id = 0;
    if (v && v->numberAs(id)) ids.push_back(id);
  }
  // A list in which no entry converts to an integer ends like a missing list.
  if (ids.empty()) return nullptr;
  uint64_t index = 0;
  if (ValueRef v = activity.userInfoEntry(kCurrentIndexKey)) {
    int64_t n = 0;
    // A negative or non-integer index falls back to 0. One past the end is let through here and
    // settled when the lookup answers.
    if (v->numberAs(n) && n >= 0) index = static_cast<uint64_t>(n);
  }
  return createWithZenoIds(std::move(ids), index);
}
