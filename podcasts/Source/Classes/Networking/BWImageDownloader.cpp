/*
 * Fetches artwork through the base class's sessions and turns each answer into a stored image and,
 * for podcasts, an updated record, a colour theme and a notification. Requests go through
 * _downloadImageUrl, which records under the address what to do with the answer and then starts
 * the task. The delegate calls later find that record by the task's original URL. The records, the
 * counts of running downloads and the request list share one mutex, which is released before any
 * decoding, storing or calling back.
 */
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/image/Codec.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Views/Color Analysis/BWImageAnalyzer.h"

namespace {

// Runs while statics are initialised and stores just a factory under the class name; the
// downloader itself is made when sharedInstance is first called.
const bool registered = BWURLSessionManager::registerManagerClass<BWImageDownloader>();

// Addresses from feeds are data: only http(s) ones with no blank or control
// character are fetched.
bool isFetchableURL(const std::string& text) {
  if (!URLRWAdditions::isHttpURL(text)) return false;
  // Read as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be -61, pass the <=
  // 0x20 test and have the address refused.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

// Called for each session as it is made, after the base's common options and before its body
// limit, so a limit set here would be overwritten.
void BWImageDownloader::configureSession(plat::URLSessionConfiguration& configuration) {
  configuration.timeoutIntervalForRequest = 120;
  configuration.timeoutIntervalForResource = 300;
}

void BWImageDownloader::downloadImageForPodcastUuid(const std::string& podcastUuid, bool userInitiated,
                                                    bool backgroundFetch) {
  (void)registered;
  if (podcastUuid.empty()) return;
  auto ctx = BWDB::sharedInstance().privateQueueContext();
  ctx->perform([this, ctx, podcastUuid, userInitiated, backgroundFetch] {
    plat::ValueRef url = ManagedObjectContextBWAdditions::valueForProperty(*ctx, "imageURL", podcastUuid, "BWPodcast");
    // A missing, non-string or empty address ends here, before anything is recorded or counted.
    if (!url || !url->is(plat::Kind::String) || url->str().empty()) return;
    downloadImageUrl(url->str(), podcastUuid, userInitiated, backgroundFetch);
  });
}

// The uuid serves as both cache key and podcast. The type of the fourth argument picks the
// overload: a bool comes here, a Callback goes to the next one.
void BWImageDownloader::downloadImageUrl(const std::string& url, const std::string& podcastUuid, bool userInitiated,
                                         bool useBackgroundFetch) {
  _downloadImageUrl(url, podcastUuid, podcastUuid, userInitiated, useBackgroundFetch, nullptr);
}

// Passes no uuid, so the answer touches no podcast and the request is absent from takeRequests.
// These downloads use the foreground session.
void BWImageDownloader::downloadImageUrl(const std::string& url, const std::string& cacheKey, bool userInitiated,
                                         Callback callback) {
  _downloadImageUrl(url, cacheKey, std::nullopt, userInitiated, false, std::move(callback));
}

void BWImageDownloader::_downloadImageUrl(const std::string& url, const std::string& cacheKey,
                                          const std::optional<std::string>& podcastUuid, bool userInitiated,
                                          bool backgroundFetch, Callback callback) {
  // An empty key names no image of the store, and clearing its sizes would
  // clear the whole store.
  if (cacheKey.empty() || !isFetchableURL(url)) return;
  if (podcastUuid) {
    // This lock must end before setInfoForUrl, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> g(mutex_);
    // With 256 entries held, the oldest goes before the new one is added, so the size stays at
    // 256.
    if (requests_.size() >= 256) requests_.erase(requests_.begin());
    requests_.push_back({url, *podcastUuid, userInitiated, backgroundFetch});
  }
  // Recorded before the start: the task runs on other threads, and an answer arriving before its
  // record would be discarded undecoded.
  setInfoForUrl(url, cacheKey, podcastUuid, std::move(callback));
  startDownloadTaskForURL(url, userInitiated, backgroundFetch);
}

void BWImageDownloader::setInfoForUrl(const std::string& url, const std::string& cacheKey,
                                      const std::optional<std::string>& podcastUuid, Callback callback) {
  std::lock_guard<std::mutex> g(mutex_);
  // Two requests for one address leave one record and a count of 2; the first request's callback
  // is destroyed without being called.
  urlToInfoMap_[url] = Info{cacheKey, podcastUuid, std::move(callback)};
  ++downloadsInFlight_[url];
}

// Returns a copy, so the caller can use it after the lock is released.
std::optional<BWImageDownloader::Info> BWImageDownloader::infoForUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = urlToInfoMap_.find(url);
  if (it == urlToInfoMap_.end()) return std::nullopt;
  return it->second;
}

// With two downloads running, a failure lowers the count to 1 and leaves the record; a delivery
// after it takes the record. If the delivery comes first, it takes the record at count 1, and the
// later end finds none and just clears the count.
std::optional<BWImageDownloader::Info> BWImageDownloader::endDownload(const std::string& url, bool delivered) {
  std::lock_guard<std::mutex> g(mutex_);
  auto d = downloadsInFlight_.find(url);
  // A download from before a restart was never counted.
  const bool last = d == downloadsInFlight_.end() || --d->second <= 0;
  if (last && d != downloadsInFlight_.end()) downloadsInFlight_.erase(d);
  auto it = urlToInfoMap_.find(url);
  if (it == urlToInfoMap_.end() || (!delivered && !last)) return std::nullopt;
  std::optional<Info> info = std::move(it->second);
  urlToInfoMap_.erase(it);
  return info;
}

void BWImageDownloader::taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) {
  // Records are keyed by the address as requested, so a redirect must not change the key used
  // here.
  const std::string key = originalURLForTask(task);
  plat::image::ImageRef image;
  // A look without taking: when an earlier download has already answered the address, the decoding
  // is skipped.
  if (data && infoForUrl(key)) {
    auto bitmap = plat::image::decode(reinterpret_cast<const uint8_t*>(data->data()), data->size());
    if (bitmap.ok()) {
      image = plat::image::Image::make(std::move(*bitmap));
    } else {
      RW_LOG("ERROR: %@ answered no image (%lu bytes): %@", task.shortDescription(),
             static_cast<unsigned long>(data->size()), bitmap.status().message());
    }
  }
  // Decoded: the body is not held beside the bitmap and the copies the store makes of it.
  data.reset();
  // The record is taken only now, so a request made while the image was
  // decoded is answered by it rather than dropped.
  std::optional<Info> info = endDownload(key, image != nullptr);
  if (image && info) {
    auto store = BWImageStore::defaultStore();
    // Removal comes first, since the new image goes under the same key and would be removed with
    // the old sizes.
    store->removeItemsWithPrefx(info->cacheKey);
    store->addImage(image, info->cacheKey);
    if (info->uuid) {
      const std::string uuid = *info->uuid;
      // Falls back to the requested address when the task reports no current one, so imageURL is
      // not overwritten with an empty string.
      const std::string finalURL = task.currentURL().empty() ? key : task.currentURL();
      auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
      // Waits for the block, which is why it can capture the locals by reference.
      ctx->performAndWait([&] {
        if (BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid)) {
          podcast.setString("imageURL", finalURL);
          podcast.setNeedsArtworkUpdate(false);
        }
        BWImageAnalyzer::sharedInstance().addImage(image, uuid);
        ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
      });
      // Posted after the wait, so observers run once the store and the podcast have been updated.
      // The uuid is captured by value because this block can outlive the function.
      plat::SerialQueue::main()->async([uuid] {
        auto userInfo = plat::Value::dictionary();
        userInfo->setEntry("uuid", plat::Value::string(uuid));
        plat::LocalNotificationCenter::shared().post(kArtworkDidChangeNotification, userInfo);
      });
    }
    // Runs with the mutex free and the record already taken, so the callback may request the same
    // address again.
    if (info->callback) info->callback(image);
  }
}

void BWImageDownloader::taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>&, int64_t) {
  // The returned record is dropped, so its callback is destroyed uncalled.
  endDownload(originalURLForTask(task), false);
}

std::vector<BWImageDownloader::Request> BWImageDownloader::takeRequests() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::exchange(requests_, {});
}
