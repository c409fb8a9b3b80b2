/*
 * Forwards calls that name a class to the context helpers, with the class name passed on as the
 * entity name. Calls with a format string go through one function that parses the text into a
 * predicate first. A format that fails to parse is logged and becomes an empty list, which the
 * single-object fetch turns into null.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectRWAdditions.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ManagedObjectContextRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using Contexts = ManagedObjectContextRWAdditions;

ManagedObjectRWAdditions::ObjectRef ManagedObjectRWAdditions::newObjectFromMOC(Context& context, const std::string& className) {
  return Contexts::newByClass(context, className);
}

std::vector<ManagedObjectRWAdditions::ObjectRef> ManagedObjectRWAdditions::fetchObjectsFromMOC(
    Context& context, const std::string& className, const std::string& format,
    const std::vector<plat::objectgraph::PredicateArg>& args) {
  auto predicate = plat::objectgraph::Predicate::parse(format, args);
  // Stop before fetching: a null predicate selects every object of the entity, not none.
  if (!predicate.ok()) {
    RW_LOG("Bad predicate for %@: %@", className, predicate.status().toString());
    return {};
  }
  return Contexts::entityWithPredicate(context, className, *predicate);
}

ManagedObjectRWAdditions::ObjectRef ManagedObjectRWAdditions::fetchObjectFromMOC(
    Context& context, const std::string& className, const std::string& format,
    const std::vector<plat::objectgraph::PredicateArg>& args) {
  // Fetches all matches without a sort or limit and keeps only the last, so a broad format costs a
  // full fetch.
  auto objects = fetchObjectsFromMOC(context, className, format, args);
  return objects.empty() ? nullptr : objects.back();
}

std::vector<ManagedObjectRWAdditions::ObjectRef> ManagedObjectRWAdditions::fetchObjectsFromMOC(
    Context& context, const std::string& className, const PredicateRef& predicate, const std::string& sortBy,
    bool ascending, int32_t fetchLimit, std::vector<std::string> prefetchRelationships) {
  return Contexts::entityWithPredicateSortBy(context, className, predicate, sortBy, ascending, fetchLimit,
                                             std::move(prefetchRelationships));
}
