/*
 * Runs blocks on a context's queue and keeps its objects: it registers them by id, tracks inserts,
 * updates and deletes, fetches, saves and merges other contexts' saves. The registry holds objects
 * weakly, while the three change sets hold them until they are saved or dropped. Fetches go to the
 * coordinator and are then corrected in memory for unsaved changes. Changes also gather in
 * unprocessed_, which processPendingChanges hands to this context's observers. save does that
 * first, then writes one change set, replaces temporary ids with permanent ones and tells the
 * observers shared by all contexts.
 */
#include "platform/objectgraph/ObjectContext.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace plat::objectgraph {

namespace {

// The contexts whose work may run inline on this thread. The last one is the innermost running
// block; contexts of callers waiting on it can come before it.
thread_local std::vector<const ObjectContext*> runningContexts;

// Immortal: a context of a queue still working at exit saves through them.
std::mutex& observerMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<uint64_t, ObjectContext::DidSaveObserver>& didSaveObservers() {
  static auto* o = new std::map<uint64_t, ObjectContext::DidSaveObserver>;
  return *o;
}
// Read and advanced under observerMutex, like the map whose keys it supplies.
uint64_t nextDidSaveToken = 1;

std::function<void(const std::string&)>& blockErrorHandler() {
  static auto* h = new std::function<void(const std::string&)>([](const std::string& what) {
    std::fprintf(stderr, "objectgraph: a context block failed: %s\n", what.c_str());
  });
  return *h;
}

// make_shared needs a constructor it can call; this derived type offers one that forwards to the
// base.
struct ContextMaker : ObjectContext {
  ContextMaker(ConcurrencyType t, std::shared_ptr<StoreCoordinator> c, std::string l) : ObjectContext(t, std::move(c), std::move(l)) {}
};

}  // namespace

// Contexts have to be owned by a shared_ptr, since objects and queued blocks take theirs from
// weak_from_this.
std::shared_ptr<ObjectContext> ObjectContext::create(ConcurrencyType type, std::shared_ptr<StoreCoordinator> coordinator,
                                                     std::string label) {
  return std::make_shared<ContextMaker>(type, std::move(coordinator), std::move(label));
}

// A main-queue context uses the shared main queue, and its label is not used.
ObjectContext::ObjectContext(ConcurrencyType type, std::shared_ptr<StoreCoordinator> coordinator, std::string label)
    : type_(type),
      coordinator_(std::move(coordinator)),
      queue_(type == ConcurrencyType::kMainQueue ? SerialQueue::main() : SerialQueue::create(std::move(label))) {}

ObjectContext::~ObjectContext() = default;

void ObjectContext::setBlockErrorHandler(std::function<void(const std::string&)> handler) {
  blockErrorHandler() = std::move(handler);
}

ObjectContext* ObjectContext::current() {
  return runningContexts.empty() ? nullptr : const_cast<ObjectContext*>(runningContexts.back());
}

// Being on this thread's list is enough, even when another queue's block is the one running. For a
// main-queue context, code on the main queue outside a block counts as well.
bool ObjectContext::isRunningOnQueue() const {
  if (std::find(runningContexts.begin(), runningContexts.end(), this) != runningContexts.end()) return true;
  return type_ == ConcurrencyType::kMainQueue && queue_->isCurrent();
}

// If a block of A waits on B, B's block runs with the list [A, B]. A performAndWait on A from in
// there finds A listed and runs inline, where queuing it would wait for a queue that is itself
// waiting.
void ObjectContext::runBlock(const std::function<void()>& block, const std::vector<const ObjectContext*>& inherited) {
  std::vector<const ObjectContext*> saved = runningContexts;
  // The waiting caller's contexts count as running here: they are blocked on
  // this block, so running their work inline keeps their order.
  for (const ObjectContext* c : inherited)
    if (std::find(runningContexts.begin(), runningContexts.end(), c) == runningContexts.end()) runningContexts.push_back(c);
  runningContexts.push_back(this);
  // An exception from the block is counted and reported here and goes no further, so the queue
  // carries on and the list is put back below.
  try {
    block();
  } catch (const std::exception& e) {
    ++failedBlocks_;
    blockErrorHandler()(e.what());
  } catch (...) {
    ++failedBlocks_;
    blockErrorHandler()("unknown exception");
  }
  runningContexts = std::move(saved);
}

// The queued block holds the context weakly: a pending block does not keep it alive, and is
// skipped if the context has gone by its turn.
void ObjectContext::perform(std::function<void()> block) {
  std::weak_ptr<ObjectContext> weak = weak_from_this();
  queue_->async([weak, block = std::move(block)] {
    if (auto self = weak.lock()) self->runBlock(block, {});
  });
}

