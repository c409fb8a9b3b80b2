// BWEpisodeUpdaterCache: the episodes of one fetch as property records,
// indexed for matching outside items (feed items, media-library items) to
// library episodes without fetching objects one at a time.
//
// Records hold "enclosureURL", "podcastUuid", "title", "uuid", "guid",
// "pubDate", "byteSize", "assetURL", "persistentID" and any extra properties
// asked for; a nil property is absent. The tables are filled once at
// creation; the uuids of the records no search has matched are what the
// caller treats as gone. Use it on the context's queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

struct RWPodcastFeedItem;

class BWEpisodeUpdaterCache {
 public:
  using Record = plat::ValueRef;  // a dictionary

  static std::unique_ptr<BWEpisodeUpdaterCache> episodeCacheWithPredicate(
      const plat::objectgraph::PredicateRef& predicate, plat::objectgraph::ObjectContext& ctx,
      const std::vector<std::string>& extraProperties = {});
  BWEpisodeUpdaterCache(const plat::objectgraph::PredicateRef& predicate, plat::objectgraph::ObjectContext& ctx,
                        const std::vector<std::string>& extraProperties);

  Record episodeCacheItemForGuid(const std::optional<std::string>& guid) const;
  Record episodeCacheItemForEnclosure(const std::optional<std::string>& url) const;
  Record episodeCacheItemForAssetUrl(const std::optional<std::string>& url) const;
  Record episodeCacheItemForMediaLibraryId(std::optional<int64_t> persistentId) const;
  // One record of the title: that one; several: the one dated exactly, else
  // the nearest (whole seconds, the first of equals).
  Record episodeCacheItemForTitle(const std::string& title, double pubDate) const;
  // By guid alone when the item has one; else by the enclosure (with its
  // parameter string), then title and nearest date. The match is visited.
  Record searchCacheForFeedItem(const RWPodcastFeedItem& item, const std::string& enclosureUrl);

  std::vector<std::string> itemUuidsToDelete() const;
  size_t count() const { return records_; }

 private:
  std::map<std::string, std::vector<Record>, std::less<>> byTitle_;
  std::map<std::string, Record, std::less<>> byEnclosure_, byGuid_, byAsset_;
  std::map<int64_t, Record> byPersistentId_;
  std::set<std::string> unvisitedUuids_;
  size_t records_ = 0;
  void visit(const Record& record);
};
