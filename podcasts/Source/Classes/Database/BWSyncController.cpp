#include "podcasts/Source/Classes/Database/BWSyncController.h"

#include <thread>
#include <utility>

#include "platform/app/Application.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/operations/OperationQueue.h"
#include "platform/store/StoreAccount.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionStore.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPlaylistSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

class BWSyncController::DelegateAdapter : public QZKeyValueStoreControllerDelegate {
 public:
  bool didFail(RWKeyValueStoreController&, const Transaction& t, const RWKeyValueStoreError::Ref& e) override {
    return BWSyncController::sharedInstance().keyValueStoreDidFail(t, e);
  }
  void didFinish(RWKeyValueStoreController&, const Transaction& t) override {
    BWSyncController::sharedInstance().keyValueStoreDidFinish(t);
  }
};

class BWSyncController::ReachabilityAdapter : public BWReachabilityObserver {
 public:
  void reachabilityChangedFrom(bool from, bool to) override {
    BWSyncController::sharedInstance().reachabilityChangedFrom(from, to);
  }
};

namespace {

// The controller's stand-in for a global task queue of default priority.
void async(std::function<void()> work) {
  static auto& queue = *new std::shared_ptr<plat::ConcurrentQueue>(plat::ConcurrentQueue::create("BWSyncController.global"));
  queue->async(std::move(work));
}

std::optional<std::string> stringDefault(const char* key) {
  ValueRef v = BWUserDefaults::objectForKey(key);
  if (!v || !v->is(plat::Kind::String) || v->str().empty()) return std::nullopt;
  return v->str();
}

void setStringDefault(const char* key, const std::optional<std::string>& value) {
  if (!value || value->empty()) BWUserDefaults::removeObject(key);
  else BWUserDefaults::setObject(key, Value::string(*value));
}

double secondsSince1970() { return plat::Clock::referenceNow() + plat::Clock::kReferenceEpochOffset; }

std::mutex& accountMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

}  // namespace

BWSyncController::Environment BWSyncController::defaultEnvironment() {
  Environment e;
  e.isReachable = [] { return BWReachability::sharedInstance().isReachable(); };
  e.bagHasLoaded = [] { return BWStoreBag::sharedInstance().bagHasLoaded(); };
  e.bagValueForKey = [](const std::string& key) { return BWStoreBag::sharedInstance().bagValueForKey(key); };
  e.activeAccountIdentifier = []() -> std::optional<std::string> {
    auto account = plat::StoreAccountStore::defaultStore().activeAccount();
    if (!account || account->uniqueIdentifier == 0) return std::nullopt;
    return account->dsidString();
  };
  e.accountFileUnusable = [] { return plat::StoreAccountStore::defaultStore().accountFileUnusable(); };
  e.isTV = [] { return isTV(); };
  e.isApplicationActive = [] {
    auto* app = plat::app::Application::shared();
    return app && app->phase() == plat::app::Application::Phase::kActive;
  };
  // The player controller exists once an engine was made; before that nothing plays.
  e.updatePlayerPosition = [](const std::string& episodeUuid, double bookmarkTime) {
    if (auto player = BWPlayerController::sharedInstance()) player->updateUPPEpisodeUuid(episodeUuid, bookmarkTime);
  };
  e.playingEpisodeUuid = []() -> std::optional<std::string> {
    auto player = BWPlayerController::sharedInstance();
    if (!player || !player->isPlaying()) return std::nullopt;
    auto item = player->currentItem();
    return item ? item->episodeUuid() : std::nullopt;
  };
  return e;
}

BWSyncController::BWSyncController()
    : environment_(defaultEnvironment()), queue_(plat::OperationQueue::create("com.zarvo.podcasts.BWSyncController")) {
  queue_->setMaxConcurrentOperationCount(1);
  finishedToken_ = plat::LocalNotificationCenter::shared().addObserver(
      BWTimedOperation::kFinishedNotification,
      [](const std::string&, const ValueRef&) { BWSyncController::sharedInstance().operationFinished(); });
}