void ObjectContext::performAndWait(const std::function<void()>& block) {
  // Already running here, so the block runs at once; a sync onto the same serial queue would wait
  // for itself.
  if (isRunningOnQueue()) {
    runBlock(block, {});
    return;
  }
  // Copied before the sync because the list is thread-local: inside the queued block the name
  // could mean another thread's list. Capturing by reference is sound here, as sync returns only
  // after the block has run.
  std::vector<const ObjectContext*> inherited = runningContexts;
  queue_->sync([&] { runBlock(block, inherited); });
}

// ---- Registry ----

ObjectRef ObjectContext::objectRegisteredForID(const ObjectID& id) {
  // Objects inserted since the last save are held by inserted_ alone.
  if (id.isTemporary()) {
    auto in = inserted_.find(id);
    return in == inserted_.end() ? nullptr : in->second;
  }
  auto it = registry_.find(id);
  if (it == registry_.end()) return nullptr;
  ObjectRef o = it->second.lock();
  // An expired entry goes as soon as a lookup meets it; entries nobody looks up wait for
  // sweepRegistry.
  if (!o) registry_.erase(it);
  return o;
}

void ObjectContext::registerObject(const ObjectRef& object) {
  registry_[object->objectID()] = object;
  sweepRegistry();
}

void ObjectContext::sweepRegistry() {
  // Objects nobody holds leave the registry in sweeps, each after it doubled.
  if (registry_.size() > 2 * registrySwept_ + 1024) {
    for (auto it = registry_.begin(); it != registry_.end();) {
      if (it->second.expired()) it = registry_.erase(it);
      else ++it;
    }
    registrySwept_ = registry_.size();
  }
}

// Gives the registered object or a new fault, without asking whether the store has the row;
// existingObjectWithID does ask. An unregistered temporary id gives null, since there is no row
// such a fault could read.
ObjectRef ObjectContext::objectWithID(const ObjectID& id) {
  if (id.isNull()) return nullptr;
  if (ObjectRef o = objectRegisteredForID(id)) return o;
  const EntityDescription* e = model().entity(id.entityName());
  if (!e || id.isTemporary()) return nullptr;
  auto o = std::make_shared<ManagedObject>(weak_from_this(), *e, id);
  registerObject(o);
  return o;
}

StatusOr<ObjectRef> ObjectContext::existingObjectWithID(const ObjectID& id) {
  ObjectRef o = objectWithID(id);
  if (!o) return notFoundError("no object " + id.uriRepresentation());
  if (o->isDeleted() && !o->isInserted()) return notFoundError("object " + id.uriRepresentation() + " is deleted");
  // Firing the fault is the proof of existence: a missing row comes back as NotFound.
  if (Status s = o->fireFault(); !s.ok()) return s;
  return o;
}

// Turns a fetched row into this context's one object for its id. The row may be moved from, so
// callers must not read it afterwards.
ObjectRef ObjectContext::registerRow(const EntityDescription& entity, StoreRow& row, bool asFault) {
  ObjectID id = coordinator_->idFor(entity, row.primaryKey);
  // One lookup serves both cases: a new slot, or an old one whose object may have expired.
  auto [slot, added] = registry_.try_emplace(id);
  ObjectRef o = added ? nullptr : slot->second.lock();
  if (!o) {
    o = std::make_shared<ManagedObject>(weak_from_this(), entity, id);
    // The slot is filled before the sweep, which would otherwise take the empty weak pointer for
    // an expired object and erase it.
    slot->second = o;
    sweepRegistry();
  }
  // A registered object keeps the values it has; only a fault takes the row.
  if (!asFault && o->isFault()) o->fill(std::move(row), true);
  return o;
}

// insertedOrder_ is left alone, so the loops over it check inserted_ to pass over objects that
// have been dropped.
void ObjectContext::unregister(const ObjectID& id) {
  registry_.erase(id);
  inserted_.erase(id);
  updated_.erase(id);
  deleted_.erase(id);
}

// A list without an inverse is not reached when an object it names is
// deleted: once the deletion is saved (the store has let the rows go), the
// lists held here let it go too, so it neither counts as a member nor is
// written back with the list's next change.
void ObjectContext::forgetInLists(const std::vector<ObjectID>& deleted) {
  if (deleted.empty()) return;
  const std::unordered_set<ObjectID> gone(deleted.begin(), deleted.end());
  for (const auto& [id, weak] : registry_) {
    ObjectRef o = weak.lock();
    if (!o) continue;
    // Sets no changed bit: the lists follow what the store has already done, so this alone gives
    // the next save nothing to write.
    for (auto& [key, list] : o->lists_) std::erase_if(list, [&](const ObjectID& member) { return gone.count(member) != 0; });
  }
}

