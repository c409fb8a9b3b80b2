// BWBaseFeedManager: the common base of the feed managers (updates and
// subscriptions), a URL session manager.
//
// One download per feed URL at a time: the process-wide updating set holds
// the URLs in flight, announced by "BWFeedUpdateDidStartUpdatingFeed" and
// "BWFeedUpdateDidEndUpdatingFeed", and "BWFeedUpdateDidEndUpdatingAllFeeds"
// once the set is empty (all on the main queue). A downloaded body is
// recognised by its MD5 (32 upper-case digits) against the subscription
// metadata, the hash of the last imported body of each podcast uuid kept in
// "BWSubscriptionMeta.plist" in the application's caches folder (written
// whole, atomically). A changed body that parses with items is imported
// (updatePodcast) on the library's import context; its hash is stored only
// once that import's save succeeded. Changed or not, the podcast is stamped
// as updated and its artwork and store information are refreshed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Networking/BWURLSessionManager.h"

class BWPodcast;
struct RWPodcastFeed;
struct RWPodcastFeedItem;
namespace plat {
class ConcurrentQueue;
}

class BWBaseFeedManager : public BWURLSessionManager {
 public:
  static constexpr const char* kMetadataFileName = "BWSubscriptionMeta.plist";
  static constexpr const char* kDidStartUpdatingFeedNotification = "BWFeedUpdateDidStartUpdatingFeed";
  static constexpr const char* kDidEndUpdatingFeedNotification = "BWFeedUpdateDidEndUpdatingFeed";
  static constexpr const char* kDidEndUpdatingAllFeedsNotification = "BWFeedUpdateDidEndUpdatingAllFeeds";
  static constexpr const char* kFeedUrlKey = "BWFeedUpdateFeedUrlKey";

  // Subscription metadata. Forgets the uuid's entry (the file is not
  // written here); empty does nothing.
  static void removeMetadataForPodcastUuid(const std::string& uuid);
  // Writes the whole dictionary atomically; a failed write is logged only.
  static void saveSubscriptionMetadata();
  static void setMetadataForPodcastUuid(const std::string& uuid, plat::ValueRef metadata);
  static plat::ValueRef metadataForPodcastUuid(const std::string& uuid);
  static std::string metadataPath();
  // Drops the in-memory dictionary (the next use reads the file again).
  static void resetForTesting();
  // The body's digest as stored: 32 upper-case hexadecimal digits.
  static std::string feedHash(const std::string& body);

  // The updating set.
  static void didStartUpdatingFeedUrl(const std::string& url);
  static void didFinishUpdatingFeedUrl(const std::string& url);
  static void didFinishUpdatingAllFeeds(bool finished);
  static bool isUpdatingFeedUrl(const std::string& url);
  static size_t updatingCount();
  // Posts asynchronously on the main queue.
  static void postNotificationName(const std::string& name, plat::ValueRef userInfo);

  // Request time-out 60 s, resource time-out 300 s.
  void configureSession(plat::URLSessionConfiguration& configuration) override;
  // Nothing for an empty URL or one already in flight; true when started.
  bool startDownloadForFeedUrl(const std::string& url, bool userInitiated, bool useBackgroundFetch);
  // True (the batch ended, the alert asked for when showAlert) when the
  // network is not reachable.
  bool abortUpdatesIfNetworkUnreachable(bool showAlert);

  void taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) override;
  void taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                            int64_t statusCode) override;

  // Merges the parsed feed into the podcast, on the podcast's context (its
  // queue, inside a block that saves). True when the feed announced a new
  // http(s) address that was stored.
  bool updatePodcast(const BWPodcast& podcast, const RWPodcastFeed& feed);
  // Over items sorted newest first: the mean gap between neighbours and its
  // sample standard deviation (0 with fewer than three items).
  static void standardDeviationForEpisodes(const std::vector<const RWPodcastFeedItem*>& items,
                                           double& standardDeviation, double& average);

  // The concurrent "<class>-worker" queue of the subclasses' entry points.
  std::shared_ptr<plat::ConcurrentQueue> workQueue();

 protected:
  BWBaseFeedManager();

 private:
  // The feed announced a new address: an update from it, when due.
  static void feedUrlDidChange(const std::string& uuid);
  std::mutex workQueueMutex_;
  std::shared_ptr<plat::ConcurrentQueue> workQueue_;
};
