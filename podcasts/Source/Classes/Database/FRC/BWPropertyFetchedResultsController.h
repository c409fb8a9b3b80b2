// BWPropertyFetchedResultsController: the platform's fetched-results
// controller that reports a fetched object as updated only when one of its
// watched properties really changed, so a save of unrelated attributes
// redraws no row. Objects entering or leaving the results always pass.
//
// The snapshot of an object is its watched values and, beside them, the
// values of the fetch's sort keys: a change of a sort key always passes, so
// the rows keep the fetch's order even when that key is not watched.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"

class BWPropertyFetchedResultsController : public plat::objectgraph::FetchedResultsController {
 public:
  static std::shared_ptr<BWPropertyFetchedResultsController> create(plat::objectgraph::FetchRequest request,
                                                                    std::shared_ptr<plat::objectgraph::ObjectContext> context);
  BWPropertyFetchedResultsController(plat::objectgraph::FetchRequest request,
                                     std::shared_ptr<plat::objectgraph::ObjectContext> context);

  const std::vector<std::string>& propertyKeys() const { return propertyKeys_; }
  void setPropertyKeys(std::vector<std::string> keys) { propertyKeys_ = std::move(keys); }

  // Fetches, then caches the snapshot of every fetched object (a failed fetch
  // leaves the cache empty).
  plat::Status performFetch() override;

 protected:
  void filterUpdatedObjects(std::vector<plat::objectgraph::ObjectRef>& updated) override;
  void didApplyChanges(const std::vector<plat::objectgraph::ObjectRef>& inserted,
                       const std::vector<plat::objectgraph::ObjectRef>& deleted) override;

 private:
  using Snapshot = std::vector<plat::ValueRef>;  // null: no value
  Snapshot dictionaryForObject(plat::objectgraph::ManagedObject& object) const;
  static bool sameSnapshot(const Snapshot& a, const Snapshot& b);

  std::vector<std::string> propertyKeys_;
  std::unordered_map<const plat::objectgraph::ManagedObject*, Snapshot> cache_;
};
