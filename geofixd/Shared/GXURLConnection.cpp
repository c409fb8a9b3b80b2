#include "geofixd/Shared/GXURLConnection.h"

#include <utility>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXURLConnectionSession.h"

namespace {

// The sender of a challenge as the delegate sees it: this connection.
class ConnectionSender : public plat::HttpChallengeSender {
 public:
  ConnectionSender(std::weak_ptr<GXURLConnection> connection, const plat::HttpAuthChallenge* challenge)
      : connection_(std::move(connection)), challenge_(*challenge) {}
  void useCredential(const plat::HttpCredential& credential) override {
    if (auto c = connection_.lock()) c->useCredential(credential, challenge_);
  }
  void continueWithoutCredential() override {
    if (auto c = connection_.lock()) c->continueWithoutCredentialForAuthenticationChallenge(challenge_);
  }
  void performDefaultHandling() override {
    if (auto c = connection_.lock()) c->performDefaultHandlingForAuthenticationChallenge(challenge_);
  }
  void rejectProtectionSpaceAndContinue() override {
    if (auto c = connection_.lock()) c->rejectProtectionSpaceAndContinueWithChallenge(challenge_);
  }
  void cancelAuthenticationChallenge() override {
    if (auto c = connection_.lock()) c->cancelAuthenticationChallenge(challenge_);
  }

 private:
  std::weak_ptr<GXURLConnection> connection_;
  plat::HttpAuthChallenge challenge_;
};

}  // namespace

plat::StatusOr<std::shared_ptr<GXURLConnection>> GXURLConnection::create(plat::HttpRequestSpec&& request,
                                                                         plat::HttpTransferEvents delegate,
                                                                         std::shared_ptr<GXURLConnectionSession> session,
                                                                         plat::HttpExecutor executor) {
  return create(std::move(request), std::move(delegate), std::move(session),
                std::make_shared<const plat::HttpExecutor>(std::move(executor)));
}

plat::StatusOr<std::shared_ptr<GXURLConnection>> GXURLConnection::create(plat::HttpRequestSpec&& request,
                                                                         plat::HttpTransferEvents&& delegate,
                                                                         std::shared_ptr<GXURLConnectionSession> session,
                                                                         plat::SharedHttpExecutor executor) {
  auto c = std::make_shared<GXURLConnection>(CreateKey());
  c->url_ = request.url;
  c->delegate_.emplace(std::move(delegate));
  c->session_ = std::move(session);
  auto transfer = c->session_->createConnection(std::move(request), c, std::move(executor), c->id_);
  if (!transfer.ok()) return transfer.status();
  c->connection_ = std::move(transfer).value();
  return c;
}

GXURLConnection::~GXURLConnection() {
  if (connection_) connection_->cancel();
}

void GXURLConnection::cancel() {
  delegate_.reset();
  if (connection_) {
    if (inTable_.load(std::memory_order_relaxed)) session_->removeDelegateForConnection(id_);
    connection_->cancel();
  }
}

void GXURLConnection::connectionDidReceiveResponse(const plat::HttpResponseHead& response) {
  if (!delegate_ || !delegate_->onHead) return;
  // The requester sees the URL and the status, as from an ordinary connection
  // (the session keeps no other field but a challenge's).
  if (response.fields.empty()) {
    delegate_->onHead(response);
    return;
  }
  plat::HttpResponseHead head;
  head.status = response.status;
  head.url = response.url;
  delegate_->onHead(head);
}

void GXURLConnection::connectionDidReceiveData(std::string_view data) {
  if (delegate_ && delegate_->onData) delegate_->onData(data);
}

std::function<void(plat::HttpCompletion&)> GXURLConnection::takeDelegate() {
  if (!delegate_) return nullptr;
  std::function<void(plat::HttpCompletion&)> onComplete = std::move(delegate_->onComplete);
  delegate_.reset();
  return onComplete;
}

void GXURLConnection::connectionDidFinishLoading(plat::HttpCompletion& completion) {
  auto onComplete = takeDelegate();
  if (onComplete) onComplete(completion);
}

void GXURLConnection::connectionDidFailWithError(plat::HttpCompletion& completion) {
  auto onComplete = takeDelegate();
  if (onComplete) onComplete(completion);
}

void GXURLConnection::connectionDidTerminate() { delegate_.reset(); }

void GXURLConnection::connectionDidReceiveAuthenticationChallenge(
    const plat::HttpAuthChallenge& challenge, std::shared_ptr<plat::HttpChallengeSender> authCompletion) {
  authCb_ = std::move(authCompletion);
  if (delegate_ && delegate_->onChallenge) {
    plat::HttpAuthChallenge wrapped = challenge;
    wrapped.sender = std::make_shared<ConnectionSender>(weak_from_this(), &challenge);
    authChallenge_ = &wrapped;
    // The delegate's events may release it while it answers.
    auto onChallenge = delegate_->onChallenge;
    onChallenge(wrapped);
    authChallenge_ = nullptr;
  }
  // Unanswered (or no delegate that answers): the default handling, so the
  // exchange goes on instead of waiting for its time-out.
  if (authCb_) authCb_->performDefaultHandling();
  authCb_.reset();
}

std::shared_ptr<plat::HttpChallengeSender> GXURLConnection::takeAuthCb() {
  if (!authCb_) GXLOG_ERROR("_authCb is NULL!\n");
  return std::exchange(authCb_, nullptr);
}

void GXURLConnection::useCredential(const plat::HttpCredential& credential, const plat::HttpAuthChallenge&) {
  if (auto cb = takeAuthCb()) cb->useCredential(credential);
}

void GXURLConnection::continueWithoutCredentialForAuthenticationChallenge(const plat::HttpAuthChallenge&) {
  if (auto cb = takeAuthCb()) cb->rejectProtectionSpaceAndContinue();
}

void GXURLConnection::cancelAuthenticationChallenge(const plat::HttpAuthChallenge&) {
  auto cb = takeAuthCb();
  if (!cb) return;
  plat::HttpCompletion failed;
  failed.status = plat::Status(plat::StatusCode::kCancelled, "authentication cancelled by the user: " + url_);
  failed.errorDomain = plat::kErrorDomainUrl;
  failed.errorCode = plat::kErrorUserCancelledAuthentication;
  connectionDidFailWithError(failed);
  cb->rejectProtectionSpaceAndContinue();
}

void GXURLConnection::performDefaultHandlingForAuthenticationChallenge(const plat::HttpAuthChallenge&) {
  if (auto cb = takeAuthCb()) cb->performDefaultHandling();
}

void GXURLConnection::rejectProtectionSpaceAndContinueWithChallenge(const plat::HttpAuthChallenge&) {
  if (auto cb = takeAuthCb()) cb->rejectProtectionSpaceAndContinue();
}
