// BWEpisodeUpdaterCache: the episodes of one fetch as property records,
// indexed for matching outside items (feed items, media-library items) to
// library episodes without fetching objects one at a time.
//
// Records hold "enclosureURL", "podcastUuid", "title", "uuid", "guid",
// "pubDate", "byteSize", "assetURL", "persistentID" and any extra properties
// asked for; a nil property is absent. The tables are filled once at
// creation; the uuids of the records no search has matched are what the
// caller treats as gone. Use it on the context's queue.
//
// The episodes are held as one fetch of stored values, and a record is made
// only when asked for: an import of thousands of items reads most of them
// through the row forms below and keeps none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

struct RWPodcastFeedItem;

class BWEpisodeUpdaterCache {
 public:
  using Record = plat::ValueRef;  // a dictionary
  static constexpr size_t kNoRow = SIZE_MAX;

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
  size_t count() const { return rows_.rows(); }

  // Row forms: a record's row number (in fetch order), its stored values by
  // column and its object id, without making the record.
  size_t searchRowForFeedItem(const RWPodcastFeedItem& item, const std::string& enclosureUrl);
  // The steps of that search, for an import that matches all its items
  // before it writes: every item's guid; then, for the guid-less items, the
  // enclosure among the rows no item has claimed yet (of several, the one of
  // the item's title, else the first); then, for those still unmatched, the
  // title and date among the unclaimed rows. Each match is visited.
  size_t searchRowForGuid(const std::string& guid);
  size_t searchUnvisitedRowForEnclosure(const std::string& url, const std::string& title);
  size_t searchUnvisitedRowForTitle(const std::string& title, double pubDate);
  size_t column(std::string_view property) const;  // kNoRow when not fetched
  const plat::objectgraph::StoredValue& value(size_t row, size_t column) const { return rows_.at(row, column); }
  const plat::objectgraph::ObjectID& objectID(size_t row) const { return rows_.at(row, idColumn_).id; }
  Record record(size_t row) const;  // null for kNoRow

 private:
  size_t rowForGuid(const std::optional<std::string>& guid) const;
  size_t rowForEnclosure(const std::optional<std::string>& url) const;
  size_t rowForTitle(const std::string& title, double pubDate, bool unvisitedOnly = false) const;
  const std::string* text(size_t row, size_t column) const;
  double date(size_t row) const;
  void visit(size_t row);

  std::vector<std::string> properties_;
  std::vector<plat::objectgraph::AttributeType> types_;
  plat::objectgraph::StoredRows rows_;
  size_t idColumn_ = 0;
  void makeOtherTables() const;
  // Keys view the stored values, which stay in place for the cache's life.
  std::unordered_map<std::string_view, size_t> byGuid_;
  mutable bool otherTablesMade_ = false;
  mutable std::unordered_map<std::string_view, size_t> byAsset_;
  // First and last row of a title or an enclosure (the last answers a lookup
  // by enclosure), and the next row of the same one, in fetch order.
  mutable std::unordered_map<std::string_view, std::pair<size_t, size_t>> byTitle_, byEnclosure_;
  mutable std::vector<size_t> nextOfTitle_, nextOfEnclosure_;
  mutable std::unordered_map<int64_t, size_t> byPersistentId_;
  std::vector<bool> visited_;
  mutable std::vector<Record> records_;
};
