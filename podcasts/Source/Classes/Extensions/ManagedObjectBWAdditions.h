// ManagedObjectBWAdditions: an object's attributes as a dictionary, and
// aggregates over an entity's attribute.
#pragma once

#include <string>

#include "platform/objectgraph/ObjectContext.h"

class ManagedObjectBWAdditions {
 public:
  // Each attribute of the object's entity that has a value, by name; the
  // second form adds the object's id (its URI form) under "objectID".
  static plat::ValueRef dictionaryRepresentation(const plat::objectgraph::ObjectRef& object);
  static plat::ValueRef dictionaryRepresentationWithObjectId(const plat::objectgraph::ObjectRef& object);
  // A dictionary fetch of the entity with one column "result": `function`
  // ("max:", "min:", "sum:", "count:", "average:") of the attribute; the
  // last row's "result", or null when there is no row. A failed fetch is
  // logged and raised.
  static plat::ValueRef aggregateOperation(const std::string& entity, const std::string& function,
                                           const std::string& attribute, const plat::objectgraph::PredicateRef& predicate,
                                           plat::objectgraph::ObjectContext& ctx);
};
