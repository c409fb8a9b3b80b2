/*
 * Matches incoming items to stored episodes by row number over a single fetch. The constructor
 * loads the rows, seeds the context's uuid cache and builds the guid index; the first lookup by
 * another key builds the remaining tables. The search methods also flag the row they return as
 * visited, while the plain lookups leave the flags alone. Whatever is still unflagged feeds the
 * deletion list, so that list is meaningful only after all the searches have run.
 */
#include "podcasts/Source/Classes/Database/Feed/BWEpisodeUpdaterCache.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeedItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

using plat::objectgraph::AttributeType;
using plat::objectgraph::StoreCoordinator;

namespace {
// The columns the tables read, in the order they are fetched.
enum : size_t { kEnclosure, kPodcastUuid, kTitle, kUuid, kGuid, kPubDate, kByteSize, kAsset, kPersistentId };
}  // namespace

std::unique_ptr<BWEpisodeUpdaterCache> BWEpisodeUpdaterCache::episodeCacheWithPredicate(
    const plat::objectgraph::PredicateRef& predicate, plat::objectgraph::ObjectContext& ctx,
    const std::vector<std::string>& extraProperties) {
  return std::make_unique<BWEpisodeUpdaterCache>(predicate, ctx, extraProperties);
}

BWEpisodeUpdaterCache::BWEpisodeUpdaterCache(const plat::objectgraph::PredicateRef& predicate,
                                             plat::objectgraph::ObjectContext& ctx,
                                             const std::vector<std::string>& extraProperties)
    : properties_{"enclosureURL", "podcastUuid", "title", "uuid", "guid", "pubDate", "byteSize", "assetURL",
                  "persistentID"} {
  // Extras go after the nine fixed names, because the enum's constants serve directly as column
  // numbers.
  properties_.insert(properties_.end(), extraProperties.begin(), extraProperties.end());
  ctx.performAndWait([&] {
    const plat::objectgraph::EntityDescription* entity = ctx.model().entity(BWEpisode::kEntityName);
    for (const auto& p : properties_) {
      // Types run parallel to the property names. A name the model doesn't know is typed as a
      // string, so the two lists keep the same length.
      const auto* a = entity ? entity->attribute(p) : nullptr;
      types_.push_back(a ? a->type : AttributeType::kString);
    }
    // The rows must be in their final place before any table is filled, since the table keys are
    // views into their text.
    rows_ = ManagedObjectContextBWAdditions::objectValuesInEntity(ctx, BWEpisode::kEntityName, predicate, properties_,
                                                                  true);
    // The same rows seed the context's uuid cache, so the matched episodes
    // are reached without a fetch each; only those the caller touches are
    // then loaded, one by one.
    auto uuids = ManagedObjectContextBWAdditions::uuidCache(ctx);
    // The object id sits one column past the last property: column 9 when there are no extras.
    idColumn_ = properties_.size();
    const size_t n = rows_.rows();
    visited_.assign(n, false);
    records_.resize(n);
    byGuid_.reserve(n);
    // A value several rows share names the last of them.
    for (size_t r = 0; r < n; ++r) {
      if (const std::string* u = text(r, kUuid)) uuids->setObject(objectID(r), *u);
      if (const std::string* g = text(r, kGuid)) byGuid_.insert_or_assign(*g, r);
    }
  });
}

// The other tables, made at their first use: items with guids, the most,
// need none of them.
void BWEpisodeUpdaterCache::makeOtherTables() const {
  // The const lookups call this each time; the flag makes every call after the first a no-op.
  if (otherTablesMade_) return;
  otherTablesMade_ = true;
  const size_t n = rows_.rows();
  nextOfTitle_.assign(n, kNoRow);
  nextOfEnclosure_.assign(n, kNoRow);
  // A title or enclosure names its first and last rows, the chain from the
  // first running in fetch order.
  for (size_t r = 0; r < n; ++r) {
    if (const std::string* t = text(r, kTitle)) {
      // With one title in rows 2, 5 and 9, the ends go from (2,2) to (2,5) to (2,9), while the
      // next-row links become 2 to 5 and 5 to 9. The exchange hands back the old last row, which
      // is the one that needs the link.
      auto [ends, fresh] = byTitle_.try_emplace(*t, r, r);
      if (!fresh) nextOfTitle_[std::exchange(ends->second.second, r)] = r;
    }
    if (const std::string* e = text(r, kEnclosure)) {
      auto [ends, fresh] = byEnclosure_.try_emplace(*e, r, r);
      if (!fresh) nextOfEnclosure_[std::exchange(ends->second.second, r)] = r;
    }
    if (const std::string* a = text(r, kAsset)) byAsset_.insert_or_assign(*a, r);
    if (const auto& p = value(r, kPersistentId); !p.isNull) {
      // The declared type decides which member holds the number. A real is cut to an integer, so
      // 12.0 is found under 12.
      const bool real = types_[kPersistentId] == AttributeType::kDouble || types_[kPersistentId] == AttributeType::kDate;
      byPersistentId_.insert_or_assign(real ? static_cast<int64_t>(p.real) : p.integer, r);
    }
  }
}

