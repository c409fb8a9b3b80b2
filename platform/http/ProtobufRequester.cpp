#include "platform/http/ProtobufRequester.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/http/HttpSession.h"

namespace plat {
namespace {

// A response buffer this large is let go after its exchange; a smaller one
// keeps its room for the next.
constexpr size_t kKeptBodyCapacity = 64 * 1024;

class TransferConnection : public ProtobufRequester::Connection {
 public:
  explicit TransferConnection(std::unique_ptr<HttpTransfer> transfer) : transfer_(std::move(transfer)) {}
  void cancel() override { transfer_->cancel(); }

 private:
  std::unique_ptr<HttpTransfer> transfer_;
};

}  // namespace

ProtobufRequester::ProtobufRequester(std::string url, ProtobufRequesterDelegate* delegate, HttpExecutor executor)
    : url_(std::move(url)), delegate_(delegate), executor_(std::make_shared<const HttpExecutor>(std::move(executor))) {}

ProtobufRequester::~ProtobufRequester() { cancel(); }

void ProtobufRequester::cancel() {
  // Events of the exchange under way (or queued for it) no longer count.
  ++generation_;
  if (connection_) {
    connection_->cancel();
    connection_.reset();
  }
}

void ProtobufRequester::setHeaderField(std::string name, std::string value) {
  headerFields_.push_back({std::move(name), std::move(value)});
}

HttpRequestSpec ProtobufRequester::makeUrlRequest() {
  HttpRequestSpec spec;
  spec.url = url_;
  return spec;
}

HttpRequestSpec ProtobufRequester::makeRequest() {
  HttpRequestSpec spec = makeUrlRequest();
  spec.method = "POST";
  spec.timeoutSeconds = timeout_;
  spec.identity = identity_;
  // One slot more than ours, for a subclass's "Host", so adding it moves
  // nothing.
  spec.headers.reserve(spec.headers.size() + 3 + headerFields_.size());
  spec.headers.push_back({"Content-Type", kContentType});
  if (request_ != nullptr) {
    spec.headers.push_back({kRequestTypeField, std::to_string(request_->requestTypeCode())});
    spec.body = request_->encode();
  } else {
    spec.body = std::string();
  }
  for (const HttpHeaderField& f : headerFields_) spec.headers.push_back(f);
  return spec;
}

void ProtobufRequester::start() { startRequest(makeRequest()); }

StatusOr<std::unique_ptr<ProtobufRequester::Connection>> ProtobufRequester::makeConnection(HttpRequestSpec&& spec,
                                                                                            HttpTransferEvents&& events) {
  auto transfer = HttpTransfer::start(HttpSession::shared(), std::move(spec), executor_, std::move(events));
  if (!transfer.ok()) return transfer.status();
  return std::unique_ptr<Connection>(new TransferConnection(std::move(transfer).value()));
}

void ProtobufRequester::startRequest(HttpRequestSpec&& spec) {
  cancel();
  status_ = 0;
  body_.clear();
  // A connection ends its events when cancelled, and the requester cancels
  // it before it goes: `this` outlives every event that runs. Capturing only
  // `this` and the generation keeps each function free of heap storage.
  const uint64_t gen = generation_;
  // Each function built in place (no temporary assigned over an empty one).
  HttpTransferEvents events{
      .onConnected = nullptr,
      .onHead =
          [this, gen](const HttpResponseHead& head) {
            if (gen == generation_) onHead(head);
          },
      .onData =
          [this, gen](std::string_view chunk) {
            if (gen == generation_) onData(chunk);
          },
      .onComplete =
          [this, gen](const HttpCompletion& c) {
            if (gen == generation_) onComplete(c);
          },
      .onChallenge =
          [this, gen](const HttpAuthChallenge& c) {
            if (gen == generation_) willSendRequestForAuthenticationChallenge(c);
          },
  };
  auto connection = makeConnection(std::move(spec), std::move(events));
  if (!connection.ok()) {
    // Reported like any other failure: later, on the owner's queue.
    std::weak_ptr<const bool> a = alive_;
    ProtobufRequesterError error{kErrorDomainCurl, 3 /* CURLE_URL_MALFORMAT */, connection.status().toString()};
    (*executor_)([this, a, gen, error] {
      if (a.lock() && gen == generation_) fail(error);
    });
    return;
  }
  connection_ = std::move(connection).value();
}

void ProtobufRequester::onHead(const HttpResponseHead& head) {
  status_ = head.status;
  if (status_ != 200) return;
  // Room for a stated length taken at once: grown by doubling, a large answer
  // would hold up to twice its size while it arrives. Only a hint (a coded
  // body's decoded size differs), and never past the limit.
  if (const std::optional<std::string> field = head.field("Content-Length")) {
    size_t length = 0;
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), length);
    if (error == std::errc() && end == field->data() + field->size() && length <= maxResponseBytes_)
      body_.reserve(length);
  }
}

void ProtobufRequester::onData(std::string_view chunk) {
  if (status_ != 200) return;  // the status decides; its body is not kept
  if (body_.size() + chunk.size() > maxResponseBytes_) {
    fail({kErrorDomainRequester, kErrorTooLarge,
          "response larger than " + std::to_string(maxResponseBytes_) + " bytes"});
    return;
  }
  body_.append(chunk);
}

void ProtobufRequester::willSendRequestForAuthenticationChallenge(const HttpAuthChallenge& challenge) {
  challenge.sender->performDefaultHandling();
}

void ProtobufRequester::onComplete(const HttpCompletion& completion) {
  if (!completion.status.ok() && !completion.errorDomain.empty()) {
    fail({completion.errorDomain, completion.errorCode, completion.status.message()});
    return;
  }
  if (!completion.status.ok()) {
    fail({kErrorDomainCurl, completion.curlCode, completion.status.message()});
    return;
  }
  long status = completion.head ? completion.head->status : status_;
  if (status != 200) {
    fail({kErrorDomainHttp, status, "HTTP status " + std::to_string(status)});
    return;
  }
  connection_.reset();
  if (request_ == nullptr) {
    clearBody();
    delegate_->requesterDidFinish(*this);
    return;
  }
  // Decoded where it was read, before the delegate may start the next.
  Status decoded = request_->decodeResponse(body_);
  clearBody();
  if (!decoded.ok()) {
    fail({kErrorDomainRequester, kErrorUndecodable, decoded.message()});
    return;
  }
  std::weak_ptr<const bool> alive = alive_;
  const uint64_t gen = generation_;
  delegate_->requesterDidReceiveResponse(*this, *request_);
  // The delegate may have destroyed, cancelled or restarted the requester.
  if (alive.lock() && gen == generation_) delegate_->requesterDidFinish(*this);
}

void ProtobufRequester::clearBody() {
  if (body_.capacity() > kKeptBodyCapacity) {
    body_ = std::string();
  } else {
    body_.clear();
  }
}

void ProtobufRequester::fail(ProtobufRequesterError error) {
  cancel();
  clearBody();
  delegate_->requesterDidFail(*this, error);
}

}  // namespace plat
