// BWImageDownloader: the artwork download singleton. What the library needs
// of it so far: the two requests. Each records the podcast uuid as the
// image-store key of the artwork address and queues the request; the
// transfers themselves arrive with the artwork download work, which takes the
// queued requests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWImageDownloader : public BWSingletonOf<BWImageDownloader> {
 public:
  struct Request {
    std::string url;
    std::string podcastUuid;
    bool userInitiated = false;
    bool useBackgroundFetch = false;
  };

  // An address that does not parse as a URL does nothing.
  void downloadImageUrl(const std::string& url, const std::string& podcastUuid, bool userInitiated,
                        bool useBackgroundFetch);
  // Reads the podcast's imageURL on the library's private-queue context
  // (asynchronously) and requests it; an empty uuid or address does nothing.
  void downloadImageForPodcastUuid(const std::string& podcastUuid, bool userInitiated, bool backgroundFetch);

  // The requests made so far, oldest first; taking them empties the queue.
  std::vector<Request> takeRequests();

 private:
  friend class BWSingleton;
  BWImageDownloader() = default;
  std::mutex mutex_;
  std::vector<Request> requests_;
};
