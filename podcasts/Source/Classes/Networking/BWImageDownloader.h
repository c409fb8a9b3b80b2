// BWImageDownloader: downloads artwork into the default image store (a URL
// session manager; request time-out 120 s, resource time-out 300 s).
//
// Podcast artwork is stored under the podcast's uuid, after every stored
// size of the old artwork is removed; the podcast's imageURL becomes the
// final address (after redirects), needsArtworkUpdate is cleared, its colour
// theme is computed and "kBWPodcastArtworkDidChangeNotification" {"uuid"}
// is posted on the main queue. Plain images go under the caller's key, with
// an optional block called with the image on the delivering thread. One
// request per address: a second one replaces the first's record, and the
// first of the address's downloads to deliver answers it. Failures,
// undecodable data and non-200 answers change nothing and call no block.
// Only http(s) addresses are fetched, and only under a key that is not empty.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "podcasts/Source/Classes/Networking/BWURLSessionManager.h"

class BWImageDownloader : public BWSingletonOf<BWImageDownloader, BWURLSessionManager> {
 public:
  static constexpr const char* kArtworkDidChangeNotification = "kBWPodcastArtworkDidChangeNotification";
  using Callback = std::function<void(const plat::image::ImageRef& image)>;
  struct Request {
    std::string url;
    std::string podcastUuid;
    bool userInitiated = false;
    bool useBackgroundFetch = false;
  };
  struct Info {
    std::string cacheKey;
    std::optional<std::string> uuid;
    Callback callback;
  };

  void configureSession(plat::URLSessionConfiguration& configuration) override;

  // Reads the podcast's imageURL on the library's private-queue context
  // (asynchronously) and requests it; an empty uuid or address does nothing.
  void downloadImageForPodcastUuid(const std::string& podcastUuid, bool userInitiated, bool backgroundFetch);
  void downloadImageUrl(const std::string& url, const std::string& podcastUuid, bool userInitiated,
                        bool useBackgroundFetch);
  void downloadImageUrl(const std::string& url, const std::string& cacheKey, bool userInitiated, Callback callback);
  void _downloadImageUrl(const std::string& url, const std::string& cacheKey, const std::optional<std::string>& podcastUuid,
                         bool userInitiated, bool backgroundFetch, Callback callback);

  // Records the request (replacing the address's earlier one) and counts the
  // download about to start for it.
  void setInfoForUrl(const std::string& url, const std::string& cacheKey, const std::optional<std::string>& podcastUuid,
                     Callback callback);
  std::optional<Info> infoForUrl(const std::string& url);

  void taskDidCompleteWithData(plat::URLSessionTask& task, std::optional<std::string> data) override;
  void taskDidFailWithError(plat::URLSessionTask& task, const std::optional<plat::Status>& error,
                            int64_t statusCode) override;

  // The podcast artwork requests made so far, oldest first (at most 256
  // kept); taking them empties the list.
  std::vector<Request> takeRequests();

 private:
  friend class BWSingleton;
  BWImageDownloader() = default;
  // Ends one download of the URL. A delivered image takes the record (the
  // latest request's); a failure drops it only when no other download of the
  // URL is still in flight to answer it.
  std::optional<Info> endDownload(const std::string& url, bool delivered);
  // Guards the three below: a record and its count change together.
  std::mutex mutex_;
  std::map<std::string, Info> urlToInfoMap_;
  std::map<std::string, int> downloadsInFlight_;
  std::vector<Request> requests_;
};