// Called by fireFault for an object that is still a fault. An inserted object has no row yet, so
// it simply stops being one.
Status ObjectContext::fulfill(ManagedObject& object) {
  if (object.isInserted()) {
    object.fault_ = false;
    return Status();
  }
  auto row = coordinator_->row(object.entity(), object.objectID().primaryKey());
  // An error leaves fault_ set, so the next read tries again. A missing row is different: it
  // clears fault_ and sets gone_, and later reads get NotFound without a query.
  if (!row.ok()) return row.status();
  if (!*row) {
    object.fault_ = false;
    object.gone_ = true;
    return notFoundError("the store has no row for " + object.objectID().uriRepresentation());
  }
  // Changes are kept because a property can be set while the row could not be read; the row must
  // not undo that.
  object.fill(std::move(**row), true);
  return Status();
}

// The single entry point from markChanged. Inserted objects stay out of updated_, because save
// writes them whole from inserted_.
void ObjectContext::noteChanged(const ObjectRef& object) {
  if (object->isDeleted()) return;
  if (!object->isInserted()) updated_.add(object->objectID(), object);
  // Once per processing: an object changed again after its change (or its
  // insertion) was processed is reported again.
  if (queued_.insert(object.get()).second) unprocessed_.updated.push_back(object);
}

// Picks the way to the members by where the link is stored. A foreign key on this entity means a
// to-one, which has no list to give.
StatusOr<std::vector<ObjectRef>> ObjectContext::relatedObjects(ManagedObject& object, const RelationshipDescription& r) {
  std::vector<ObjectRef> out;
  switch (model().storageOf(object.entity(), r)) {
    case RelationshipStorage::kForeignKey:
      return out;
    // The members carry the key, so they are fetched by it. Going through fetchObjects brings in
    // this context's unsaved links and leaves out its deleted objects.
    case RelationshipStorage::kInverseKey: {
      FetchRequest req(r.destination);
      auto p = Predicate::parse("%K == %@", {r.inverse, object.objectID()});
      if (!p.ok()) return p.status();
      req.predicate = *p;
      return fetchObjects(req);
    }
    case RelationshipStorage::kJoinTableOwner:
    case RelationshipStorage::kJoinTableMirror: {
      auto list = loadedList(object, r);
      if (!list.ok()) return list.status();
      // Ids become registered objects or faults without a row read. Deleted members are passed
      // over but stay in the list until forgetInLists or a rewrite removes them.
      for (const ObjectID& id : **list) {
        ObjectRef o = objectWithID(id);
        if (o && !o->isDeleted()) out.push_back(o);
      }
      return out;
    }
  }
  return out;
}

// Reads the list once and keeps it in the object. The pointer stays valid while other lists are
// added, as map nodes do not move, but not past a fill, refresh or other step that drops this
// list.
StatusOr<std::vector<ObjectID>*> ObjectContext::loadedList(ManagedObject& object, const RelationshipDescription& r) {
  auto it = object.lists_.find(r.name);
  if (it != object.lists_.end()) return &it->second;
  std::vector<ObjectID> ids;
  // A temporary id has no row and so no stored links; its list starts empty.
  if (!object.objectID().isTemporary()) {
    auto keys = coordinator_->relatedKeys(object.entity(), r, object.objectID().primaryKey());
    if (!keys.ok()) return keys.status();
    ids.reserve(keys->size());
    for (int64_t k : *keys) ids.push_back(coordinator_->idFor(r.destination, k));
  }
  return &object.lists_.emplace(r.name, std::move(ids)).first->second;
}

// ---- Inserting and deleting ----

StatusOr<ObjectRef> ObjectContext::insertObject(const std::string& entityName) {
  const EntityDescription* e = model().entity(entityName);
  if (!e) return invalidArgumentError("the model has no entity \"" + entityName + "\"");
  auto o = std::make_shared<ManagedObject>(weak_from_this(), *e, ObjectID::temporary(entityName));
  // There is no row to read, so the object must not start as a fault.
  o->fault_ = false;
  o->inserted_ = true;
  for (size_t i = 0; i < e->attributes().size(); ++i) {
    if (e->attributes()[i].defaultValue) {
      o->values_[i] = e->attributes()[i].defaultValue;
      // Only the bit is set. markChanged would also report the object as updated before it had
      // been reported as inserted.
      o->setChangedBit(i);
    }
  }
  inserted_.put(o->objectID(), o);
  // inserted_ answers lookups by id; this vector remembers the order, which fetches and save
  // follow.
  insertedOrder_.push_back(o);
  unprocessed_.inserted.push_back(o);
  // Marks it as already reported, so values set before the next processing do not list it under
  // updated too.
  queued_.insert(o.get());
  return o;
}