size_t BWEpisodeUpdaterCache::column(std::string_view property) const {
  for (size_t i = 0; i < properties_.size(); ++i)
    if (properties_[i] == property) return i;
  return kNoRow;
}

// Returns a pointer into the fetched rows, or null when the value is null or the column isn't a
// string, so callers test for absence and type at once.
const std::string* BWEpisodeUpdaterCache::text(size_t row, size_t column) const {
  const auto& v = value(row, column);
  return !v.isNull && types_[column] == AttributeType::kString ? &v.bytes : nullptr;
}

// A missing date reads as 0, the same value the feed search passes for an item without one, so two
// undated entries count as an exact match.
double BWEpisodeUpdaterCache::date(size_t row) const {
  const auto& v = value(row, kPubDate);
  if (v.isNull) return 0;
  const AttributeType t = types_[kPubDate];
  return t == AttributeType::kDate || t == AttributeType::kDouble ? v.real : static_cast<double>(v.integer);
}

// Builds the dictionary on the first request and keeps it in the row's slot, so later requests for
// that row skip the conversion.
BWEpisodeUpdaterCache::Record BWEpisodeUpdaterCache::record(size_t row) const {
  if (row == kNoRow) return nullptr;
  Record& r = records_[row];
  if (r) return r;
  r = plat::Value::dictionary();
  for (size_t c = 0; c < properties_.size(); ++c)
    if (plat::ValueRef v = StoreCoordinator::valueOf(types_[c], value(row, c))) r->setEntry(properties_[c], v);
  return r;
}

namespace {
size_t lookup(const std::unordered_map<std::string_view, size_t>& map, const std::optional<std::string>& key) {
  if (!key) return BWEpisodeUpdaterCache::kNoRow;
  auto it = map.find(*key);
  return it == map.end() ? BWEpisodeUpdaterCache::kNoRow : it->second;
}
}  // namespace

size_t BWEpisodeUpdaterCache::rowForGuid(const std::optional<std::string>& guid) const { return lookup(byGuid_, guid); }

