/*
 * Builds fetch requests for a caller's context, runs them, and turns each failed fetch, count or
 * insert into a log line plus a fallback value, so callers get no status object. The list fetches
 * fall back to an empty vector, which looks the same as no match; the property fetches return an
 * optional that keeps the two apart. The narrower helpers feed the wider ones: the sort-by-name
 * form ends in entityWithPredicate, the single-property forms in copyEntityPropertiesArray, and
 * batch deletion starts from the unbatched fetch. No state is kept between calls.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectContextRWAdditions.h"

#include <map>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using plat::objectgraph::FetchRequest;

plat::objectgraph::PredicateRef ManagedObjectContextRWAdditions::mergePredicate(const PredicateRef& a,
                                                                                const PredicateRef& b) {
  // With both null this returns b, itself null, so the result can be null too.
  if (!a) return b;
  if (!b) return a;
  return plat::objectgraph::Predicate::andPredicate({a, b});
}

uint64_t ManagedObjectContextRWAdditions::countEntity(Context& context, const std::string& entity,
                                                      const PredicateRef& predicate) {
  FetchRequest request(entity);
  request.predicate = predicate;
  auto n = context.count(request);
  if (!n.ok()) {
    RW_LOG("Counting %@ failed: %@", entity, n.status().toString());
    // The error value is 2^63 - 1, not 0, so a failed count can't pass for "no matches". Callers
    // that add to the count or loop up to it must test for it first.
    return 0x7fffffffffffffffULL;
  }
  return *n;
}

FetchRequest ManagedObjectContextRWAdditions::entityRequest(const std::string& entity, const PredicateRef& predicate,
                                                            std::vector<plat::objectgraph::SortDescriptor> sort,
                                                            int32_t fetchLimit) {
  FetchRequest request(entity);
  request.predicate = predicate;
  request.sortDescriptors = std::move(sort);
  // Examples: 0 or -1 sets a batch size of 100 and no limit; 10 sets a limit of 10 and asks for
  // loaded objects; 11 sets a limit of 11 and leaves the fault setting at its default. The cast to
  // size_t is reached only for values of 1 or more, so a negative limit can't wrap to a huge one.
  if (fetchLimit < 1) {
    request.fetchBatchSize = 100;
  } else {
    request.fetchLimit = size_t(fetchLimit);
    if (fetchLimit <= 10) request.returnsObjectsAsFaults = false;
  }
  return request;
}

std::vector<plat::objectgraph::ObjectRef> ManagedObjectContextRWAdditions::entityWithPredicate(
    Context& context, const std::string& entity, const PredicateRef& predicate,
    std::vector<plat::objectgraph::SortDescriptor> sort, int32_t fetchLimit, std::vector<std::string> prefetchRelationships) {
  FetchRequest request = entityRequest(entity, predicate, std::move(sort), fetchLimit);
  // Prefetching is added here because entityRequest doesn't take it; a request built by that
  // method alone carries no prefetch paths.
  request.relationshipKeyPathsForPrefetching = std::move(prefetchRelationships);
  auto objects = context.fetchObjects(request);
  if (!objects.ok()) {
    RW_LOG("Fetching %@ failed: %@", entity, objects.status().toString());
    return {};
  }
  return std::move(*objects);
}

std::vector<plat::objectgraph::ObjectRef> ManagedObjectContextRWAdditions::unbatchedObjectsWithPredicate(
    Context& context, const PredicateRef& predicate, const std::string& entity) {
  FetchRequest request(entity);
  request.predicate = predicate;
  request.returnsObjectsAsFaults = false;
  auto objects = context.fetchObjects(request);
  if (!objects.ok()) {
    RW_LOG("Fetching %@ failed: %@", entity, objects.status().toString());
    return {};
  }
  return std::move(*objects);
}

std::vector<plat::objectgraph::ObjectRef> ManagedObjectContextRWAdditions::entityWithPredicateSortBy(
    Context& context, const std::string& entity, const PredicateRef& predicate, const std::string& sortBy, bool ascending,
    int32_t fetchLimit, std::vector<std::string> prefetchRelationships) {
  std::vector<plat::objectgraph::SortDescriptor> sort;
  // An empty name must add no descriptor, since one with an empty key would name no property to
  // sort on.
  if (!sortBy.empty()) sort.push_back({sortBy, ascending});
  return entityWithPredicate(context, entity, predicate, std::move(sort), fetchLimit, std::move(prefetchRelationships));
}

std::vector<plat::objectgraph::ObjectID> ManagedObjectContextRWAdditions::objectIDsWithPredicate(
    Context& context, const PredicateRef& predicate, const std::string& entity) {
  FetchRequest request(entity);
  request.predicate = predicate;
  request.resultType = FetchRequest::ResultType::kObjectIDs;
  auto ids = context.fetchObjectIDs(request);
  if (!ids.ok()) {
    RW_LOG("Fetching ids of %@ failed: %@", entity, ids.status().toString());
    return {};
  }
  return std::move(*ids);
}

plat::objectgraph::ObjectRef ManagedObjectContextRWAdditions::newByClass(Context& context, const std::string& className) {
  auto object = context.insertObject(className);
  if (!object.ok()) {
    RW_LOG("Inserting a new %@ failed: %@", className, object.status().toString());
    return nullptr;
  }
  return *object;
}

std::optional<ManagedObjectContextRWAdditions::PropertyRows> ManagedObjectContextRWAdditions::copyEntityPropertiesArray(
    Context& context, const std::vector<std::string>& properties, const std::string& entity,
    const PredicateRef& predicate, const std::string& sortBy, bool ascending, bool distinct) {
  FetchRequest request(entity);
  request.predicate = predicate;
  if (!sortBy.empty()) request.sortDescriptors.push_back({sortBy, ascending});
  PropertyRows out;
  // Only the exact one-element list takes this path; {"objectID", "title"} goes on to the
  // dictionary fetch. The distinct flag has no effect on this path.
  if (properties.size() == 1 && properties[0] == "objectID") {
    request.resultType = FetchRequest::ResultType::kObjectIDs;
    auto ids = context.fetchObjectIDs(request);
    if (!ids.ok()) {
      RW_LOG("Fetching ids of %@ failed: %@", entity, ids.status().toString());
      return std::nullopt;
    }
    out.objectIDs = std::move(*ids);
    // Just one of the two vectors is ever filled. A successful fetch without matches returns a
    // value with both empty, while nullopt means failure.
    return out;
  }
  request.resultType = FetchRequest::ResultType::kDictionaries;
  request.propertiesToFetch = properties;
  request.returnsDistinctResults = distinct;
  auto rows = context.fetchDictionaries(request);
  if (!rows.ok()) {
    RW_LOG("Fetching properties of %@ failed: %@", entity, rows.status().toString());
    return std::nullopt;
  }
  out.dictionaries = std::move(*rows);
  return out;
}

std::optional<ManagedObjectContextRWAdditions::PropertyRows> ManagedObjectContextRWAdditions::copyEntityPropertyArray(
    Context& context, const std::string& property, const std::string& entity, const PredicateRef& predicate,
    const std::string& sortBy, bool ascending) {
  return copyEntityPropertiesArray(context, {property}, entity, predicate, sortBy, ascending, false);
}

std::optional<ManagedObjectContextRWAdditions::PropertyElement> ManagedObjectContextRWAdditions::copyEntityProperty(
    Context& context, const std::string& property, const std::string& entity, const PredicateRef& predicate) {
  // The empty sort name leaves the request unordered, so with several matches the element taken
  // depends on the order the context returns. All matches are fetched to get one.
  auto rows = copyEntityPropertyArray(context, property, entity, predicate, "", true);
  if (!rows) return std::nullopt;
  if (!rows->objectIDs.empty()) return PropertyElement(rows->objectIDs.back());
  if (!rows->dictionaries.empty()) return PropertyElement(rows->dictionaries.back());
  return std::nullopt;
}

void ManagedObjectContextRWAdditions::workaround11293869ForUpdatedSet(Context& context, const std::vector<ObjectRef>& objects) {
  // Grouped by entity because a fetch request names a single one: five objects of two entities
  // cost two fetches.
  std::map<std::string, std::vector<plat::objectgraph::ObjectID>> byEntity;
  for (const ObjectRef& o : objects)
    if (o && !o->objectID().isNull() && !o->objectID().isTemporary()) byEntity[o->entityName()].push_back(o->objectID());
  for (const auto& [entity, ids] : byEntity) {
    FetchRequest request(entity);
    auto predicate = plat::objectgraph::Predicate::parse("self IN %@", {ids});
    // A failure skips this entity only; the remaining ones are still refreshed.
    if (!predicate.ok()) continue;
    request.predicate = *predicate;
    request.returnsObjectsAsFaults = false;
    auto fetched = context.fetchObjects(request);
    if (!fetched.ok()) continue;
    // Each fetched object's values are about to be read.
    for (const ObjectRef& o : *fetched) o->fireFault().ignoreError();
  }
}

void ManagedObjectContextRWAdditions::batchDeleteEntity(Context& context, const std::string& entity,
                                                        const PredicateRef& predicate, const std::vector<std::string>&) {
  size_t unsaved = 0;
  // The full list of matches is fetched before the first deletion, so the saves inside the loop
  // don't disturb the iteration.
  for (const ObjectRef& object : unbatchedObjectsWithPredicate(context, predicate, entity)) {
    context.deleteObject(object);
    // With 250 matches this saves after 100 and 200, and the last 50 are saved below the loop.
    // With exactly 200 the counter ends at 0 and no extra save follows.
    if (++unsaved == 100) {
      context.save().ignoreError();
      unsaved = 0;
    }
  }
  if (unsaved > 0) context.save().ignoreError();
}