// Applies the delete rules in memory; the row itself goes at the next save. Objects inserted since
// the last save just leave the context.
void ObjectContext::deleteObject(const ObjectRef& object) {
  if (!object || object->isDeleted()) return;
  // An extra reference for the length of the call, since unregister gives up the context's own.
  ObjectRef keep = object;
  // What each relationship reaches, read while the object still counts.
  std::vector<std::pair<const RelationshipDescription*, std::vector<ObjectRef>>> related;
  for (const auto& r : object->entity().relationships()) {
    // kDeny is checked in save and kNoAction touches nothing. Nullify without an inverse has no
    // other side to clear, so reading its members would be wasted work.
    if (r.deleteRule == DeleteRule::kDeny || r.deleteRule == DeleteRule::kNoAction) continue;
    if (r.deleteRule == DeleteRule::kNullify && r.inverse.empty()) continue;
    std::vector<ObjectRef> objects;
    if (r.toMany) objects = object->toMany(r.name);
    else if (ObjectRef o = object->toOne(r.name)) objects.push_back(o);
    if (!objects.empty()) related.emplace_back(&r, std::move(objects));
  }
  // Marked first, so the objects let go of below do not count it as theirs.
  object->deleted_ = true;
  // The mark also ends cycles: if A cascades to B and B back to A, the second deleteObject on A
  // returns at once.
  for (const auto& [r, objects] : related) {
    const RelationshipDescription* inverse = object->inverseOf(*r);
    for (const auto& o : objects) {
      if (r->deleteRule == DeleteRule::kCascade) deleteObject(o);
      // After a cascade the object is usually deleted and this is skipped; otherwise it lets go of
      // the link on its own side.
      if (inverse && !o->isDeleted()) o->unlinkInverse(*inverse, object->objectID(), true);
    }
  }
  if (object->isInserted()) {
    unregister(object->objectID());
    // Observers that heard of its insertion hear that it went.
    if (!queued_.count(object.get())) unprocessed_.deleted.push_back(object);
    return;
  }
  // Moves the object from one set to the other, so save sends its deletion and no update for the
  // same row.
  updated_.erase(object->objectID());
  deleted_.put(object->objectID(), object);
  unprocessed_.deleted.push_back(object);
}

// ---- Fetching ----

bool ObjectContext::hasPendingChangesFor(const std::string& entity) const {
  return inserted_.holds(entity) || updated_.holds(entity) || deleted_.holds(entity);
}

// Fetches from the store, then adjusts the result to what this context holds unsaved. The order
// and limit are redone in memory only if the entity has pending changes.
StatusOr<std::vector<ObjectRef>> ObjectContext::fetchWithChanges(const FetchRequest& request, const EntityDescription& entity) {
  // A changed or deleted object may leave the store's first rows, or move
  // within them: with such changes the limit is applied only after the merge.
  std::optional<FetchRequest> unlimited;
  // With a limit of 10 and one of the first ten rows deleted here, ten rows from the store would
  // leave nine. Inserted objects alone do not need this: they can push stored rows out but cannot
  // make room for later ones.
  if (request.fetchLimit && (updated_.holds(entity.name()) || deleted_.holds(entity.name()))) {
    unlimited = request;
    unlimited->fetchLimit = 0;
  }
  auto rows = coordinator_->fetchRows(unlimited ? *unlimited : request);
  if (!rows.ok()) return rows.status();
  std::vector<ObjectRef> out;
  out.reserve(rows->size());
  for (auto& row : *rows) out.push_back(registerRow(entity, row, request.returnsObjectsAsFaults));
  if (!hasPendingChangesFor(entity.name())) return out;
  // Unsaved changes: drop deleted objects, re-test changed ones in memory,
  // add inserted ones that match, then order and limit in memory.
  auto matches = [&](const ObjectRef& o) { return !request.predicate || request.predicate->matches(*o); };
  std::vector<ObjectRef> merged;
  std::unordered_map<ObjectID, bool> seen;
  for (const auto& o : out) {
    // Noted before the tests below, so an object they reject is not added again by the loop over
    // updated_.
    seen[o->objectID()] = true;
    if (o->isDeleted()) continue;
    // The store matched the saved row; the changed values may no longer fit the predicate.
    if (updated_.count(o->objectID()) && !matches(o)) continue;
    merged.push_back(o);
  }
  // The reverse case: the saved row did not match, but the changed object does.
  for (const auto& [id, o] : updated_)
    if (id.entityName() == entity.name() && !seen.count(id) && matches(o)) merged.push_back(o);
  for (const auto& o : insertedOrder_)
    if (o->entityName() == entity.name() && inserted_.count(o->objectID()) && matches(o)) merged.push_back(o);
  // Appended objects are out of place until this runs, so the limit must come after it.
  sortForDescriptors(merged, request.sortDescriptors);
  if (request.fetchLimit && merged.size() > request.fetchLimit) merged.resize(request.fetchLimit);
  // Objects added from updated_ did not pass through registerRow with a row, so they may still be
  // faults.
  if (!request.returnsObjectsAsFaults)
    for (const auto& o : merged) o->fireFault().ignoreError();
  return merged;
}

