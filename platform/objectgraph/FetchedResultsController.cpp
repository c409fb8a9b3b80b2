/*
 * Keeps a sorted list of fetched objects in step with a context and describes each difference to a
 * delegate as deleted, inserted, moved or updated rows. performFetch() fills the list and its
 * pointer-to-row index, then registers one observer. From then on a change notification passes
 * through contextDidChange(), which queues it while a batch is being told, to apply(), which works
 * out the new list. Old rows count in the list before the batch and new rows in the list after it,
 * so the stored list is swapped between the row calls and the did-change call.
 */
#include "platform/objectgraph/FetchedResultsController.h"

#include <algorithm>
#include <unordered_set>

#include "platform/objectgraph/ObjectContext.h"

namespace plat::objectgraph {

namespace {

struct ControllerMaker : FetchedResultsController {
  ControllerMaker(FetchRequest r, std::shared_ptr<ObjectContext> c) : FetchedResultsController(std::move(r), std::move(c)) {}
};

// Positions (into `values`) of one longest strictly increasing subsequence.
std::vector<size_t> longestIncreasing(const std::vector<size_t>& values) {
  // tails[k] is the smallest value that ends an increasing run of k + 1 values so far, tailAt[k]
  // its position, and previous links each position to the one before it in its run. For {2, 0, 1},
  // tails goes {2}, {0}, {0, 1}, and following the links back from position 2 gives {1, 2}.
  std::vector<size_t> tails, tailAt, previous(values.size(), SIZE_MAX);
  for (size_t i = 0; i < values.size(); ++i) {
    // lower_bound makes an equal value replace a tail instead of extending the run, which keeps
    // the runs strictly increasing.
    size_t k = static_cast<size_t>(std::lower_bound(tails.begin(), tails.end(), values[i]) - tails.begin());
    if (k == tails.size()) {
      tails.push_back(values[i]);
      tailAt.push_back(i);
    } else {
      tails[k] = values[i];
      tailAt[k] = i;
    }
    if (k > 0) previous[i] = tailAt[k - 1];
  }
  std::vector<size_t> out;
  for (size_t i = tailAt.empty() ? SIZE_MAX : tailAt.back(); i != SIZE_MAX; i = previous[i]) out.push_back(i);
  std::reverse(out.begin(), out.end());
  return out;
}

// Marks a batch as being told until it ends, however it ends.
struct Telling {
  explicit Telling(bool& flag) : flag(flag) { flag = true; }
  // Covers a delegate call that throws: a flag left set would queue every later notification and
  // apply none.
  ~Telling() { flag = false; }
  bool& flag;
};

}  // namespace

// A shared_ptr must own the controller, since performFetch() hands the context a pointer from
// weak_from_this().
std::shared_ptr<FetchedResultsController> FetchedResultsController::create(FetchRequest request,
                                                                           std::shared_ptr<ObjectContext> context) {
  return std::make_shared<ControllerMaker>(std::move(request), std::move(context));
}

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ObjectContext> context)
    : request_(std::move(request)), context_(std::move(context)) {}

FetchedResultsController::~FetchedResultsController() { stopObserving(); }

// The destructor calls this too, so the task queued for removal captures the context and the token
// but not the controller, which may be gone when it runs.
void FetchedResultsController::stopObserving() {
  if (!observer_) return;
  uint64_t token = observer_;
  // Zeroed first, so a second call does nothing and a later performFetch() registers again.
  observer_ = 0;
  auto ctx = context_.lock();
  if (!ctx) return;
  // The observer list belongs to the context's queue; a notification already
  // on its way finds this controller gone and does nothing.
  if (ctx->isRunningOnQueue()) ctx->removeObjectsDidChangeObserver(token);
  else ctx->perform([ctx, token] { ctx->removeObjectsDidChangeObserver(token); });
}

