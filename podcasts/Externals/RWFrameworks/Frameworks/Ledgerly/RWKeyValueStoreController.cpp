/*
 * Sends queued key-value transactions to a store service one after another on a serial queue and
 * reports how they end to a delegate on the main queue. A scheduled transaction passes the
 * delegate and the clamps, waits in the pending list, becomes current, is checked against the
 * signed-in account, goes out as a request, and its reply is classified and handed to a
 * deserializer. Failure leaves it current, which holds the queue until resolveError retries or
 * cancels it. pendingMutex_ covers the enabled flag, defaults, pending list and current pointer,
 * so callers can query them off the queue; a send counter rejects stale answers.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"

#include <algorithm>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreNetworkObserver.h"
#include "platform/store/StoreSignInPrompt.h"
#include "platform/store/StoreRequest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreDeserializer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreSerializer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using E = RWKeyValueStoreError;

std::shared_ptr<RWKeyValueStoreController> RWKeyValueStoreController::create(std::string domain,
                                                                             std::string getAllURL,
                                                                             std::string putAllURL) {
  // The observer needs a weak reference to a controller that is already owned by a shared_ptr, so
  // registration happens here and not in the constructor, where weak_from_this would still be
  // empty.
  std::shared_ptr<RWKeyValueStoreController> self(
      new RWKeyValueStoreController(std::move(domain), std::move(getAllURL), std::move(putAllURL)));
  // Held weakly: the registration must not keep the controller alive.
  std::weak_ptr<RWKeyValueStoreController> weak = self;
  self->networkTypeObserver_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::StoreNetworkObserver::kNetworkTypeChangedNotification, [weak](const std::string&, const plat::ValueRef&) {
        if (auto strong = weak.lock()) strong->networkTypeDidChange();
      });
  // The result is dropped: the call is made so that the shared observer, which posts the
  // notification registered for above, is in place.
  plat::StoreNetworkObserver::shared();
  return self;
}

// Blocks queued on behalf of a transaction hold a strong reference, so none of them is outstanding
// by the time this runs. The assertion is invalidated directly here instead of through the main
// queue.
RWKeyValueStoreController::~RWKeyValueStoreController() {
  plat::LocalNotificationCenter::shared().removeObserver(networkTypeObserver_);
  if (backgroundTaskAssertion_) backgroundTaskAssertion_->invalidate();
}

RWKeyValueStoreController::RWKeyValueStoreController(std::string domain, std::string getAllURL,
                                                     std::string putAllURL)
    : defaultDomain_(std::move(domain)),
      defaultGetURL_(std::move(getAllURL)),
      defaultSetURL_(std::move(putAllURL)),
      queue_(plat::SerialQueue::create("com.zarvo.QZKeyValueStoreController")) {}

// The clamps are a shared object, not one per controller: a back-off, networking block or reset
// made through this controller applies to the other controllers using it too.
RWKeyValueStoreClampsController& RWKeyValueStoreController::clampsController() {
  return RWKeyValueStoreClampsController::sharedClampsController();
}

void RWKeyValueStoreController::setDelegate(std::weak_ptr<QZKeyValueStoreControllerDelegate> delegate) {
  queue_->sync([&] { delegate_ = std::move(delegate); });
}

// The three defaults are written under pendingMutex_, so these getters can copy them from any
// thread without waiting for the serial queue.
std::string RWKeyValueStoreController::defaultDomain() const {
  std::lock_guard lock(pendingMutex_);
  return defaultDomain_;
}

std::string RWKeyValueStoreController::defaultGetURL() const {
  std::lock_guard lock(pendingMutex_);
  return defaultGetURL_;
}

std::string RWKeyValueStoreController::defaultSetURL() const {
  std::lock_guard lock(pendingMutex_);
  return defaultSetURL_;
}

// Shared body of the three setters; the member pointer picks the string to replace. With a domain
// and GET URL set and an empty PUT URL, filling in the PUT URL resets the clamps, while assigning
// the same value again does not.
void RWKeyValueStoreController::setDefault(std::string RWKeyValueStoreController::*field, std::string value) {
  queue_->sync([&] {
    bool reset = false;
    {
      std::lock_guard lock(pendingMutex_);
      // Compared before the move, which would otherwise make the old and new values
      // indistinguishable.
      const bool changed = value != this->*field;
      this->*field = std::move(value);
      reset = changed && !defaultDomain_.empty() && !defaultGetURL_.empty() && !defaultSetURL_.empty();
    }
    if (reset) clampsController().reset();
  });
}

void RWKeyValueStoreController::setDefaultDomain(std::string domain) {
  setDefault(&RWKeyValueStoreController::defaultDomain_, std::move(domain));
}

void RWKeyValueStoreController::setDefaultGetURL(std::string url) {
  setDefault(&RWKeyValueStoreController::defaultGetURL_, std::move(url));
}

void RWKeyValueStoreController::setDefaultSetURL(std::string url) {
  setDefault(&RWKeyValueStoreController::defaultSetURL_, std::move(url));
}

std::shared_ptr<RWTaskAssertion> RWKeyValueStoreController::backgroundTaskAssertion() const {
  std::shared_ptr<RWTaskAssertion> out;
  queue_->sync([&] { out = backgroundTaskAssertion_; });
  return out;
}

// Does nothing while an assertion is held, so a transaction sent again after a mismatch or a
// sign-in keeps the one it has.
void RWKeyValueStoreController::beginBackgroundTask() {
  if (backgroundTaskAssertion_) return;
  char label[96];
  std::snprintf(label, sizeof label, "[<RWKeyValueStoreController: %p> _beginBackgroundTask]",
                static_cast<const void*>(this));
  std::weak_ptr<RWKeyValueStoreController> weak = weak_from_this();
  // The handler must know which assertion it belongs to, but that assertion does not exist until
  // the handler has been passed in. The holder is filled afterwards, and holds it weakly so that
  // the handler does not keep its own assertion alive.
  auto holder = std::make_shared<std::weak_ptr<RWTaskAssertion>>();
  backgroundTaskAssertion_ = RWTaskAssertion::newBackgroundTaskWithExpirationHandler(
      [weak, holder] {
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async([self, holder] {
          // By the time this block runs, the expired assertion may have been replaced by one for a
          // later transaction. Comparing the two keeps a late expiry from ending the newer task.
          if (self->backgroundTaskAssertion_ && self->backgroundTaskAssertion_ == holder->lock())
            self->endBackgroundTask();
        });
      },
      label);
  *holder = backgroundTaskAssertion_;
}

// The member is emptied at once, so a following beginBackgroundTask can take a new assertion while
// the old one is still waiting to be invalidated on the main queue. Calling it with none held has
// no effect.
void RWKeyValueStoreController::endBackgroundTask() {
  auto assertion = std::move(backgroundTaskAssertion_);
  backgroundTaskAssertion_.reset();
  if (assertion) plat::SerialQueue::main()->async([assertion] { assertion->invalidate(); });
}

bool RWKeyValueStoreController::isEnabled() const {
  std::lock_guard lock(pendingMutex_);
  return enabled_;
}

// The flag changes before the call returns, and the consequences follow on the queue: enabling
// starts whatever is pending, disabling cancels it with the disabled error.
void RWKeyValueStoreController::setEnabled(bool enabled) {
  {
    std::lock_guard lock(pendingMutex_);
    enabled_ = enabled;
  }
  auto self = shared_from_this();
  queue_->async([self, enabled] {
    if (enabled)
      self->processPendingTransactions();
    else
      self->cancelAllOnQueue(E::keyValueStoreDisabledError(nullptr, nullptr));
  });
}

// A failed transaction that still awaits its resolution counts as current, so the controller is
// not idle until that is settled.
bool RWKeyValueStoreController::isIdle() const {
  std::lock_guard lock(pendingMutex_);
  return !currentTransaction_ && pendingTransactions_.empty();
}

void RWKeyValueStoreController::reset() { clampsController().reset(); }

void RWKeyValueStoreController::networkTypeDidChange() {
  // Captures nothing, since the block touches only the shared clamps and need not keep this
  // controller alive.
  queue_->async([] { RWKeyValueStoreClampsController::sharedClampsController().clearNetworkingBlocked(); });
}

// Copies the current domain and URL into the transaction, so a later change of the defaults does
// not redirect one already made. The transaction is returned even if scheduling refuses it; the
// refusal arrives through the delegate.
RWKeyValueStoreController::Transaction RWKeyValueStoreController::makeTransaction(int32_t type,
                                                                                  std::optional<std::string> since,
                                                                                  const std::string& url,
                                                                                  std::vector<std::string> keys,
                                                                                  Processor processor) {
  auto t = std::make_shared<RWKeyValueStoreTransaction>(type, defaultDomain(), url, std::move(keys));
  t->setSinceDomainVersion(std::move(since));
  t->setProcessor(std::move(processor));
  scheduleTransaction(t);
  return t;
}

// Uses the same type and URL as scheduleGetTransaction; what sets it apart is the empty key list
// and the optional domain version.
RWKeyValueStoreController::Transaction RWKeyValueStoreController::scheduleGetAllTransaction(
    std::optional<std::string> since, Processor processor) {
  return makeTransaction(RWKeyValueStoreTransaction::kGet, std::move(since), defaultGetURL(), {}, std::move(processor));
}

RWKeyValueStoreController::Transaction RWKeyValueStoreController::scheduleGetTransaction(std::vector<std::string> keys,
                                                                                         Processor processor) {
  return makeTransaction(RWKeyValueStoreTransaction::kGet, std::nullopt, defaultGetURL(), std::move(keys),
                         std::move(processor));
}

RWKeyValueStoreController::Transaction RWKeyValueStoreController::scheduleSetTransaction(std::vector<std::string> keys,
                                                                                         Processor processor) {
  return makeTransaction(RWKeyValueStoreTransaction::kSet, std::nullopt, defaultSetURL(), std::move(keys), std::move(processor));
}

// The delegate is asked synchronously, before anything is queued. A refusal is reported as a
// failure from the queue, like other refusals, so the caller gets no result here.
void RWKeyValueStoreController::scheduleTransaction(const Transaction& t) {
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock()) {
    if (!delegate->shouldScheduleTransaction(*this, t)) {
      auto e = E::delegateCancelledError(t, nullptr);
      queue_->async([self, t, e] {
        self->transactionDidFail(t, e);
        // A retried transaction has given up its place as current before coming here, so a refusal
        // has to start the next pending one itself.
        self->processPendingTransactions();
      });
      return;
    }
  }
  queue_->async([self, t] { self->scheduleOnQueue(t); });
}

// Checks run in order and the first that fails supplies the error, so a disabled controller
// reports that even for a transaction with no URL. The clamps are consulted last, once the
// transaction is known to be complete.
bool RWKeyValueStoreController::canSchedule(const Transaction& t, RWKeyValueStoreError::Ref* error) {
  if (!isEnabled()) {
    *error = E::keyValueStoreDisabledError(t, nullptr);
    return false;
  }
  if (t->URL().empty()) {
    *error = E::transactionMissingURLError(t, nullptr);
    return false;
  }
  if (t->domain().empty()) {
    *error = E::transactionMissingDomainError(t, nullptr);
    return false;
  }
  return clampsController().canScheduleTransaction(t, error);
}

void RWKeyValueStoreController::scheduleOnQueue(const Transaction& t) {
  RWKeyValueStoreError::Ref error;
  if (!canSchedule(t, &error)) {
    // The refused transaction is in neither the pending list nor the current slot, so the default
    // resolution that may follow finds nothing to cancel and makes no second report.
    transactionDidFail(t, error);
    // A retried transaction left the queue to be scheduled again: refused, it must not stall those behind it.
    processPendingTransactions();
    return;
  }
  {
    std::lock_guard lock(pendingMutex_);
    // Stamped only once accepted, so a refused attempt does not count as a scheduling of this
    // transaction.
    clampsController().setTimestampForTransaction(t);
    pendingTransactions_.push_back(t);
  }
  processPendingTransactions();
}

// Starts the next transaction if nothing stands in the way. It can be called after any change of
// state, because it returns when one is already current or a group cancel is in progress.
void RWKeyValueStoreController::processPendingTransactions() {
  if (cancellingAll_) return;
  {
    std::lock_guard lock(pendingMutex_);
    if (currentTransaction_) return;
    // enabled_ is read directly because isEnabled() would lock pendingMutex_ again, and std::mutex
    // is not recursive.
    if (pendingTransactions_.empty() || !enabled_) {
      endBackgroundTask();
      return;
    }
    // The transaction stays at the front of the pending list while it is current and is erased
    // when it finishes or is cancelled. That is why cancelling a snapshot of the list also covers
    // the one in flight.
    currentTransaction_ = pendingTransactions_.front();
    mismatchResends_ = 0;
  }
  processCurrentTransaction();
}

// Entry point for the first send, for resends after a mismatch and for authentication retries, so
// the account check and clamps are applied to each of them.
void RWKeyValueStoreController::processCurrentTransaction() {
  Transaction t;
  {
    std::lock_guard lock(pendingMutex_);
    t = currentTransaction_;
  }
  // A retry can arrive after the transaction it was meant for has ended; there is then nothing to
  // send.
  if (!t) return;
  auto& clamps = clampsController();
  RWKeyValueStoreError::Ref error;
  // A recent acceptance by the user skips the account check altogether. The second test still
  // applies when a sign-in is due, so acceptance does not lift the limit on how often
  // authentication is asked for.
  bool allowed = clamps.hasUserRecentlyAcceptedSync() || auth_.isAuthenticationValidForTransaction(t, &error);
  if (allowed && auth_.shouldAuthenticate() && clamps.hasAuthenticatedTooRecentlyForTransaction(t, &error))
    allowed = false;
  if (!allowed) {
    clamps.setDSIDCheckTimestamp();
    transactionDidFail(t, error);
    return;
  }
  beginBackgroundTask();
  if (!auth_.shouldAuthenticate()) {
    sendCurrentTransaction();
    return;
  }
  // Needs authentication: the store asks the person to sign in first.
  const uint64_t generation = ++sendGeneration_;
  auto self = shared_from_this();
  plat::StoreSignInPrompt::present([self, generation, t](plat::Status answer) {
    self->queue_->async([self, generation, t, answer] {
      // Both tests matter: the number differs after a cancel or a newer send, and the pointer
      // differs once another transaction has become current.
      if (self->sendGeneration_ != generation || self->currentTransaction_ != t) return;
      if (!answer.ok())
        return self->operationFailed(t, answer.toString(), plat::StoreSignInPrompt::storeCodeForStatus(answer));
      self->sendCurrentTransaction();
    });
  });
}

// Serializes the current transaction and posts it. The sent keys and the account are recorded on
// the way, because processOperationOutput needs them as they were at sending time.
void RWKeyValueStoreController::sendCurrentTransaction() {
  Transaction t = currentTransaction_;
  RWKeyValueStoreSerializer serializer(t);
  auto body = serializer.payload();
  sentKeys_ = serializer.sentKeys();
  // With nothing to send, the transaction counts as finished and the delegate hears didFinish
  // without any request having been made.
  if (!body || body->empty()) {
    currentTransactionDidFinish();
    return;
  }
  if (clampsController().isNetworkingBlocked()) {
    // The request cannot go out: end the transaction rather than stall the queue.
    transactionDidFail(t, E::networkingBlockedError(t, nullptr));
    return;
  }
  plat::StoreRequest::Options options;
  options.method = "POST";
  options.body = std::string(body->begin(), body->end());
  options.headers.push_back({"Content-Type", "text/xml; charset=UTF-8"});
  options.authenticated = plat::StoreAccountStore::defaultStore().activeAccount().has_value();
  // Kept for comparison when the reply arrives, since the signed-in account can change while the
  // request is under way.
  sentAccount_ = auth_.DSID();
  sentAccountText_ = auth_.DSIDText();
  options.timeoutSeconds = timeoutSeconds_;
  options.maxBytes = RWKeyValueStoreDeserializer::kMaxResponseBytes;
  const uint64_t generation = ++sendGeneration_;
  auto self = shared_from_this();
  // Tells whether an answer still belongs to this send. If this send is number 7 and
  // cancelCurrentRequest raises the counter to 8, an answer already waiting on the queue sees 7
  // against 8 and is ignored.
  auto current = [self, generation, t] { return self->sendGeneration_ == generation && self->currentTransaction_ == t; };
  options.onStatus = [self, t, current](long status) {
    if (status == 511 && current()) self->didReceiveStatus(t, status);
  };
  auto request = plat::StoreRequest::send(
      t->URL(), [self](std::function<void()> f) { self->queue_->async(std::move(f)); },
      [self, t, current](plat::StatusOr<std::string> answer) {
        if (!current()) return;
        self->currentRequest_.reset();
        if (!answer.ok()) return self->operationFailed(t, answer.status().toString());
        self->processOperationOutput(t, *answer);
      },
      std::move(options));
  if (!request.ok()) {
    operationFailed(t, request.status().toString());
    return;
  }
  currentRequest_ = *request;
}

// The counter goes up before the request is cancelled, so an answer that the cancel provokes, or
// one already queued, is recognised as stale.
void RWKeyValueStoreController::cancelCurrentRequest() {
  ++sendGeneration_;
  if (currentRequest_) currentRequest_->cancel();
  currentRequest_.reset();
}

void RWKeyValueStoreController::didReceiveStatus(const Transaction&, long) {
  // Only the store itself can answer 511: its addresses are verified https or the local simulator.
  clampsController().setNetworkingBlocked();
  // The answer is still arriving: forget the request rather than cancel it from inside its own event; what
  // follows of it is ignored.
  ++sendGeneration_;
  currentRequest_.reset();
  // Disabled first: cancelling moves on to the pending transactions, and a
  // delegate told of the kill switch must find the controller off.
  setEnabled(false);
  // The error names no transaction; cancelTransaction gives each one its own copy with the
  // transaction filled in.
  cancelAllOnQueue(E::killSwitchError(nullptr, nullptr));
}

// Wraps the reason in an underlying error and fails the transaction. A store code of 0 becomes
// kUnknown there; the two sign-in codes get their own errors and also set clamps, while other
// codes end in the unknown error.
void RWKeyValueStoreController::operationFailed(const Transaction& t, const std::string& reason, int storeCode) {
  auto underlying = E::keyValueStoreError(storeCode ? int64_t{storeCode} : int64_t{E::kUnknown}, reason, t, nullptr, "plat.store");
  if (storeCode == plat::StoreSignInPrompt::kSignInCancelledCode ||
      storeCode == plat::StoreSignInPrompt::kWrongCredentialsCode) {
    clampsController().setUserCancelledSignIn();
    if (auth_.shouldAuthenticate()) clampsController().setAuthenticationRequest();
    transactionDidFail(t, storeCode == plat::StoreSignInPrompt::kSignInCancelledCode
                              ? E::userCancelledSignInError(t, underlying)
                              : E::userEnteredWrongCredentialsError(t, underlying));
    return;
  }
  transactionDidFail(t, E::unknownError(t, underlying));
}

void RWKeyValueStoreController::processOperationOutput(const Transaction& c, const std::string& body) {
  // setEnabled(false) clears the flag before its cancelling block reaches the queue. A reply
  // landing in between is dropped here, and that block then ends the transaction.
  if (!isEnabled()) return;
  std::string readError;
  auto response = RWKeyValueStoreDeserializer::readResponse(body.data(), body.size(), &readError);
  if (!response) {
    // Only the reason: the body is the service's, of any size.
    RW_LOG("[Ledgerly] ERROR: the reply to a %@ in domain %@ (%lu bytes) is no property list (%@); the transaction fails",
           c->label(), c->domain(), static_cast<unsigned long>(body.size()), readError);
    operationFailed(c, readError);
    return;
  }
  auto d = std::make_shared<RWKeyValueStoreDeserializer>(c, response);
  d->setSentKeys(sentKeys_);
  auto& clamps = clampsController();
  auto requestError = d->requestError();
  // A version mismatch takes the same path as success, since its reply also has values to merge;
  // the deserializer then says through its reschedule flag whether to send again.
  if (d->success() || d->versionMismatch()) {
    // The reply holds the values of the account the request went out for. Another one signed in meanwhile would be
    // accepted unasked, and the previous account's values merged as its own: it fails as the account check would.
    if (auth_.DSID() != sentAccount_) {
      clamps.setDSIDCheckTimestamp();
      transactionDidFail(c, auth_.DSID() ? E::storeAccountMismatchError(sentAccountText_, auth_.DSIDText(), c, nullptr)
                                         : E::storeLoggedOutError(sentAccount_, c, nullptr));
      return;
    }
    auth_.resetAcceptedCredentials();
    auth_.setShouldAuthenticate(false);
    // Must be set before deserialize(), because deserializeDidFinish ignores a deserializer that
    // is not the current one.
    currentDeserializer_ = d;
    // The controller owns the deserializer, so a strong reference in its callback would form a
    // cycle.
    std::weak_ptr<RWKeyValueStoreController> weak = shared_from_this();
    d->setDelegate([weak](RWKeyValueStoreDeserializer& done, bool reschedule) {
      if (auto self = weak.lock()) self->deserializeDidFinish(done, reschedule);
    });
    d->deserialize();
  } else if (d->hasBackoff()) {
    clamps.backOffForTimeInterval(static_cast<double>(d->retrySeconds()));
    cancelAllOnQueue(E::serverClampError(c, d->retrySeconds(), requestError));
  } else if (d->unsupportedClient()) {
    clamps.setNetworkingBlocked();
    cancelAllOnQueue(E::killSwitchError(c, requestError));
  } else if (d->genericError()) {
    transactionDidFail(c, E::storeGenericError(c, requestError));
  } else if (d->validationError()) {
    transactionDidFail(c, E::storeValidationError(c, requestError));
  } else if (d->authenticationError()) {
    // With recent consent and sign-in permitted, the same transaction goes round again with
    // authentication switched on, which leads to the prompt. Otherwise it fails as an expired
    // session.
    if (clamps.hasUserRecentlyAcceptedSync() && canRequestStoreSignIn_) {
      clamps.clearAuthenticationRequest();
      auth_.setShouldAuthenticate(true);
      processCurrentTransaction();
    } else {
      transactionDidFail(c, E::storeAccountSessionExpiredError(c, requestError));
    }
  } else {
    transactionDidFail(c, E::unknownError(c, requestError));
  }
}

void RWKeyValueStoreController::deserializeDidFinish(RWKeyValueStoreDeserializer& d, bool reschedule) {
  if (currentDeserializer_.get() != &d) return;
  // The branches below can drop the member's reference, and d would dangle without this one.
  auto keep = currentDeserializer_;
  // The count starts at 0 when a transaction becomes current, so mismatches at 0, 1 and 2 send
  // again and one at 3 fails: four sends in total, the first included.
  if (reschedule && mismatchResends_ < kMaxMismatchResends) {
    ++mismatchResends_;
    processCurrentTransaction();
  } else if (reschedule) {
    // A mismatch that does not clear would be sent again at once forever, and the transactions behind it never run.
    Transaction t;
    {
      std::lock_guard lock(pendingMutex_);
      t = currentTransaction_;
    }
    transactionDidFail(t, E::unknownError(t, d.requestError()));
  } else {
    currentTransactionDidFinish();
  }
  keep->setDelegate(nullptr);
  if (currentDeserializer_ == keep) currentDeserializer_.reset();
}

// Removes the transaction from the list and the current slot under one lock, so isIdle cannot see
// it half gone. The report is queued to the main queue, so the next transaction may start before
// the delegate hears of this one.
void RWKeyValueStoreController::currentTransactionDidFinish() {
  endBackgroundTask();
  Transaction t;
  {
    std::lock_guard lock(pendingMutex_);
    t = currentTransaction_;
    auto it = std::find(pendingTransactions_.begin(), pendingTransactions_.end(), t);
    if (it != pendingTransactions_.end()) pendingTransactions_.erase(it);
    currentTransaction_.reset();
  }
  currentDeserializer_.reset();
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock())
    plat::SerialQueue::main()->async([self, delegate, t] { delegate->didFinish(*self, t); });
  processPendingTransactions();
}

// Reports the failure but leaves the current slot as it is, so the queue waits. A delegate that
// returns true takes over the duty of calling resolveError or cancelling; without a delegate, or
// on false, the default resolution is applied.
void RWKeyValueStoreController::transactionDidFail(const Transaction& t, const RWKeyValueStoreError::Ref& e) {
  if (t && t == currentTransaction_) endBackgroundTask();
  auto self = shared_from_this();
  auto delegate = delegate_.lock();
  plat::SerialQueue::main()->async([self, delegate, t, e] {
    const bool handled = delegate && delegate->didFail(*self, t, e);
    if (!handled) self->resolveError(e, kDefault);
  });
}

void RWKeyValueStoreController::transactionDidCancel(const Transaction& t, const RWKeyValueStoreError::Ref& e) {
  if (t && t == currentTransaction_) endBackgroundTask();
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock())
    plat::SerialQueue::main()->async([self, delegate, t, e] { delegate->didCancel(*self, t, e); });
}

// Can be called from any thread; the work is moved to the serial queue, where the transaction
// state may change.
void RWKeyValueStoreController::resolveError(const RWKeyValueStoreError::Ref& error, int resolution) {
  auto self = shared_from_this();
  queue_->async([self, error, resolution] { self->resolveOnQueue(error, resolution); });
}

void RWKeyValueStoreController::resolveOnQueue(const RWKeyValueStoreError::Ref& e, int resolution) {
  if (!e) return;
  // While the flag is set, cancelTransaction reports didCancel instead of didFail, so a failure
  // being resolved is not announced as a new one. The earlier value is put back at the end because
  // the default resolution calls this method again.
  const bool wasResolving = resolvingError_;
  resolvingError_ = true;
  // An error that already stands for a cancellation has nothing left to resolve.
  if (!e->isTransactionCancelledError()) {
    if (e->transaction == currentTransaction_ || !currentTransaction_) clampsController().clearDSIDCheckTimestamp();
    const bool isCurrent = e->transaction && e->transaction == currentTransaction_;
    if (resolution == kCancel) {
      // Cancelling an authentication error gives up on the whole queue, other errors on just their
      // own transaction.
      if (e->isAuthenticationError())
        cancelAllOnQueue(e);
      else
        cancelTransaction(e->transaction, e);
    } else if (resolution == kRetry) {
      if (e->isAccountsChangedError()) {
        clampsController().setUserAcceptedSyncTimestamp();
        processCurrentTransaction();
      } else if (e->isAuthenticationError()) {
        clampsController().setUserAcceptedSyncTimestamp();
        // Forgets the credentials accepted so far, then repeats the current transaction in place;
        // it keeps its position in the queue.
        auth_.resetAcceptedCredentials();
        processCurrentTransaction();
      } else if (e->transaction) {
        // The stamp from the first scheduling goes before the clamps are asked again about the
        // same transaction.
        clampsController().clearTimestampForTransaction(e->transaction);
        // Out of the queue first, so it goes through the whole scheduling path again.
        {
          std::lock_guard lock(pendingMutex_);
          auto it = std::find(pendingTransactions_.begin(), pendingTransactions_.end(), e->transaction);
          if (it != pendingTransactions_.end()) pendingTransactions_.erase(it);
          if (currentTransaction_ == e->transaction) currentTransaction_.reset();
        }
        // The retry joins the back of the queue. With A current and B behind it, retrying A leaves
        // B alone, then A is appended after it and B is sent first. The delegate is asked again,
        // this time on the controller's queue.
        scheduleTransaction(e->transaction);
      }
    } else {
      // The default retries an authentication error of the current transaction and cancels in
      // other cases, by running this method once more with the chosen resolution.
      resolveOnQueue(e, e->isAuthenticationError() && isCurrent ? kRetry : kCancel);
    }
  }
  resolvingError_ = wasResolving;
}

// Copies the error because a group cancel shares one among many transactions; retagging it in
// place would alter errors already on their way to the delegate. The error must not be null.
RWKeyValueStoreError::Ref RWKeyValueStoreController::withTransaction(const RWKeyValueStoreError::Ref& e,
                                                                    const Transaction& t) {
  auto copy = std::make_shared<RWKeyValueStoreError>(*e);
  copy->transaction = t;
  return copy;
}

// Ends a pending or current transaction and moves on to the next. A null error becomes the plain
// cancelled error, and a null transaction is ignored.
void RWKeyValueStoreController::cancelTransaction(const Transaction& t, RWKeyValueStoreError::Ref e) {
  if (!t) return;
  e = withTransaction(e ? e : E::transactionCancelledError(t, nullptr), t);
  bool wasCurrent = false;
  {
    std::lock_guard lock(pendingMutex_);
    // A transaction that has already ended is not reported a second time.
    if (currentTransaction_ != t && std::find(pendingTransactions_.begin(), pendingTransactions_.end(), t) ==
                                        pendingTransactions_.end())
      return;
    if (currentTransaction_ == t) {
      wasCurrent = true;
      currentTransaction_.reset();
    }
    auto it = std::find(pendingTransactions_.begin(), pendingTransactions_.end(), t);
    if (it != pendingTransactions_.end()) pendingTransactions_.erase(it);
  }
  // Only the current transaction can have a request or deserializer at work. Dropping both means
  // their late results no longer match and are ignored.
  if (wasCurrent) {
    cancelCurrentRequest();
    currentDeserializer_.reset();
  }
  // A cancel that resolves an earlier failure is reported as didCancel; one from any other cause,
  // such as a back-off or an explicit cancel, arrives as didFail.
  if (resolvingError_)
    transactionDidCancel(t, e);
  else
    transactionDidFail(t, e);
  processPendingTransactions();
}

void RWKeyValueStoreController::cancelAllOnQueue(const RWKeyValueStoreError::Ref& e) {
  // The loop needs its own copy, since cancelTransaction erases from the pending list as it goes.
  std::vector<Transaction> snapshot;
  {
    std::lock_guard lock(pendingMutex_);
    snapshot = pendingTransactions_;
  }
  cancelEach([&] {
    for (const auto& t : snapshot) cancelTransaction(t, e);
    std::lock_guard lock(pendingMutex_);
    pendingTransactions_.clear();
  });
}

void RWKeyValueStoreController::cancelEach(const std::function<void()>& cancel) {
  // Each cancel moves on to the next pending transaction: without the hold, one the loop is about to cancel would
  // be sent first (after a back-off or a kill switch) and reported twice.
  const bool wasCancelling = cancellingAll_;
  // processPendingTransactions returns at once while this is set. The previous value is restored,
  // not cleared, so a nested call would leave the outer hold in place.
  cancellingAll_ = true;
  cancel();
  cancellingAll_ = wasCancelling;
  processPendingTransactions();
}

void RWKeyValueStoreController::cancelScheduledTransaction(const Transaction& transaction) {
  auto self = shared_from_this();
  // The check for an already ended transaction happens on the queue, so cancelling one that
  // finishes in the meantime is harmless and produces no report.
  queue_->async([self, transaction] { self->cancelTransaction(transaction, nullptr); });
}

void RWKeyValueStoreController::cancelAllTransactions() { cancelAllTransactionsCancelCode(E::kCancelled); }

void RWKeyValueStoreController::cancelAllTransactionsCancelCode(int64_t code) {
  auto self = shared_from_this();
  queue_->async([self, code] {
    std::vector<Transaction> snapshot;
    {
      std::lock_guard lock(self->pendingMutex_);
      snapshot = self->pendingTransactions_;
    }
    self->cancelEach([&] {
      for (const auto& t : snapshot) self->cancelTransaction(t, E::transactionCancelledError(t, code, nullptr));
      if (self->currentTransaction_)
        self->cancelTransaction(self->currentTransaction_,
                                E::transactionCancelledError(self->currentTransaction_, code, nullptr));
    });
  });
}