namespace {

// "a.b.c" gives three keys. A path without a dot gives one key, and an empty path gives one empty
// key, which the caller then looks up like the others.
std::vector<std::string> splitKeyPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) out.push_back(path.substr(start, dot - start));
  out.push_back(path.substr(start));
  return out;
}

}  // namespace

// Prefetch paths are checked against the model before the store is asked, so a bad path costs no
// query.
StatusOr<std::vector<ObjectRef>> ObjectContext::fetchObjects(const FetchRequest& request) {
  const EntityDescription* e = model().entity(request.entityName);
  if (!e) return invalidArgumentError("the model has no entity \"" + request.entityName + "\"");
  std::vector<std::vector<std::string>> prefetching;
  for (const std::string& keyPath : request.relationshipKeyPathsForPrefetching) {
    auto path = splitKeyPath(keyPath);
    const EntityDescription* at = e;
    for (const std::string& key : path) {
      const RelationshipDescription* r = at->relationship(key);
      if (!r) return invalidArgumentError("cannot prefetch \"" + keyPath + "\": " + at->name() + " has no relationship \"" + key + "\"");
      // The next key is looked up on the destination: in "a.b", b must be a relationship of the
      // entity that a leads to.
      at = model().entity(r->destination);
    }
    prefetching.push_back(std::move(path));
  }
  // The store checks every key while it writes the SQL, before any statement.
  auto found = fetchWithChanges(request, *e);
  if (!found.ok()) return found;
  // The objects are already found here, yet a failed prefetch still fails the whole fetch.
  for (const auto& path : prefetching)
    if (Status s = prefetch(*found, *e, path, 0); !s.ok()) return s;
  return found;
}

// Loads one step of a path for all the objects together, then recurses with what it found.
// path[step] must name a relationship of entity, as fetchObjects has checked; it is dereferenced
// here without a test.
Status ObjectContext::prefetch(const std::vector<ObjectRef>& objects, const EntityDescription& entity,
                               const std::vector<std::string>& path, size_t step) {
  // In slices, so no statement binds more values than SQLite takes.
  constexpr size_t kSlice = 500;
  const RelationshipDescription& r = *entity.relationship(path[step]);
  const EntityDescription& dest = *model().entity(r.destination);
  std::vector<ObjectID> ids;
  std::unordered_map<ObjectID, bool> seen;
  auto want = [&](const ObjectID& id) {
    // Null ids have no target and temporary ones no row. Owners that share a target ask for it
    // once.
    if (!id.isNull() && !id.isTemporary() && seen.emplace(id, true).second) ids.push_back(id);
  };
  if (!r.toMany) {
    for (const auto& o : objects) want(o->toOneID(r.name));
  } else if (model().storageOf(entity, r) == RelationshipStorage::kInverseKey) {
    std::vector<ObjectID> owners;
    for (const auto& o : objects)
      if (!o->objectID().isTemporary()) owners.push_back(o->objectID());
    // 1200 owners make three statements, of 500, 500 and 200 ids.
    for (size_t at = 0; at < owners.size(); at += kSlice) {
      std::vector<ObjectID> slice(owners.begin() + at, owners.begin() + std::min(owners.size(), at + kSlice));
      FetchRequest members(r.destination);
      auto p = Predicate::parse("%K IN %@", {r.inverse, slice});
      if (!p.ok()) return p.status();
      members.predicate = *p;
      // Only the members' keys are needed here; their rows come with the common fetch below.
      auto keys = coordinator_->fetchKeys(members);
      if (!keys.ok()) return keys.status();
      for (int64_t k : *keys) want(coordinator_->idFor(r.destination, k));
    }
  } else {
    for (const auto& o : objects) {
      // As a side effect the list stays in the object, so a later toMany finds its ids without a
      // query.
      auto list = loadedList(*o, r);
      if (!list.ok()) return list.status();
      for (const ObjectID& id : **list) want(id);
    }
  }
  std::vector<ObjectRef> next;
  for (size_t at = 0; at < ids.size(); at += kSlice) {
    std::vector<ObjectID> slice(ids.begin() + at, ids.begin() + std::min(ids.size(), at + kSlice));
    FetchRequest targets(r.destination);
    auto p = Predicate::parse("SELF IN %@", {slice});
    if (!p.ok()) return p.status();
    targets.predicate = *p;
    // As faults: their rows wait in the row cache, so the objects read them
    // without SQL even once these references are gone.
    targets.returnsObjectsAsFaults = true;
    auto got = fetchWithChanges(targets, dest);
    if (!got.ok()) return got.status();
    next.insert(next.end(), got->begin(), got->end());
  }
  // Ends at the last key, or early when a step reaches nothing, as there is nothing left to
  // follow.
  if (step + 1 < path.size() && !next.empty()) return prefetch(next, dest, path, step + 1);
  return Status();
}

