#include "platform/paireddevice/SyncStore.h"


namespace plat::paireddevice {

struct SyncStore::Shared {
  struct Side {
    std::weak_ptr<Delegate> delegate;
    Executor executor;
    std::string failNextFullSync;
    std::string failChanges;
    int fullSyncRequests = 0;
    std::vector<int> batchStates;
    int priority = 0;
    bool encrypt = false;
    double timeToLive = 0;
    bool clientAcknowledgements = false;
    bool holdAcks = false;
    std::vector<plat::ValueRef> heldAcks;
    std::vector<SyncStore::Call> calls;
  };
  std::string serviceID;
  mutable std::mutex mutex;
  Side sides[2];
  bool paired = false;
};

namespace {
using Shared = SyncStore::Shared;
using Delegate = SyncStore::Delegate;

// Queues `call` to the side's delegate while it lives; called with the lock held.
void post(Shared::Side& side, std::function<void(Delegate&)> call) {
  if (!side.executor) return;
  side.executor([weak = side.delegate, call = std::move(call)] {
    if (auto d = weak.lock()) call(*d);
  });
}
}  // namespace

std::pair<std::shared_ptr<SyncStore>, std::shared_ptr<SyncStore>> SyncStore::createPair(const std::string& serviceID) {
  auto shared = std::make_shared<Shared>();
  shared->serviceID = serviceID;
  return {std::make_shared<SyncStore>(shared, 0), std::make_shared<SyncStore>(shared, 1)};
}

const std::string& SyncStore::serviceID() const { return shared_->serviceID; }

void SyncStore::configure(int priority, bool encrypt) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].priority = priority;
  shared_->sides[side_].encrypt = encrypt;
}

int SyncStore::priority() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].priority;
}

void SyncStore::setMessageTimeToLive(double seconds) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].timeToLive = seconds;
}

double SyncStore::messageTimeToLive() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].timeToLive;
}

void SyncStore::requestClientAcknowledgements() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].clientAcknowledgements = true;
}

bool SyncStore::wantsClientAcknowledgements() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].clientAcknowledgements;
}

void SyncStore::setDelegate(std::weak_ptr<Delegate> delegate, Executor executor) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].delegate = std::move(delegate);
  shared_->sides[side_].executor = std::move(executor);
}

bool SyncStore::isPaired() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->paired;
}

void SyncStore::change(Change kind, const Bytes& object, const plat::ValueRef& context) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Shared::Side& self = shared_->sides[side_];
  Shared::Side& peer = shared_->sides[1 - side_];
  static const char* const kNames[] = {"add", "update", "delete"};
  self.calls.push_back({kNames[static_cast<int>(kind)], object, context});
  if (!shared_->paired) {
    post(self, [context](Delegate& d) { d.encounteredError("not paired", context); });
    return;
  }
  if (!self.failChanges.empty()) {
    post(self, [context, error = self.failChanges](Delegate& d) { d.encounteredError(error, context); });
    return;
  }
  post(peer, [kind, object](Delegate& d) {
    d.willUpdate();
    if (kind == Change::Add) d.objectAdded(object);
    else if (kind == Change::Update) d.objectUpdated(object);
    else d.objectDeleted(object);
    d.didUpdate();
  });
  if (self.holdAcks) {
    post(self, [context](Delegate& d) { d.sentMessage(context); });
    self.heldAcks.push_back(context);
    return;
  }
  post(self, [context](Delegate& d) {
    d.sentMessage(context);
    d.peerFinishedProcessing(context);
  });
}

void SyncStore::holdAcknowledgements(bool hold) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].holdAcks = hold;
}

bool SyncStore::releaseAcknowledgement() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Shared::Side& self = shared_->sides[side_];
  if (self.heldAcks.empty()) return false;
  plat::ValueRef context = self.heldAcks.front();
  self.heldAcks.erase(self.heldAcks.begin());
  post(self, [context](Delegate& d) { d.peerFinishedProcessing(context); });
  return true;
}

size_t SyncStore::heldAcknowledgements() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].heldAcks.size();
}

std::vector<SyncStore::Call> SyncStore::calls() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].calls;
}

void SyncStore::addObject(const Bytes& object, const plat::ValueRef& context) { change(Change::Add, object, context); }
void SyncStore::updateObject(const Bytes& object, const plat::ValueRef& context) {
  change(Change::Update, object, context);
}
void SyncStore::deleteObject(const Bytes& object, const plat::ValueRef& context) {
  change(Change::Delete, object, context);
}

void SyncStore::setNeedsFullSync() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Shared::Side& self = shared_->sides[side_];
  ++self.fullSyncRequests;
  if (side_ != 0 || !self.executor) return;  // only the master feeds a full sync
  // Runs on the master's queue: asks for the objects there, then hands them over.
  self.executor([weak = weak_from_this()] {
    if (auto store = weak.lock()) store->runFullSync();
  });
}

void SyncStore::runFullSync() {
  std::shared_ptr<Delegate> master;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    master = shared_->sides[0].delegate.lock();
  }
  if (!master) return;
  std::vector<Bytes> objects;
  std::vector<int> states;
  std::string batchError;
  if (BatchBlock block = master->beginSyncingAllObjects()) {
    // Bounded, so a block that never finishes cannot hold the queue forever.
    for (int i = 0; i < 100000; ++i) {
      std::vector<Bytes> batch;
      const int state = block(batch);
      states.push_back(state);
      if (state == kBatchError) {
        batchError = "batch error";
        break;
      }
      for (Bytes& o : batch) objects.push_back(std::move(o));
      if (state != kBatchMore) break;
    }
  } else {
    objects = master->allObjects();
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Shared::Side& self = shared_->sides[0];
  Shared::Side& peer = shared_->sides[1];
  self.batchStates.insert(self.batchStates.end(), states.begin(), states.end());
  std::string error = std::move(self.failNextFullSync);
  self.failNextFullSync.clear();
  if (error.empty()) error = std::move(batchError);
  if (error.empty() && !shared_->paired) error = "not paired";
  if (!error.empty()) {
    post(self, [error](Delegate& d) { d.encounteredErrorInFullSync(error); });
    return;
  }
  post(peer, [objects = std::move(objects)](Delegate& d) {
    d.willUpdate();
    d.allObjectsDeleted();
    for (const Bytes& o : objects) d.objectAdded(o);
    d.didUpdate();
  });
  post(self, [](Delegate& d) { d.didCompleteFullSync(); });
}

void SyncStore::setPaired(bool paired) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->paired = paired;
}

void SyncStore::announceSetupAfterPairing() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->paired = true;
  for (auto& side : shared_->sides) post(side, [](Delegate& d) { d.didSetupAfterPairing(); });
}

void SyncStore::unpair() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->paired = false;
  for (auto& side : shared_->sides) post(side, [](Delegate& d) { d.didUnpair(); });
}

void SyncStore::failNextFullSync(const std::string& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].failNextFullSync = error;
}

void SyncStore::failChanges(const std::string& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].failChanges = error;
}

std::vector<int> SyncStore::batchStates() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].batchStates;
}

int SyncStore::fullSyncRequests() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].fullSyncRequests;
}

}  // namespace plat::paireddevice
