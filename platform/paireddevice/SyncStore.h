// plat::paireddevice::SyncStore: an in-process stand-in for the platform's
// companion-sync store, an object store replicated to the paired device.
// This platform has no paired device: tests make a pair of ends in one
// process (the master, which sends, and the other end, which receives) and
// play the platform around them.
//
// Objects travel as bytes (the owner serializes them). The master's changes
// (add, update, delete, each with a context the owner chooses) reach the
// other end's delegate inside willUpdate/didUpdate, and the master hears
// sentMessage(context) and then peerFinishedProcessing(context), or
// encounteredError(error, context) while a test makes changes fail. A full
// sync, asked with setNeedsFullSync, takes the master's objects from
// allObjects(), replaces the other end's objects with them
// (allObjectsDeleted, then objectAdded for each) and ends with
// didCompleteFullSync, or encounteredErrorInFullSync when a test makes it
// fail. A master whose delegate hands out a batch block (beginSyncingAllObjects)
// is asked for batches instead: the block fills one batch and answers a
// batch state, and is called again while it answers kBatchMore; kBatchError
// fails the sync; any other state ends it with what was handed out so far.
// Pairing state, setup after pairing and unpairing are test controls.
//
// Every delegate call goes through the executor given with the delegate (the
// store's own queue), in order; allObjects and shouldPerformInitialFullSync
// are called on that queue and their answer is waited for there.
// Thread-safe.
//
//   auto [master, watch] = plat::paireddevice::SyncStore::createPair("com.zarvo.private.pewter.location.auth");
//   master->setDelegate(delegate, queue);
//   master->addObject(bytes, context);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/Value.h"

namespace plat::paireddevice {

class SyncStore : public std::enable_shared_from_this<SyncStore> {
 public:
  using Bytes = std::vector<uint8_t>;
  using Executor = std::function<void(std::function<void()>)>;
  // Fills `batch` with the next objects of a full sync; answers a batch state.
  using BatchBlock = std::function<int(std::vector<Bytes>& batch)>;
  static constexpr int kBatchMore = 0;
  static constexpr int kBatchError = 4;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void objectAdded(const Bytes& object) = 0;
    virtual void objectUpdated(const Bytes& object) = 0;
    virtual void objectDeleted(const Bytes& object) = 0;
    virtual void willUpdate() = 0;
    virtual void didUpdate() = 0;
    virtual void allObjectsDeleted() = 0;
    virtual void didCompleteFullSync() = 0;
    virtual void encounteredErrorInFullSync(const std::string& error) = 0;
    virtual void didUnpair() = 0;
    virtual void encounteredError(const std::string& error, const plat::ValueRef& context) = 0;
    virtual void sentMessage(const plat::ValueRef& context) = 0;
    virtual void peerFinishedProcessing(const plat::ValueRef& context) = 0;
    virtual bool shouldPerformInitialFullSync() = 0;
    virtual void didSetupAfterPairing() = 0;
    // The objects of a full sync (master only).
    virtual std::vector<Bytes> allObjects() = 0;
    // A batched full sync (master only): a block, or none for allObjects.
    virtual BatchBlock beginSyncingAllObjects() { return {}; }
  };

  // Two ends of the store `serviceID`; the first is the master.
  static std::pair<std::shared_ptr<SyncStore>, std::shared_ptr<SyncStore>> createPair(const std::string& serviceID);

  const std::string& serviceID() const;
  bool isMaster() const { return side_ == 0; }
  // The priority (0 to 2) and encryption flag the owner created it with.
  void configure(int priority, bool encrypt);
  int priority() const;

  // How long the platform keeps an undelivered message (seconds, 0: its default).
  void setMessageTimeToLive(double seconds);
  double messageTimeToLive() const;
  // Asks for an acknowledgement of each message the peer's owner processed.
  void requestClientAcknowledgements();
  bool wantsClientAcknowledgements() const;

  void setDelegate(std::weak_ptr<Delegate> delegate, Executor executor);
  bool isPaired() const;

  void addObject(const Bytes& object, const plat::ValueRef& context);
  void updateObject(const Bytes& object, const plat::ValueRef& context);
  void deleteObject(const Bytes& object, const plat::ValueRef& context);
  void setNeedsFullSync();

  // ---- test controls ----
  void setPaired(bool paired);
  // The store is set up after a pairing (both ends hear it).
  void announceSetupAfterPairing();
  // Unpaired (both ends hear it).
  void unpair();
  // The next full sync of this end fails with `error` (empty: it succeeds).
  void failNextFullSync(const std::string& error);
  // While set, changes of this end fail with `error` instead of arriving.
  void failChanges(const std::string& error);
  // Full syncs asked so far by this end's owner.
  int fullSyncRequests() const;
  // The batch states this end's batch blocks answered, in order.
  std::vector<int> batchStates() const;
  // While held, acknowledgements of this end's changes wait (in order) until
  // released one by one; releasing a hold delivers none of them.
  void holdAcknowledgements(bool hold);
  // Delivers the oldest held acknowledgement; false when none waits.
  bool releaseAcknowledgement();
  size_t heldAcknowledgements() const;
  // Every change this end's owner made, in order: "add", "update", "delete".
  struct Call {
    std::string operation;
    Bytes object;
    plat::ValueRef context;
  };
  std::vector<Call> calls() const;

  struct Shared;
  SyncStore(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

 private:
  enum class Change { Add, Update, Delete };
  void change(Change kind, const Bytes& object, const plat::ValueRef& context);
  void runFullSync();

  std::shared_ptr<Shared> shared_;
  int side_;
};

}  // namespace plat::paireddevice