StatusOr<std::vector<ObjectRef>> FetchedResultsController::fetchResults(ObjectContext& ctx) const {
  // Works on a copy: the result type is forced to objects whatever the caller's request asks for,
  // and request_ stays as given.
  FetchRequest request = request_;
  request.resultType = FetchRequest::ResultType::kObjects;
  auto found = ctx.fetchObjects(request);
  if (!found.ok()) return found.status();
  // Unsorted, the store reads rows in whatever order its plan takes (an
  // index's); the results, and every batch placing objects among them, go by key.
  if (request_.sortDescriptors.empty()) sortForDescriptors(*found, request_.sortDescriptors);
  return found;
}

// A failed fetch returns before the list is touched, so the former results stay. A repeated call
// replaces them without telling the delegate and keeps the observer it has.
Status FetchedResultsController::performFetch() {
  auto ctx = context_.lock();
  if (!ctx) return failedPreconditionError("the controller's context is gone");
  auto found = fetchResults(*ctx);
  if (!found.ok()) return found.status();
  objects_ = std::move(*found);
  reindex();
  noteRelatedPaths(*ctx);
  if (!observer_) {
    // Weak, so that the context's observer list does not keep the controller alive; the lock in
    // the callback holds it for the length of one notification.
    std::weak_ptr<FetchedResultsController> weak = weak_from_this();
    observer_ = ctx->addObjectsDidChangeObserver([weak](const ChangeNotification& note) {
      if (auto self = weak.lock()) self->contextDidChange(note);
    });
  }
  return Status();
}

void FetchedResultsController::reindex() {
  index_.clear();
  index_.reserve(objects_.size());
  for (size_t i = 0; i < objects_.size(); ++i) index_.emplace(objects_[i].get(), i);
}

// Collects what addRelatedChanges() has to look for: the to-one relationships that the predicate
// reads through, each with the keys read on its destination. Predicate paths podcast.title and
// podcast.author give one entry for podcast with the keys title and author; a path of one step
// gives none.
void FetchedResultsController::noteRelatedPaths(const ObjectContext& ctx) {
  related_.clear();
  const EntityDescription* entity = ctx.model().entity(request_.entityName);
  if (!entity || !request_.predicate) return;
  for (const auto& path : request_.predicate->keyPaths()) {
    if (path.size() < 2) continue;
    const RelationshipDescription* r = entity->relationship(path[0]);
    if (!r || r->toMany) continue;
    auto it = std::find_if(related_.begin(), related_.end(), [&](const RelatedPath& p) { return p.relationship == r->name; });
    if (it == related_.end()) it = related_.insert(related_.end(), RelatedPath{r->name, r->destination, {}});
    if (std::find(it->keys.begin(), it->keys.end(), path[1]) == it->keys.end()) it->keys.push_back(path[1]);
  }
}

