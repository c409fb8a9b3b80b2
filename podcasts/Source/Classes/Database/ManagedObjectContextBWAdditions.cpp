/*
 * Builds a FetchRequest for the kind of answer wanted (ids, objects, dictionary rows, stored
 * values or a count), runs it on the context and turns a failed result into an exception. The uuid
 * look-ups are layered: objectForUuid asks objectIdForUuid, which tries the cache in the context's
 * user info before it fetches, and an object fetch fills the same cache on its way out. Only
 * permanent ids are put there, because a save replaces a temporary one. Saving stands apart:
 * performBlockAndWaitWithSave runs a block, saves, and compares the context's failure counts to
 * decide its answer.
 */
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

namespace {

// Relies on the failure branch throwing, since a failed StatusOr has no value to move out.
template <typename T>
T valueOrRaise(plat::StatusOr<T> result) {
  if (!result.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(result.status()), true);
  return std::move(result).value();
}

// Asked only by fetch(). objectIdForUuid may cache an id of either entity, because it compares the
// entity name on each hit.
bool cachesEntity(const std::string& entity) { return entity != "BWUPPMetadata" && entity != "BWTheme"; }

}  // namespace

std::optional<std::string> ManagedObjectContextBWAdditions::name(Context& ctx) {
  auto it = ctx.userInfo().find("name");
  if (it == ctx.userInfo().end()) return std::nullopt;
  // The cast needs exactly a std::string, as setName stores; another type under this key would
  // throw std::bad_any_cast.
  return std::any_cast<std::string>(it->second);
}

void ManagedObjectContextBWAdditions::setName(Context& ctx, const std::optional<std::string>& name) {
  if (name) ctx.userInfo()["name"] = *name;
  else ctx.userInfo().erase("name");
}

std::shared_ptr<BWUuidCache> ManagedObjectContextBWAdditions::uuidCache(Context& ctx) {
  // A reference into the map: the first call finds an empty slot and fills it in place, and later
  // calls share that one cache.
  auto& slot = ctx.userInfo()["uuidCache"];
  if (!slot.has_value()) slot = std::make_shared<BWUuidCache>();
  return std::any_cast<std::shared_ptr<BWUuidCache>>(slot);
}

bool ManagedObjectContextBWAdditions::saveInCurrentBlock(Context& ctx) {
  // A block that only read counts as a success and sends no did-save notification.
  if (!ctx.hasChanges()) return true;
  plat::Status s = ctx.save();
  if (s.ok()) return true;
  ErrorBWAdditions::logAndThrow(BWError::fromStatus(s), true, true);
  return false;
}

bool ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(Context& ctx, const std::function<void()>& block) {
  auto timed = timedBlockForBlock(block);
  // Stays false if the block or the save throws, as the assignment at the end is then skipped.
  bool done = false;
  ctx.performAndWait([&] {
    // A nested operation's failure ends at its own boundary, so it shows here only as a higher
    // count: 4 before and 5 after gives false, even though the save succeeded.
    const uint64_t failed = ctx.failedBlockCount();
    timed();
    saveInCurrentBlock(ctx);
    done = ctx.failedBlockCount() == failed;
  });
  return done;
}

std::vector<ObjectRef> ManagedObjectContextBWAdditions::fetch(Context& ctx, const FetchRequest& r) {
  auto objects = valueOrRaise(ctx.fetchObjects(r));
  // A request for faults skips the cache, so no uuid is read from objects whose values were not
  // asked for.
  if (!r.returnsObjectsAsFaults && cachesEntity(r.entityName)) {
    auto cache = uuidCache(ctx);
    for (const auto& o : objects) {
      auto uuid = o->value("uuid");
      if (uuid && uuid->is(plat::Kind::String) && !o->objectID().isTemporary()) cache->setObject(o->objectID(), uuid->str());
    }
  }
  return objects;
}

// Does not pass through fetch(), so it caches nothing; objectIdForUuid stores the id it finds by
// itself.
std::vector<ObjectID> ManagedObjectContextBWAdditions::objectIdsInEntity(Context& ctx, const std::string& entity,
                                                                         const PredicateRef& predicate, const Sorts& sorts) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.sortDescriptors = sorts;
  r.resultType = FetchRequest::ResultType::kObjectIDs;
  return valueOrRaise(ctx.fetchObjectIDs(r));
}

std::vector<ObjectRef> ManagedObjectContextBWAdditions::objectsInEntity(Context& ctx, const std::string& entity,
                                                                        const PredicateRef& predicate, const Sorts& sorts,
                                                                        bool returnsObjectsAsFaults, size_t limit) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.sortDescriptors = sorts;
  r.returnsObjectsAsFaults = returnsObjectsAsFaults;
  r.fetchLimit = limit;
  return fetch(ctx, r);
}

PredicateRef ManagedObjectContextBWAdditions::predicateForUuid(const std::string& uuid) {
  // The uuid is an argument, not part of the format text, so quotes or percent signs in it are not
  // parsed as predicate syntax.
  return valueOrRaise(Predicate::parse("uuid = %@", {uuid}));
}