void BWSyncController::setEnvironment(Environment environment) {
  std::lock_guard<std::mutex> lock(environmentMutex_);
  environment_ = std::move(environment);
}

BWSyncController::Environment BWSyncController::environment() {
  std::lock_guard<std::mutex> lock(environmentMutex_);
  return environment_;
}

// Start-up.

void BWSyncController::start() {
  async([this] {
    Environment env = environment();
    if (env.bagHasLoaded()) {
      auto url = [&](const char* key) -> std::string {
        ValueRef v = env.bagValueForKey(key);
        return v && v->is(plat::Kind::String) ? v->str() : std::string();
      };
      setUp(url("kvs-getall"), url("kvs-putall"));
      return;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (observingBag_) return;
      observingBag_ = true;
      bagToken_ = plat::LocalNotificationCenter::shared().addObserver(
          BWStoreBag::kDidLoadNotification,
          [](const std::string&, const ValueRef&) { BWSyncController::sharedInstance().start(); });
    }
    // A bag that loaded after the look above posted its notice before anyone
    // listened; setUp runs once, so hearing it as well does no harm.
    if (env.bagHasLoaded()) start();
  });
}

void BWSyncController::startWithURLsForTesting(const std::string& getAllURL, const std::string& putAllURL) {
  setUp(getAllURL, putAllURL);
}

void BWSyncController::setUp(const std::string& getAllURL, const std::string& putAllURL) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (setUpDone_) return;
    setUpDone_ = true;
    if (uppStore_) uppStore_->setDataSource({});
    uppDataSource_ = std::make_shared<BWUniversalPlaybackPositionDataSource>();
    uppStore_ = RWUniversalPlaybackPositionStore::create();
    uppStore_->setDataSource(uppDataSource_);
    // The store's own timer passes the same gate: after an account switch the
    // positions held are the previous account's until the reset deletes them.
    // So does the bag's "upp-disabled": the store reads a false one as enabled.
    uppStore_->setSyncCheck([this] { return canScheduleSyncRequest() && UPPEnabled(); });
    if (cloudSyncController_) cloudSyncController_->setDelegate({});
    cloudSyncController_ = RWKeyValueStoreController::create(kDomain, getAllURL, putAllURL);
    if (!delegate_) delegate_ = std::make_shared<DelegateAdapter>();
    cloudSyncController_->setDelegate(delegate_);
    cloudSyncController_->reset();
    running_ = true;
  }
  syncSubscriptions();
  performUniversalPlaybackPositionSync();
  if (!reachabilityObserver_) {
    reachabilityObserver_ = std::make_shared<ReachabilityAdapter>();
    auto observer = reachabilityObserver_;
    // The reachability object lives on the main thread.
    plat::SerialQueue::main()->async([observer] { BWReachability::sharedInstance().addObserver(observer); });
  }
}

// The gate.

bool BWSyncController::isUserLoggedIn() { return environment().activeAccountIdentifier().has_value(); }

bool BWSyncController::UPPEnabled() {
  // Any value, a false one too, disables; there is no store demo mode here.
  return environment().bagValueForKey("upp-disabled") == nullptr;
}

bool BWSyncController::canScheduleSyncRequest() {
  if (!running_) return false;
  Environment env = environment();
  if (!env.isReachable()) {
    RW_LOG("Skipping put sync due to network not being reachable");
    return false;
  }
  const bool resetting = resetUnderWay();
  return env.bagHasLoaded() && isUserLoggedIn() && !hasAccountChangedSinceLastSync() && !resetting;
}

bool BWSyncController::resetUnderWay() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return resetingToInitialState_;
}

// Scheduling.

std::shared_ptr<BWTimedOperation> BWSyncController::makeOperation(int32_t type, std::function<void()> block) {
  auto op = std::make_shared<BWTimedOperation>();
  op->setOperationType(type);
  op->setMainBlock(std::move(block));
  return op;
}

