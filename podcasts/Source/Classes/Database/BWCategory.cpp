/*
 * Finds, creates and links categories through predicate fetches on an object context. Parents,
 * children and podcasts are looked up by uuid text at the time of the call, so an answer reflects
 * the rows as they are then. The static methods are handed a context; the instance methods that
 * query use the object's own, and answer empty or do nothing when it has none. No method here
 * saves, so the caller has to save the context to keep new rows and links.
 */
#include "podcasts/Source/Classes/Database/BWCategory.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using Ops = ManagedObjectContextBWAdditions;
using P = PredicateBWAdditions;

namespace {
plat::objectgraph::PredicateRef nameMatches(const std::string& name) { return P::format("%K ==[cd] %@", {"name", name}); }
}  // namespace

BWCategory BWCategory::categoryForName(const std::string& name, Context& ctx, bool insertIfNeeded) {
  auto ids = Ops::objectIdsInEntity(ctx, kEntityName, nameMatches(name), {});
  // Names are not forced to be unique, so several rows can match; categoryUuidForName takes the
  // last one as well.
  if (!ids.empty()) return BWCategory(ctx.objectWithID(ids.back()));
  if (!insertIfNeeded) return BWCategory();
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWCategory c(inserted);
  c.setString("uuid", StringRWAdditions::UUID());
  c.setString("name", name);
  return c;
}

std::optional<std::string> BWCategory::categoryUuidForName(const std::string& name, Context& ctx) {
  auto rows = Ops::objectDictionariesInEntity(ctx, kEntityName, nameMatches(name), {}, {"name", "uuid"}, false);
  if (rows.empty()) return std::nullopt;
  auto v = rows.back().values->entry("uuid");
  // A row without a text uuid counts as no match rather than giving an empty string.
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

std::vector<BWManagedObject::ObjectID> BWCategory::rootCategoriesInManagedObjectContext(Context& ctx) {
  return Ops::objectIdsInEntity(ctx, kEntityName, P::format("%K = nil", {"parentUuid"}), {});
}

void BWCategory::setParentUuid(const std::optional<std::string>& uuid) const {
  // The category's own uuid is ignored and the former parent stays in place. nullopt passes
  // through and clears the parent, which makes the category a root.
  if (uuid && *uuid == this->uuid()) return;
  setString("parentUuid", uuid);
}

BWManagedObject::ObjectID BWCategory::parentId() const {
  auto parent = parentUuid();
  auto ctx = context();
  if (!parent || !ctx) return ObjectID();
  auto ids = Ops::objectIdsInEntity(*ctx, kEntityName, P::format("%K == %@", {"uuid", *parent}), {});
  return ids.empty() ? ObjectID() : ids.back();
}

std::vector<BWManagedObject::ObjectID> BWCategory::subCategoryIds() const {
  auto ctx = context();
  if (!ctx) return {};
  return Ops::objectIdsInEntity(*ctx, kEntityName, P::format("%K == %@", {"parentUuid", uuid()}), {});
}

void BWCategory::addPodcastUuid(const std::string& podcastUuid) const {
  auto ctx = context();
  if (!ctx) return;
  // The check comes before the insert to keep links unique: adding "p1" twice, even without a save
  // between, leaves one row.
  auto existing = Ops::countOfObjectsInEntity(
      *ctx, kLinkEntityName, P::format("%K == %@ AND %K == %@", {"categoryUuid", uuid(), "podcastUuid", podcastUuid}));
  if (existing > 0) return;
  ObjectRef link = insertObject(*ctx, kLinkEntityName);
  link->setValue("podcastUuid", plat::Value::string(podcastUuid));
  link->setValue("categoryUuid", plat::Value::string(uuid()));
}

std::vector<std::string> BWCategory::podcastUuids() const {
  auto ctx = context();
  if (!ctx) return {};
  std::vector<std::string> out;
  for (const auto& row : Ops::objectDictionariesInEntity(*ctx, kLinkEntityName, P::format("%K == %@", {"categoryUuid", uuid()}),
                                                         {}, {"podcastUuid"}, false)) {
    // Links without a text podcastUuid are skipped, so the result can be shorter than the number
    // of rows.
    if (auto v = row.values->entry("podcastUuid"); v && v->is(plat::Kind::String)) out.push_back(v->str());
  }
  return out;
}
