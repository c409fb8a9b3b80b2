// HttpTransfer: one HTTP exchange carried by an HttpSession.
//
// The request is built from HttpRequestSpec. Events reach the owner through
// its executor (a function that queues a task on the owner's serial queue or
// silo), in this order: onConnected (at most once, when a connection is
// ready), onHead (the final response's status and fields, before its first
// body byte), onData (body chunks of at most kMaxChunk bytes, in order), then
// exactly one onComplete, whose completion the owner may move from (nothing
// reads it afterwards). cancel() (from the owner's queue) ends the
// transfer: no event of it runs afterwards, even one already queued.
//
// The executor is called on the reactor's thread, outside libcurl's
// callbacks, once per reactor step with that step's events. It may run the
// task there at once while holding the owner's idle serial queue
// (SerialQueue::runHereOrAsync), which saves two thread hand-offs per
// exchange, provided the owner's code never waits for I/O itself (a sync
// into another queue is fine: see plat::Reactor). What the owner calls from
// there never reaches libcurl from inside one of its calls: a start made on
// the reactor's thread sends its request at once, between libcurl's calls;
// cancel, a challenge's answer and taking body bytes are queued behind the
// step. Whatever the executor, no event of a transfer runs before its
// start() has returned.
//
// Body bytes are handed over as they arrive and not kept: at most
// kMaxInFlight bytes wait in the owner's queue; beyond that the transfer
// pauses reading until the owner has taken them, so a body of any size
// passes with flat memory.
//
// TLS: peer and host name are always verified, against the system CA bundle
// plus the anchors of TrustAnchors::defaultPath(). With tlsHostname N, the
// URL's host becomes N (the Host field, SNI and the certificate check all use
// N) while the connection goes to the URL's own address and port; only for
// https URLs. A pinned public key replaces the chain check by a check of the
// server's key. Redirects (when followed) are http or https, at most 10. Proxies
// come from the environment, as libcurl reads them.
//
//   plat::HttpRequestSpec spec;
//   spec.url = "https://127.0.0.1:8443/x";
//   auto t = plat::HttpTransfer::start(plat::HttpSession::shared(), spec,
//                                      [q](auto f) { q->async(f); }, events);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/ClientIdentity.h"
#include "platform/http/HttpHeaderCollector.h"
#include "platform/status/StatusOr.h"

namespace plat {

class HttpSession;

namespace http_internal {
struct Transfer;
}

struct HttpRequestSpec {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeaderField> headers;
  std::optional<std::string> body;
  bool followRedirects = false;
  // Bodies the server compressed (gzip or deflate, which "Accept-Encoding"
  // then offers) reach the owner decoded; a body in more than one coding
  // fails (kUnimplemented), and the body is read 1 KiB at a time, so that a
  // paused transfer holds little of what it decodes. Not for byte ranges,
  // whose offsets count the encoded bytes.
  bool decodeContent = false;
  // Only https, for the URL and every redirect.
  bool httpsOnly = false;
  // False, for an owner that reads no response field: heads carry the
  // status and URL only (a 401 or 407 still has its fields, for a challenge).
  bool keepResponseFields = true;
  // The whole exchange's limit in seconds; 0 or less (or beyond the clock's
  // horizon, see Clock::deadlineAfter): none.
  double timeoutSeconds = 0;
  // Name to present and verify in place of the URL's host (see above).
  std::string tlsHostname;
  // Client certificate for servers that ask for one; none when null.
  std::shared_ptr<const ClientIdentity> identity;
  // A key the owner chose to trust ("sha256//<base64 of the DER public
  // key's SHA-256>", as peerPublicKey gives it): the server must present
  // exactly this key; its chain is then not checked against the anchors
  // (its host name still is). Only for https URLs.
  std::string pinnedPublicKey;
  // A Digest login libcurl answers itself: the request goes without it, and
  // the server's Digest challenge is answered in the same exchange. Sent
  // to this URL's server only.
  struct Login {
    std::string user;
    std::string password;
  };
  std::optional<Login> digestLogin;
};

struct HttpResponseHead {
  long status = 0;
  std::vector<HttpHeaderField> fields;
  // The URL that answered (after redirects).
  std::string url;
  std::optional<std::string> field(std::string_view name) const { return findHttpHeaderField(fields, name); }
};

struct HttpCompletion {
  // OK when a whole response was read (whatever its status code).
  Status status;
  // libcurl's CURLcode; 0 on success.
  int curlCode = 0;
  // The final response's head when one was read completely.
  std::optional<HttpResponseHead> head;
  // Body bytes delivered.
  uint64_t bodyBytes = 0;
  // When the server's certificate failed the check: its public key in the
  // form pinnedPublicKey takes, so an owner can ask whether to trust it.
  std::string peerPublicKey;
  // Set for a failure outside libcurl (curlCode is then 0).
  std::string errorDomain;
  long errorCode = 0;
};

inline constexpr const char* kErrorDomainUrl = "URL";
inline constexpr long kErrorUserCancelledAuthentication = -1012;

struct HttpCredential {
  std::string user;
  std::string password;
};

// The answers to an authentication challenge; each may be given once, from
// the owner's queue. Answers after the first, or after the transfer ended
// or was cancelled, do nothing.
class HttpChallengeSender {
 public:
  virtual ~HttpChallengeSender() = default;
  // Sends the request again with the credential (libcurl picks the
  // strongest scheme the server offers); a server that refuses it asks again.
  virtual void useCredential(const HttpCredential& credential) = 0;
  // The challenge's response goes on to the owner as the answer.
  virtual void continueWithoutCredential() = 0;
  // There is no credential store: the same as continueWithoutCredential.
  virtual void performDefaultHandling() = 0;
  virtual void rejectProtectionSpaceAndContinue() = 0;
  // Ends the exchange: the completion fails with kErrorDomainUrl /
  // kErrorUserCancelledAuthentication.
  virtual void cancelAuthenticationChallenge() = 0;
};

// A 401 with "WWW-Authenticate" or a 407 with "Proxy-Authenticate".
// Server trust is not one: the peer and host checks are made inside TLS and
// a failure ends the transfer.
struct HttpAuthChallenge {
  static constexpr const char* kMethodHttpBasic = "HTTPBasic";
  static constexpr const char* kMethodHttpDigest = "HTTPDigest";
  static constexpr const char* kMethodNegotiate = "Negotiate";
  static constexpr const char* kMethodNtlm = "NTLM";
  static constexpr const char* kMethodDefault = "Default";

