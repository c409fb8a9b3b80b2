#include "podcasts/Source/Classes/Database/Feed/BWEpisodeUpdaterCache.h"

#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeedItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

const std::string* text(const plat::ValueRef& record, const char* key) {
  plat::ValueRef v = record->entry(key);
  return v && v->is(plat::Kind::String) ? &v->str() : nullptr;
}

double dateOf(const plat::ValueRef& record) {
  plat::ValueRef v = record->entry("pubDate");
  if (!v) return 0;
  if (v->is(plat::Kind::Date)) return v->dateValue();
  double d = 0;
  v->numberAs(d);
  return d;
}

}  // namespace

std::unique_ptr<BWEpisodeUpdaterCache> BWEpisodeUpdaterCache::episodeCacheWithPredicate(
    const plat::objectgraph::PredicateRef& predicate, plat::objectgraph::ObjectContext& ctx,
    const std::vector<std::string>& extraProperties) {
  return std::make_unique<BWEpisodeUpdaterCache>(predicate, ctx, extraProperties);
}

BWEpisodeUpdaterCache::BWEpisodeUpdaterCache(const plat::objectgraph::PredicateRef& predicate,
                                             plat::objectgraph::ObjectContext& ctx,
                                             const std::vector<std::string>& extraProperties) {
  std::vector<std::string> properties = {"enclosureURL", "podcastUuid", "title",   "uuid",        "guid",
                                         "pubDate",      "byteSize",    "assetURL", "persistentID"};
  properties.insert(properties.end(), extraProperties.begin(), extraProperties.end());
  ctx.performAndWait([&] {
    // The same rows seed the context's uuid cache, so the matched episodes
    // are reached without a fetch each; only those the caller touches are
    // then loaded, one by one.
    auto uuids = ManagedObjectContextBWAdditions::uuidCache(ctx);
    auto rows = ManagedObjectContextBWAdditions::objectDictionariesInEntity(ctx, BWEpisode::kEntityName, predicate, {},
                                                                           properties, true);
    for (auto& row : rows) {
      const Record& r = row.values;
      if (!r) continue;
      ++records_;
      if (auto id = row.ids.find("objectID"); id != row.ids.end())
        if (const std::string* u = text(r, "uuid")) uuids->setObject(id->second, *u);
      if (const std::string* t = text(r, "title")) byTitle_[*t].push_back(r);
      if (const std::string* e = text(r, "enclosureURL")) byEnclosure_[*e] = r;
      if (const std::string* g = text(r, "guid")) byGuid_[*g] = r;
      if (const std::string* a = text(r, "assetURL")) byAsset_[*a] = r;
      if (plat::ValueRef p = r->entry("persistentID")) {
        int64_t id = 0;
        if (p->numberAs(id)) byPersistentId_[id] = r;
      }
      if (const std::string* u = text(r, "uuid")) unvisitedUuids_.insert(*u);
    }
  });
}

namespace {
template <typename Map>
plat::ValueRef lookup(const Map& map, const std::optional<std::string>& key) {
  if (!key) return nullptr;
  auto it = map.find(*key);
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForGuid(const std::optional<std::string>& guid) const {
  return lookup(byGuid_, guid);
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForEnclosure(const std::optional<std::string>& url) const {
  return lookup(byEnclosure_, url);
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForAssetUrl(const std::optional<std::string>& url) const {
  return lookup(byAsset_, url);
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForMediaLibraryId(std::optional<int64_t> persistentId) const {
  if (!persistentId) return nullptr;
  auto it = byPersistentId_.find(*persistentId);
  return it == byPersistentId_.end() ? nullptr : it->second;
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForTitle(const std::string& title, double pubDate) const {
  auto it = byTitle_.find(title);
  if (it == byTitle_.end() || it->second.empty()) return nullptr;
  const auto& list = it->second;
  if (list.size() == 1) return list.front();
  Record best;
  int64_t bestDistance = 0;
  for (const Record& r : list) {
    double date = dateOf(r);
    if (date == pubDate) return r;
    int64_t distance = static_cast<int64_t>(std::fabs(date - pubDate));
    if (!best || distance < bestDistance) {
      best = r;
      bestDistance = distance;
    }
  }
  return best;
}

void BWEpisodeUpdaterCache::visit(const Record& record) {
  if (!record) return;
  if (const std::string* u = text(record, "uuid")) unvisitedUuids_.erase(*u);
}

plat::ValueRef BWEpisodeUpdaterCache::searchCacheForFeedItem(const RWPodcastFeedItem& item,
                                                            const std::string& enclosureUrl) {
  Record match;
  if (item.guid) {
    match = episodeCacheItemForGuid(item.guid);
  } else {
    match = episodeCacheItemForEnclosure(enclosureUrl);
    if (!match)
      match = episodeCacheItemForTitle(StringRWAdditions::stringByStrippingHTML(item.title.value_or("")),
                                       item.pubDate.value_or(0));
  }
  visit(match);
  return match;
}

std::vector<std::string> BWEpisodeUpdaterCache::itemUuidsToDelete() const {
  return {unvisitedUuids_.begin(), unvisitedUuids_.end()};
}
