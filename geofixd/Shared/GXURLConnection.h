// GXURLConnection: one connection of a GXURLConnectionSession, presented to
// its requester as the requester's own connection. It holds the requester's
// event functions (its delegate) from creation until the load finishes,
// fails, terminates or is cancelled; events after that reach nobody.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/ProtobufRequester.h"

class GXURLConnectionSession;

class GXURLConnection : public std::enable_shared_from_this<GXURLConnection> {
 public:
  static plat::StatusOr<std::shared_ptr<GXURLConnection>> create(plat::HttpRequestSpec&& request,
                                                                 plat::HttpTransferEvents&& delegate,
                                                                 std::shared_ptr<GXURLConnectionSession> session,
                                                                 plat::SharedHttpExecutor executor);
  static plat::StatusOr<std::shared_ptr<GXURLConnection>> create(plat::HttpRequestSpec&& request,
                                                                 plat::HttpTransferEvents delegate,
                                                                 std::shared_ptr<GXURLConnectionSession> session,
                                                                 plat::HttpExecutor executor);
  ~GXURLConnection();

  void cancel();

  // Events, from the session's dispatch.
  void connectionDidReceiveResponse(const plat::HttpResponseHead& response);
  void connectionDidReceiveData(std::string_view data);
  void connectionDidFinishLoading(plat::HttpCompletion& completion);
  void connectionDidFailWithError(plat::HttpCompletion& completion);
  void connectionDidTerminate();
  void connectionDidReceiveAuthenticationChallenge(const plat::HttpAuthChallenge& challenge,
                                                   std::shared_ptr<plat::HttpChallengeSender> authCompletion);

  // The challenge sender's answers, each handed to the pending answer of the
  // session; without one, an ERROR record and nothing else.
  void useCredential(const plat::HttpCredential& credential, const plat::HttpAuthChallenge& challenge);
  void continueWithoutCredentialForAuthenticationChallenge(const plat::HttpAuthChallenge& challenge);
  // Tells the delegate the connection failed (kErrorDomainUrl,
  // kErrorUserCancelledAuthentication) before refusing.
  void cancelAuthenticationChallenge(const plat::HttpAuthChallenge& challenge);
  void performDefaultHandlingForAuthenticationChallenge(const plat::HttpAuthChallenge& challenge);
  void rejectProtectionSpaceAndContinueWithChallenge(const plat::HttpAuthChallenge& challenge);

  const std::string& url() const { return url_; }
  bool hasDelegate() const { return delegate_.has_value(); }

  // Only create() makes one (in one allocation with its shared count).
  struct CreateKey {
    explicit CreateKey() = default;
  };
  explicit GXURLConnection(CreateKey) {}

 private:
  friend class GXURLConnectionSession;
  // This connection, held, while its session's table sends it events; null
  // once it is out of the table.
  std::shared_ptr<GXURLConnection> heldWhileInTable() {
    return inTable_.load(std::memory_order_relaxed) ? shared_from_this() : nullptr;
  }
  // Releases the delegate, keeping only its completion for the one call
  // left (the delegate may let this connection go while it is told).
  std::function<void(plat::HttpCompletion&)> takeDelegate();
  // The pending answer, taken (an ERROR record when there is none).
  std::shared_ptr<plat::HttpChallengeSender> takeAuthCb();
  std::string url_;
  std::optional<plat::HttpTransferEvents> delegate_;
  std::shared_ptr<GXURLConnectionSession> session_;
  std::unique_ptr<plat::HttpTransfer> connection_;
  uint64_t id_ = 0;
  // In the session's table (set and cleared there, under its lock).
  std::atomic<bool> inTable_{false};
  // Only while the delegate is asked.
  std::shared_ptr<plat::HttpChallengeSender> authCb_;
  const plat::HttpAuthChallenge* authChallenge_ = nullptr;
};
