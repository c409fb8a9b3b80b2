#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionSyncHandler.h"

#include <chrono>
#include <limits>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/store/StoreAccount.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using Handler = RWUniversalPlaybackPositionSyncHandler;
using E = RWKeyValueStoreError;
using M = RWUniversalPlaybackPositionMetadata;

namespace {

// How far past this device's clock a server record may be stamped and still be believed.
constexpr double kFutureStampAllowanceSeconds = 24 * 60 * 60;

// Whether the server's record is newer than the local one. A stamp beyond the allowance (a peer with a wrong clock,
// or a bad value) is not: it would win every later merge and revert the listener's progress at each sync.
bool serverIsNewer(double serverStamp, double localStamp) {
  return serverStamp > localStamp && serverStamp <= plat::Clock::referenceNow() + kFutureStampAllowanceSeconds;
}

uint64_t activeAccount() {
  auto account = plat::StoreAccountStore::defaultStore().activeAccount();
  return account ? account->uniqueIdentifier : 0;
}

}  // namespace

std::shared_ptr<Handler> Handler::create(std::shared_ptr<QZUniversalPlaybackPositionDataSource> dataSource,
                                         const RWUPPBagContext& bagContext) {
  std::shared_ptr<Handler> self(new Handler(std::move(dataSource), bagContext));
  // Taken here, where the store has just checked the sync may run: an account signed in before the sync begins on
  // its queue would otherwise be taken for the sync's own, and the retry of its account check would send it the
  // positions of the previous account, which the library still holds until its reset.
  self->syncAccount_ = activeAccount();
  self->kvsController_->setDelegate(self);
  return self;
}

Handler::RWUniversalPlaybackPositionSyncHandler(std::shared_ptr<QZUniversalPlaybackPositionDataSource> dataSource,
                                                const RWUPPBagContext& bagContext)
    : dataSource_(std::move(dataSource)),
      bagContext_(bagContext.copy()),
      queue_(plat::SerialQueue::create("QZUniversalPlaybackPositionSyncHandler.queue")),
      syncOperationQueue_(plat::SerialQueue::create("QZUniversalPlaybackPositionSyncHandler.syncOperationQueue",
                                                    plat::SerialQueue::Priority::kBackground)),
      kvsController_(RWKeyValueStoreController::create(bagContext_->domain(),
                                                       bagContext_->baseURLForGETAll().value_or(""),
                                                       bagContext_->baseURLForPUTAll().value_or(""))) {
  kvsController_->setCanRequestStoreSignIn(canRequestStoreSignIn_);
}

void Handler::setCanRequestStoreSignIn(bool value) {
  {
    std::lock_guard lock(mutex_);
    canRequestStoreSignIn_ = value;
  }
  kvsController_->setCanRequestStoreSignIn(value);
}

void Handler::synchronizeWithCompletionHandler(Completion completion) {
  auto self = shared_from_this();
  syncOperationQueue_->async([self, completion = std::move(completion)] {
    RWKeyValueStoreError::Ref error;
    const bool success = self->synchronize(error);
    if (completion) completion(success, error);
  });
}

bool Handler::shouldStop() {
  bool stop = false;
  queue_->sync([&] {
    std::lock_guard lock(mutex_);
    stop = canceled_ || fatalSyncError_ != nullptr;
  });
  return stop;
}

bool Handler::noteAccountSwitch() {
  const uint64_t active = activeAccount();
  std::lock_guard lock(mutex_);
  if (active == syncAccount_) return false;
  if (!accountSwitched_) {
    accountSwitched_ = true;
    fatalSyncError_ = E::storeAccountMismatchError(syncAccount_ ? std::optional(std::to_string(syncAccount_)) : std::nullopt,
                                                   active ? std::optional(std::to_string(active)) : std::nullopt,
                                                   currentKVSTransaction_, nullptr);
  }
  return true;
}

std::shared_ptr<RWKeyValueStoreTransaction> Handler::makeTransaction(int32_t type, std::vector<std::string> keys) {
  auto t = std::make_shared<RWKeyValueStoreTransaction>(
      type, kvsController_->defaultDomain(),
      type == RWKeyValueStoreTransaction::kGet ? kvsController_->defaultGetURL() : kvsController_->defaultSetURL(),
      std::move(keys));
  t->setProcessor(shared_from_this());
  std::lock_guard lock(mutex_);
  currentKVSTransaction_ = t;
  return t;
}

