#include "podcasts/Source/Classes/Store/BWStoreInfoUpdater.h"

#include <mutex>
#include <utility>

namespace {
struct Requests {
  std::mutex mutex;
  std::vector<std::string> uuids;
};
Requests& requests() {
  static auto* r = new Requests;
  return *r;
}
}  // namespace

void BWStoreInfoUpdater::updateStoreInfoForPodcast(const std::string& podcastUuid) {
  if (podcastUuid.empty()) return;
  std::lock_guard<std::mutex> g(requests().mutex);
  // Bounded: nothing takes them until the store lookups exist.
  if (requests().uuids.size() >= 1024) requests().uuids.erase(requests().uuids.begin());
  requests().uuids.push_back(podcastUuid);
}

std::vector<std::string> BWStoreInfoUpdater::takeRequests() {
  std::lock_guard<std::mutex> g(requests().mutex);
  return std::exchange(requests().uuids, {});
}