  // One of the kMethod names, from the field's first scheme.
  std::string authenticationMethod;
  // The whole authenticate field, and its realm when it names one.
  std::string authenticateField;
  std::string realm;
  std::string host;
  long port = 0;
  bool proxy = false;
  // How many credentials this exchange has had refused.
  unsigned previousFailureCount = 0;
  // The response that asked (its body waits for the answer).
  HttpResponseHead response;
  std::shared_ptr<HttpChallengeSender> sender;
};

struct HttpTransferEvents {
  std::function<void()> onConnected;
  std::function<void(const HttpResponseHead&)> onHead;
  std::function<void(std::string_view)> onData;
  std::function<void(HttpCompletion&)> onComplete;
  // When set, a challenge (see HttpAuthChallenge) is held back from onHead
  // and onData and handed here instead, once per response that asks; the
  // exchange waits for one of the sender's answers (or its time-out, or a
  // cancel). When not set, such a response reaches the owner as any other.
  std::function<void(const HttpAuthChallenge&)> onChallenge;
};

using HttpExecutor = std::function<void(std::function<void()>)>;
// An executor kept by its owner across exchanges: each transfer holds a
// reference instead of a copy of its own.
using SharedHttpExecutor = std::shared_ptr<const HttpExecutor>;

class HttpTransfer {
 public:
  static constexpr size_t kMaxChunk = 64 * 1024;
  static constexpr size_t kMaxInFlight = 4 * kMaxChunk;

  // Fails at once (nothing is sent, no event follows) for a URL libcurl
  // cannot parse, a scheme other than http/https, or a tlsHostname with a
  // non-https URL.
  static StatusOr<std::unique_ptr<HttpTransfer>> start(const std::shared_ptr<HttpSession>& session,
                                                      HttpRequestSpec spec, HttpExecutor executor,
                                                      HttpTransferEvents events);
  // The same with an executor its owner keeps (no copy per transfer); the
  // request and events are moved in.
  static StatusOr<std::unique_ptr<HttpTransfer>> start(const std::shared_ptr<HttpSession>& session,
                                                      HttpRequestSpec&& spec, SharedHttpExecutor executor,
                                                      HttpTransferEvents&& events);

  // OK for a URL that start() accepts (http or https, parsed by libcurl).
  static Status checkUrl(const std::string& url);
  // The port the URL names itself ("8443"); empty when it names none or
  // does not parse.
  static std::string explicitPort(const std::string& url);

  // Cancels.
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  void cancel();

 private:
  explicit HttpTransfer(std::shared_ptr<http_internal::Transfer> core);
  static StatusOr<std::unique_ptr<HttpTransfer>> start(const std::shared_ptr<HttpSession>& session,
                                                      HttpRequestSpec&& spec, HttpExecutor* executor,
                                                      SharedHttpExecutor* shared, HttpTransferEvents&& events);
  std::shared_ptr<http_internal::Transfer> core_;
};

}  // namespace plat