void BWSyncController::syncSubscriptions() {
  if (!canScheduleSyncRequest()) return resetToInitialStateIfAccountHasChanged();
  if (!isSubscriptionSyncEnabled()) return;
  syncSubscriptions(kSubscriptions);
  syncPlaylists(kPlaylists);
}

void BWSyncController::syncSubscriptions(int32_t type) {
  addOperation(makeOperation(type, [this] {
    auto processor = std::make_shared<BWSubscriptionSyncProcessor>();
    bool dirty = syncDirtyFlag();
    RW_LOG(dirty ? "Set Subscriptions Started" : "Get Subscriptions Started");
    auto controller = cloudSyncController();
    if (!controller) return;
    if (dirty) controller->scheduleSetTransaction(subscriptionKeys(), processor);
    else controller->scheduleGetTransaction(subscriptionKeys(), processor);
  }));
}

void BWSyncController::syncPlaylists(int32_t type) {
  if (!canScheduleSyncRequest()) return resetToInitialStateIfAccountHasChanged();
  addOperation(makeOperation(type, [this] {
    auto processor = std::make_shared<BWPlaylistSyncProcessor>();
    auto controller = cloudSyncController();
    if (!controller) return;
    if (playlistSyncDirtyFlag()) controller->scheduleSetTransaction({kPlaylistsKey}, processor);
    else controller->scheduleGetTransaction({kPlaylistsKey}, processor);
  }));
}

void BWSyncController::performUniversalPlaybackPositionSync() {
  if (!canScheduleSyncRequest()) return resetToInitialStateIfAccountHasChanged();
  if (!UPPEnabled()) return;
  auto op = makeOperation(kPlaybackPositions, [this] {
    RW_LOG("UPP Sync Started");
    if (auto store = UPPStore()) store->synchronizeImmediatelyWithCompletionBlock([] {});
  });
  op->setTimeout(0);
  addOperation(op);
  uppSyncDirty_ = false;
}

void BWSyncController::scheduleEpisodeStatePutWithFeedUrls(const std::set<std::string>& feedUrls) {
  scheduleEpisodeStates(feedUrls, true);
}

void BWSyncController::scheduleEpisodeStateGetWithFeedUrls(const std::set<std::string>& feedUrls) {
  scheduleEpisodeStates(feedUrls, false);
}

void BWSyncController::scheduleEpisodeStates(const std::set<std::string>& feedUrls, bool put) {
  if (!canScheduleSyncRequest()) return resetToInitialStateIfAccountHasChanged();
  if (feedUrls.empty()) return;
  addOperation(makeOperation(put ? kEpisodeStatePut : kEpisodeStateGet, [this, feedUrls, put] {
    RW_LOG(put ? "Episode Set Started" : "Episode Get Started");
    auto keys = expandFeedUrls(feedUrls);
    auto processor = std::make_shared<BWEpisodeSyncProcessor>();
    auto controller = cloudSyncController();
    if (!controller) return;
    if (put) controller->scheduleSetTransaction(keys, processor);
    else controller->scheduleGetTransaction(keys, processor);
  }));
}

std::vector<std::string> BWSyncController::expandFeedUrls(const std::set<std::string>& feedUrls) {
  std::vector<std::string> keys;
  for (const auto& url : feedUrls) keys.push_back(BWEpisodeSyncProcessor::feedUrlToModernKey(url));
  return keys;
}

bool BWSyncController::queueContainsOperationType(int32_t type) {
  // A finishing operation (its finished notice is being heard) no longer
  // counts: a resync asked for from that notice is not its duplicate.
  for (const auto& op : queue_->operations())
    if (auto timed = std::dynamic_pointer_cast<BWTimedOperation>(op);
        timed && timed->operationType() == type && !timed->isFinished())
      return true;
  return false;
}

bool BWSyncController::isSyncing() { return queue_->operationCount() > 0; }

bool BWSyncController::hasUnfinishedOperations() {
  for (const auto& op : queue_->operations())
    if (!op->isFinished()) return true;
  return false;
}

