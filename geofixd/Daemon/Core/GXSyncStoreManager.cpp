#include "geofixd/Daemon/Core/GXSyncStoreManager.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/paireddevice/Registry.h"
#include "platform/paireddevice/SyncCoordinator.h"
#include "platform/paireddevice/SyncStore.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace {

constexpr const char* kCategory = "Generic";

// Makes each missing folder of `path` with mode 0700; false on failure.
bool makeFolders(const std::filesystem::path& path) {
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // What exists there may not resolve (a link in a loop): that is a failure too.
  std::error_code error;
  return std::filesystem::is_directory(built, error);
}

// The pairing data folder, when it lies under the platform root.
std::optional<std::filesystem::path> underRoot(const std::string& folder) {
  const std::filesystem::path root = std::filesystem::path(plat::paths::root()).lexically_normal();
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  if (!path.is_absolute()) return std::nullopt;
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  for (; p != path.end(); ++p)
    if (*p == "..") return std::nullopt;
  return path;
}

}  // namespace

// The store's callbacks, on the store's queue: each goes on into the silo.
class GXSyncStoreManager::StoreDelegate : public plat::paireddevice::SyncStore::Delegate {
 public:
  explicit StoreDelegate(std::weak_ptr<GXSyncStoreManager> manager) : manager_(std::move(manager)) {}
  using Bytes = plat::paireddevice::SyncStore::Bytes;
  using BatchBlock = plat::paireddevice::SyncStore::BatchBlock;

  void objectAdded(const Bytes& b) override { toDelegate([b](GXSyncStoreManager& m) { m.forward(Change::Add, b); }); }
  void objectUpdated(const Bytes& b) override {
    GXLOG(kCategory, kGXLogStatus, "AUTHSYNC: Object updated\n");
    toDelegate([b](GXSyncStoreManager& m) { m.forward(Change::Update, b); });
  }
  void objectDeleted(const Bytes& b) override {
    toDelegate([b](GXSyncStoreManager& m) { m.forward(Change::Delete, b); });
  }
  void willUpdate() override { toDelegate([](GXSyncStoreManager& m) { m.fDelegate->willUpdate(); }); }
  void didUpdate() override { toDelegate([](GXSyncStoreManager& m) { m.fDelegate->didUpdate(); }); }
  void allObjectsDeleted() override { toDelegate([](GXSyncStoreManager& m) { m.fDelegate->deleteAllObjects(); }); }
  void didCompleteFullSync() override { toDelegate([](GXSyncStoreManager& m) { m.onFullSyncCompleted(); }); }
  void encounteredErrorInFullSync(const std::string& e) override {
    toDelegate([e](GXSyncStoreManager& m) { m.onFullSyncFailed(e); });
  }
  void didUnpair() override { toDelegate([](GXSyncStoreManager& m) { m.handleUnpairing(); }); }
  void encounteredError(const std::string& e, const plat::ValueRef& c) override {
    toDelegate([e, c](GXSyncStoreManager& m) { m.fDelegate->encounteredErrorInMessageWithContext(e, c); });
  }
  void sentMessage(const plat::ValueRef& c) override {
    toDelegate([c](GXSyncStoreManager& m) { m.fDelegate->sentMessageWithContext(c); });
  }
  void peerFinishedProcessing(const plat::ValueRef& c) override {
    toDelegate([c](GXSyncStoreManager& m) { m.fDelegate->peerFinishedProcessingMessageWithContext(c); });
  }
  void didSetupAfterPairing() override { toDelegate([](GXSyncStoreManager& m) { m.onSetupAfterPairing(); }); }
  bool shouldPerformInitialFullSync() override {
    bool answer = false;
    if (auto m = manager_.lock()) m->fSilo->sync([&] { answer = m->fShouldWatchInitiateInitialSync; });
    return answer;
  }
  std::vector<Bytes> allObjects() override {
    std::vector<Bytes> objects;
    if (auto m = manager_.lock()) m->fSilo->sync([&] { objects = m->allObjectsInSilo(); });
    return objects;
  }
  BatchBlock beginSyncingAllObjects() override {
    BatchBlock block;
    if (auto m = manager_.lock()) m->fSilo->sync([&] { block = m->batchBlockInSilo(); });
    return block;
  }

 private:
  void toDelegate(std::function<void(GXSyncStoreManager&)> f) {
    if (auto m = manager_.lock()) m->inSilo(std::move(f));
  }
  std::weak_ptr<GXSyncStoreManager> manager_;
};

