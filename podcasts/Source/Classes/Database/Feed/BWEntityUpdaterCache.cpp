/*
 * Indexes an entity's fetched records by the values of chosen properties, so that incoming items
 * can be matched to existing records without a fetch per item. The first lookup, enumeration or
 * addition runs the fetch and fills one table per property; later calls reuse those tables. Each
 * successful lookup strikes the record's uuid from a shared unvisited set, so enumeration should
 * come after the lookups, when what remains is the records that no item matched.
 */
#include "podcasts/Source/Classes/Database/Feed/BWEntityUpdaterCache.h"

#include <algorithm>

#include "platform/objectgraph/ManagedObject.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

// One text per value, so values of one property compare as the store does:
// numbers by their value whatever their width.
// Texts are built by appending: GCC 12 misreads a literal plus a string at -O3.
std::string tagged(char tag, const std::string& text) {
  std::string k(1, tag);
  k.append(text);
  return k;
}

std::optional<std::string> keyOf(const plat::ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(plat::Kind::String)) return tagged('s', v->str());
  if (v->is(plat::Kind::Date)) return tagged('d', std::to_string(v->dateValue()));
  // Shares the integer tag, so true and the integer 1 both give "n1" and match each other.
  if (v->is(plat::Kind::Boolean)) return std::string(v->boolValue() ? "n1" : "n0");
  int64_t n = 0;
  if (v->numberAs(n)) return tagged('n', std::to_string(n));
  double d = 0;
  if (v->numberAs(d)) return tagged('f', std::to_string(d));
  return std::nullopt;
}

std::optional<std::string> uuidOf(const plat::ValueRef& record) {
  plat::ValueRef u = record ? record->entry("uuid") : nullptr;
  if (!u || !u->is(plat::Kind::String)) return std::nullopt;
  return u->str();
}

}  // namespace

// Nothing is fetched here; the work waits for the first call that needs the tables.
BWEntityUpdaterCache::BWEntityUpdaterCache(plat::objectgraph::PredicateRef predicate, std::string entityName,
                                           plat::objectgraph::ObjectContext& ctx, std::vector<std::string> properties,
                                           std::vector<std::string> fetchProperties)
    : properties_(std::move(properties)),
      propertiesToFetch_(std::move(fetchProperties)),
      ctx_(ctx),
      predicate_(std::move(predicate)),
      entityName_(std::move(entityName)) {}

void BWEntityUpdaterCache::buildMap() {
  if (objectsByProperty_) return;
  std::vector<std::string> fetchSet;
  // Keeps first-seen order and drops repeats: properties {uuid, url} with fetch properties {url,
  // title} give {uuid, url, title}.
  auto add = [&](const std::string& p) {
    if (std::find(fetchSet.begin(), fetchSet.end(), p) == fetchSet.end()) fetchSet.push_back(p);
  };
  for (const auto& p : properties_) add(p);
  add("uuid");
  for (const auto& p : propertiesToFetch_) add(p);
  if (auto* own = dynamic_cast<BWManagedObjectContext*>(&ctx_))
    loaded_ = own->seedCacheWithObjectsInEntity(entityName_, predicate_);
  auto rows = ManagedObjectContextBWAdditions::objectDictionariesInEntity(ctx_, entityName_, predicate_, {}, fetchSet, false);
  // Table i belongs to properties_[i]. The tables must exist before addDictionary dereferences
  // them, and creating them also marks the map as built.
  objectsByProperty_.emplace(properties_.size());
  for (const auto& row : rows)
    if (auto u = uuidOf(row.values)) unvisited_.insert(*u);
  for (const auto& row : rows) addDictionary(row.values);
}

// Files one record under every property that yields a key. On a duplicate key the later record
// replaces the earlier one in that table.
void BWEntityUpdaterCache::addDictionary(const Record& record) {
  if (!record) return;
  for (size_t i = 0; i < properties_.size(); ++i)
    if (auto key = keyOf(record->entry(properties_[i]))) (*objectsByProperty_)[i][*key] = record;
}

BWEntityUpdaterCache::Record BWEntityUpdaterCache::propertyDictionaryForSearchItem(const plat::ValueRef& item) {
  buildMap();
  if (!item) return nullptr;
  // Property order is priority: the first property with a hit decides, and later ones are not
  // tried.
  for (size_t i = 0; i < properties_.size(); ++i) {
    plat::ValueRef value = item->entry(properties_[i]);
    if (!value || (allowKeyForValue_ && !allowKeyForValue_(properties_[i], value))) continue;
    auto key = keyOf(value);
    if (!key) continue;
    auto& table = (*objectsByProperty_)[i];
    auto hit = table.find(*key);
    if (hit == table.end()) continue;
    if (auto u = uuidOf(hit->second)) unvisited_.erase(*u);
    return hit->second;
  }
  return nullptr;
}

void BWEntityUpdaterCache::enumerateUnvisitedItemUuids(const std::function<void(const std::string&, bool&)>& block) {
  buildMap();
  bool stop = false;
  // Walks a copy, so the block may do lookups that erase from unvisited_ without invalidating this
  // loop.
  for (const auto& uuid : std::set<std::string>(unvisited_)) {
    block(uuid, stop);
    if (stop) break;
  }
}

// Makes a new object findable by later lookups. Its uuid is not put in unvisited_, so adding it
// does not cause it to be enumerated.
void BWEntityUpdaterCache::addEntityToCache(const plat::objectgraph::ObjectRef& object) {
  buildMap();
  if (!object) return;
  auto record = plat::Value::dictionary();
  for (const auto& p : properties_)
    if (plat::ValueRef v = object->value(p)) record->setEntry(p, v);
  if (plat::ValueRef u = object->value("uuid")) record->setEntry("uuid", u);
  for (const auto& p : propertiesToFetch_)
    if (plat::ValueRef v = object->value(p)) record->setEntry(p, v);
  addDictionary(record);
}
