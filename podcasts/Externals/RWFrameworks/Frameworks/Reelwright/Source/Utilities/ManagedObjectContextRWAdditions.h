// ManagedObjectContext(RWAdditions) and (BatchDelete): fetch, count and
// delete helpers over plat::objectgraph contexts. Run them on the context's
// own queue. Errors are logged and give empty or not-found results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/ObjectContext.h"

class ManagedObjectContextRWAdditions {
 public:
  using Context = plat::objectgraph::ObjectContext;
  using ObjectRef = plat::objectgraph::ObjectRef;
  using PredicateRef = plat::objectgraph::PredicateRef;

  // The other one when either is null, else the AND of both in this order.
  static PredicateRef mergePredicate(const PredicateRef& a, const PredicateRef& b);
  // The number of matches; the largest signed 64-bit value on error.
  static uint64_t countEntity(Context& context, const std::string& entity, const PredicateRef& predicate);
  // The request of entity:withPredicate:sortDescriptors:fetchLimit:...: a
  // limit below 1 fetches in batches of 100 without a limit; 1 to 10 fully
  // loaded objects up to the limit; more only the limit.
  static plat::objectgraph::FetchRequest entityRequest(const std::string& entity, const PredicateRef& predicate,
                                                       std::vector<plat::objectgraph::SortDescriptor> sort,
                                                       int32_t fetchLimit);
  static std::vector<ObjectRef> entityWithPredicate(Context& context, const std::string& entity,
                                                    const PredicateRef& predicate,
                                                    std::vector<plat::objectgraph::SortDescriptor> sort = {},
                                                    int32_t fetchLimit = 0);
  // Every match, loaded, no batching, no limit.
  static std::vector<ObjectRef> unbatchedObjectsWithPredicate(Context& context, const PredicateRef& predicate,
                                                              const std::string& entity);
  // Deletes every match, saving after each 100th deletion and once more for
  // the rest; save errors are not looked at.
  static void batchDeleteEntity(Context& context, const std::string& entity, const PredicateRef& predicate);
};