GXSyncStoreManager::GXSyncStoreManager(std::string clientName, Platform platform, int priority, bool isMaster,
                                       std::shared_ptr<GXSilo> silo, GXSyncStoreManagerDelegate* delegate)
    : fDelegate(delegate), fClientName(std::move(clientName)), fSilo(std::move(silo)), fPlatform(std::move(platform)) {
  (void)isMaster;  // the store end was made master or not by its owner
  if (priority < 0 || priority > 2) {
    GXLOG_ERROR("SyncStore: Unknown level - %lu \n", static_cast<unsigned long>(priority));
    priority = 0;
  }
  fPriority = priority;
}

GXSyncStoreManager::~GXSyncStoreManager() = default;

void GXSyncStoreManager::start() {
  fSilo->assertInside();
  if (!fPlatform.store) GXLOG_ERROR("GXSyncStore: [%s] the companion-sync store class is missing\n", fClientName.c_str());
  if (!fPlatform.coordinator)
    GXLOG_ERROR("GXSyncStore: [%s] the paired-sync coordinator class is missing\n", fClientName.c_str());
  if (!fPlatform.observer)
    GXLOG_ERROR("GXSyncStore: [%s] the paired-sync progress observer class is missing\n", fClientName.c_str());
  if (!fPlatform.registry)
    GXLOG_ERROR("GXSyncStore: [%s] the paired-device registry class is missing\n", fClientName.c_str());
  fEnableEncryption = true;
  fIsSyncCoordinatorReady = false;
  fSyncTrapDidFinish = true;
  std::weak_ptr<GXSyncStoreManager> weak = weak_from_this();
  if (fPlatform.store) {
    fPlatform.store->configure(fPriority, fEnableEncryption);
    fStoreDelegate = std::make_shared<StoreDelegate>(weak);
    fPlatform.store->setDelegate(fStoreDelegate, fPlatform.storeQueue);
  }
  if (fPlatform.coordinator) {
    fPlatform.coordinator->setStartHandler([weak] {
      if (auto m = weak.lock()) m->inSilo([](GXSyncStoreManager& self) { self.onStartSyncCommand(); });
    });
  }
  if (fPlatform.observer) {
    fPlatform.observer->setStateHandler(
        [weak](int state) {
          if (auto m = weak.lock()) m->onProgressState(state);
        },
        [silo = fSilo](std::function<void()> f) { silo->async(std::move(f)); });
  }
  checkSyncStoreState();
  fSyncRestricted = isSyncRestricted();
}

void GXSyncStoreManager::inSilo(std::function<void(GXSyncStoreManager&)> f) {
  std::weak_ptr<GXSyncStoreManager> weak = weak_from_this();
  fSilo->async([weak, f = std::move(f)] {
    auto m = weak.lock();
    if (m && m->fDelegate) f(*m);
  });
}

void GXSyncStoreManager::forward(Change kind, const std::vector<uint8_t>& bytes) {
  std::shared_ptr<GXSyncStoreObject> object = decode(bytes);
  if (!object) {
    GXLOG_ERROR("GXSyncStore: [%s] dropped an object that could not be read (%zu bytes)\n", fClientName.c_str(),
                bytes.size());
    return;
  }
  if (kind == Change::Add) fDelegate->objectAdded(object);
  else if (kind == Change::Update) fDelegate->objectUpdated(object);
  else fDelegate->objectDeleted(object);
}

std::shared_ptr<GXSyncStoreObject> GXSyncStoreManager::decode(const std::vector<uint8_t>& bytes) {
  return fSerializer ? fSerializer->objectWithData(bytes) : nullptr;
}

void GXSyncStoreManager::setSyncStoreSerializer(std::shared_ptr<GXSyncStoreSerialization> serializer) {
  fSerializer = std::move(serializer);
}

void GXSyncStoreManager::change(Change kind, const GXSyncStoreObject& object, const plat::ValueRef& context) {
  fSilo->assertInside();
  if (fSyncRestricted) return;
  if (!fIsDeltaSyncInProgress) {
    fIsDeltaSyncInProgress = true;
    updateSyncStoreState(true, kDeltaSyncInProgress);
  }
  static const char* const kLogs[] = {"GXSyncStore: [%s] Adding object\n", "GXSyncStore: [%s] Updating object\n",
                                      "GXSyncStore: [%s] Deleting object\n"};
  GXLOG(kCategory, kGXLogStatus, kLogs[static_cast<int>(kind)], fClientName.c_str());
  if (!fPlatform.store || !fSerializer) return;
  std::optional<std::vector<uint8_t>> bytes = fSerializer->dataWithObject(object);
  if (!bytes) return;
  if (kind == Change::Add) fPlatform.store->addObject(*bytes, context);
  else if (kind == Change::Update) fPlatform.store->updateObject(*bytes, context);
  else fPlatform.store->deleteObject(*bytes, context);
}