// A null uuid and an unknown one both give the null ObjectID.
ObjectID ManagedObjectContextBWAdditions::objectIdForUuid(Context& ctx, const std::string* uuid, const std::string& entity) {
  if (!uuid) return ObjectID();
  auto cache = uuidCache(ctx);
  // An entry of another entity counts as a miss and is overwritten below, so looking up a podcast
  // and its theme in turn fetches each time.
  if (auto hit = cache->objectForKey(*uuid); hit && hit->entityName() == entity) return *hit;
  auto ids = objectIdsInEntity(ctx, entity, predicateForUuid(*uuid), {});
  if (ids.empty()) return ObjectID();
  if (!ids.front().isTemporary()) cache->setObject(ids.front(), *uuid);
  return ids.front();
}

ObjectRef ManagedObjectContextBWAdditions::objectForUuid(Context& ctx, const std::string* uuid, const std::string& entity) {
  ObjectID id = objectIdForUuid(ctx, uuid, entity);
  if (id.isNull()) return nullptr;
  auto existing = ctx.existingObjectWithID(id);
  if (existing.ok()) return *existing;
  // Not found is the expected result for a deleted object and passes quietly; other codes are
  // reported.
  if (existing.status().code() != plat::StatusCode::kNotFound)
    ErrorBWAdditions::logAndThrow(BWError::fromStatus(existing.status()), false);
  // A stale entry (a deleted object): ask the store.
  auto objects = objectsInEntity(ctx, entity, predicateForUuid(*uuid), {});
  // If a new row now has this uuid, the fetch above has also replaced the stale entry, for
  // entities that fetch() caches.
  return objects.empty() ? nullptr : objects.front();
}

std::vector<DictionaryRow> ManagedObjectContextBWAdditions::objectDictionariesInEntity(
    Context& ctx, const std::string& entity, const PredicateRef& predicate, const Sorts& sorts,
    const std::vector<std::string>& propertiesToFetch, bool includeObjectId, size_t limit, bool distinct,
    const std::vector<std::string>& groupBy) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.sortDescriptors = sorts;
  r.resultType = FetchRequest::ResultType::kDictionaries;
  r.propertiesToFetch = propertiesToFetch;
  if (includeObjectId) r.expressions.push_back({"objectID", FetchExpression::Kind::kObjectID, "", ""});
  r.fetchLimit = limit;
  r.returnsDistinctResults = distinct;
  r.propertiesToGroupBy = groupBy;
  return valueOrRaise(ctx.fetchDictionaries(r));
}

plat::objectgraph::StoredRows ManagedObjectContextBWAdditions::objectValuesInEntity(
    Context& ctx, const std::string& entity, const PredicateRef& predicate,
    const std::vector<std::string>& propertiesToFetch, bool includeObjectId) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.resultType = FetchRequest::ResultType::kDictionaries;
  r.propertiesToFetch = propertiesToFetch;
  if (includeObjectId) r.expressions.push_back({"objectID", FetchExpression::Kind::kObjectID, "", ""});
  return valueOrRaise(ctx.fetchValues(r));
}

std::optional<DictionaryRow> ManagedObjectContextBWAdditions::objectDictionaryForUuid(
    Context& ctx, const std::string& uuid, const std::vector<std::string>& propertiesToFetch, const std::string& entity) {
  auto rows = objectDictionariesInEntity(ctx, entity, predicateForUuid(uuid), {}, propertiesToFetch, false);
  if (rows.empty()) return std::nullopt;
  // Duplicates are settled differently from objectIdForUuid: for rows T0 and T1 under one uuid
  // this gives T1, while the id look-up takes the first.
  return rows.back();
}

plat::ValueRef ManagedObjectContextBWAdditions::valueForProperty(Context& ctx, const std::string& property,
                                                                 const std::string& uuid, const std::string& entity) {
  // Answers before any statement runs. Null also stands for a uuid without a row, so callers
  // cannot tell the two apart.
  if (property.empty() || uuid.empty()) return nullptr;
  auto row = objectDictionaryForUuid(ctx, uuid, {property}, entity);
  return row ? row->values->entry(property) : nullptr;
}

uint64_t ManagedObjectContextBWAdditions::countOfObjectsInEntity(Context& ctx, const std::string& entity,
                                                                 const PredicateRef& predicate) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.resultType = FetchRequest::ResultType::kCount;
  return valueOrRaise(ctx.count(r));
}

std::vector<plat::ValueRef> ManagedObjectContextBWAdditions::titlesOfObjectsInEntity(Context& ctx, const std::string& entity,
                                                                                      const PredicateRef& predicate) {
  std::vector<plat::ValueRef> titles;
  ctx.performAndWait([&] {
    FetchRequest r(entity);
    r.predicate = predicate;
    r.sortDescriptors = {{"pubDate", false}};
    for (const auto& o : valueOrRaise(ctx.fetchObjects(r))) {
      auto t = o->value("title");
      // The null value keeps one entry for each object, so positions still match the fetched
      // order.
      titles.push_back(t ? t : plat::Value::null());
    }
  });
  return titles;
}

std::vector<ObjectID> ManagedObjectContextBWAdditions::episodeIdsForPodcastUuid(Context& ctx, const std::string& uuid,
                                                                                 int32_t sortOptions) {
  Sorts sorts;
  if (sortOptions == 2) sorts = {{"pubDate", true}};
  else if (sortOptions == 1) sorts = {{"pubDate", false}};
  // The uuid is compared with an attribute of the episode itself, so the podcast need not be
  // looked up first.
  return objectIdsInEntity(ctx, "BWEpisode", valueOrRaise(Predicate::parse("%K == %@", {"podcastUuid", uuid})), sorts);
}
