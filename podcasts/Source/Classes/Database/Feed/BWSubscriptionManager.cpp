#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/AlertCenter.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/URLSessionTaskBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"
#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"

using Ops = ManagedObjectContextBWAdditions;

namespace {
const bool registered = BWURLSessionManager::registerManagerClass<BWSubscriptionManager>();
}  // namespace

BWSubscriptionManager::BWSubscriptionManager() {
  // The updating set is shared by every feed manager: a request for a URL
  // that a refresh is fetching would otherwise never be answered, as that
  // download ends in the other manager.
  plat::LocalNotificationCenter::shared().addObserver(
      kDidEndUpdatingFeedNotification, [this](const std::string&, const plat::ValueRef& info) {
        plat::ValueRef url = info ? info->entry(kFeedUrlKey) : nullptr;
        if (url && url->is(plat::Kind::String)) feedDownloadDidEnd(url->str());
      });
}

bool BWSubscriptionManager::startOwnDownload(const std::string& url, bool userInitiated) {
  std::lock_guard<std::mutex> g(startMutex_);
  if (!startDownloadForFeedUrl(url, userInitiated, false)) return false;
  ++ownDownloads_[url];
  return true;
}

void BWSubscriptionManager::feedDownloadDidEnd(const std::string& url) {
  // Our own download answers the request itself. Its end takes the request
  // out before it lets go of its count under this lock, so the request is
  // looked for under the lock too: looked for before it, an answered request
  // could be seen with the count already gone, and fetched a second time.
  std::lock_guard<std::mutex> g(startMutex_);
  if (ownDownloads_.count(url) != 0) return;
  std::optional<BWAddPodcastParams> params = subscribeParamsForFeedUrl(url);
  if (!params) return;
  if (startDownloadForFeedUrl(url, params->userInitiated(), false)) ++ownDownloads_[url];
}

void BWSubscriptionManager::ownDownloadDidEnd(const std::string& url) {
  std::lock_guard<std::mutex> g(startMutex_);
  // A download from before a restart was never counted.
  auto it = ownDownloads_.find(url);
  if (it != ownDownloads_.end() && --it->second <= 0) ownDownloads_.erase(it);
}

void BWSubscriptionManager::subscribeToPodcastWithParams(BWAddPodcastParams params) {
  (void)registered;
  if (abortUpdatesIfNetworkUnreachable(params.userInitiated())) {
    RW_LOG("Skipping subscibe to podcasts due to network not being reachable");
    params.complete(std::nullopt);
    return;
  }
  const std::string url = params.url();
  if (!BWLibrary::isSupportedUrlString(url)) {
    showSubscriptionFailureDialog(params);
    params.complete(std::nullopt);
    return;
  }
  const bool userInitiated = params.userInitiated();
  addSubscribeParams(std::move(params), url);
  startOwnDownload(url, userInitiated);
}

std::optional<BWAddPodcastParams> BWSubscriptionManager::subscribeParamsForFeedUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = feedUrlsToParams_.find(url);
  if (it == feedUrlsToParams_.end()) return std::nullopt;
  return it->second;
}

void BWSubscriptionManager::addSubscribeParams(BWAddPodcastParams params, const std::string& url) {
  // One lock section: a download finishing in between would otherwise take
  // the slot and leave the earlier request's completion behind.
  std::lock_guard<std::mutex> g(mutex_);
  auto& slot = feedUrlsToParams_[url];
  auto replaced = slot.takeCompletion();
  slot = std::move(params);
  // The earlier request is answered by the same download.
  if (replaced) {
    slot.setCompletion([replaced, later = slot.takeCompletion()](const std::optional<std::string>& uuid) {
      replaced(uuid);
      if (later) later(uuid);
    });
  }
}

void BWSubscriptionManager::removeSubscribeParamsForFeedUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  feedUrlsToParams_.erase(url);
}

std::optional<BWAddPodcastParams> BWSubscriptionManager::takeSubscribeParamsForFeedUrl(const std::string& url) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = feedUrlsToParams_.find(url);
  if (it == feedUrlsToParams_.end()) return std::nullopt;
  std::optional<BWAddPodcastParams> params = std::move(it->second);
  feedUrlsToParams_.erase(it);
  return params;
}