void GXSyncStoreManager::addObject(const GXSyncStoreObject& o, const plat::ValueRef& c) { change(Change::Add, o, c); }
void GXSyncStoreManager::updateObject(const GXSyncStoreObject& o, const plat::ValueRef& c) {
  change(Change::Update, o, c);
}
void GXSyncStoreManager::deleteObject(const GXSyncStoreObject& o, const plat::ValueRef& c) {
  change(Change::Delete, o, c);
}

void GXSyncStoreManager::setNeedsFullSync() {
  if (fPlatform.store) fPlatform.store->setNeedsFullSync();
}

void GXSyncStoreManager::didHandlePairingNotification() { updateSyncStoreState(true, kHandledPairing); }
void GXSyncStoreManager::sendingResetNotification() { updateSyncStoreState(false, kHandledReset); }
void GXSyncStoreManager::didHandleResetNotification() { updateSyncStoreState(true, kHandledReset); }

void GXSyncStoreManager::sentAllDeltaChanges() {
  fIsDeltaSyncInProgress = false;
  updateSyncStoreState(false, kDeltaSyncInProgress);
}

bool GXSyncStoreManager::isSyncStoreActive() {
  const bool active = fPlatform.registry && fPlatform.registry->pairingID() && fPlatform.store &&
                      fPlatform.store->isPaired();
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Is there a watch paired and sync store set up? \t%d\n",
        fClientName.c_str(), active);
  return active;
}

bool GXSyncStoreManager::isSyncRestricted() {
  bool restricted = true;
  if (isSyncStoreActive()) restricted = fPlatform.coordinator && fPlatform.coordinator->syncRestriction() != 0;
  fSyncRestricted = restricted;
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Is syncing not restrcited? \t%d\n", fClientName.c_str(),
        restricted);
  return restricted;
}

void GXSyncStoreManager::invalidate() {
  fSilo->assertInside();
  if (fPlatform.store) fPlatform.store->setDelegate({}, {});
  if (fPlatform.coordinator) fPlatform.coordinator->setStartHandler({});
  if (fPlatform.observer) fPlatform.observer->setStateHandler({}, {});
  // A callback already on its way (a queued report, a full sync's objects
  // asked for on the store's queue) finds no delegate: the owner may be gone.
  fDelegate = nullptr;
  fPlatform.store.reset();
  fFullPathForSyncState.reset();
  fPlatform.coordinator.reset();
  fPlatform.observer.reset();
  fStoreDelegate.reset();
}

void GXSyncStoreManager::checkSyncStoreState() {
  updateActivePairedWatchInfo();
  if (!fFullPathForSyncState) return;
  // Half-written copies of a process that died mid-write.
  plat::files::removeLeftoverTemporaries(*fFullPathForSyncState);
  plat::ValueRef state = readState();
  if (!state) {
    createSyncStoreState();
    inSilo([](GXSyncStoreManager& m) { m.fDelegate->handlePairingNotification(); });
    return;
  }
  auto flag = [&](const char* key, bool otherwise) {
    plat::ValueRef v = state->entry(key);
    return v && v->is(plat::Kind::Boolean) ? v->boolValue() : otherwise;
  };
  if (!flag(kHandledPairing, false)) {
    inSilo([](GXSyncStoreManager& m) { m.fDelegate->handlePairingNotification(); });
  } else if (flag(kFullSyncInProgress, false) || flag(kDeltaSyncInProgress, false)) {
    inSilo([](GXSyncStoreManager& m) { m.fDelegate->handleFullSyncRequest(); });
  } else if (!flag(kHandledReset, true)) {
    inSilo([](GXSyncStoreManager& m) { m.fDelegate->shouldSendResetNotification(); });
  }
}

