#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"

#include <cctype>

#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

// A URL as the platform parses one: a scheme ("letter (letter | digit | + - .)*:"),
// then no blank or control character.
bool parsesAsURL(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return colon + 1 < text.size();
}

}  // namespace

void BWImageDownloader::downloadImageUrl(const std::string& url, const std::string& podcastUuid, bool userInitiated,
                                         bool useBackgroundFetch) {
  if (!parsesAsURL(url)) return;
  std::lock_guard<std::mutex> g(mutex_);
  requests_.push_back({url, podcastUuid, userInitiated, useBackgroundFetch});
}

void BWImageDownloader::downloadImageForPodcastUuid(const std::string& podcastUuid, bool userInitiated,
                                                    bool backgroundFetch) {
  if (podcastUuid.empty()) return;
  auto ctx = BWDB::sharedInstance().privateQueueContext();
  ctx->perform([this, ctx, podcastUuid, userInitiated, backgroundFetch] {
    plat::ValueRef url = ManagedObjectContextBWAdditions::valueForProperty(*ctx, "imageURL", podcastUuid, "BWPodcast");
    if (!url || !url->is(plat::Kind::String) || url->str().empty()) return;
    downloadImageUrl(url->str(), podcastUuid, userInitiated, backgroundFetch);
  });
}

std::vector<BWImageDownloader::Request> BWImageDownloader::takeRequests() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::exchange(requests_, {});
}