void BWSubscriptionManager::finish(const std::string& url, const std::optional<std::string>& uuid) {
  // Taken and removed at once, so a request added meanwhile is either
  // answered here or left for the next download, never dropped unanswered.
  std::optional<BWAddPodcastParams> params = takeSubscribeParamsForFeedUrl(url);
  if (params) params->complete(uuid);
}

void BWSubscriptionManager::showSubscriptionFailureDialog(const std::optional<BWAddPodcastParams>& params) {
  if (!params || !params->userInitiated()) return;
  plat::SerialQueue::main()->async([] {
    plat::ui::Alert alert;
    alert.title = RWLocalization::string("SUBSCRIBE_FAIL_TITLE");
    alert.message = RWLocalization::string("SUBSCRIBE_FAIL");
    alert.actions = {{RWLocalization::string("OK"), plat::ui::AlertAction::Style::kCancel}};
    plat::ui::AlertCenter::shared().present(std::move(alert), [](size_t, const std::vector<std::string>&) {});
  });
}

void BWSubscriptionManager::taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) {
  const std::string url = originalURLForTask(task);
  std::optional<BWAddPodcastParams> params = subscribeParamsForFeedUrl(url);
  std::optional<std::string> uuid;
  bool refused = !data;
  if (!refused) {
    BWPodcastParser parser;
    RWPodcastFeed feed = parser.parseWithData(*data);
    refused = feed.items.empty() && !feed.title && !feed.author;
    // Only a person's request is answered with an alert; the record is for every one.
    if (refused)
      RW_LOG("Refusing the subscription to %@: its answer of %lu bytes is no feed (%@)",
             plat::URLSessionTask::redactedURL(url), static_cast<unsigned long>(data->size()),
             parser.parseError() ? parser.parseError()->message() : std::string("no items, title or author"));
    if (!refused) {
      auto ctx = BWLibrary::sharedInstance().importContext();
      bool saved = false;
      ctx->performAndWait([&] {
        BWPodcast podcast = BWPodcast::podcastForFeedUrl(*ctx, url);
        if (podcast) {
          BWLibrary::sharedInstance().enableSubscriptionOnPodcastUuid(podcast.uuid(), true, *ctx);
        } else {
          podcast = BWPodcast::insertNewPodcast(*ctx, true, url, feed.title.value_or(""), feed.author.value_or(""),
                                                feed.provider.value_or(""), feed.category, feed.imageURL.value_or(""),
                                                feed.feedDescription.value_or(""));
          const int64_t storeId = params ? params->storeCollectionId() : 0;
          podcast.setInt64("podcastPID", storeId);
          podcast.setInt64("storeCollectionId", storeId);
          podcast.setImporting(true);
          podcast.setDate("updatedDate", plat::Clock::referenceNow());
        }
        uuid = podcast.uuid();
        saved = Ops::saveInCurrentBlock(*ctx);
      });
      if (!saved) {
        ctx->performAndWait([&] { ctx->reset(); });
        uuid.reset();
        refused = true;
      }
    }
  }
  if (refused) {
    showSubscriptionFailureDialog(params);
    didFinishUpdatingFeedUrl(url);
    finish(url, std::nullopt);
    ownDownloadDidEnd(url);
    return;
  }
  BWBaseFeedManager::taskDidCompleteWithData(task, std::move(data));
  // A request from the store is told to the store, with the imported podcast.
  if (params && params->location()) {
    auto ctx = BWLibrary::sharedInstance().importContext();
    ctx->performAndWait([&] {
      if (plat::ValueRef podcast = BWStoreReportingController::dictionaryForPodcast(BWPodcast::podcastForUuid(*ctx, *uuid)))
        BWStoreReportingController::sharedInstance().reportWithType(BWStoreReportingController::kSubscribe, podcast,
                                                                    *params->location(), 0);
    });
  }
  auto info = plat::Value::dictionary();
  info->setEntry(kFeedUrlKey, plat::Value::string(url));
  plat::LocalNotificationCenter::shared().post(kDidSubscribeNotification, info);
  finish(url, uuid);
  ownDownloadDidEnd(url);
}

void BWSubscriptionManager::taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                                                 int64_t statusCode) {
  const std::string url = originalURLForTask(task);
  if (!URLSessionTaskBWAdditions::userCanceledAuth(task)) showSubscriptionFailureDialog(subscribeParamsForFeedUrl(url));
  BWBaseFeedManager::taskDidFailWithError(task, error, statusCode);
  finish(url, std::nullopt);
  ownDownloadDidEnd(url);
}