void GXSyncStoreManager::updateActivePairedWatchInfo() {
  std::optional<plat::paireddevice::PairedDevice> device;
  if (fPlatform.registry) device = fPlatform.registry->activeDevice();
  fIsSyncCoordinatorReady = false;
  if (!device) {
    fFullPathForSyncState.reset();
    fWatchBuildVersion.reset();
    return;
  }
  std::optional<std::filesystem::path> folder = underRoot(device->pairingDataPath);
  if (!folder) {
    GXLOG_ERROR("GXSyncStore: [%s] pairing data folder %s lies outside the root, refused\n", fClientName.c_str(),
                device->pairingDataPath.c_str());
    fFullPathForSyncState.reset();
    fWatchBuildVersion.reset();
    return;
  }
  fWatchBuildVersion = device->systemBuildVersion;
  fFullPathForSyncState = (*folder / "Geofixer" / fClientName / "SyncState").string();
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Updating store path for sync state to %s\n", fClientName.c_str(),
        fFullPathForSyncState->c_str());
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Pairing store path = %s, Build version on Watch = %s\n",
        fClientName.c_str(), device->pairingDataPath.c_str(), fWatchBuildVersion->c_str());
}

plat::ValueRef GXSyncStoreManager::readState() const {
  if (!fFullPathForSyncState) return nullptr;
  plat::ValueRef state = plat::plist::readFile(*fFullPathForSyncState);
  return state && state->is(plat::Kind::Dictionary) ? state : nullptr;
}

bool GXSyncStoreManager::createSyncStoreState() {
  if (!fFullPathForSyncState) return false;
  plat::ValueRef state = plat::Value::dictionary({{kHandledPairing, plat::Value::boolean(false)},
                                                  {kFullSyncInProgress, plat::Value::boolean(false)},
                                                  {kDeltaSyncInProgress, plat::Value::boolean(false)},
                                                  {kHandledReset, plat::Value::boolean(true)}});
  const std::filesystem::path path(*fFullPathForSyncState);
  if (!makeFolders(path.parent_path())) {
    GXLOG_ERROR("GXSyncStore: [%s] Creating directories at %s failed\n", fClientName.c_str(),
                path.parent_path().c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!plat::plist::encode(*state, plat::plist::Format::Binary, bytes) ||
      !plat::files::writeAtomically(path.string(), bytes.data(), bytes.size(), 0600).ok()) {
    plat::files::removeLeftoverTemporaries(path.string());
    GXLOG_ERROR("GXSyncStore: [%s] Writing to %s failed\n", fClientName.c_str(), path.c_str());
    return false;
  }
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Created sync store state at %s", fClientName.c_str(),
        path.c_str());
  return true;
}

void GXSyncStoreManager::updateSyncStoreState(bool value, const char* key) {
  if (!fFullPathForSyncState) return;
  plat::ValueRef state = readState();
  if (!state) {
    GXLOG_ERROR("GXSyncStore: [%s] %s is invalid or it doesn't have valid data\n", fClientName.c_str(),
                fFullPathForSyncState->c_str());
    return;
  }
  state->setEntry(key, plat::Value::boolean(value));
  std::vector<uint8_t> bytes;
  if (!plat::plist::encode(*state, plat::plist::Format::Binary, bytes) ||
      !plat::files::writeAtomically(*fFullPathForSyncState, bytes.data(), bytes.size(), 0600).ok()) {
    plat::files::removeLeftoverTemporaries(*fFullPathForSyncState);
    GXLOG_ERROR("GXSyncStore: [%s] Write to %s failed\n", fClientName.c_str(), fFullPathForSyncState->c_str());
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Updated %s to %d", fClientName.c_str(), key, value);
}

void GXSyncStoreManager::onSetupAfterPairing() {
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] store is set up after pairing\n", fClientName.c_str());
  const bool restricted = isSyncRestricted();
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] self.isSyncCoordinatorReady=%d, [self isSyncRestricted]=%d\n",
        fClientName.c_str(), fIsSyncCoordinatorReady, restricted);
  if (fIsSyncCoordinatorReady || !restricted) {
    fIsSyncCoordinatorReady = true;
    handlePairing();
  }
}

void GXSyncStoreManager::onStartSyncCommand() {
  fSyncTrapDidFinish = false;
  if (fIsSyncCoordinatorReady) {
    GXLOG(kCategory, kGXLogStatus,
          "GXSyncStore: [%s] Received sync start messages (PS) again; the pairing was already announced\n",
          fClientName.c_str());
    return;
  }
  const bool paired = fPlatform.store && fPlatform.store->isPaired();
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Received sync start messages (PS)\n", fClientName.c_str());
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] [self.syncStore isPaired]=%d\n", fClientName.c_str(), paired);
  fIsSyncCoordinatorReady = true;
  if (paired) inSilo([](GXSyncStoreManager& m) { m.handlePairing(); });
}

