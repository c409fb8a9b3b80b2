// BWSubscriptionManager: adds a podcast to the library from a feed URL.
//
// The feed is downloaded (one download per URL; a second request for a URL
// in flight replaces the first's parameters and waits for it, and when the
// download is another feed manager's, a download of its own follows that
// one's end), checked to
// look like a podcast feed (items, a title or an author), and the podcast is
// created or subscribed again on the import context with `importing` set;
// the base's completion then imports the episodes, all as back catalogue
// except the newest media episode. Success is announced by
// "BWSubscritionManagerDidSubscribeSuccessfully" {"BWFeedUpdateFeedUrlKey":
// URL} on the delivering thread, after a request from the store (one with a
// location) is reported to the store as a subscription; any failure of a
// request the person made shows the alert "SUBSCRIBE_FAIL_TITLE" /
// "SUBSCRIBE_FAIL" / "OK".
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

class BWSubscriptionManager : public BWSingletonOf<BWSubscriptionManager, BWBaseFeedManager> {
 public:
  static constexpr const char* kDidSubscribeNotification = "BWSubscritionManagerDidSubscribeSuccessfully";

  void subscribeToPodcastWithParams(BWAddPodcastParams params);

  std::optional<BWAddPodcastParams> subscribeParamsForFeedUrl(const std::string& url);
  void addSubscribeParams(BWAddPodcastParams params, const std::string& url);
  void removeSubscribeParamsForFeedUrl(const std::string& url);
  void showSubscriptionFailureDialog(const std::optional<BWAddPodcastParams>& params);

  void taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) override;
  void taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                            int64_t statusCode) override;

 private:
  friend class BWSingleton;
  BWSubscriptionManager();
  // Starts this manager's download of the URL; false while any feed manager
  // has one in flight.
  bool startOwnDownload(const std::string& url, bool userInitiated);
  // A feed download ended, perhaps another manager's: a request that waited
  // for it, with no download of this manager's running, gets one now.
  void feedDownloadDidEnd(const std::string& url);
  void ownDownloadDidEnd(const std::string& url);
  // Ends the request: its entry is taken out, then its completion runs.
  void finish(const std::string& url, const std::optional<std::string>& uuid);
  std::optional<BWAddPodcastParams> takeSubscribeParamsForFeedUrl(const std::string& url);
  std::mutex mutex_;
  std::map<std::string, BWAddPodcastParams> feedUrlsToParams_;
  std::mutex startMutex_;
  std::map<std::string, int> ownDownloads_;  // under startMutex_
};
