// ManagedObject(RWAdditions): the class operations of an entity class, whose
// entity is named after the class: new objects and fetches by predicate
// format. Run them on the context's own queue. Errors are logged and give
// null or empty results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

class ManagedObjectRWAdditions {
 public:
  using Context = plat::objectgraph::ObjectContext;
  using ObjectRef = plat::objectgraph::ObjectRef;
  using PredicateRef = plat::objectgraph::PredicateRef;

  // newObjectFromMOC: newByClass: with the class.
  static ObjectRef newObjectFromMOC(Context& context, const std::string& className);
  // fetchObjectFromMOC:withPredicateFormat: the last of the matches, or null
  // (also for a format that does not parse).
  static ObjectRef fetchObjectFromMOC(Context& context, const std::string& className, const std::string& format,
                                      const std::vector<plat::objectgraph::PredicateArg>& args = {});
  // fetchObjectsFromMOC:withPredicateFormat: every match.
  static std::vector<ObjectRef> fetchObjectsFromMOC(Context& context, const std::string& className,
                                                    const std::string& format,
                                                    const std::vector<plat::objectgraph::PredicateArg>& args = {});
  // fetchObjectsFromMOC:withPredicate:sortBy:ascending:fetchLimit:(prefetchRelationships:).
  static std::vector<ObjectRef> fetchObjectsFromMOC(Context& context, const std::string& className,
                                                    const PredicateRef& predicate, const std::string& sortBy,
                                                    bool ascending, int32_t fetchLimit,
                                                    std::vector<std::string> prefetchRelationships = {});
};
