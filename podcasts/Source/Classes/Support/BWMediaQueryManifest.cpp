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

// None for an item that carries no persistent id: 0 must not stand in for
// it, as 0 is the persistentID of every episode not from the media library.
std::optional<int64_t> pidOf(const std::shared_ptr<BWMLMediaItem>& item) {
  int64_t pid = 0;
  if (!item || !item->persistentId || !item->persistentId->numberAs(pid)) return std::nullopt;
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
  pidToUuidMapping_.clear();
  for (const auto& o : episodes) {
    BWEpisode e(o);
    pidToUuidMapping_[e.persistentID()] = e.uuid();
  }
  _updateSortOrder();
}

void BWMediaQueryManifest::_didInsertObject(const plat::objectgraph::ObjectRef& episode) {
  BWEpisode e(episode);
  pidToUuidMapping_[e.persistentID()] = e.uuid();
}

void BWMediaQueryManifest::_didDeleteObject(const plat::objectgraph::ObjectRef& episode) {
  pidToUuidMapping_.erase(BWEpisode(episode).persistentID());
}

void BWMediaQueryManifest::_updateSortOrder() {
  std::vector<std::string> order;
  for (int64_t pid : persistentIds_)
    if (auto it = pidToUuidMapping_.find(pid); it != pidToUuidMapping_.end()) order.push_back(it->second);
  setExplicitSortOrder(std::move(order));
}