// Without pending changes the keys alone are fetched and no objects are made. Otherwise the merge
// needs objects to test and order, so it goes through fetchObjects and keeps just the ids.
StatusOr<std::vector<ObjectID>> ObjectContext::fetchObjectIDs(const FetchRequest& request) {
  const EntityDescription* e = model().entity(request.entityName);
  if (!e) return invalidArgumentError("the model has no entity \"" + request.entityName + "\"");
  std::vector<ObjectID> ids;
  if (!hasPendingChangesFor(e->name())) {
    auto keys = coordinator_->fetchKeys(request);
    if (!keys.ok()) return keys.status();
    ids.reserve(keys->size());
    for (int64_t k : *keys) ids.push_back(coordinator_->idFor(e->name(), k));
    return ids;
  }
  FetchRequest objects = request;
  objects.resultType = FetchRequest::ResultType::kObjects;
  objects.returnsObjectsAsFaults = true;
  auto found = fetchObjects(objects);
  if (!found.ok()) return found.status();
  for (const auto& o : *found) ids.push_back(o->objectID());
  return ids;
}

// Goes straight to the coordinator, as fetchValues does: neither makes the in-memory merge that
// fetchObjects makes for unsaved changes.
StatusOr<std::vector<DictionaryRow>> ObjectContext::fetchDictionaries(const FetchRequest& request) {
  return coordinator_->fetchDictionaries(request);
}

StatusOr<StoredRows> ObjectContext::fetchValues(const FetchRequest& request) {
  return coordinator_->fetchValues(request);
}

StatusOr<uint64_t> ObjectContext::count(const FetchRequest& request) {
  const EntityDescription* e = model().entity(request.entityName);
  if (!e) return invalidArgumentError("the model has no entity \"" + request.entityName + "\"");
  // The store can count by itself when nothing is pending; with changes, the merged result is
  // built and its size taken.
  if (!hasPendingChangesFor(e->name())) return coordinator_->count(request);
  auto ids = fetchObjectIDs(request);
  if (!ids.ok()) return ids.status();
  return static_cast<uint64_t>(ids->size());
}

// ---- Saving and merging ----

bool ObjectContext::hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }

void ObjectContext::processPendingChanges() {
  if (unprocessed_.inserted.empty() && unprocessed_.updated.empty() && unprocessed_.deleted.empty()) return;
  // The batch is taken and the members emptied before observers run, so changes they make gather
  // in a new batch for the next processing. The explicit reset is needed because a moved-from
  // object need not be empty.
  ChangeNotification note = std::move(unprocessed_);
  unprocessed_ = ChangeNotification();
  queued_.clear();
  // A copy, so an observer may add or remove observers while the loop runs.
  auto observers = changeObservers_;
  for (const auto& [token, fn] : observers) fn(note);
}

