// ManagedObjectContext(RWAdditions) and (BatchDelete): fetch, count and
// delete helpers over plat::objectgraph contexts. Run them on the context's
// own queue. Errors are logged and give empty or not-found results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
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
                                                    int32_t fetchLimit = 0,
                                                    std::vector<std::string> prefetchRelationships = {});
  // entity:withPredicate:sortBy:ascending:fetchLimit:(prefetchRelationships:):
  // one sort descriptor on `sortBy` (none when it is empty).
  static std::vector<ObjectRef> entityWithPredicateSortBy(Context& context, const std::string& entity,
                                                          const PredicateRef& predicate, const std::string& sortBy,
                                                          bool ascending, int32_t fetchLimit,
                                                          std::vector<std::string> prefetchRelationships = {});
  // Every match, loaded, no batching, no limit.
  static std::vector<ObjectRef> unbatchedObjectsWithPredicate(Context& context, const PredicateRef& predicate,
                                                              const std::string& entity);
  // objectIDsWithPredicate:forEntity: the ids of the matches, nothing loaded.
  static std::vector<plat::objectgraph::ObjectID> objectIDsWithPredicate(Context& context, const PredicateRef& predicate,
                                                                         const std::string& entity);
  // newByClass: a new object of the entity named after the class; null (and
  // a log line) when the model has no such entity.
  static ObjectRef newByClass(Context& context, const std::string& className);

  // What the property fetches answer: object ids when the property list is
  // exactly {"objectID"}, else dictionaries of the listed properties.
  struct PropertyRows {
    std::vector<plat::objectgraph::ObjectID> objectIDs;
    std::vector<plat::objectgraph::DictionaryRow> dictionaries;
  };
  // copyEntityPropertiesArray:fromEntityName:withPredicate:sortBy:ascending:distinct:
  // (`sortBy` empty: no order); nullopt, logged, when the fetch fails.
  static std::optional<PropertyRows> copyEntityPropertiesArray(Context& context, const std::vector<std::string>& properties,
                                                               const std::string& entity, const PredicateRef& predicate,
                                                               const std::string& sortBy, bool ascending,
                                                               bool distinct = false);
  static std::optional<PropertyRows> copyEntityPropertyArray(Context& context, const std::string& property,
                                                             const std::string& entity, const PredicateRef& predicate,
                                                             const std::string& sortBy, bool ascending);
  // copyEntityProperty:fromEntityName:withPredicate: the last element of the
  // unsorted property array; nullopt when there is none.
  using PropertyElement = std::variant<plat::objectgraph::ObjectID, plat::objectgraph::DictionaryRow>;
  static std::optional<PropertyElement> copyEntityProperty(Context& context, const std::string& property,
                                                           const std::string& entity, const PredicateRef& predicate);

  // Deletes every match, saving after each 100th deletion and once more for
  // the rest; save errors are not looked at. The key paths are not used.
  static void batchDeleteEntity(Context& context, const std::string& entity, const PredicateRef& predicate,
                                const std::vector<std::string>& prefetchRelationships = {});

  // workaround11293869ForUpdatedSet: re-reads the current values of every
  // object of the set that has a permanent id, an entity at a time
  // ("self IN %@", loaded); fetch errors are ignored.
  static void workaround11293869ForUpdatedSet(Context& context, const std::vector<ObjectRef>& objects);
};