void BWSyncController::addOperation(const std::shared_ptr<BWTimedOperation>& operation) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int32_t type = operation->operationType();
  if (type != kEpisodeStateGet && type != kEpisodeStatePut && queueContainsOperationType(type)) return;
  if (!environment().isApplicationActive() && !backgroundTask_) startBackgroundTask();
  if (type != kPlaybackPositions) {
    bool recent = lastOperation_ != 0 && secondsSince1970() - lastOperation_ < 6;
    operation->setTimeout(recent || queue_->operationCount() > 0 ? 6 : 0.5);
  }
  queue_->addOperation(operation);
}

void BWSyncController::operationFinished() {
  updateAccountForLastSync();
  // The queue is looked at under the lock addOperation adds under: an
  // operation added just after the look would otherwise find the background
  // task still held, keep it, and see it ended here.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (queue_->operationCount() == 1) {
    RW_LOG("Sync Operations Completed");
    endBackgroundTask();
    plat::SerialQueue::main()->async(
        [] { plat::LocalNotificationCenter::shared().post(kOperationCompletedNotification); });
    if (resyncWhenDone_) {
      RW_LOG("Syncing Content for New Account (previous sync completed)");
      resyncWhenDone_ = false;
      syncSubscriptions();
      performUniversalPlaybackPositionSync();
    }
  }
  lastOperation_ = secondsSince1970();
}

double BWSyncController::lastOperation() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lastOperation_;
}

// Versions and flags.

std::optional<std::string> BWSyncController::podcastSyncVersion() const { return stringDefault(kSyncVersionKey); }
void BWSyncController::setPodcastSyncVersion(const std::optional<std::string>& v) { setStringDefault(kSyncVersionKey, v); }
void BWSyncController::resetPodcastSyncVersion() {
  setPodcastSyncVersion(std::nullopt);
  setSyncDirtyFlag(true);
}
std::optional<std::string> BWSyncController::playlistSyncVersion() const { return stringDefault(kPlaylistsKey); }
void BWSyncController::setPlaylistSyncVersion(const std::optional<std::string>& v) { setStringDefault(kPlaylistsKey, v); }
void BWSyncController::resetPlaylistSyncVersion() {
  setPlaylistSyncVersion(std::nullopt);
  setPlaylistSyncDirtyFlag(true);
}

void BWSyncController::setFlag(const char* key, bool dirty) {
  BWUserDefaults::setBool(key, dirty);
  // Written through at once: held only in this process until the next write
  // of the defaults, a flag lost with it would have the next launch get the
  // key instead of setting it, and that reply would remove what the change
  // added to the library. A clear lost only costs a set with nothing new.
  if (dirty && !BWUserDefaults::synchronize()) RW_LOG("Cloud Sync: Failed to write the sync's dirty flag %@", key);
}

namespace {
thread_local int subscriptionMergeScopes = 0;
}

BWSyncController::SubscriptionMergeScope::SubscriptionMergeScope() { ++subscriptionMergeScopes; }
BWSyncController::SubscriptionMergeScope::~SubscriptionMergeScope() { --subscriptionMergeScopes; }

void BWSyncController::setSyncDirtyFlag(bool dirty) {
  if (dirty && subscriptionMergeScopes == 0) ++subscriptionChanges_;
  setFlag(kSyncIsDirtyKey, dirty);
}
bool BWSyncController::syncDirtyFlag() const { return BWUserDefaults::boolForKey(kSyncIsDirtyKey); }
void BWSyncController::setPlaylistSyncDirtyFlag(bool dirty) {
  if (dirty) ++playlistChanges_;
  setFlag(kPlaylistSyncIsDirtyKey, dirty);
}
bool BWSyncController::playlistSyncDirtyFlag() const { return BWUserDefaults::boolForKey(kPlaylistSyncIsDirtyKey); }

void BWSyncController::finishMerge(const char* key, const std::atomic<uint64_t>& changes, bool dirty,
                                   uint64_t changesAtBuild) {
  dirty = dirty || changes.load() != changesAtBuild;
  setFlag(key, dirty);
  // Looked at again once cleared: a change counted after the first look may
  // have written its flag before this clear did.
  if (!dirty && changes.load() != changesAtBuild) setFlag(key, true);
}