bool Handler::synchronize(RWKeyValueStoreError::Ref& error) {
  bool wasInProgress = false;
  queue_->sync([&] {
    std::lock_guard lock(mutex_);
    wasInProgress = syncInProgress_;
    syncInProgress_ = true;
  });
  if (wasInProgress) return true;

  auto context = dataSource_->beginTransactionWithItemsToSyncEnumerationBlock(
      [this](const QZUniversalPlaybackPositionMediaItem& item, bool&) {
        M record = M::metadataWithValuesFromDataSourceItem(item);
        if (record.itemIdentifier.empty()) return;
        std::lock_guard lock(mutex_);
        metadataItemsFromDataSource_[record.itemIdentifier] = record;
      });
  if (!context) return false;
  {
    std::lock_guard lock(mutex_);
    dataSourceTransactionContext_ = context;
  }
  auto failed = [&](RWKeyValueStoreError::Ref e) {
    if (!e) {
      // Stopped between exchanges: the reason stands in the handler, never a failure without one.
      std::lock_guard lock(mutex_);
      e = fatalSyncError_ ? fatalSyncError_ : cancelError_;
    }
    error = std::move(e);
    dataSourceCancelTransaction();
    // A failure the handler kept (or one that timed out) would stay current in the controller, which holds
    // its transaction and so this handler: the sync is over, let the controller go.
    kvsController_->cancelAllTransactions();
    return false;
  };
  if (shouldStop()) return failed(nullptr);

  // New items are asked for by key first.
  std::vector<std::string> newKeys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, record] : metadataItemsFromDataSource_)
      if (record.isNew) newKeys.push_back(id);
  }
  if (!newKeys.empty()) {
    auto t = makeTransaction(RWKeyValueStoreTransaction::kGet, std::move(newKeys));
    if (shouldStop()) return failed(nullptr);
    if (auto e = synchronouslyRunKVSTransaction(t)) return failed(e);
    if (shouldStop()) return failed(nullptr);
    mergeMetadataItemsFromGetResponse(true);
  }

  // Everything changed since the last sync.
  if (shouldStop()) return failed(nullptr);
  auto since = makeTransaction(RWKeyValueStoreTransaction::kGet, {});
  since->setSinceDomainVersion(context->lastSyncedDomainVersion().value_or("0"));
  if (auto e = synchronouslyRunKVSTransaction(since)) return failed(e);
  if (shouldStop()) return failed(nullptr);
  mergeMetadataItemsFromGetResponse(false);

  // The local winners; a new item is only pulled in its first sync.
  std::vector<std::string> pushKeys;
  bool push = false;
  {
    std::lock_guard lock(mutex_);
    push = !metadataItemsToCommitToKVSStorage_.empty();
    for (const auto& [id, record] : metadataItemsToCommitToKVSStorage_)
      if (!record.isNew) pushKeys.push_back(id);
  }
  if (push) {
    auto set = makeTransaction(RWKeyValueStoreTransaction::kSet, std::move(pushKeys));
    if (auto e = synchronouslyRunKVSTransaction(set)) return failed(e);
    if (shouldStop()) return failed(nullptr);
  }

  // Read for the account signed in before: committed after the reset for the new one, its domain version would
  // have the new account's first sync ask only for what came after it, and that account's places would not come.
  if (noteAccountSwitch()) return failed(nullptr);

  std::string domainVersion;
  Records toCommit;
  {
    std::lock_guard lock(mutex_);
    if (!responseDomainVersion_) {
      RW_LOG("[Ledgerly] ERROR: expected to get a domainVersion in server response");
      responseDomainVersion_ = context->lastSyncedDomainVersion();
    }
    domainVersion = responseDomainVersion_.value_or("");
    toCommit = metadataItemsToCommitToDataSource_;
  }
  auto it = toCommit.begin();
  const bool committed = dataSource_->commitUniversalPlaybackPositionTransaction(
      context, domainVersion, [&]() -> std::optional<M> {
        if (it == toCommit.end()) return std::nullopt;
        return (it++)->second;
      });
  clearTransactionState();
  // Reported as a success, the store would take the local changes for synced. Failed without an error, as when
  // the data source refuses to begin, it leaves them to the next regular sync, which asks for the records again.
  return committed;
}

RWKeyValueStoreError::Ref Handler::synchronouslyRunKVSTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& t) {
  if (noteAccountSwitch()) {
    std::lock_guard lock(mutex_);
    return fatalSyncError_;
  }
  auto signal = std::make_shared<Signal>();
  {
    // Checked with the signal in place, under the lock a cancel takes: one that comes before never lets the
    // exchange out, one after finds the signal to end.
    std::lock_guard lock(mutex_);
    if (canceled_) return fatalSyncError_ ? fatalSyncError_ : cancelError_;
    signals_[t.get()] = signal;
  }
  kvsController_->scheduleTransaction(t);
  bool inTime = false;
  {
    std::unique_lock lock(signal->mutex);
    inTime = signal->done.wait_for(lock, std::chrono::duration<double>(transactionTimeout_),
                                   [&] { return signal->ended; });
  }
  std::lock_guard lock(mutex_);
  signals_.erase(t.get());
  if (!inTime) fatalSyncError_ = E::transactionTimeoutError(currentKVSTransaction_, nullptr);
  return fatalSyncError_;
}