// Checks the deny rules, describes the changes, writes them through the coordinator and then
// updates the objects to match. Up to the write, a failure leaves the pending changes in place.
Status ObjectContext::save() {
  // First, so that edits observers make in response are part of this save.
  processPendingChanges();
  if (!hasChanges()) return Status();
  // Checked here and not in deleteObject, because what counts is the state at the save: a member
  // deleted meanwhile no longer blocks its owner, as toMany and toOne leave deleted objects out.
  for (const auto& [id, o] : deleted_) {
    for (const auto& r : o->entity().relationships()) {
      if (r.deleteRule != DeleteRule::kDeny) continue;
      bool has = r.toMany ? !o->toMany(r.name).empty() : o->toOne(r.name) != nullptr;
      if (has) return failedPreconditionError("cannot delete " + id.uriRepresentation() + ": " + r.name + " is not empty");
    }
  }
  ChangeSet changes;
  // For an inserted object, `all` sends every non-null attribute, set to-one and non-empty list.
  // For an updated one, only changed properties go, including nulls: a value that was cleared must
  // be written as NULL.
  auto describe = [&](const ObjectRef& o, bool all) {
    RowChange c;
    c.id = o->objectID();
    const EntityDescription& e = o->entity();
    c.entity = &e;
    const size_t attributes = e.attributes().size();
    c.attributes.reserve(all ? attributes : o->changedCount_);
    for (size_t i = 0; i < attributes; ++i) {
      if (all ? o->values_[i] != nullptr : o->isChanged(i)) c.attributes.emplace_back(i, o->values_[i]);
    }
    const auto& rels = e.relationships();
    for (size_t r = 0; r < rels.size(); ++r) {
      if (!(all || o->isChanged(attributes + r))) continue;
      if (!rels[r].toMany) {
        const ObjectID& t = o->toOnes_[e.toOneSlot(r)];
        if (all && t.isNull()) continue;
        c.toOnes.emplace_back(r, t);
      } else if (e.storageOf(r) == RelationshipStorage::kJoinTableOwner) {
        auto it = o->lists_.find(rels[r].name);
        // A relationship can be marked changed with no list loaded, when unlinkInverse served a
        // deletion; then there is nothing to write for it.
        if (it != o->lists_.end() && (!all || !it->second.empty())) c.toManyLists.emplace_back(r, it->second);
      }
    }
    return c;
  };
  std::vector<ObjectRef> newObjects;
  newObjects.reserve(inserted_.size());
  // Follows the order of insertion and skips objects that were deleted again before the save.
  for (const auto& o : insertedOrder_)
    if (inserted_.count(o->objectID())) newObjects.push_back(o);
  changes.inserted.reserve(newObjects.size());
  for (const auto& o : newObjects) changes.inserted.push_back(describe(o, true));
  for (const auto& [id, o] : updated_) changes.updated.push_back(describe(o, false));
  for (const auto& [id, o] : deleted_) changes.deleted.push_back(id);
  // Lists and to-ones naming objects inserted here resolve inside the store.
  auto permanent = coordinator_->save(changes);
  // Change sets and bits are still untouched at this point, so after an error the same save can be
  // tried again.
  if (!permanent.ok()) return permanent.status();

  SaveNotification note;
  note.context = shared_from_this();
  // Ids missing from the map, such as permanent ones, stay as they are.
  auto remap = [&](ObjectID& id) {
    auto it = permanent->find(id);
    if (it != permanent->end()) id = it->second;
  };
  for (auto& o : newObjects) {
    // The id is replaced before registering, since the registry files the object under the id it
    // has at that moment.
    remap(o->id_);
    registerObject(o);
    o->inserted_ = false;
    o->clearChanged();
    note.inserted.push_back(o);
    note.insertedIDs.push_back(o->id_);
  }
  // To-ones and lists may name objects by their temporary ids, which mean nothing to the store
  // after this save.
  auto fixRefs = [&](ManagedObject& o) {
    for (auto& t : o.toOnes_) remap(t);
    for (auto& [k, list] : o.lists_)
      for (auto& t : list) remap(t);
  };
  // inserted_ still has its temporary keys here, but its pointers lead to the objects remapped
  // above.
  for (auto& [id, o] : inserted_) fixRefs(*o);
  for (auto& [id, o] : updated_) {
    fixRefs(*o);
    o->clearChanged();
    note.updated.push_back(o);
    note.updatedIDs.push_back(id);
  }
  for (auto& [id, o] : deleted_) {
    // A later lookup of this id makes a new fault, whose read then tells whether a row exists.
    registry_.erase(id);
    note.deleted.push_back(o);
    note.deletedIDs.push_back(id);
  }
  forgetInLists(note.deletedIDs);
  // Only changed objects can name a temporary id: setting one is a change.
  inserted_.clear();
  insertedOrder_.clear();
  updated_.clear();
  deleted_.clear();

  std::vector<DidSaveObserver> observers;
  {
    // The observers are copied under the lock and called outside it. One that adds or removes an
    // observer would otherwise lock a mutex its own thread already holds.
    std::lock_guard lock(observerMutex());
    for (const auto& [token, fn] : didSaveObservers()) observers.push_back(fn);
  }
  // Runs on the saving thread, before save returns and after the change sets are emptied, so
  // observers see this context without the changes just saved.
  for (const auto& fn : observers) fn(note);
  return Status();
}