// An object can start or stop matching when a related object changes, though it is not itself in
// the notification. This adds such objects to `updated`, and just those whose membership no longer
// agrees with the predicate; `seen` keeps one reached twice from being judged twice.
void FetchedResultsController::addRelatedChanges(ObjectContext& ctx, const ChangeNotification& note,
                                                 std::unordered_set<const ManagedObject*>& seen,
                                                 const std::unordered_set<const ManagedObject*>& leaving,
                                                 std::vector<ObjectRef>& updated) {
  for (const auto& path : related_) {
    std::vector<ObjectID> targets;
    std::unordered_set<ObjectID> targetSet;
    bool unsaved = false;
    for (const auto& o : note.updated) {
      if (!o || o->entityName() != path.destination || !targetSet.insert(o->objectID()).second) continue;
      targets.push_back(o->objectID());
      // Notes whether a key the predicate reads is still unsaved, in which case the store would
      // answer from the old value.
      if (o->isUpdated())
        for (const auto& key : path.keys) unsaved = unsaved || o->changedKeys().count(key) != 0;
    }
    if (targets.empty()) continue;
    std::vector<ObjectRef> candidates;
    // Results pointing at a changed object may leave.
    for (const auto& o : objects_)
      if (!seen.count(o.get()) && !leaving.count(o.get()) && targetSet.count(o->toOneID(path.relationship)))
        candidates.push_back(o);
    // Others may enter. The store holds a saved or merged change and answers
    // with the predicate; one still unsaved here is judged in memory alone.
    auto relation = Predicate::parse("%K IN %@", {path.relationship, targets});
    if (!relation.ok()) continue;
    FetchRequest request(request_.entityName);
    request.predicate = unsaved ? *relation : Predicate::andPredicate({request_.predicate, *relation});
    // A failed look-up only leaves these objects where they are.
    auto ids = ctx.fetchObjectIDs(request);
    if (ids.ok())
      for (const auto& id : *ids) {
        // Tries the registered object first, so that one already in the results is skipped; the
        // loop over objects_ has dealt with it.
        ObjectRef o = ctx.objectRegisteredForID(id);
        if (o && isFetched(*o)) continue;
        candidates.push_back(o ? o : ctx.objectWithID(id));
      }
    for (const auto& o : candidates)
      if (o && seen.insert(o.get()).second && isFetched(*o) != satisfiesPredicate(*o)) updated.push_back(o);
  }
}

// After a reset no old row is matched with a new one. With two old and three new objects the
// delegate hears deletes at rows 0 and 1, then inserts at rows 0, 1 and 2.
void FetchedResultsController::refetchAfterReset(ObjectContext& ctx, FetchedResultsControllerDelegate& delegate) {
  auto found = fetchResults(ctx);
  // Nothing better to show than what was there.
  if (!found.ok()) return;
  std::vector<ObjectRef> next = std::move(*found);
  // The old objects are no longer the context's: each row goes, the fetch's come.
  const std::vector<ObjectRef> old = objects_;
  Telling telling(changing_);
  delegate.controllerWillChangeContent(*this);
  for (size_t i = 0; i < old.size(); ++i)
    delegate.controllerDidChangeObject(*this, old[i], IndexPath{0, i}, ResultsChangeType::kDelete, std::nullopt);
  for (size_t i = 0; i < next.size(); ++i)
    delegate.controllerDidChangeObject(*this, next[i], std::nullopt, ResultsChangeType::kInsert, IndexPath{0, i});
  objects_ = std::move(next);
  reindex();
  changing_ = false;
  didApplyChanges(objects_, old);
  delegate.controllerDidChangeContent(*this);
}

ObjectRef FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
  if (path.section != 0 || path.row >= objects_.size()) return nullptr;
  return objects_[path.row];
}

// Looks up by object identity, not by object id: another instance for the same row is not found.
std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ObjectRef& object) const {
  if (!object) return std::nullopt;
  auto it = index_.find(object.get());
  if (it == index_.end()) return std::nullopt;
  return IndexPath{0, it->second};
}

// The entity name must be equal, and a deleted object fails even when there is no predicate.
bool FetchedResultsController::satisfiesPredicate(ManagedObject& object) const {
  if (object.isDeleted() || object.entityName() != request_.entityName) return false;
  return !request_.predicate || request_.predicate->matches(object);
}

// Lets one batch finish its row calls before the next is applied, since rows of two batches mixed
// together would refer to different lists.
void FetchedResultsController::contextDidChange(const ChangeNotification& note) {
  // A reset leaves nothing of what waits.
  if (note.invalidatedAll) waiting_.clear();
  if (changing_ || !waiting_.empty()) {
    // In the order made: a change the delegate makes in did-change comes
    // after those still waiting, whose objects are not yet in their places.
    waiting_.push_back(note);
    // A delegate changed the context while it heard of the batch's changes.
    if (changing_) return;
  } else {
    apply(note);
  }
  // Say B waits while A is told, and the delegate's did-change for A causes C. The nested call
  // queues C behind B and applies both, and the outer loop then finds nothing left.
  while (!changing_ && !waiting_.empty()) {
    // Taken out before apply(), which can re-enter this method and change waiting_.
    ChangeNotification next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    apply(next);
  }
}

