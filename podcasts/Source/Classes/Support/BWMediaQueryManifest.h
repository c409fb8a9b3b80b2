// BWMediaQueryManifest: the library episodes matching a media-library query
// handed over by a remote command, in the query's order. The query is read
// only for its items: their persistent ids pick the library episodes
// ("persistentID"), and the episodes' uuids are ordered as the query orders
// their ids; episodes entering or leaving the library keep the map current.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

namespace plat::medialibrary {
class MediaItem;
}

class BWMediaQueryManifest : public BWPredicateManifest {
 public:
  using MediaItems = std::vector<std::shared_ptr<plat::medialibrary::MediaItem>>;

  static std::shared_ptr<BWMediaQueryManifest> create(const MediaItems& query,
                                                      const std::shared_ptr<plat::medialibrary::MediaItem>& initialItem);

  const MediaItems& query() const { return query_; }
  const std::vector<int64_t>& persistentIds() const { return persistentIds_; }
  const Class& manifestClass() const override;

 protected:
  void _processResults(const std::vector<plat::objectgraph::ObjectRef>& episodes) override;
  void _willApplyChanges(const std::vector<plat::objectgraph::ObjectRef>& episodes) override {
    _processResults(episodes);
  }

 private:
  BWMediaQueryManifest(std::optional<std::string> initialEpisodeUuid, MediaItems query, std::vector<int64_t> persistentIds);
  void _mapResults(const std::vector<plat::objectgraph::ObjectRef>& episodes);
  void _updateSortOrder();

  const MediaItems query_;
  const std::vector<int64_t> persistentIds_;
  // Touched on the context's queue only.
  std::map<int64_t, std::string> pidToUuidMapping_;
};
