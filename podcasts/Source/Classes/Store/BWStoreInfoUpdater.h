// BWStoreInfoUpdater: links the library's podcasts and episodes to their
// store identities after feed updates. A podcast without a store id goes to
// the library link (BWLibraryLinkService); one with an id gets its store
// page URLs, and its episodes that lack a store id are matched to the
// store's episodes, first by feed guid, then by media URL. Per podcast, the
// podcast check runs at most once a week (lastStorePodcastInfoCheckDate) and
// the episode check once a day (lastStoreEpisodesInfoCheckDate).
//
// Requests run one at a time on the updater's queue; lookups share the store
// queue (two at a time) with the library link. Every library read and write
// runs synchronously in the library's main-or-private context.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
class OperationQueue;
namespace objectgraph {
class ObjectContext;
}
}  // namespace plat

class BWStoreInfoUpdater : public BWSingletonOf<BWStoreInfoUpdater> {
 public:
  static constexpr double kPodcastCheckInterval = 604800;
  static constexpr double kEpisodesCheckInterval = 86400;

  using PodcastInfoCallback = std::function<void(std::optional<std::string> url, std::optional<std::string> shortUrl,
                                                 std::vector<int64_t> episodeIds,
                                                 std::map<std::string, int64_t> episodesByGuid)>;
  using EpisodeInfoCallback = std::function<void(std::map<std::string, int64_t> episodesByURL)>;

  // What a podcast lookup's answer says of the podcast: its store page URLs,
  // the ids of its episodes that no guid matched, and guid -> episode id.
  struct PodcastInfo {
    std::optional<std::string> url;
    std::optional<std::string> shortUrl;
    std::vector<int64_t> episodeIds;
    std::map<std::string, int64_t> episodesByGuid;
  };
  // Read from the lookup's results (id text -> entry); nothing when the
  // answer holds no entry for the podcast. Unreadable ids and children are
  // passed over.
  static std::optional<PodcastInfo> podcastInfoFromResults(const plat::ValueRef& results, int64_t zenoId);
  // Media URL -> id for those of the ids whose entry offers a download URL.
  static std::map<std::string, int64_t> episodesByURLFromResults(const plat::ValueRef& results,
                                                                 const std::vector<int64_t>& ids);

  // Returns at once; an empty uuid does nothing.
  static void updateStoreInfoForPodcast(const std::string& podcastUuid);
  // Synchronous part: the podcast must have a store id.
  static void updateStoreInfoForEpisodesAndPodcast(const std::string& podcastUuid, bool skipPodcastLastCheckDate);
  // The uuids asked for so far, oldest first (at most 1024); taking them empties the list.
  static std::vector<std::string> takeRequests();

  void getStoreInfoForPodcastWithZenoId(int64_t zenoId, PodcastInfoCallback callback);
  // Any number of ids: asked in slices the lookup takes, answered once.
  void getStoreInfoForEpisodesWithZenoIds(std::vector<int64_t> ids, EpisodeInfoCallback callback);
  void updateStoreInfoForEpisodesInPodcast(const std::string& podcastUuid, const std::vector<int64_t>& episodeIds,
                                           const std::map<std::string, int64_t>& episodesByGuid);
  // Whether the episode's stored id changed (never for an absent or non-positive id).
  static bool updateZenoId(std::optional<int64_t> id, const BWEpisode& episode);
  static std::vector<BWEpisode> episodesWithMissingZenoIdsForPodcast(const std::string& podcastUuid,
                                                                     plat::objectgraph::ObjectContext& ctx);

  const std::shared_ptr<plat::SerialQueue>& updateOperationQueue() const { return updateQueue_; }

 private:
  friend class BWSingleton;
  BWStoreInfoUpdater();
  void update(const std::string& podcastUuid);
  void updateEpisodesAndPodcast(const std::string& podcastUuid, bool skipPodcastLastCheckDate);

  std::shared_ptr<plat::SerialQueue> updateQueue_;
  std::shared_ptr<plat::OperationQueue> storeQueue_;
};
