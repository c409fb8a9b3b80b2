#include "podcasts/Source/Classes/Support/BWMediaQueryManifest.h"

#include <optional>

#include "platform/medialibrary/MediaLibrary.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWMLMediaItem.h"

using P = PredicateBWAdditions;

namespace {

// None for an item that carries no persistent id, or 0: 0 is the
// persistentID of every episode not from the media library, and would bring
// those in.
std::optional<int64_t> pidOf(const std::shared_ptr<BWMLMediaItem>& item) {
  int64_t pid = 0;
  if (!item || !item->persistentId || !item->persistentId->numberAs(pid) || pid == 0) return std::nullopt;
  return pid;
}

plat::ValueRef numbers(const std::vector<int64_t>& ids) {
  auto list = plat::Value::array();
  for (int64_t id : ids) list->append(plat::Value::int64(id));
  return list;
}

}  // namespace

const RWPlayerManifest::Class& BWMediaQueryManifest::manifestClass() const {
  static const Class& c = *new Class{"BWMediaQueryManifest", std::nullopt, nullptr};
  return c;
}

BWMediaQueryManifest::BWMediaQueryManifest(std::optional<std::string> initialEpisodeUuid, MediaItems query,
                                           std::vector<int64_t> persistentIds)
    : BWPredicateManifest(std::move(initialEpisodeUuid), P::format("%K IN %@", {"persistentID", numbers(persistentIds)}),
                          std::nullopt),
      query_(std::move(query)),
      persistentIds_(std::move(persistentIds)) {}

std::shared_ptr<BWMediaQueryManifest> BWMediaQueryManifest::create(
    const MediaItems& query, const std::shared_ptr<plat::medialibrary::MediaItem>& initialItem) {
  std::optional<std::string> initialUuid;
  if (const std::optional<int64_t> initialPid = pidOf(BWMLMediaItem::itemWithLibraryMediaItem(initialItem))) {
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    ctx->performAndWait([&] {
      auto found = ManagedObjectContextBWAdditions::objectsInEntity(
          *ctx, BWEpisode::kEntityName, P::format("%K = %@", {"persistentID", *initialPid}), {}, false, 1);
      if (!found.empty()) initialUuid = BWEpisode(found.front()).uuid();
    });
  }
  std::vector<int64_t> pids;
  for (const auto& item : query)
    if (const std::optional<int64_t> pid = pidOf(BWMLMediaItem::itemWithLibraryMediaItem(item))) pids.push_back(*pid);
  std::shared_ptr<BWMediaQueryManifest> m(new BWMediaQueryManifest(initialUuid, query, std::move(pids)));
  m->startObservingNotifications();
  return m;
}

void BWMediaQueryManifest::_processResults(const std::vector<plat::objectgraph::ObjectRef>& episodes) {
  _mapResults(episodes);
  _updateSortOrder();
}

// Several episodes may carry one persistent id (one media item imported
// twice). The id keeps the episode it already stands for while that one is
// fetched, else takes the initial episode, else the first fetched: so a
// newcomer does not push the playing episode out of the queue, the first fill
// lands on the episode asked for, and deleting one of them leaves the other.
void BWMediaQueryManifest::_mapResults(const std::vector<plat::objectgraph::ObjectRef>& episodes) {
  const std::optional<std::string>& initial = initialEpisodeUuid();
  std::map<int64_t, std::pair<int, std::string>> best;  // id -> (rank, uuid); lower rank wins
  for (const auto& o : episodes) {
    BWEpisode e(o);
    const int64_t pid = e.persistentID();
    std::string uuid = e.uuid();
    const auto held = pidToUuidMapping_.find(pid);
    const int rank = held != pidToUuidMapping_.end() && held->second == uuid ? 0 : initial == uuid ? 1 : 2;
    auto [it, added] = best.try_emplace(pid, rank, uuid);
    if (!added && rank < it->second.first) it->second = {rank, std::move(uuid)};
  }
  pidToUuidMapping_.clear();
  for (auto& [pid, choice] : best) pidToUuidMapping_.emplace(pid, std::move(choice.second));
}

void BWMediaQueryManifest::_updateSortOrder() {
  std::vector<std::string> order;
  for (int64_t pid : persistentIds_)
    if (auto it = pidToUuidMapping_.find(pid); it != pidToUuidMapping_.end()) order.push_back(it->second);
  setExplicitSortOrder(std::move(order));
}
