// RWUniversalPlaybackPositionSyncHandler: one playback-position sync between
// the application's data source and the key-value domain "com.zarvo.upp":
// the local records, a GET of the new items, a GET since the last synced
// domain version, one SET of the local winners (new items are only pulled),
// then the server's winners and the domain version committed to the data
// source. That version is the one the GET since the last sync answered with:
// a SET's reply carries the domain's version past what other devices wrote
// meanwhile, which the next sync would then never ask for (this device's own
// pushes come back once instead). The newer timestamp wins; on equal timestamps differing records
// keep the local values. A server record stamped more than a day past this
// device's clock is never newer than a local one (the local record is kept
// and sent) and is never committed. Each transaction is waited for (at most 10 s) on
// the handler's own queue; a failure or a cancel ends the sync with nothing
// committed, the data-source transaction cancelled and what the controller
// still holds cancelled. A commit the data source could not take fails the
// sync (without an error: the service did nothing wrong). One sync per handler.
//
// The merge after the new items' GET decides only those items; the others
// are decided after the GET since the last sync (else a record the first GET
// did not ask for would count as having no server value and be pushed over a
// newer one).
//
// After a SET mismatch a server record that wins is committed and no longer
// pushed: the resent SET carries only the local winners (else the older
// local value would overwrite the newer one it just lost to). The server
// writes a SET whole or not at all, so the keys the mismatch did not answer
// go out again with them; a set still refused after three sends fails the sync.
//
// The local records are the account's signed in when they were read: once
// another account is signed in the sync fails with the mismatch error and
// sends nothing more, the retry of an accounts-changed failure included
// (else they would be written into that account).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionDataSource.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUPPBagContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

namespace plat {
class SerialQueue;
}

class RWUniversalPlaybackPositionSyncHandler
    : public QZKeyValueStoreControllerDelegate,
      public QZKeyValueStoreTransactionProcessing,
      public std::enable_shared_from_this<RWUniversalPlaybackPositionSyncHandler> {
 public:
  static constexpr double kTransactionTimeoutSeconds = 10;
  using Completion = std::function<void(bool success, const RWKeyValueStoreError::Ref& error)>;
  using Records = std::map<std::string, RWUniversalPlaybackPositionMetadata>;

  static std::shared_ptr<RWUniversalPlaybackPositionSyncHandler> create(
      std::shared_ptr<QZUniversalPlaybackPositionDataSource> dataSource, const RWUPPBagContext& bagContext);

  void synchronizeWithCompletionHandler(Completion completion);
  void setCanRequestStoreSignIn(bool value);
  void cancel() { cancelWithError(nullptr); }
  void timeout();
  void cancelWithError(RWKeyValueStoreError::Ref error);
  const std::shared_ptr<RWKeyValueStoreController>& kvsController() const { return kvsController_; }
  // How long one transaction may take (kTransactionTimeoutSeconds).
  void setTransactionTimeoutSeconds(double seconds) { transactionTimeout_ = seconds; }

  // The controller's delegate.
  bool didFail(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref&) override;
  void didCancel(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref&) override;
  void didFinish(RWKeyValueStoreController&, const Transaction&) override;

  // The transactions' processor.
  bool keysForTransaction(RWKeyValueStoreTransaction&, std::vector<std::string>& out) override;
  bool sinceDomainVersionForTransaction(RWKeyValueStoreTransaction&, std::optional<std::string>& out) override;
  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction&, const std::string&) override;
  std::optional<Bytes> dataForSetTransaction(RWKeyValueStoreTransaction&, const std::string& key,
                                             std::optional<std::string>& version) override;
  void mergeData(RWKeyValueStoreTransaction& transaction, const std::optional<Bytes>& data, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override;
  void willProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>& domainVersion) override;
  void didProcessResponse(RWKeyValueStoreTransaction&, const std::optional<std::string>&) override {}

 private:
  struct Signal {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
  };

  RWUniversalPlaybackPositionSyncHandler(std::shared_ptr<QZUniversalPlaybackPositionDataSource> dataSource,
                                         const RWUPPBagContext& bagContext);
  bool synchronize(RWKeyValueStoreError::Ref& error);
  bool shouldStop();
  // Whether another account is signed in than when the local records were
  // read; if so, that is the sync's fatal error.
  bool noteAccountSwitch();
  std::shared_ptr<RWKeyValueStoreTransaction> makeTransaction(int32_t type, std::vector<std::string> keys);
  RWKeyValueStoreError::Ref synchronouslyRunKVSTransaction(const std::shared_ptr<RWKeyValueStoreTransaction>& t);
  void signalEnd(const std::shared_ptr<RWKeyValueStoreTransaction>& t, RWKeyValueStoreError::Ref error);
  void mergeMetadataItemsFromGetResponse(bool newItemsOnly);
  // 1: the local record is pushed again; 2: the server's is committed.
  int mergeMetadataItemFromSetResponse(const RWUniversalPlaybackPositionMetadata& server);
  void dataSourceCancelTransaction();
  void clearTransactionState();

  const std::shared_ptr<QZUniversalPlaybackPositionDataSource> dataSource_;
  const std::shared_ptr<RWUPPBagContext> bagContext_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<plat::SerialQueue> syncOperationQueue_;
  std::shared_ptr<RWKeyValueStoreController> kvsController_;
  double transactionTimeout_ = kTransactionTimeoutSeconds;

  // Guards everything below: merges run on the controller's queue, the sync on its own.
  std::recursive_mutex mutex_;
  QZUniversalPlaybackPositionDataSource::Context dataSourceTransactionContext_;
  std::optional<std::string> responseDomainVersion_;
  Records metadataItemsFromDataSource_;
  Records metadataItemsFromKVSStorage_;
  Records metadataItemsToCommitToDataSource_;
  Records metadataItemsToCommitToKVSStorage_;
  std::map<std::string, std::string> reportedItemVersionForIdentifier_;
  std::shared_ptr<RWKeyValueStoreTransaction> currentKVSTransaction_;
  std::map<const RWKeyValueStoreTransaction*, std::shared_ptr<Signal>> signals_;
  bool canRequestStoreSignIn_ = false;
  bool syncInProgress_ = false;
  bool canceled_ = false;
  // Why the sync was called off (a time-out or a cancel), for a sync stopped between its exchanges.
  RWKeyValueStoreError::Ref cancelError_;
  RWKeyValueStoreError::Ref fatalSyncError_;
  // The store account signed in when the handler was made, for the sync the store had just let run (0: none).
  uint64_t syncAccount_ = 0;
  bool accountSwitched_ = false;
};
