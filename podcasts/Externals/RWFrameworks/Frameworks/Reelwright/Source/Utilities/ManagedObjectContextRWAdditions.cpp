#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectContextRWAdditions.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using plat::objectgraph::FetchRequest;

plat::objectgraph::PredicateRef ManagedObjectContextRWAdditions::mergePredicate(const PredicateRef& a,
                                                                                const PredicateRef& b) {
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
    std::vector<plat::objectgraph::SortDescriptor> sort, int32_t fetchLimit) {
  auto objects = context.fetchObjects(entityRequest(entity, predicate, std::move(sort), fetchLimit));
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

void ManagedObjectContextRWAdditions::batchDeleteEntity(Context& context, const std::string& entity,
                                                        const PredicateRef& predicate) {
  size_t unsaved = 0;
  for (const ObjectRef& object : unbatchedObjectsWithPredicate(context, predicate, entity)) {
    context.deleteObject(object);
    if (++unsaved == 100) {
      context.save().ignoreError();
      unsaved = 0;
    }
  }
  if (unsaved > 0) context.save().ignoreError();
}