// Brings another context's saved changes into the objects held here. Local unsaved changes survive
// on updated objects, but not on deleted ones, which leave the context.
void ObjectContext::mergeChangesFromSave(const SaveNotification& note) {
  // A save through another coordinator did not pass through this one's row cache, so the cached
  // rows are dropped before the reads below can use them.
  if (note.context.get() != this && note.context && note.context->coordinator() != coordinator_) {
    std::vector<ObjectID> stale = note.updatedIDs;
    stale.insert(stale.end(), note.deletedIDs.begin(), note.deletedIDs.end());
    coordinator_->forgetRows(stale);
  }
  // Local changes not yet processed join the merged ones, so observers get a single notification
  // for both.
  ChangeNotification batch = std::move(unprocessed_);
  unprocessed_ = ChangeNotification();
  queued_.clear();
  for (const ObjectID& id : note.updatedIDs) {
    // With observers, an object not registered here comes in as a fault: the
    // change may bring it into a controller's results.
    ObjectRef o = changeObservers_.empty() ? objectRegisteredForID(id) : objectWithID(id);
    if (!o) continue;
    if (!o->isFault()) {
      auto row = coordinator_->row(o->entity(), id.primaryKey());
      // Fills around the local changes. If the row cannot be read, the object keeps its old values
      // and is still reported.
      if (row.ok() && *row) o->fill(std::move(**row), true);
    } else {
      // A fault may still hold lists it read.
      o->dropUnchangedLists();
    }
    batch.updated.push_back(o);
  }
  for (const ObjectID& id : note.deletedIDs) {
    ObjectRef o = objectRegisteredForID(id);
    if (!o) continue;
    // Set directly, not through deleteObject: the store has already carried out the deletion, so
    // no rules are applied and nothing is queued for the next save.
    o->deleted_ = true;
    unregister(id);
    batch.deleted.push_back(o);
  }
  forgetInLists(note.deletedIDs);
  // New objects matter only to observers; without any, none is made here.
  if (!changeObservers_.empty()) {
    for (const ObjectID& id : note.insertedIDs)
      if (ObjectRef o = objectWithID(id)) batch.inserted.push_back(o);
  }
  if (batch.inserted.empty() && batch.updated.empty() && batch.deleted.empty()) return;
  auto observers = changeObservers_;
  for (const auto& [token, fn] : observers) fn(batch);
}

// Inserted objects are left alone, as they have no row to go back to.
void ObjectContext::refreshObject(const ObjectRef& object, bool mergeChanges) {
  if (!object || object->isInserted()) return;
  // Without this, the read below or the next fault could be served from the cached row.
  coordinator_->forgetRows({object->objectID()});
  // Local changes are given up and the object becomes a fault. Its old values stay in their slots
  // until the next read fills them, with no changed bits left to protect them.
  if (!mergeChanges) {
    object->clearChanged();
    object->lists_.clear();
    updated_.erase(object->objectID());
    object->fault_ = true;
    return;
  }
  if (!object->isFault()) {
    // With mergeChanges, the row is read now and fills what has not been changed here.
    auto row = coordinator_->row(object->entity(), object->objectID().primaryKey());
    if (row.ok() && *row) object->fill(std::move(**row), true);
  } else {
    object->dropUnchangedLists();
  }
}

// Forgets everything, unsaved changes included. Objects that callers still hold are cut off: they
// keep the values they have, but can no longer fire a fault or report changes.
void ObjectContext::reset() {
  for (auto& [id, weak] : registry_)
    if (ObjectRef o = weak.lock()) o->context_.reset();
  // Handled separately, because unsaved inserts are not in the registry.
  for (auto& [id, o] : inserted_) o->context_.reset();
  registry_.clear();
  inserted_.clear();
  insertedOrder_.clear();
  updated_.clear();
  deleted_.clear();
  unprocessed_ = ChangeNotification();
  queued_.clear();
  // Results kept over the forgotten objects must be made again.
  ChangeNotification note;
  note.invalidatedAll = true;
  auto observers = changeObservers_;
  // Sent after the sets are emptied, so an observer that fetches again gets new objects and not
  // the forgotten ones.
  for (const auto& [token, fn] : observers) fn(note);
}

// ---- Observers ----

uint64_t ObjectContext::addDidSaveObserver(DidSaveObserver observer) {
  // These observers are shared by all contexts, whose saves may run on different threads, hence
  // the lock.
  std::lock_guard lock(observerMutex());
  uint64_t token = nextDidSaveToken++;
  didSaveObservers()[token] = std::move(observer);
  return token;
}

void ObjectContext::removeDidSaveObserver(uint64_t token) {
  // A save that has already copied the observers may still call this one after it is removed.
  std::lock_guard lock(observerMutex());
  didSaveObservers().erase(token);
}

// Observers of this one context, kept without a lock, so they must be added and removed on its
// queue.
uint64_t ObjectContext::addObjectsDidChangeObserver(std::function<void(const ChangeNotification&)> observer) {
  uint64_t token = nextObserver_++;
  changeObservers_[token] = std::move(observer);
  return token;
}

void ObjectContext::removeObjectsDidChangeObserver(uint64_t token) { changeObservers_.erase(token); }

}  // namespace plat::objectgraph
