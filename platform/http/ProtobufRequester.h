// ProtobufRequester: posts one protocol-buffer request to a URL over HTTP(S)
// and hands the decoded response to its delegate.
//
// The wire form (docs/protocol.md): a POST whose body is the encoded
// request, with "Content-Type: application/x-protobuf" and
// "X-Zarvo-Request-Type: <type code>"; the answer is HTTP 200 whose body is
// one encoded response, at most kMaxResponseBytes long. The delegate hears
// either requesterDidReceiveResponse then requesterDidFinish, or
// requesterDidFail once with an error domain and code:
//   "HTTP"        the response's status code (anything but 200)
//   "curl"        libcurl's CURLcode (connection, TLS, time-out, ...)
//   "PBRequester" kErrorUndecodable or kErrorTooLarge
//   "URL"         kErrorUserCancelledAuthentication (a cancelled challenge)
// Nothing reaches the delegate after cancel().
//
// Everything runs on the owner's serial queue (the executor); the transfer
// itself runs on the reactor. Subclasses shape the exchange through the
// hooks: the header fields and connection properties (start), where the
// request is carried (makeConnection, e.g. a persistent session).
//
//   EchoRequest req(...);
//   auto r = std::make_unique<MyRequester>(url, &delegate, executor);
//   r->setRequest(&req);
//   r->start();
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/HttpTransfer.h"

namespace plat {

class ProtobufRequester;

// One request and the response it decodes into.
class ProtobufRequest {
 public:
  virtual ~ProtobufRequest() = default;
  virtual uint32_t requestTypeCode() const = 0;
  virtual std::string encode() const = 0;
  // Fills the response from its bytes; an error for bytes that are not one.
  virtual Status decodeResponse(std::string_view bytes) = 0;
};

struct ProtobufRequesterError {
  std::string domain;
  long code = 0;
  std::string message;
};

class ProtobufRequesterDelegate {
 public:
  virtual ~ProtobufRequesterDelegate() = default;
  virtual void requesterDidReceiveResponse(ProtobufRequester& requester, ProtobufRequest& request) = 0;
  virtual void requesterDidFinish(ProtobufRequester& requester) = 0;
  virtual void requesterDidFail(ProtobufRequester& requester, const ProtobufRequesterError& error) = 0;
};

class ProtobufRequester {
 public:
  static constexpr size_t kMaxResponseBytes = 16u * 1024 * 1024;
  static constexpr const char* kErrorDomainHttp = "HTTP";
  static constexpr const char* kErrorDomainCurl = "curl";
  static constexpr const char* kErrorDomainRequester = "PBRequester";
  static constexpr long kErrorUndecodable = 1;
  static constexpr long kErrorTooLarge = 2;
  static constexpr const char* kContentType = "application/x-protobuf";
  static constexpr const char* kRequestTypeField = "X-Zarvo-Request-Type";

  // One connection carrying the request; ends its events when cancelled.
  class Connection {
   public:
    virtual ~Connection() = default;
    virtual void cancel() = 0;
  };

  ProtobufRequester(std::string url, ProtobufRequesterDelegate* delegate, HttpExecutor executor);
  virtual ~ProtobufRequester();
  ProtobufRequester(const ProtobufRequester&) = delete;
  ProtobufRequester& operator=(const ProtobufRequester&) = delete;

  const std::string& url() const { return url_; }
  // Not owned; must outlive the exchange.
  void setRequest(ProtobufRequest* request) { request_ = request; }
  ProtobufRequest* request() const { return request_; }
  void setTimeout(double seconds) { timeout_ = seconds; }
  // The largest answer body taken (at most kMaxResponseBytes); a larger one
  // fails with kErrorTooLarge.
  void setMaxResponseBytes(size_t bytes) { maxResponseBytes_ = std::min(bytes, kMaxResponseBytes); }
  double timeout() const { return timeout_; }
  void setClientIdentity(std::shared_ptr<const ClientIdentity> identity) { identity_ = std::move(identity); }
  const HttpExecutor& executor() const { return *executor_; }
  // The same executor, for the transfers it carries (held, not copied).
  const SharedHttpExecutor& sharedExecutor() const { return executor_; }
  // A header field sent with every request (after the wire form's own).
  void setHeaderField(std::string name, std::string value);
  const std::vector<HttpHeaderField>& headerFields() const { return headerFields_; }

  // Builds the request (makeRequest) and starts it as it is.
  virtual void start();
  void cancel();
  bool isRunning() const { return connection_ != nullptr; }

 protected:
  // The bare request for the URL (where it is carried may shape it).
  virtual HttpRequestSpec makeUrlRequest();
  // makeUrlRequest made the POST of the encoded request with the wire
  // form's fields and the header fields.
  virtual HttpRequestSpec makeRequest();
  // Carries the request; the default is a transfer on the process's session.
  virtual StatusOr<std::unique_ptr<Connection>> makeConnection(HttpRequestSpec&& spec, HttpTransferEvents&& events);
  // Starts the given request (the subclass's start calls this after adding
  // its fields and connection properties).
  void startRequest(HttpRequestSpec&& spec);
  // Answers a challenge of the connection (on the owner's queue), through
  // challenge.sender, before returning; the default performs the default
  // handling (there is no credential store: the response goes on).
  virtual void willSendRequestForAuthenticationChallenge(const HttpAuthChallenge& challenge);

 private:
  void onHead(const HttpResponseHead& head);
  void onData(std::string_view chunk);
  void onComplete(const HttpCompletion& completion);
  void fail(ProtobufRequesterError error);
  void clearBody();

  std::string url_;
  ProtobufRequesterDelegate* delegate_;
  SharedHttpExecutor executor_;
  ProtobufRequest* request_ = nullptr;
  double timeout_ = 60.0;
  size_t maxResponseBytes_ = kMaxResponseBytes;
  std::shared_ptr<const ClientIdentity> identity_;
  std::vector<HttpHeaderField> headerFields_;
  std::unique_ptr<Connection> connection_;
  long status_ = 0;
  std::string body_;
  // Counts cancels: an event of an earlier exchange does nothing.
  uint64_t generation_ = 0;
  // Expires with the requester, for work that may outlive it (a posted
  // failure, a delegate that destroys it while it is told).
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace plat
