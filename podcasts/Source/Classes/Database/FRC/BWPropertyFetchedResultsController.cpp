/*
 * Narrows a fetched results controller so that an updated object counts as changed only if
 * selected values differ. A fetch records a snapshot of each fetched object; later updates are
 * compared with it, and unchanged ones are dropped. The cache is keyed by object address and has
 * to follow the rows, so it is rebuilt on a fetch and adjusted when rows come and go.
 */
#include "podcasts/Source/Classes/Database/FRC/BWPropertyFetchedResultsController.h"

#include "platform/objectgraph/ObjectContext.h"

using namespace plat::objectgraph;

std::shared_ptr<BWPropertyFetchedResultsController> BWPropertyFetchedResultsController::create(FetchRequest request,
                                                                                               std::shared_ptr<ObjectContext> context) {
  return std::make_shared<BWPropertyFetchedResultsController>(std::move(request), std::move(context));
}

BWPropertyFetchedResultsController::BWPropertyFetchedResultsController(FetchRequest request, std::shared_ptr<ObjectContext> context)
    : FetchedResultsController(std::move(request), std::move(context)) {}

BWPropertyFetchedResultsController::Snapshot BWPropertyFetchedResultsController::dictionaryForObject(ManagedObject& object) const {
  Snapshot s;
  s.reserve(propertyKeys_.size() + fetchRequest().sortDescriptors.size());
  for (const auto& key : propertyKeys_) s.push_back(object.value(key));
  // Sort keys are part of the snapshot so that an update that could move a row is noticed even if
  // its key is not among the property keys.
  for (const auto& sd : fetchRequest().sortDescriptors) s.push_back(object.value(sd.key));
  return s;
}

bool BWPropertyFetchedResultsController::sameSnapshot(const Snapshot& a, const Snapshot& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // An absent value equals just another absent one; this branch also keeps equals from being
    // called through a null pointer.
    if (!a[i] || !b[i]) {
      if (a[i] != b[i]) return false;
    } else if (a[i] != b[i] && !a[i]->equals(*b[i])) {
      return false;
    }
  }
  return true;
}

plat::Status BWPropertyFetchedResultsController::performFetch() {
  plat::Status s = FetchedResultsController::performFetch();
  // Emptied even when the fetch failed. An object without a snapshot is treated as changed, so a
  // missing entry costs an extra update and does not hide one.
  cache_.clear();
  if (s.ok())
    for (const auto& o : fetchedObjects()) cache_[o.get()] = dictionaryForObject(*o);
  return s;
}

void BWPropertyFetchedResultsController::filterUpdatedObjects(std::vector<ObjectRef>& updated) {
  std::vector<ObjectRef> kept;
  kept.reserve(updated.size());
  for (const auto& o : updated) {
    if (o->entityName() != fetchRequest().entityName) continue;
    bool fetched = isFetched(*o);
    bool matches = satisfiesPredicate(*o);
    // Neither a row now nor one after the update, so it cannot affect the list.
    if (!fetched && !matches) continue;
    // Objects that enter or leave the list skip the comparison and are kept; didApplyChanges
    // handles their snapshots.
    if (fetched && matches) {
      Snapshot now = dictionaryForObject(*o);
      auto it = cache_.find(o.get());
      if (it != cache_.end() && sameSnapshot(it->second, now)) continue;
      // Stored at once, so the next update is measured against this one: after a change from A to
      // B is passed on, a later save that leaves B alone is dropped.
      cache_[o.get()] = std::move(now);
    }
    kept.push_back(o);
  }
  updated = std::move(kept);
}

void BWPropertyFetchedResultsController::didApplyChanges(const std::vector<ObjectRef>& inserted,
                                                         const std::vector<ObjectRef>& deleted) {
  // Erasing first means that an object in both lists ends up with a fresh snapshot.
  for (const auto& o : deleted) cache_.erase(o.get());
  for (const auto& o : inserted) cache_[o.get()] = dictionaryForObject(*o);
}