void BWSyncController::finishSubscriptionMerge(bool dirty, uint64_t changesAtBuild) {
  finishMerge(kSyncIsDirtyKey, subscriptionChanges_, dirty, changesAtBuild);
}

void BWSyncController::finishPlaylistMerge(bool dirty, uint64_t changesAtBuild) {
  finishMerge(kPlaylistSyncIsDirtyKey, playlistChanges_, dirty, changesAtBuild);
}

// Accounts.

bool BWSyncController::isSubscriptionSyncEnabled() { return BWUserDefaults::boolForKey(kSyncSubscriptionsKey); }

std::optional<std::string> BWSyncController::accountIdentifierForLastSync() {
  std::lock_guard<std::mutex> lock(accountMutex());
  return stringDefault(kAccountIdentifierKey);
}

void BWSyncController::setAccountIdentifierForLastSync(const std::optional<std::string>& identifier) {
  std::lock_guard<std::mutex> lock(accountMutex());
  if (stringDefault(kAccountIdentifierKey) != identifier || !identifier) setStringDefault(kAccountIdentifierKey, identifier);
}

bool BWSyncController::hasAccountChangedSinceLastSync() {
  std::lock_guard<std::mutex> lock(accountMutex());
  std::optional<std::string> stored = stringDefault(kAccountIdentifierKey);
  if (!stored) return false;
  std::optional<std::string> active = environment().activeAccountIdentifier();
  return !active || *active != *stored;
}

void BWSyncController::updateAccountForLastSync() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  RW_LOG("Cloud Sync: Updating account for last sync");
  std::lock_guard<std::mutex> account(accountMutex());
  // An operation that ends after the account changed ran for the previous
  // one: recording the new account here would hide the change from the
  // reset, and the previous account's library would be pushed into the new
  // one. A recorded account is replaced only by the reset, which clears it.
  std::optional<std::string> active = environment().activeAccountIdentifier();
  std::optional<std::string> stored = stringDefault(kAccountIdentifierKey);
  if (!stored && active) setStringDefault(kAccountIdentifierKey, active);
}

void BWSyncController::resetToInitialStateIfAccountHasChanged() {
  const bool signedIn = isUserLoggedIn();
  // A damaged account file signs no one in, but no one signed out either: taken for a sign-out, the reset would
  // empty the TV's library. Nothing syncs while it stays so (no account is active); a file that reads decides.
  Environment env = environment();
  if (!signedIn && env.accountFileUnusable && env.accountFileUnusable()) {
    RW_LOG("Cloud Sync: The store account cannot be read; the library is kept");
    return;
  }
  const bool changed = hasAccountChangedSinceLastSync();
  // Another account signed in resets with or without a version: the gate stays closed while the recorded account
  // is not the active one, and only the reset clears the record, so the new account would never be synced.
  if (hasPodcastSyncVersion() ? !signedIn || changed : signedIn && changed) resetToInitialState();
}

void BWSyncController::resetToInitialState() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  const bool debug = RWLogger::sharedLogger().shouldOverrideCondition("SUBSCRIPTION_SYNC_DEBUG", __FILE__);
  if (resetingToInitialState_) {
    if (debug) RW_LOG("%@: Cloud Sync: Reset to initial state in progress", __func__);
    return;
  }
  // With no version stored a signed-in other account still resets: its
  // record of the previous account must go (see above).
  const bool signedIn = isUserLoggedIn();
  if (signedIn ? !hasAccountChangedSinceLastSync() : !hasPodcastSyncVersion() && !hasPlaylistSyncVersion()) {
    if (debug) RW_LOG("%@: Cloud Sync: Already in Initial State", __func__);
    return;
  }
  resetingToInitialState_ = true;
  RW_LOG("Cloud Sync: Reset to Initial State - Started");
  auto store = cloudSyncController_;
  if (store) store->cancelAllTransactions();
  queue_->cancelAllOperations();
  lock.unlock();
  async([this, store] {
    // A reply of the previous account may be merging on the store controller's queue, between its library steps:
    // reset under it, the library and version it writes afterwards would be that account's. Waited for here (off
    // that queue, holding nothing the merge needs), the merge ends first, and the cancel queued above drops any
    // reply behind it.
    if (store) {
      RW_LOG("Cloud Sync: Reset to Initial State - Waiting for the exchange in progress");
      store->performBlockAndWait([] {});
    }
    BWLibrary::sharedInstance().importContext()->perform([this] {
      try {
        resetWork();
      } catch (...) {
        // Left under way, the reset would keep the gate closed for good. The previous account stays recorded, so
        // the next sync request resets again.
        {
          std::lock_guard<std::recursive_mutex> lock(mutex_);
          resetingToInitialState_ = false;
        }
        RW_LOG("Cloud Sync: Reset to Initial State - Failed; the next sync request tries again");
        throw;
      }
    });
  });
}