void Handler::signalEnd(const std::shared_ptr<RWKeyValueStoreTransaction>& t, RWKeyValueStoreError::Ref error) {
  std::shared_ptr<Signal> signal;
  {
    std::lock_guard lock(mutex_);
    if (error) {
      if (t != currentKVSTransaction_) return;
      fatalSyncError_ = std::move(error);
    }
    auto it = signals_.find(t.get());
    if (it == signals_.end()) return;
    signal = it->second;
  }
  std::lock_guard lock(signal->mutex);
  signal->ended = true;
  signal->done.notify_all();
}

void Handler::timeout() {
  std::shared_ptr<RWKeyValueStoreTransaction> current;
  {
    std::lock_guard lock(mutex_);
    current = currentKVSTransaction_;
  }
  cancelWithError(E::transactionTimeoutError(current, nullptr));
}

void Handler::cancelWithError(RWKeyValueStoreError::Ref error) {
  std::shared_ptr<RWKeyValueStoreTransaction> current;
  {
    std::lock_guard lock(mutex_);
    canceled_ = true;
    current = currentKVSTransaction_;
    if (!cancelError_) cancelError_ = error ? error : E::transactionCancelledError(current, nullptr);
  }
  if (kvsController_->isIdle() && current) {
    if (!error) error = E::transactionCancelledError(current, nullptr);
    signalEnd(current, error);
  }
  if (error)
    kvsController_->cancelAllTransactionsCancelCode(error->code);
  else
    kvsController_->cancelAllTransactions();
}

bool Handler::didFail(RWKeyValueStoreController& controller, const Transaction& t, const RWKeyValueStoreError::Ref& e) {
  if (e->isAccountsChangedError()) {
    // Retried, the transaction would go out for the account now signed in.
    if (noteAccountSwitch()) {
      controller.resolveError(e, RWKeyValueStoreController::kCancel);
      signalEnd(t, e);
      return true;
    }
    t->setSinceDomainVersion("0");
    return false;
  }
  bool canSignIn = false;
  {
    std::lock_guard lock(mutex_);
    canSignIn = canRequestStoreSignIn_;
  }
  if (e->isAuthenticationError() && !canSignIn) {
    controller.resolveError(e, RWKeyValueStoreController::kCancel);
    signalEnd(t, e);
    return true;
  }
  // A clamp's refusal is cancelled by the controller's default resolution; one refused before it was queued is
  // not reported again, so the sync ends on the refusal itself rather than waiting out its time-out.
  if (e->isClampError()) signalEnd(t, e);
  if (e->isRecoverableError()) return false;
  signalEnd(t, e);
  return true;
}

void Handler::didCancel(RWKeyValueStoreController&, const Transaction& t, const RWKeyValueStoreError::Ref& e) {
  signalEnd(t, e ? e : E::transactionCancelledError(t, nullptr));
}

void Handler::didFinish(RWKeyValueStoreController&, const Transaction& t) { signalEnd(t, nullptr); }

bool Handler::keysForTransaction(RWKeyValueStoreTransaction&, std::vector<std::string>& out) {
  std::lock_guard lock(mutex_);
  if (currentKVSTransaction_) out = currentKVSTransaction_->keys();
  return true;
}

bool Handler::sinceDomainVersionForTransaction(RWKeyValueStoreTransaction&, std::optional<std::string>& out) {
  std::lock_guard lock(mutex_);
  out = currentKVSTransaction_ ? currentKVSTransaction_->sinceDomainVersion() : std::nullopt;
  return true;
}

std::optional<std::string> Handler::versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string&) {
  return std::nullopt;
}

std::optional<QZKeyValueStoreTransactionProcessing::Bytes> Handler::dataForSetTransaction(
    RWKeyValueStoreTransaction&, const std::string& key, std::optional<std::string>& version) {
  std::lock_guard lock(mutex_);
  if (auto v = reportedItemVersionForIdentifier_.find(key); v != reportedItemVersionForIdentifier_.end())
    version = v->second;
  auto it = metadataItemsToCommitToKVSStorage_.find(key);
  if (it == metadataItemsToCommitToKVSStorage_.end()) return std::nullopt;
  return it->second.keyValueStorePayload();
}

void Handler::willProcessResponse(RWKeyValueStoreTransaction& transaction,
                                  const std::optional<std::string>& domainVersion) {
  // Only the GET since the last sync says what this device has seen. A SET's reply (a refusal's too) carries the
  // domain's version after whatever other devices wrote since that GET, for keys this sync did not send: committed,
  // the next GET since it would never bring those positions.
  if (transaction.type() != RWKeyValueStoreTransaction::kGet || !transaction.sinceDomainVersion()) return;
  std::lock_guard lock(mutex_);
  if (domainVersion) responseDomainVersion_ = domainVersion;
}

