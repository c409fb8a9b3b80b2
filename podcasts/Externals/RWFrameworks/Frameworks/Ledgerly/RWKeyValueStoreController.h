// RWKeyValueStoreController: the client of the store's key-value service for
// one domain. Transactions are accepted (delegate, enabled, complete, clamps),
// queued and sent one at a time as authenticated POSTs to the GET-all or
// PUT-all URL; replies are merged through the transaction's processor. Every
// transaction ends in a delegate report (finished, failed or cancelled, on
// the main queue); a failed one stays current until resolved (default,
// retry, cancel). A transaction whose version mismatch is still unresolved
// after three sends again fails with the unknown error. All state changes
// run on the controller's serial queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"

namespace plat {
class StoreRequest;
}
class RWKeyValueStoreClampsController;
class RWKeyValueStoreDeserializer;
class RWTaskAssertion;
class RWKeyValueStoreController;

class QZKeyValueStoreControllerDelegate {
 public:
  using Transaction = std::shared_ptr<RWKeyValueStoreTransaction>;
  virtual ~QZKeyValueStoreControllerDelegate() = default;
  // True when the delegate dealt with the failure; false lets the controller
  // apply its default resolution.
  virtual bool didFail(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref&) {
    return false;
  }
  virtual void didCancel(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref&) {}
  virtual void didFinish(RWKeyValueStoreController&, const Transaction&) {}
  // On the caller of scheduleTransaction.
  virtual bool shouldScheduleTransaction(RWKeyValueStoreController&, const Transaction&) { return true; }
};

class RWKeyValueStoreController : public std::enable_shared_from_this<RWKeyValueStoreController> {
 public:
  using Transaction = std::shared_ptr<RWKeyValueStoreTransaction>;
  using Processor = std::shared_ptr<QZKeyValueStoreTransactionProcessing>;
  enum Resolution { kDefault = 0, kRetry = 1, kCancel = 2 };

  static std::shared_ptr<RWKeyValueStoreController> create(std::string domain, std::string getAllURL,
                                                           std::string putAllURL);

  ~RWKeyValueStoreController();

  void setDelegate(std::weak_ptr<QZKeyValueStoreControllerDelegate> delegate);
  std::string defaultDomain() const;
  std::string defaultGetURL() const;
  std::string defaultSetURL() const;
  // A change to a different value, with all three set, clears every clamp.
  void setDefaultDomain(std::string domain);
  void setDefaultGetURL(std::string url);
  void setDefaultSetURL(std::string url);
  bool isEnabled() const;
  void setEnabled(bool enabled);
  void setCanRequestStoreSignIn(bool value) { canRequestStoreSignIn_ = value; }
  // The whole exchange's limit.
  void setRequestTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }
  RWKeyValueStoreAuthenticationController& authenticationController() { return auth_; }
  RWKeyValueStoreClampsController& clampsController();

  Transaction scheduleGetAllTransaction(std::optional<std::string> sinceDomainVersion, Processor processor);
  Transaction scheduleGetTransaction(std::vector<std::string> keys, Processor processor);
  Transaction scheduleSetTransaction(std::vector<std::string> keys, Processor processor);
  void scheduleTransaction(const Transaction& transaction);

  void cancelScheduledTransaction(const Transaction& transaction);
  void cancelAllTransactions();
  void cancelAllTransactionsCancelCode(int64_t code);
  void resolveError(const RWKeyValueStoreError::Ref& error, int resolution);
  void reset();
  // The network type changed: the networking block ends. Called for each
  // change the store's network observer posts.
  void networkTypeDidChange();

  bool isIdle() const;
  // The background task held while a transaction is under way, or null.
  std::shared_ptr<RWTaskAssertion> backgroundTaskAssertion() const;
  void performBlockAndWait(const std::function<void()>& block) { queue_->sync(block); }

 private:
  RWKeyValueStoreController(std::string domain, std::string getAllURL, std::string putAllURL);

  Transaction makeTransaction(int32_t type, std::optional<std::string> since, const std::string& url,
                              std::vector<std::string> keys, Processor processor);
  void scheduleOnQueue(const Transaction& t);
  bool canSchedule(const Transaction& t, RWKeyValueStoreError::Ref* error);
  void processPendingTransactions();
  void processCurrentTransaction();
  void sendCurrentTransaction();
  void didReceiveStatus(const Transaction& t, long status);
  // storeCode: the store operation's own failure code (16 sign-in
  // cancelled, 5 wrong credentials), 0 for any other failure.
  void operationFailed(const Transaction& t, const std::string& reason, int storeCode = 0);
  void processOperationOutput(const Transaction& t, const std::string& body);
  void deserializeDidFinish(RWKeyValueStoreDeserializer& d, bool reschedule);
  void currentTransactionDidFinish();
  void transactionDidFail(const Transaction& t, const RWKeyValueStoreError::Ref& e);
  void transactionDidCancel(const Transaction& t, const RWKeyValueStoreError::Ref& e);
  void resolveOnQueue(const RWKeyValueStoreError::Ref& e, int resolution);
  void cancelTransaction(const Transaction& t, RWKeyValueStoreError::Ref e);
  void cancelAllOnQueue(const RWKeyValueStoreError::Ref& e);
  // Runs `cancel` with no pending transaction started meanwhile, then moves on.
  void cancelEach(const std::function<void()>& cancel);
  void cancelCurrentRequest();
  void beginBackgroundTask();
  void endBackgroundTask();
  void setDefault(std::string RWKeyValueStoreController::*field, std::string value);
  static RWKeyValueStoreError::Ref withTransaction(const RWKeyValueStoreError::Ref& e, const Transaction& t);

  std::string defaultDomain_;
  std::string defaultGetURL_;
  std::string defaultSetURL_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::weak_ptr<QZKeyValueStoreControllerDelegate> delegate_;
  RWKeyValueStoreAuthenticationController auth_;
  bool enabled_ = true;
  bool canRequestStoreSignIn_ = true;
  bool resolvingError_ = false;
  bool cancellingAll_ = false;
  double timeoutSeconds_ = 60;
  mutable std::mutex pendingMutex_;
  std::vector<Transaction> pendingTransactions_;
  Transaction currentTransaction_;
  std::shared_ptr<RWKeyValueStoreDeserializer> currentDeserializer_;
  std::shared_ptr<plat::StoreRequest> currentRequest_;
  // Sends again of the current transaction after a version mismatch; past the limit it fails.
  static constexpr int kMaxMismatchResends = 3;
  int mismatchResends_ = 0;
  // The keys the current request carried.
  std::vector<std::string> sentKeys_;
  // The store account the current request went out for (its identifier and name), none when signed out.
  std::optional<std::string> sentAccount_;
  std::optional<std::string> sentAccountText_;
  // Counts sends, so answers to a cancelled send are recognised.
  uint64_t sendGeneration_ = 0;
  std::shared_ptr<RWTaskAssertion> backgroundTaskAssertion_;
  uint64_t networkTypeObserver_ = 0;
};