void GXSyncStoreManager::handlePairing() {
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Devices paired\n", fClientName.c_str());
  updateActivePairedWatchInfo();
  // A pairing found by the coordinator stays ready while its sync runs.
  fIsSyncCoordinatorReady = true;
  // The fresh file holds no delta in progress; neither may we, or this
  // pairing's first change would not be recorded in it.
  fIsDeltaSyncInProgress = false;
  createSyncStoreState();
  fSyncRestricted = false;
  fDelegate->handlePairingNotification();
}

void GXSyncStoreManager::handleUnpairing() {
  GXLOG(kCategory, kGXLogStatus, "GXSyncStore: [%s] Devices unpaired\n", fClientName.c_str());
  fFullPathForSyncState.reset();
  fIsSyncCoordinatorReady = false;
  fSyncRestricted = true;
  inSilo([](GXSyncStoreManager& m) { m.fDelegate->handleUnpairingNotification(); });
}

void GXSyncStoreManager::onProgressState(int state) {
  if (state != plat::paireddevice::ProgressObserver::kStateFinished) return;
  fSyncTrapDidFinish = true;
  if (fDelegate) fDelegate->syncTrapDidFinish();
}

void GXSyncStoreManager::onFullSyncCompleted() {
  if (!fSyncTrapDidFinish && fPlatform.coordinator) fPlatform.coordinator->syncDidComplete();
  updateSyncStoreState(false, kFullSyncInProgress);
  fDelegate->fullSyncDidComplete();
}

void GXSyncStoreManager::onFullSyncFailed(const std::string& error) {
  if (!fSyncTrapDidFinish && fPlatform.coordinator) fPlatform.coordinator->syncDidFail(error);
  updateSyncStoreState(true, kFullSyncInProgress);
  fDelegate->encounteredErrorInFullSync(error);
}

std::shared_ptr<GXFullSyncStoreManager> GXFullSyncStoreManager::create(std::string clientName, Platform platform,
                                                                       int priority, bool isMaster,
                                                                       std::shared_ptr<GXSilo> silo,
                                                                       GXFullSyncStoreManagerDelegate* delegate) {
  GXASSERT(delegate != nullptr);
  std::shared_ptr<GXFullSyncStoreManager> m(
      new GXFullSyncStoreManager(std::move(clientName), std::move(platform), priority, isMaster, std::move(silo),
                                 delegate));
  m->start();
  return m;
}

std::vector<std::vector<uint8_t>> GXFullSyncStoreManager::allObjectsInSilo() {
  std::vector<std::vector<uint8_t>> out;
  if (!fDelegate || !fSerializer) return out;
  for (const auto& object : static_cast<GXFullSyncStoreManagerDelegate*>(fDelegate)->addAllObjects()) {
    if (!object) continue;
    if (auto bytes = fSerializer->dataWithObject(*object)) out.push_back(std::move(*bytes));
  }
  return out;
}

std::shared_ptr<GXBatchSyncStoreManager> GXBatchSyncStoreManager::create(std::string clientName, Platform platform,
                                                                         int priority, bool isMaster,
                                                                         std::shared_ptr<GXSilo> silo,
                                                                         GXBatchSyncStoreManagerDelegate* delegate) {
  GXASSERT(delegate != nullptr);
  std::shared_ptr<GXBatchSyncStoreManager> m(
      new GXBatchSyncStoreManager(std::move(clientName), std::move(platform), priority, isMaster, std::move(silo),
                                  delegate));
  m->start();
  return m;
}

int GXBatchSyncStoreManager::storeBatchState(int state) {
  switch (state) {
    case kGXBatchSyncStoreManagerState0: return 0;
    case kGXBatchSyncStoreManagerState1: return 1;
    case kGXBatchSyncStoreManagerState2: return 2;
    case kGXBatchSyncStoreManagerState3: return 4;
    case kGXBatchSyncStoreManagerState4: return 3;
    default:
      GXLOG_ERROR("GXSyncStore: batch state %d is out of range; returning the store's error state\n", state);
      return plat::paireddevice::SyncStore::kBatchError;
  }
}

std::function<int(std::vector<std::vector<uint8_t>>&)> GXBatchSyncStoreManager::batchBlockInSilo() {
  if (!fDelegate) return {};
  // A copy: the store may call it after the delegate hands out another.
  GXBatchSyncStoreManagerDelegate::BatchBlock block =
      static_cast<GXBatchSyncStoreManagerDelegate*>(fDelegate)->addObjectsInBatch();
  if (!block) return {};
  return [block = std::move(block)](std::vector<std::vector<uint8_t>>& batch) {
    return storeBatchState(static_cast<int>(block(batch)));
  };
}