// Answers with the last row of the chain, visited or not, unlike the search over unvisited rows,
// which starts from the first.
size_t BWEpisodeUpdaterCache::rowForEnclosure(const std::optional<std::string>& url) const {
  makeOtherTables();
  if (!url) return kNoRow;
  auto it = byEnclosure_.find(*url);
  return it == byEnclosure_.end() ? kNoRow : it->second.second;
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForGuid(const std::optional<std::string>& guid) const {
  return record(rowForGuid(guid));
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForEnclosure(const std::optional<std::string>& url) const {
  return record(rowForEnclosure(url));
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForAssetUrl(const std::optional<std::string>& url) const {
  makeOtherTables();
  return record(lookup(byAsset_, url));
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForMediaLibraryId(std::optional<int64_t> persistentId) const {
  if (!persistentId) return nullptr;
  makeOtherTables();
  auto it = byPersistentId_.find(*persistentId);
  return it == byPersistentId_.end() ? nullptr : record(it->second);
}

// Walks the title's chain for the nearest date. For a wanted date of 100 and rows at 97.5 and
// 102.9, both distances cut to 2, so the earlier row wins.
size_t BWEpisodeUpdaterCache::rowForTitle(const std::string& title, double pubDate, bool unvisitedOnly) const {
  makeOtherTables();
  auto it = byTitle_.find(title);
  if (it == byTitle_.end()) return kNoRow;
  const size_t first = it->second.first;
  // A title held by one row matches whatever its date; only the visited flag can rule it out.
  if (nextOfTitle_[first] == kNoRow) return unvisitedOnly && visited_[first] ? kNoRow : first;
  size_t best = kNoRow;
  double bestDistance = 0;
  for (size_t r = first; r != kNoRow; r = nextOfTitle_[r]) {
    if (unvisitedOnly && visited_[r]) continue;
    const double d = date(r);
    // Tested before the distance is cut, since a row less than a second off would also come out as
    // 0 and could win by coming first.
    if (d == pubDate) return r;
    // Whole seconds, kept as a double: a stored date can be too far off for
    // any integer.
    const double distance = std::trunc(std::fabs(d - pubDate));
    // The strict comparison keeps the earlier row on a tie.
    if (best == kNoRow || distance < bestDistance) {
      best = r;
      bestDistance = distance;
    }
  }
  return best;
}

plat::ValueRef BWEpisodeUpdaterCache::episodeCacheItemForTitle(const std::string& title, double pubDate) const {
  return record(rowForTitle(title, pubDate));
}

void BWEpisodeUpdaterCache::visit(size_t row) {
  if (row != kNoRow) visited_[row] = true;
}

size_t BWEpisodeUpdaterCache::searchRowForFeedItem(const RWPodcastFeedItem& item, const std::string& enclosureUrl) {
  size_t match = kNoRow;
  // A guid that finds no row ends the search: there is no fallback to enclosure or title, and the
  // result is kNoRow.
  if (item.guid) {
    match = rowForGuid(item.guid);
  } else {
    match = rowForEnclosure(enclosureUrl);
    // The title is stripped of HTML before the comparison, and a missing one is looked up as an
    // empty string.
    if (match == kNoRow)
      match = rowForTitle(StringRWAdditions::stringByStrippingHTML(item.title.value_or("")), item.pubDate.value_or(0));
  }
  visit(match);
  return match;
}

size_t BWEpisodeUpdaterCache::searchRowForGuid(const std::string& guid) {
  const size_t match = rowForGuid(guid);
  visit(match);
  return match;
}

size_t BWEpisodeUpdaterCache::searchUnvisitedRowForEnclosure(const std::string& url, const std::string& title) {
  makeOtherTables();
  auto it = byEnclosure_.find(url);
  if (it == byEnclosure_.end()) return kNoRow;
  size_t match = kNoRow;
  // Takes the first unvisited row with the wanted title, remembering the first unvisited row of
  // any title as a fallback. With rows titled A and B and the title B, row B is chosen; once B is
  // visited, the same call gives A.
  for (size_t r = it->second.first; r != kNoRow; r = nextOfEnclosure_[r]) {
    if (visited_[r]) continue;
    const std::string* t = text(r, kTitle);
    if (t && *t == title) {
      match = r;
      break;
    }
    if (match == kNoRow) match = r;
  }
  visit(match);
  return match;
}

size_t BWEpisodeUpdaterCache::searchUnvisitedRowForTitle(const std::string& title, double pubDate) {
  // Visited rows are passed over, so repeated calls with one title claim different rows until none
  // is left.
  const size_t match = rowForTitle(title, pubDate, true);
  visit(match);
  return match;
}

plat::ValueRef BWEpisodeUpdaterCache::searchCacheForFeedItem(const RWPodcastFeedItem& item,
                                                            const std::string& enclosureUrl) {
  return record(searchRowForFeedItem(item, enclosureUrl));
}

// Works by uuid rather than by row. If u1 has one visited and one unvisited row and u2 has two
// unvisited rows, the result is u2, once.
std::vector<std::string> BWEpisodeUpdaterCache::itemUuidsToDelete() const {
  std::vector<std::string> out;
  for (size_t r = 0; r < visited_.size(); ++r)
    if (const std::string* u = text(r, kUuid); u && !visited_[r]) out.push_back(*u);
  if (out.empty()) return out;
  // A uuid leaves with its match, also from rows that share it.
  std::unordered_set<std::string_view> matched;
  // These views point into the fetched rows, not into the output list, so erasing from that list
  // leaves them valid.
  for (size_t r = 0; r < visited_.size(); ++r)
    if (const std::string* u = text(r, kUuid); u && visited_[r]) matched.insert(*u);
  std::erase_if(out, [&](const std::string& u) { return matched.count(u) != 0; });
  // Sorting brings equal uuids together, which the removal of duplicates relies on.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
