// plat::objectgraph::ObjectContext: a scratch space of objects over one
// coordinator, run on one serial queue.
//
// Queues: a main-queue context runs its blocks on plat::SerialQueue::main()
// (and code on the main thread counts as inside it); a private-queue context
// has a serial queue of its own. perform() queues a block; performAndWait()
// runs it and waits, inline when the caller is already inside this context
// (nested calls, and calls from a block of a context that is waiting on this
// one), so neither nesting nor waiting across contexts deadlocks. A per-thread
// stack of running contexts answers isRunningOnQueue(); every operation below
// must run inside the context, which subclasses may check.
//
// A block that throws ends there: the exception is caught at the block's
// boundary and reported to the block error handler; nothing escapes a queue.
//
// Fetches of objects and ids (and counts) see the context's unsaved changes;
// dictionary fetches read the store only. A failed fetch is an error, never an
// empty result.
//
// save() writes inserted, changed and deleted objects in one transaction,
// gives inserted objects permanent ids, then posts a did-save notification to
// every did-save observer (of all contexts) on the calling thread.
// mergeChangesFromSave() brings another context's save in: registered objects
// it updated are re-read (this context's own unsaved values win), deleted ones
// leave, and one objects-did-change notification carries the merged and the
// pending local changes together (with objects-did-change observers, the
// saved objects not registered here come in as faults, so a results
// controller sees an object enter). Local edits are reported at processing
// (processPendingChanges, and first thing in save): each object once per
// processing, again when it changes after, and an inserted object deleted
// after its insertion was processed as deleted.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/objectgraph/FetchRequest.h"
#include "platform/objectgraph/ManagedObject.h"
#include "platform/objectgraph/PendingObjects.h"
#include "platform/objectgraph/SaveNotification.h"
#include "platform/objectgraph/StoreCoordinator.h"
#include "platform/status/StatusOr.h"

namespace plat::objectgraph {

class ObjectContext : public std::enable_shared_from_this<ObjectContext> {
 public:
  enum class ConcurrencyType { kMainQueue, kPrivateQueue };

  static std::shared_ptr<ObjectContext> create(ConcurrencyType type, std::shared_ptr<StoreCoordinator> coordinator,
                                               std::string label = "objectgraph.context");
  virtual ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  ConcurrencyType concurrencyType() const { return type_; }
  const std::shared_ptr<StoreCoordinator>& coordinator() const { return coordinator_; }
  const std::shared_ptr<SerialQueue>& queue() const { return queue_; }
  const ObjectModel& model() const { return coordinator_->model(); }

  virtual void perform(std::function<void()> block);
  virtual void performAndWait(const std::function<void()>& block);
  bool isRunningOnQueue() const;
  // How many of this context's blocks (nested ones included) ended by what
  // they threw: a caller compares it around its work to learn whether a
  // nested operation failed, which the nested block's boundary hides.
  uint64_t failedBlockCount() const { return failedBlocks_.load(); }
  // The innermost context whose block this thread runs, or null.
  static ObjectContext* current();

  virtual StatusOr<std::vector<ObjectRef>> fetchObjects(const FetchRequest& request);
  virtual StatusOr<std::vector<ObjectID>> fetchObjectIDs(const FetchRequest& request);
  virtual StatusOr<std::vector<DictionaryRow>> fetchDictionaries(const FetchRequest& request);
  // A dictionary request's values without dictionaries (store rows only).
  virtual StatusOr<StoredRows> fetchValues(const FetchRequest& request);
  virtual StatusOr<uint64_t> count(const FetchRequest& request);

  // A new object with the entity's defaults and a temporary id.
  virtual StatusOr<ObjectRef> insertObject(const std::string& entityName);
  // Marks an object deleted, as its relationships' delete rules say: cascade
  // deletes the related objects, nullify (and cascade) takes the object out
  // of the inverse of each related one, deny leaves them (the save refuses
  // while any is left), none leaves them too. An object inserted since the
  // last save simply goes.
  virtual void deleteObject(const ObjectRef& object);
  virtual ObjectRef objectRegisteredForID(const ObjectID& id);
  // The registered object, else a new fault (never checked against the store).
  virtual ObjectRef objectWithID(const ObjectID& id);
  // A loaded object; NotFound when the store has no such row.
  virtual StatusOr<ObjectRef> existingObjectWithID(const ObjectID& id);

  bool hasChanges() const;
  Status save();
  void processPendingChanges();
  void mergeChangesFromSave(const SaveNotification& note);
  // Re-reads an object (keeping its unsaved values when `mergeChanges`, else
  // dropping them and making it a fault again).
  void refreshObject(const ObjectRef& object, bool mergeChanges);
  // Forgets every registered object and unsaved change, then tells the
  // objects-did-change observers that all objects are invalid.
  void reset();

  // State that callers keep per context; touch it on the context's queue.
  std::map<std::string, std::any>& userInfo() { return userInfo_; }

  using DidSaveObserver = std::function<void(const SaveNotification&)>;
  static uint64_t addDidSaveObserver(DidSaveObserver observer);
  static void removeDidSaveObserver(uint64_t token);
  uint64_t addObjectsDidChangeObserver(std::function<void(const ChangeNotification&)> observer);
  void removeObjectsDidChangeObserver(uint64_t token);

  // Receives what a block threw (default: a line on stderr).
  static void setBlockErrorHandler(std::function<void(const std::string&)> handler);

 protected:
  ObjectContext(ConcurrencyType type, std::shared_ptr<StoreCoordinator> coordinator, std::string label);

 private:
  friend class ManagedObject;
  void runBlock(const std::function<void()>& block, const std::vector<const ObjectContext*>& inherited);
  ObjectRef registerRow(const EntityDescription& entity, StoreRow& row, bool asFault);
  StatusOr<std::vector<ObjectRef>> fetchWithChanges(const FetchRequest& request, const EntityDescription& entity);
  // Loads what one step of a prefetching key path reaches from `objects`.
  Status prefetch(const std::vector<ObjectRef>& objects, const EntityDescription& entity,
                  const std::vector<std::string>& path, size_t step);
  bool hasPendingChangesFor(const std::string& entity) const;
  void unregister(const ObjectID& id);
  void forgetInLists(const std::vector<ObjectID>& deleted);
  void registerObject(const ObjectRef& object);
  void sweepRegistry();
  Status fulfill(ManagedObject& object);
  StatusOr<std::vector<ObjectRef>> relatedObjects(ManagedObject& object, const RelationshipDescription& r);
  // The id list of a join-table relationship, read from the store once.
  StatusOr<std::vector<ObjectID>*> loadedList(ManagedObject& object, const RelationshipDescription& r);
  void noteChanged(const ObjectRef& object);

  ConcurrencyType type_;
  std::shared_ptr<StoreCoordinator> coordinator_;
  std::shared_ptr<SerialQueue> queue_;
  std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>> registry_;
  size_t registrySwept_ = 0;
  PendingObjects inserted_, updated_, deleted_;
  // Insertion order, so new rows get keys in the order they were made.
  std::vector<ObjectRef> insertedOrder_;
  ChangeNotification unprocessed_;
  // The objects unprocessed_ names (inserted or updated).
  std::unordered_set<const ManagedObject*> queued_;
  std::map<std::string, std::any> userInfo_;
  std::map<uint64_t, std::function<void(const ChangeNotification&)>> changeObservers_;
  uint64_t nextObserver_ = 1;
  std::atomic<uint64_t> failedBlocks_{0};
};

}  // namespace plat::objectgraph