void Handler::mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data,
                        const std::string& key, const std::optional<std::string>&,
                        const std::optional<std::string>& version, bool mismatch, FinishedBlock finished) {
  if (shouldStop()) return finished(false);
  // A server entry without a key names no record: read under the empty identifier it would be committed and
  // matched to every episode that has no identifier.
  if (key.empty()) return finished(false);
  std::lock_guard lock(mutex_);
  const auto record = data && !data->empty() ? M::metadataWithValuesItemIdentifier(key, *data) : std::nullopt;
  if (transaction.type() == RWKeyValueStoreTransaction::kGet) {
    if (record) {
      metadataItemsFromKVSStorage_[key] = *record;
      if (version) reportedItemVersionForIdentifier_[key] = *version;
    }
    return finished(false);
  }
  if (transaction.type() == RWKeyValueStoreTransaction::kSet && mismatch) {
    if (record) {
      if (version) reportedItemVersionForIdentifier_[key] = *version;
      return finished(mergeMetadataItemFromSetResponse(*record) == 1);
    }
    // A value this client cannot read stays the server's. Left in the push, the key would keep its stale base
    // version, and the server refuses the whole set each time it goes out again for the other keys.
    metadataItemsToCommitToKVSStorage_.erase(key);
  }
  finished(false);
}

void Handler::mergeMetadataItemsFromGetResponse(bool newItemsOnly) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, local] : metadataItemsFromDataSource_) {
    // The new items' GET says nothing of the others: they wait for the GET since the last sync.
    if (newItemsOnly && !local.isNew) continue;
    auto server = metadataItemsFromKVSStorage_.find(id);
    if (server == metadataItemsFromKVSStorage_.end() ||
        (!serverIsNewer(server->second.timestamp, local.timestamp) &&
         (local.timestamp != server->second.timestamp || !(local == server->second))))
      metadataItemsToCommitToKVSStorage_[id] = local;
    // A new item its own GET found no newer record for may meet one in the GET since (another device wrote in
    // between). Kept in the push, it would shut that record out of the commit, and being new it is not sent
    // either: the committed domain version is past the record, so no later sync would bring it.
    else
      metadataItemsToCommitToKVSStorage_.erase(id);
  }
  for (const auto& [id, server] : metadataItemsFromKVSStorage_) {
    if (metadataItemsToCommitToKVSStorage_.count(id)) continue;
    auto local = metadataItemsFromDataSource_.find(id);
    // Without a local record (an episode unchanged since the last sync) the stamp still has to be believable:
    // committed, one far ahead would stamp the episode past every later position, here and, pushed back, on the server.
    const double localStamp = local == metadataItemsFromDataSource_.end() ? -std::numeric_limits<double>::infinity()
                                                                          : local->second.timestamp;
    if (serverIsNewer(server.timestamp, localStamp)) metadataItemsToCommitToDataSource_[id] = server;
  }
}

int Handler::mergeMetadataItemFromSetResponse(const M& server) {
  const std::string& id = server.itemIdentifier;
  metadataItemsFromKVSStorage_[id] = server;
  auto local = metadataItemsFromDataSource_.find(id);
  if (local == metadataItemsFromDataSource_.end()) {
    // Nothing of this device's to send again; committed, the record's stamp has to be believable, as after a GET.
    if (serverIsNewer(server.timestamp, -std::numeric_limits<double>::infinity()))
      metadataItemsToCommitToDataSource_[id] = server;
    return 2;
  }
  const bool serverWins = serverIsNewer(server.timestamp, local->second.timestamp) ||
                          (local->second.timestamp == server.timestamp && local->second == server);
  if (serverWins) {
    metadataItemsToCommitToDataSource_[id] = server;
    // Lost to the server: not pushed again.
    metadataItemsToCommitToKVSStorage_.erase(id);
    return 2;
  }
  metadataItemsToCommitToKVSStorage_[id] = local->second;
  return 1;
}

void Handler::dataSourceCancelTransaction() {
  QZUniversalPlaybackPositionDataSource::Context context;
  {
    std::lock_guard lock(mutex_);
    context = dataSourceTransactionContext_;
  }
  if (context) dataSource_->cancelUniversalPlaybackPositionTransaction(context);
  clearTransactionState();
}

void Handler::clearTransactionState() {
  std::lock_guard lock(mutex_);
  dataSourceTransactionContext_.reset();
  currentKVSTransaction_.reset();
  responseDomainVersion_.reset();
  metadataItemsFromDataSource_.clear();
  metadataItemsFromKVSStorage_.clear();
  metadataItemsToCommitToDataSource_.clear();
  metadataItemsToCommitToKVSStorage_.clear();
  reportedItemVersionForIdentifier_.clear();
}