void BWSyncController::resetWork() {
  auto ctx = BWLibrary::sharedInstance().importContext();
  const bool tv = environment().isTV();
  if (hasPodcastSyncVersion()) {
    auto podcasts = bwWrap<BWPodcast>(
        Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), {}));
    bool cleared = false;
    for (const BWPodcast& p : podcasts) {
      if (!tv && p.hasBeenSynced()) {
        p.setHasBeenSynced(false);
        cleared = true;
      }
      BWEpisodeSyncProcessor::resetVersionForFeedUrl(p.feedURL());
      BWEpisodeSyncProcessor::resetVersionForFeedUrl(p.updatedFeedURL());
    }
    if (cleared) Ops::saveInCurrentBlock(*ctx);
    if (tv) {
      // The TV mirrors its account: kept, these would be pushed into the next one.
      RW_LOG("Cloud Sync: Deleting %lu podcasts of the previous account", static_cast<unsigned long>(podcasts.size()));
      BWLibrary::sharedInstance().deleteAllPodcasts();
      // Gone now, not hidden until a later purge: a hidden podcast reads as one the user just deleted, which the
      // new account's merge does not add back, and its next set would then drop it from that account.
      BWLibrary::sharedInstance().deleteHiddenPodcastsNow();
    }
    resetPodcastSyncVersion();
  }
  if (hasPlaylistSyncVersion()) {
    auto stations = bwWrap<BWPlaylist>(Ops::objectsInEntity(
        *ctx, BWPlaylist::kEntityName, BWPlaylist::topLevelPlaylistsExcludingFoldersPredicate(), {}));
    if (tv) {
      RW_LOG("Cloud Sync: Deleting %lu stations of the previous account", static_cast<unsigned long>(stations.size()));
      BWLibrary::sharedInstance().deleteAllTopLevelStationsExcludingFolders();
    } else {
      for (const BWPlaylist& s : stations) s.setHasBeenSynced(false);
      Ops::saveInCurrentBlock(*ctx);
    }
    resetPlaylistSyncVersion();
  }
  BWUPPMetadata::deleteAllUPPMetadata(*ctx);
  Ops::saveInCurrentBlock(*ctx);
  BWUniversalPlaybackPositionDataSource::resetUppLastSyncTimeAndDomainVersion();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    RW_LOG("Cloud Sync: Clearing account identifier for last sync");
    setAccountIdentifierForLastSync(std::nullopt);
    resetingToInitialState_ = false;
    RW_LOG("Cloud Sync: Reset to Initial State - Completed");
  }
  async([this] {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    // An operation whose finished notice is being heard has already looked
    // for this request (operationFinished) and is not waited for: left to
    // it, the new account would not be synced.
    if (hasUnfinishedOperations()) {
      RW_LOG("Cloud Sync: Syncing content for new account when current sync finishes");
      resyncWhenDone_ = true;
      return;
    }
    RW_LOG("Cloud Sync: Syncing Content for New Account");
    syncSubscriptions();
    performUniversalPlaybackPositionSync();
  });
}

// Delegate calls.

