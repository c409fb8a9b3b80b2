/*
 * Copies a managed object's attributes into a dictionary, and has the context compute an aggregate
 * through a dictionary fetch. The form with the id builds on the plain one and adds an entry to
 * the fresh dictionary it returned.
 */
#include "podcasts/Source/Classes/Extensions/ManagedObjectBWAdditions.h"

#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using namespace plat::objectgraph;

plat::ValueRef ManagedObjectBWAdditions::dictionaryRepresentation(const ObjectRef& object) {
  auto out = plat::Value::dictionary();
  // No object gives an empty dictionary, not null, so callers can read entries without a check.
  if (!object) return out;
  for (const auto& attribute : object->entity().attributes())
    if (plat::ValueRef v = object->value(attribute.name)) out->setEntry(attribute.name, v);
  return out;
}

plat::ValueRef ManagedObjectBWAdditions::dictionaryRepresentationWithObjectId(const ObjectRef& object) {
  plat::ValueRef out = dictionaryRepresentation(object);
  if (object) out->setEntry("objectID", plat::Value::string(object->objectID().uriRepresentation()));
  return out;
}

plat::ValueRef ManagedObjectBWAdditions::aggregateOperation(const std::string& entity, const std::string& function,
                                                            const std::string& attribute, const PredicateRef& predicate,
                                                            ObjectContext& ctx) {
  FetchRequest r(entity);
  r.predicate = predicate;
  r.resultType = FetchRequest::ResultType::kDictionaries;
  r.expressions = {{"result", FetchExpression::Kind::kFunction, function, attribute}};
  auto rows = ctx.fetchDictionaries(r);
  // The lines below read `rows` as a successful result, so they rely on this call raising and not
  // returning.
  if (!rows.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(rows.status()), true);
  if (rows->empty()) return nullptr;
  // Still null when the row holds no "result" entry.
  return rows->back().values->entry("result");
}