// Turns one notification into a new list and the row changes that lead to it. Without a delegate
// the results stay as they are.
void FetchedResultsController::apply(const ChangeNotification& note) {
  auto ctx = context_.lock();
  auto delegate = delegate_.lock();
  if (!ctx || !delegate) return;
  if (note.invalidatedAll) {
    refetchAfterReset(*ctx, *delegate);
    return;
  }
  const std::string& entity = request_.entityName;
  // `leaving` holds the results that go out and `seen` the objects already taken up, so an object
  // named in several lists of the notification is handled once, with deletion winning.
  std::unordered_set<const ManagedObject*> seen, leaving;
  std::vector<ObjectRef> deleted, entering, updated, changed;
  for (const auto& o : note.deleted)
    if (o && isFetched(*o) && leaving.insert(o.get()).second) deleted.push_back(o);
  for (const auto& o : note.inserted)
    if (o && o->entityName() == entity && !leaving.count(o.get()) && seen.insert(o.get()).second) {
      // An inserted object may be in the results already, as a fetch sees unsaved objects; it then
      // counts as an update.
      if (isFetched(*o)) updated.push_back(o);
      else if (satisfiesPredicate(*o)) entering.push_back(o);
    }
  for (const auto& o : note.updated)
    if (o && o->entityName() == entity && !leaving.count(o.get()) && seen.insert(o.get()).second) updated.push_back(o);
  addRelatedChanges(*ctx, note, seen, leaving, updated);
  filterUpdatedObjects(updated);
  // Membership before against match now decides: in and no longer matching leaves, out and
  // matching enters, in and still matching is changed. An object that is out and does not match is
  // dropped.
  for (const auto& o : updated) {
    bool fetched = isFetched(*o);
    bool matches = satisfiesPredicate(*o);
    if (fetched && !matches) {
      if (leaving.insert(o.get()).second) deleted.push_back(o);
    } else if (!fetched && matches) {
      entering.push_back(o);
    } else if (fetched && matches) {
      changed.push_back(o);
    }
  }
  if (deleted.empty() && entering.empty() && changed.empty()) return;

  // The new results: what stays keeps its order; entering and changed objects
  // are placed by the sort order.
  std::unordered_set<const ManagedObject*> moving;
  // Changed objects are taken out and placed afresh, because their sort values may differ now;
  // left in, they could break the order that the binary search below relies on.
  for (const auto& o : changed) moving.insert(o.get());
  std::vector<ObjectRef> keep;
  keep.reserve(objects_.size());
  for (const auto& o : objects_)
    if (!leaving.count(o.get()) && !moving.count(o.get())) keep.push_back(o);
  std::vector<ObjectRef> place = entering;
  place.insert(place.end(), changed.begin(), changed.end());
  auto less = [this](const ObjectRef& a, const ObjectRef& b) { return compareForSort(*a, *b, request_.sortDescriptors) < 0; };
  sortForDescriptors(place, request_.sortDescriptors);
  std::vector<ObjectRef> next;
  next.reserve(keep.size() + place.size());
  // Both lists are sorted, so `from` moves only forward. With keep {10, 30} and place {20, 40}, 20
  // copies 10 and follows it, then 40 copies 30 and follows that.
  auto from = keep.begin();
  for (const auto& o : place) {
    auto at = std::upper_bound(from, keep.end(), o, less);
    next.insert(next.end(), from, at);
    next.push_back(o);
    from = at;
  }
  next.insert(next.end(), from, keep.end());
  std::unordered_map<const ManagedObject*, size_t> nextIndex;
  nextIndex.reserve(next.size());
  for (size_t i = 0; i < next.size(); ++i) nextIndex.emplace(next[i].get(), i);

  // A changed object stays (an update) when it keeps its place among the
  // objects that stay: between the unchanged neighbours it had, and in order
  // with the other changed objects there. Any other changed object moves.
  std::vector<std::pair<ObjectRef, bool>> changes;  // changed object, moved
  std::vector<std::pair<size_t, size_t>> group;     // (old row, new row) between two unchanged ones
  size_t lowerBound = 0;
  bool hasLower = false;
  // Decides for the changed objects between two unchanged ones which stay. Let A, B, C, D become
  // A, C, B, D with B and C changed: the group is (1, 2), (2, 1), the new rows are {2, 1}, and one
  // of them can stay. C is told as an update and B as a move from row 1 to row 2.
  auto settle = [&](size_t upper) {
    std::vector<size_t> candidates, rows;
    for (size_t g = 0; g < group.size(); ++g) {
      size_t row = group[g].second;
      // A new row outside the two unchanged neighbours means a move; with no unchanged object
      // before the group there is no lower limit.
      if ((!hasLower || row > lowerBound) && row < upper) {
        candidates.push_back(g);
        rows.push_back(row);
      }
    }
    std::vector<bool> stays(group.size(), false);
    // Positions come back relative to `rows`; `candidates` maps them to the group.
    for (size_t k : longestIncreasing(rows)) stays[candidates[k]] = true;
    for (size_t g = 0; g < group.size(); ++g) changes.emplace_back(objects_[group[g].first], !stays[g]);
    group.clear();
  };
  for (size_t i = 0; i < objects_.size(); ++i) {
    const ManagedObject* o = objects_[i].get();
    if (leaving.count(o)) continue;
    size_t row = nextIndex.at(o);
    if (moving.count(o)) {
      group.emplace_back(i, row);
      continue;
    }
    // Must run before lowerBound advances, as the group lies between the former bound and this
    // row.
    if (!group.empty()) settle(row);
    lowerBound = row;
    hasLower = true;
  }
  // The group after the last unchanged object has no upper neighbour, and next.size() is above
  // every row.
  if (!group.empty()) settle(next.size());

  Telling telling(changing_);
  delegate->controllerWillChangeContent(*this);
  // index_ still describes the old list here, so rows need no adjusting for one another. If A, B,
  // C becomes D, A, C, the delegate hears a delete at row 1 and an insert at row 0.
  std::sort(deleted.begin(), deleted.end(),
            [this](const ObjectRef& a, const ObjectRef& b) { return index_.at(a.get()) < index_.at(b.get()); });
  for (const auto& o : deleted)
    delegate->controllerDidChangeObject(*this, o, IndexPath{0, index_.at(o.get())}, ResultsChangeType::kDelete, std::nullopt);
  std::sort(entering.begin(), entering.end(),
            [&](const ObjectRef& a, const ObjectRef& b) { return nextIndex.at(a.get()) < nextIndex.at(b.get()); });
  for (const auto& o : entering)
    delegate->controllerDidChangeObject(*this, o, std::nullopt, ResultsChangeType::kInsert, IndexPath{0, nextIndex.at(o.get())});
  // Already in old row order, since the scan over objects_ built it.
  for (const auto& [o, moved] : changes)
    delegate->controllerDidChangeObject(*this, o, IndexPath{0, index_.at(o.get())},
                                        moved ? ResultsChangeType::kMove : ResultsChangeType::kUpdate,
                                        IndexPath{0, nextIndex.at(o.get())});
  objects_ = std::move(next);
  index_ = std::move(nextIndex);
  // Cleared before did-change, where the delegate may read the new results and change the context
  // again; that notification is then applied rather than left waiting.
  changing_ = false;
  didApplyChanges(entering, deleted);
  delegate->controllerDidChangeContent(*this);
}

}  // namespace plat::objectgraph