bool BWSyncController::keyValueStoreDidFail(const std::shared_ptr<RWKeyValueStoreTransaction>&,
                                            const std::shared_ptr<const RWKeyValueStoreError>& error) {
  if (error->code != RWKeyValueStoreError::kNoStoreAccount) RW_LOG("%@", error->description());
  if (error->isAccountsChangedError()) {
    resetToInitialState();
    // Refused while a reset is under way, it was handed over after the
    // reset's cancel by an operation already running for the previous
    // account: retried, it would go out for the account now signed in, read
    // from a library the reset may not have cleared yet.
    if (resetUnderWay()) {
      if (auto controller = cloudSyncController()) controller->resolveError(error, RWKeyValueStoreController::kCancel);
      return true;
    }
    return false;
  }
  if (!error->isRecoverableError()) {
    if (auto controller = cloudSyncController()) controller->cancelAllTransactions();
    return true;
  }
  return false;
}

void BWSyncController::keyValueStoreDidFinish(const std::shared_ptr<RWKeyValueStoreTransaction>& transaction) {
  if (std::dynamic_pointer_cast<BWSubscriptionSyncProcessor>(transaction->processor()))
    BWLibrary::sharedInstance().deleteHiddenPodcasts();
}

void BWSyncController::reachabilityChangedFrom(bool from, bool to) {
  if (!from && to) syncSubscriptions();
}

// Background task.

void BWSyncController::startBackgroundTask() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (backgroundTask_) backgroundTask_->invalidate();
  backgroundTask_ = RWTaskAssertion::newBackgroundTaskWithExpirationHandler(
      [] { BWSyncController::sharedInstance().endBackgroundTask(); }, "BWSyncController");
}

void BWSyncController::endBackgroundTask() {
  std::shared_ptr<RWTaskAssertion> task;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    task = std::move(backgroundTask_);
    backgroundTask_.reset();
  }
  if (task) task->invalidate();
}

bool BWSyncController::holdsBackgroundTask() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return backgroundTask_ != nullptr;
}

void BWSyncController::applicationDidEnterBackground() {
  // An operation that finished but is still leaving the queue does not count:
  // its finish has already looked for the last one, and no later one ends a
  // task begun for it. Under the lock its finish looks under.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (hasUnfinishedOperations() && !environment().isApplicationActive()) startBackgroundTask();
}

void BWSyncController::applicationWillEnterForeground() { endBackgroundTask(); }

std::shared_ptr<RWKeyValueStoreController> BWSyncController::cloudSyncController() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return cloudSyncController_;
}

std::shared_ptr<RWUniversalPlaybackPositionStore> BWSyncController::UPPStore() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return uppStore_;
}

std::shared_ptr<BWUniversalPlaybackPositionDataSource> BWSyncController::UPPDataSource() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return uppDataSource_;
}

void BWSyncController::resetForTesting() {
  queue_->cancelAllOperations();
  // A held queue starts nothing, so its cancelled operations would never
  // finish: a test that stopped early with one queued would hang here.
  queue_->setSuspended(false);
  queue_->waitUntilAllOperationsAreFinished();
  std::shared_ptr<RWKeyValueStoreController> controller;
  std::shared_ptr<RWUniversalPlaybackPositionStore> store;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    controller = std::move(cloudSyncController_);
    cloudSyncController_.reset();
    store = std::move(uppStore_);
    uppStore_.reset();
    uppDataSource_.reset();
    running_ = false;
    setUpDone_ = false;
    resyncWhenDone_ = false;
    resetingToInitialState_ = false;
    lastOperation_ = 0;
    if (std::exchange(observingBag_, false)) plat::LocalNotificationCenter::shared().removeObserver(bagToken_);
  }
  if (controller) {
    controller->setDelegate({});
    controller->cancelAllTransactions();
  }
  // Outside the lock: the store's queue may be asking the gate, which takes it.
  if (store) store->setDataSource({});
  endBackgroundTask();
  uppSyncDirty_ = false;
  setEnvironment(defaultEnvironment());
}
