// plat::objectgraph::FetchedResultsController: one fetch kept live on a
// context, telling a delegate how its results change.
//
// Made over a fetch request and a context (main or private queue). Use it
// only on the context's queue: performFetch() fetches, follows the context's
// objects-did-change notifications from then on (processed local edits, saves
// and merges alike), and every notification that touches the results reaches
// the delegate as one batch: will-change, the object changes, did-change.
// Objects enter or leave the results as they start or stop satisfying the
// predicate, also when the change is to an object the predicate reads through
// a to-one relationship ("podcast.hidden"): the objects pointing at it are
// looked at again, and enter or leave, but are not updates; an updated object
// whose sort keys place it elsewhere is a move, any other updated result an
// update. The changes follow the usual batch rules: deletes and move sources
// name rows of the old results, inserts and move destinations rows of the new
// ones, updates the old row (with the new one beside it); applying them so to
// the old list gives the new one. The results switch to the new list just
// before did-change. A reset of the context (its objects all gone) fetches
// anew, as one batch that deletes every old row and inserts every new one.
//
// The order is the store's: the sort descriptors (NULL first ascending,
// text by code point), then store key, objects not yet saved last
// (compareForSort). A fetch limit applies to performFetch only.
//
// A delegate may change the context from did-change on (the change is taken
// at once, nested); changes it makes while it hears of object changes are
// taken after the batch, and before any it makes later.
// The delegate is held weakly and may be detached (setDelegate(nullptr)):
// without one, or once the context is gone, nothing is delivered and changes
// are not followed (perform the fetch again after setting a new one).
// A subclass may narrow the updated objects of a batch before they are looked
// at (filterUpdatedObjects, with isFetched and satisfiesPredicate to ask) and
// learn which objects entered or left (didApplyChanges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/SaveNotification.h"
#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::objectgraph {

class ObjectContext;

struct IndexPath {
  size_t section = 0;
  size_t row = 0;
  friend bool operator==(const IndexPath& a, const IndexPath& b) { return a.section == b.section && a.row == b.row; }
  friend bool operator!=(const IndexPath& a, const IndexPath& b) { return !(a == b); }
};

// Numbered as list screens number them.
enum class ResultsChangeType : unsigned { kInsert = 1, kDelete = 2, kMove = 3, kUpdate = 4 };

class FetchedResultsController;

class FetchedResultsControllerDelegate {
 public:
  virtual ~FetchedResultsControllerDelegate() = default;
  virtual void controllerWillChangeContent(FetchedResultsController& controller) = 0;
  virtual void controllerDidChangeObject(FetchedResultsController& controller, const ObjectRef& object,
                                         std::optional<IndexPath> indexPath, ResultsChangeType type,
                                         std::optional<IndexPath> newIndexPath) = 0;
  virtual void controllerDidChangeContent(FetchedResultsController& controller) = 0;
};

class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
 public:
  static std::shared_ptr<FetchedResultsController> create(FetchRequest request, std::shared_ptr<ObjectContext> context);
  virtual ~FetchedResultsController();
  FetchedResultsController(const FetchedResultsController&) = delete;
  FetchedResultsController& operator=(const FetchedResultsController&) = delete;

  const FetchRequest& fetchRequest() const { return request_; }
  // Takes effect at the next performFetch.
  void setPredicate(PredicateRef predicate) { request_.predicate = std::move(predicate); }
  void setSortDescriptors(std::vector<SortDescriptor> sorts) { request_.sortDescriptors = std::move(sorts); }
  std::shared_ptr<ObjectContext> context() const { return context_.lock(); }

  void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  void setDelegate(std::nullptr_t) { delegate_.reset(); }
  std::shared_ptr<FetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }
  bool hasDelegate() const { return !delegate_.expired(); }

  // Fetches (on the context's queue) and follows the context from now on.
  virtual Status performFetch();
  // Stops following the context (also done on destruction).
  void stopObserving();

  // Empty before the first fetch.
  const std::vector<ObjectRef>& fetchedObjects() const { return objects_; }
  // Section 0 only: nothing else exists.
  ObjectRef objectAtIndexPath(const IndexPath& path) const;
  std::optional<IndexPath> indexPathForObject(const ObjectRef& object) const;

  bool isFetched(const ManagedObject& object) const { return index_.count(&object) != 0; }
  // The request's entity exactly, not deleted, and the predicate holds in memory.
  bool satisfiesPredicate(ManagedObject& object) const;

 protected:
  FetchedResultsController(FetchRequest request, std::shared_ptr<ObjectContext> context);

  // Narrows the updated objects of a batch; the default keeps them all.
  virtual void filterUpdatedObjects(std::vector<ObjectRef>& updated) { (void)updated; }
  // After a batch's results are in place: what entered and what left them.
  virtual void didApplyChanges(const std::vector<ObjectRef>& inserted, const std::vector<ObjectRef>& deleted) {
    (void)inserted;
    (void)deleted;
  }

 private:
  void contextDidChange(const ChangeNotification& note);
  void apply(const ChangeNotification& note);
  // The request's objects, in the results' order.
  StatusOr<std::vector<ObjectRef>> fetchResults(ObjectContext& ctx) const;
  // After the context's reset: the results fetched again, told as one batch.
  void refetchAfterReset(ObjectContext& ctx, FetchedResultsControllerDelegate& delegate);
  void reindex();
  void noteRelatedPaths(const ObjectContext& ctx);
  // The objects of this entity whose membership a change of a related object
  // flips, added to `updated`.
  void addRelatedChanges(ObjectContext& ctx, const ChangeNotification& note,
                         std::unordered_set<const ManagedObject*>& seen,
                         const std::unordered_set<const ManagedObject*>& leaving, std::vector<ObjectRef>& updated);

  // A to-one relationship the predicate reads through, and the keys it reads
  // on the far side.
  struct RelatedPath {
    std::string relationship, destination;
    std::vector<std::string> keys;
  };
  std::vector<RelatedPath> related_;

  FetchRequest request_;
  std::weak_ptr<ObjectContext> context_;
  std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
  std::vector<ObjectRef> objects_;
  std::unordered_map<const ManagedObject*, size_t> index_;
  uint64_t observer_ = 0;
  // A batch's object changes are being told: notifications wait for them;
  // from did-change on, the new results are in place and a notification
  // (a delegate saving) is taken at once.
  bool changing_ = false;
  std::vector<ChangeNotification> waiting_;
};

}  // namespace plat::objectgraph
