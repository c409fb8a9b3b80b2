/*
 * Holds a dictionary of configuration values, filled from a cache file at creation and replaced by
 * later fetches from the bag's URL. Lookups never wait for the network: they queue a refresh if
 * one is due and answer from the values held now. The timer, the notifications and the lookups all
 * lead to updateBagIfNecessary() on the serial queue, so fetches started this way run one after
 * another. The mutex guards the values, the fetch date and the cache path, and is not held during
 * a fetch.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWBag.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/app/Application.h"
#include "platform/bundle/Bundle.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/store/StoreRequest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWMReachability.h"

namespace {

// Gives an empty string when curl cannot parse the URL. The part belongs to the caller and is
// released with curl_free, which accepts null.
std::string hostOf(const std::string& url) {
  std::string host;
  if (CURLU* h = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
      host = part;
    curl_free(part);
    curl_url_cleanup(h);
  }
  return host;
}

// An empty result means that no version's overrides are applied to the list.
std::string mainBundleVersion() {
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return "";
  plat::ValueRef v = (*bundle)->objectForInfoDictionaryKey("CFBundleShortVersionString");
  return v && v->is(plat::Kind::String) ? v->str() : "";
}

}  // namespace

std::shared_ptr<RWBag> RWBag::initWithBagURL(std::string bagURL, double refreshInterval) {
  std::shared_ptr<RWBag> bag(new RWBag(std::move(bagURL), refreshInterval));
  // The observers hold the bag weakly, so a notification that arrives after the bag is gone does
  // nothing.
  std::weak_ptr<RWBag> weak = bag;
  auto update = [weak](const auto&...) {
    if (auto b = weak.lock()) b->dispatchUpdateBagIfNecessary();
  };
  bag->foregroundToken_ = plat::LocalNotificationCenter::shared().addObserver(
      std::string(plat::app::Application::kWillEnterForegroundNotification), update);
  bag->reachabilityToken_ = plat::LocalNotificationCenter::shared().addObserver(kReachabilityChangedNotification, update);
  // Loaded before the first update is queued: that update looks at the fetch date, and a recent
  // cache file spares the request.
  bag->loadBagFromCache();
  bag->scheduleBagUpdates();
  return bag;
}

RWBag::RWBag(std::string bagURL, double refreshInterval)
    : bagURL_(std::move(bagURL)), refreshInterval_(refreshInterval), appVersion_(mainBundleVersion()) {
  char label[64];
  std::snprintf(label, sizeof label, "com.zarvo.Reelwright.RWBag.%p", static_cast<void*>(this));
  queue_ = plat::SerialQueue::create(label);
}

RWBag::~RWBag() {
  plat::LocalNotificationCenter::shared().removeObserver(foregroundToken_);
  plat::LocalNotificationCenter::shared().removeObserver(reachabilityToken_);
}

std::optional<double> RWBag::lastFetchDate() const {
  std::lock_guard<std::mutex> g(mutex_);
  return lastFetchDate_;
}

plat::ValueRef RWBag::values() const {
  std::lock_guard<std::mutex> g(mutex_);
  return values_;
}

plat::ValueRef RWBag::valueForKey(const std::string& key) {
  dispatchUpdateBagIfNecessary();
  plat::ValueRef v = values();
  return v && v->is(plat::Kind::Dictionary) ? v->entry(key) : nullptr;
}

// Walks one dictionary per dot: "a.b" looks up "a", then "b" in what it found. A missing key or a
// step into something other than a dictionary gives null and ends the walk.
plat::ValueRef RWBag::valueForKeyPath(const std::string& keyPath) {
  dispatchUpdateBagIfNecessary();
  plat::ValueRef v = values();
  size_t start = 0;
  while (v) {
    const size_t dot = keyPath.find('.', start);
    const std::string key = keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    v = v->is(plat::Kind::Dictionary) ? v->entry(key) : nullptr;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

plat::ValueRef RWBag::valueForKey(const std::string& key, plat::ValueRef fallback) {
  plat::ValueRef v = valueForKey(key);
  return v ? v : fallback;
}

plat::ValueRef RWBag::valueForKeyPath(const std::string& keyPath, plat::ValueRef fallback) {
  plat::ValueRef v = valueForKeyPath(keyPath);
  return v ? v : fallback;
}

bool RWBag::bagNeedsUpdating() const {
  auto last = lastFetchDate();
  if (!last) return true;
  const double now = plat::Clock::referenceNow();
  // Fetched "after now": the clock was set back since, and the bag's age is
  // unknown. Waiting for the clock to catch up could keep it for years.
  if (*last > now) return true;
  // True once the age exceeds nine tenths of the interval. With 21600 seconds, an age of 20000
  // leaves 1600, below 2160, so the bag is due; an age of 19000 leaves 2600 and it is not.
  return (*last - now) + refreshInterval_ < refreshInterval_ / 10;
}

void RWBag::dispatchUpdateBagIfNecessary() {
  if (!bagNeedsUpdating()) return;
  // The job holds the bag until it has run. Several lookups may queue jobs before the first
  // finishes; the later ones check the age again and return.
  queue_->async([self = shared_from_this()] { self->updateBagIfNecessary(); });
}

// Each call starts another chain of timed updates that renews itself without end, and
// initWithBagURL() has already started one.
void RWBag::scheduleBagUpdates() {
  queue_->async([self = shared_from_this()] {
    self->updateBagIfNecessary();
    self->scheduleNext();
  });
}

// Each round arms the next only after its update has returned, so a slow fetch delays the
// following round instead of overlapping it. The interval is read anew each time, so a changed one
// counts from the next arming.
void RWBag::scheduleNext() {
  const auto period = std::chrono::duration<double>(refreshInterval_ / 10);
  queue_->after(std::chrono::duration_cast<std::chrono::nanoseconds>(period), [self = shared_from_this()] {
    self->updateBagIfNecessary();
    self->scheduleNext();
  });
}

void RWBag::updateBagIfNecessary() {
  if (!bagNeedsUpdating()) return;
  auto reachability = RWMReachability::reachabilityWithHostName(hostOf(bagURL_));
  // Leaving here, or after a failed fetch below, keeps the old fetch date, so the bag stays due
  // and the next trigger tries again.
  if (!reachability || reachability->currentReachabilityStatus() == RWMNotReachable) return;
  plat::StoreRequest::Options options;
  options.timeoutSeconds = kFetchTimeoutSeconds;
  auto body = plat::StoreRequest::fetchAndWait(bagURL_, options);
  if (!body.ok() || body->empty()) {
    RW_LOG("Failed to fetch bag at URL %@ with error %@", bagURL_,
           body.ok() ? std::string("no data") : body.status().toString());
    return;
  }
  plat::ValueRef parsed = parseBagValuesFromData(*body);
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Set even when the reply did not parse: the bag then counts as fresh, and a broken list is
    // not requested again at every lookup.
    lastFetchDate_ = plat::Clock::referenceNow();
    if (parsed) values_ = parsed;
  }
  // A reply that does not parse is not kept for the next start either.
  if (!parsed) {
    RW_LOG("The bag at URL %@ is not a list with a BASE dictionary (%lu bytes); the values held stay", bagURL_,
           static_cast<unsigned long>(body->size()));
    return;
  }
  // Called after the lock above is released, because cacheFilePath() takes the same non-recursive
  // mutex.
  const std::string path = cacheFilePath();
  if (path.empty()) return;
  // Stores the reply itself and not the merged values, so a later start under another version text
  // applies its own overrides.
  plat::Status written = plat::files::writeAtomically(path, body->data(), body->size(), 0600);
  if (!written.ok()) RW_LOG("The bag cache was not written: %@", written.toString());
}

plat::ValueRef RWBag::parseBagValues(std::string_view bytes, const std::string& appVersion) {
  if (bytes.empty()) return nullptr;
  plat::ValueRef root = plat::plist::decode(bytes.data(), bytes.size());
  if (!root || !root->is(plat::Kind::Dictionary)) return nullptr;
  plat::ValueRef base = root->entry("BASE");
  if (!base || !base->is(plat::Kind::Dictionary)) return nullptr;
  plat::ValueRef overrides = appVersion.empty() ? nullptr : root->entry(appVersion);
  if (!overrides || !overrides->is(plat::Kind::Dictionary)) return base;
  // Overrides go into a copy, leaving the decoded BASE as it was. They replace whole entries: BASE
  // {a: 1, b: 2} with {b: 3} gives {a: 1, b: 3}, and a nested dictionary is replaced, not merged.
  plat::ValueRef merged = base->copy();
  for (const auto& [key, value] : overrides->entries()) merged->setEntry(key, value);
  return merged;
}

void RWBag::loadBagFromCache() {
  const std::string path = cacheFilePath();
  struct stat st {};
  // Also ends here when there is no cache path, since stat fails on an empty one; the bag then has
  // no fetch date and is due at once.
  if (stat(path.c_str(), &st) != 0) return;
  auto bytes = plat::files::readAll(path);
  if (!bytes.ok()) return;
  plat::ValueRef parsed =
      parseBagValuesFromData(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) {
    // Never trusted: the next fetch writes a new one.
    RW_LOG("The bag cache %@ does not read; it is discarded", path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return;
  }
  std::lock_guard<std::mutex> g(mutex_);
  values_ = parsed;
  // The file's date stands in for the fetch date, so the age carries over a restart. It is moved
  // from the Unix epoch to the reference epoch to be comparable with referenceNow().
  lastFetchDate_ = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9 - plat::Clock::kReferenceEpochOffset;
}

std::string RWBag::cacheFilePath() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!cacheFilePath_.empty()) return cacheFilePath_;
  const std::string text = bagURL_;
  auto digest = DataRWAdditions::md5(DataRWAdditions::Bytes(text.begin(), text.end())).value_or("");
  const std::string caches = ApplicationRWCompatibility::applicationCacheDirectory();
  // No caches folder: the bag is kept in memory only.
  if (caches.empty()) return std::string();
  // The digest of the URL gives bags with different URLs separate folders.
  const std::string dir = caches + "/RWBag/" + digest;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw std::runtime_error("Could not create cache [path: " + dir + "] " + error.message());
  // Kept only once the folder exists, so after an earlier exit the next call tries again.
  cacheFilePath_ = dir + "/bag.plist";
  return cacheFilePath_;
}
