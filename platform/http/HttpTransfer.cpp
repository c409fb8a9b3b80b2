#include "platform/http/HttpTransfer.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/http/HttpAuthenticateField.h"
#include "platform/http/HttpSession.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/internal/CurlDriver.h"
#include "platform/reactor/Reactor.h"
#include "platform/syslog/Syslog.h"

namespace plat {
namespace http_internal {
namespace {

Transfer& transferOf(void* context) { return *static_cast<EasyContext*>(context)->transfer; }

size_t writeCallback(char* data, size_t size, size_t count, void* userp) {
  return transferOf(userp).onWrite(data, size * count);
}

size_t headerCallback(char* data, size_t size, size_t count, void* userp) {
  return transferOf(userp).onHeaderLine(data, size * count) ? size * count : 0;
}

curl_socket_t openSocketCallback(void* userp, curlsocktype, curl_sockaddr* address) {
  return static_cast<Driver*>(userp)->openSocket(*address);
}

int closeSocketCallback(void* userp, curl_socket_t fd) { return static_cast<Driver*>(userp)->closeSocket(fd); }

int prereqCallback(void* userp, char* peerIp, char*, int peerPort, int localPort) {
  return transferOf(userp).onRequestDue(peerIp, peerPort, localPort) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int transferIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string publicKeyPin(X509* certificate) {
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  int length = key ? i2d_PUBKEY(key, nullptr) : 0;
  if (length <= 0) return {};
  std::string der(static_cast<size_t>(length), '\0');
  unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_PUBKEY(key, &out) != length) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
  unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return "sha256//" + std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

// Keeps the key of a server whose certificate fails the check; the verdict
// stays libcurl's.
int verifyCallback(int ok, X509_STORE_CTX* store) {
  if (ok) return ok;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* context = ssl ? static_cast<EasyContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex())) : nullptr;
  Transfer* t = context ? context->transfer : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (t && leaf && (!t->peerPublicKey || t->peerPublicKey->empty())) {
    t->peerPublicKey = std::make_unique<std::string>(publicKeyPin(leaf));
  }
  return ok;
}

// An anchor file that is ignored or damaged is named in the system log when
// its problem first shows, not at every connection.
void reportAnchorProblem(const std::string& problem) {
  static std::mutex mutex;
  static std::string reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (problem == reported) return;
  reported = problem;
  if (!problem.empty()) syslog::write(syslog::kError, "http: trust anchors: " + problem + "\n");
}

// Adds the anchors under the root to the CA store of each new connection.
CURLcode sslContextCallback(CURL*, void* sslContext, void* userp) {
  SSL_CTX* ctx = static_cast<SSL_CTX*>(sslContext);
  const auto anchors = TrustAnchors::load(TrustAnchors::defaultPath());
  reportAnchorProblem(anchors->problem());
  anchors->addTo(SSL_CTX_get_cert_store(ctx));
  // The context below is that of the handle which opened this connection; a
  // later handshake on it (a server's renegotiation) may come after that
  // handle has gone back or been freed. No connection is set up twice.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_ex_data(ctx, transferIndex(), userp);
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), verifyCallback);
  return CURLE_OK;
}

StatusCode codeFor(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return StatusCode::kDeadlineExceeded;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return StatusCode::kInvalidArgument;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return StatusCode::kPermissionDenied;
    case CURLE_TOO_MANY_REDIRECTS:
      return StatusCode::kAborted;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return StatusCode::kDataLoss;
    default:
      return StatusCode::kUnavailable;
  }
}

}  // namespace

// 1032 bytes with make_shared's counts: the largest block glibc's
// per-thread cache serves.
static_assert(sizeof(Transfer) <= 1016, "a transfer's block outgrows the allocator's per-thread cache");

Transfer::~Transfer() {
  if (deadline) deadline->cancel();
  if (easy != nullptr) {
    driver->giveBackEasy({easy, std::move(deadline), easyKeepsOptions, headerList, std::move(context)});
  } else if (headerList != nullptr) {
    curl_slist_free_all(headerList);
  }
  // Nearly always none: no call into libcurl for it.
  if (connectTo != nullptr) curl_slist_free_all(connectTo);
}

void Transfer::markDirty() {
  if (queuedForFlush) return;
  queuedForFlush = true;
  driver->dirty.push_back(shared_from_this());
}

HttpResponseHead Transfer::readHead(bool takeFields) {
  HttpResponseHead head;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
  // Not one conditional expression: its copy operand would make a copy of
  // the fields for the move too.
  if (takeFields) {
    head.fields = collector.takeFields();
  } else {
    head.fields = collector.fields();
  }
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.url = url;
  return head;
}

void Transfer::readDueHead(bool takeFields) {
  batch.headDue = false;
  batch.head = readHead(takeFields);
}

void Transfer::onConnected() {
  if (connectedDelivered) return;
  connectedDelivered = true;
  // Nobody listens: no task for it.
  if (!events.onConnected) return;
  batch.connected = true;
  markDirty();
}

bool Transfer::onRequestDue(const char* peerIp, int peerPort, int localPort) {
  // Bytes on a kept-alive connection before the request is sent are more
  // than the server's last response said it had (a body longer than its
  // Content-Length, an answer sent twice): they would be read as this
  // request's response, and each later one's answer as the next's. libcurl
  // takes such a connection for alive; the request goes on a new one.
  long connects = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects == 0 &&
      driver->idleConnectionHoldsInput(peerIp, peerPort, localPort)) {
    freshConnectionDue = true;
    return false;
  }
  onConnected();
  return true;
}

bool Transfer::onHeaderLine(const char* data, size_t size) {
  // A line after the first body byte (a trailer): the owner's head is the
  // one before it.
  if (batch.headDue) readDueHead();
  collector.addLine(std::string_view(data, size));
  // libcurl decodes each coding listed, every layer multiplying the bytes of
  // the one inside, so one coding is all a decoded body may have.
  if (spec.decodeContent && collector.contentCodings() > 1) {
    codingRefused = true;
    return false;
  }
  return true;
}

size_t Transfer::onWrite(const char* data, size_t size) {
  if (cancelled.load()) return 0;
  if (!headDelivered && !challengeHeld && !events.onHead && !events.onChallenge) {
    // Nobody takes the head before the completion, which reads it.
    headDelivered = true;
  } else if (!headDelivered && !challengeHeld) {
    // The status line the collector parsed picks the few responses whose
    // head is read here; readHead's own status decides.
    const long status = events.onChallenge ? collector.status() : 0;
    HttpResponseHead head;
    if ((status == 401 || status == 407) && asksForAuthentication(head = readHead())) {
      challengeHeld = true;
      hold().head = std::move(head);
    } else {
      headDelivered = true;
      // Read when the batch goes out, or taken from its completion.
      if (events.onHead) {
        batch.headDue = true;
        markDirty();
      }
    }
  }
  if (challengeHeld) {
    if (held->body.size() + size <= kMaxHeldChallengeBody) {
      held->body.append(data, size);
      return size;
    }
    // Too long to hold: it reaches the owner as a plain response.
    releaseHeld();
  }
  if (inFlight.load() >= HttpTransfer::kMaxInFlight) {
    // Paused first, then checked again: an owner that gave bytes back in
    // between either sees the flag (and resumes us) or left room here.
    paused.store(true);
    if (inFlight.load() >= HttpTransfer::kMaxInFlight) return CURL_WRITEFUNC_PAUSE;
    paused.store(false);
  }
  inFlight += size;
  bodyBytes += size;
  batch.body.append(data, size);
  markDirty();
  return size;
}

void Transfer::flush() {
  queuedForFlush = false;
  if (batch.headDue) {
    if (cancelled.load() || easy == nullptr) {
      batch.headDue = false;
    } else {
      readDueHead();
    }
  }
  if (batch.empty()) return;
  if (batch.connected && !batch.head && batch.body.empty() && !batch.completionDue && !batch.challenge) {
    // A connection ready ahead of its response (every request sent in the
    // first step): a task without a batch to move and free.
    batch.connected = false;
    run([self = shared_from_this()] {
      if (!self->cancelled.load()) self->events.onConnected();
    });
    return;
  }
  // Taken before the owner may run (an executor can run the task right here,
  // and a sync made there serves further steps that fill the next batch).
  std::function<void()> task([self = shared_from_this(), b = std::move(batch)]() mutable {
    HttpTransferEvents& e = self->events;
    // In the order they happened; each event checks again: an earlier one of
    // the batch may have cancelled.
    if (b.connected && !self->cancelled.load()) e.onConnected();
    if (b.challenge && !self->cancelled.load()) e.onChallenge(*b.challenge);
    if ((b.head || b.headInCompletion) && !self->cancelled.load()) e.onHead(b.head ? *b.head : *self->completion->head);
    if (!b.body.empty()) {
      std::string_view rest = b.body;
      while (!rest.empty() && !self->cancelled.load()) {
        std::string_view chunk = rest.substr(0, HttpTransfer::kMaxChunk);
        rest.remove_prefix(chunk.size());
        if (e.onData) e.onData(chunk);
      }
      self->onConsumed(b.body.size());
    }
    if (b.completionDue && !self->cancelled.load() && e.onComplete) e.onComplete(*self->completion);
  });
  batch.clear();
  run(std::move(task));
}

void Transfer::onConsumed(size_t bytes) {
  inFlight.fetch_sub(bytes);
  if (paused.load()) Reactor::shared().post([self = shared_from_this()] { self->resume(); });
}

void Transfer::resume() {
  if (!paused.load() || finished.load() || inFlight.load() >= HttpTransfer::kMaxInFlight || driver->stopped) return;
  if (driver->running.find(easy) == driver->running.end()) return;
  paused.store(false);
  curl_easy_pause(easy, CURLPAUSE_CONT);
  driver->drainMessages();
  driver->flush();
  driver->armPending();
}

void Transfer::onDone(CURLcode code) {
  if (code == CURLE_ABORTED_BY_CALLBACK && freshConnectionDue) {
    // Nothing was sent: the same request again, on a connection of its own
    // (libcurl closed the one it left).
    freshConnectionDue = false;
    easyKeepsOptions = false;
    context->errorBuffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    Reactor::shared().post([self = shared_from_this()] { self->driver->addNow(self); });
    return;
  }
  long connects = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK) {
    driver->connectionsOpened.fetch_add(connects);
  }
  auto& errorBuffer = context->errorBuffer;
  if (code == CURLE_OPERATION_TIMEDOUT && errorBuffer[0] == '\0') {
    snprintf(errorBuffer.data(), errorBuffer.size(), "the request's time-out of %g s was reached with %llu bytes received",
             spec.timeoutSeconds, static_cast<unsigned long long>(bodyBytes));
  }
  // Built where the owner's task reads it.
  HttpCompletion& c = completion.emplace();
  c.curlCode = code;
  if (code == CURLE_OK) {
    // The last read of this response's head (a credential sends the request
    // again with a fresh collector).
    HttpResponseHead head = readHead(true);
    if (!headDelivered && !challengeHeld && asksForAuthentication(head)) {
      // Asked without a body byte (e.g. a HEAD, or an empty 401).
      challengeHeld = true;
      hold().head = head;
    }
    c.head = std::move(head);
    if (challengeHeld) {
      held->completion = std::move(completion);
      completion.reset();
      awaitingAnswer = true;
      batch.challenge = std::make_shared<const HttpAuthChallenge>(makeChallenge());
      markDirty();
      return;
    }
    if (!headDelivered || batch.headDue) {
      // The head goes out with the completion that carries it: read once.
      // No header line came since the first body byte (it would have read
      // the due head), so the response's head is the same.
      headDelivered = true;
      batch.headDue = false;
      if (events.onHead) batch.headInCompletion = true;
    }
  } else {
    if (batch.headDue) readDueHead(true);
    std::string detail = errorBuffer.data();
    std::string message = "curl " + std::to_string(code) + ": " + curl_easy_strerror(code);
    if (!detail.empty()) message += " (" + detail + ")";
    c.status = codingRefused ? Status(StatusCode::kUnimplemented, "the body is in more than one content coding")
                             : Status(codeFor(code), std::move(message));
    if (peerPublicKey) c.peerPublicKey = *peerPublicKey;
  }
  finish();
}

void Transfer::finish() {
  finished.store(true);
  // The time-out is left armed: the handle's next start replaces it, and
  // should it fire first it finds this transfer finished (see
  // Driver::expire). A disarming per exchange cost more than that wake-up.
  completion->bodyBytes = bodyBytes;
  batch.completionDue = true;
  markDirty();
}

bool Transfer::asksForAuthentication(const HttpResponseHead& head) const {
  if (!events.onChallenge) return false;
  if (head.status == 401) return head.field("WWW-Authenticate").has_value();
  if (head.status == 407) return head.field("Proxy-Authenticate").has_value();
  return false;
}

HttpAuthChallenge Transfer::makeChallenge() {
  HttpAuthChallenge c;
  c.proxy = held->head.status == 407;
  c.authenticateField = held->head.field(c.proxy ? "Proxy-Authenticate" : "WWW-Authenticate").value_or("");
  HttpAuthenticateField asked = HttpAuthenticateField::parse(c.authenticateField);
  c.authenticationMethod = std::move(asked.method);
  c.realm = std::move(asked.realm);
  char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text != nullptr) {
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, text, 0) == CURLUE_OK) {
      char* part = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        c.host = part;
        curl_free(part);
      }
      if (curl_url_get(u, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        c.port = std::strtol(part, nullptr, 10);
        curl_free(part);
      }
    }
    curl_url_cleanup(u);
  }
  c.previousFailureCount = failures;
  c.response = held->head;
  c.sender = std::make_shared<ChallengeSender>(shared_from_this());
  return c;
}

Transfer::Held& Transfer::hold() {
  if (!held) held = std::make_unique<Held>();
  return *held;
}

void Transfer::releaseHeld() {
  challengeHeld = false;
  headDelivered = true;
  if (events.onHead) batch.head = std::move(held->head);
  inFlight += held->body.size();
  bodyBytes += held->body.size();
  batch.body.append(held->body);
  held->body = std::string();
  markDirty();
}

void Transfer::onAnswer(ChallengeAnswer answer, std::optional<HttpCredential> credential) {
  if (!awaitingAnswer || cancelled.load() || driver->stopped) return;
  awaitingAnswer = false;
  if (answer == ChallengeAnswer::kContinue) {
    releaseHeld();
    completion = std::move(held->completion);
    held->completion.reset();
    finish();
  } else if (answer == ChallengeAnswer::kCancel) {
    challengeHeld = false;
    held->body = std::string();
    held->completion.reset();
    HttpCompletion& c = completion.emplace();
    c.status = Status(StatusCode::kCancelled, "the authentication challenge was cancelled");
    c.errorDomain = kErrorDomainUrl;
    c.errorCode = kErrorUserCancelledAuthentication;
    finish();
  } else {
    // The same request again, now with the credential.
    ++failures;
    challengeHeld = false;
    held->body = std::string();
    held->completion.reset();
    collector = HttpHeaderCollector();
    collector.setKeepsFields(spec.keepResponseFields);
    const bool proxy = held->head.status == 407;
    easyKeepsOptions = false;
    curl_easy_setopt(easy, proxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, credential->user.c_str());
    curl_easy_setopt(easy, proxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, credential->password.c_str());
    curl_easy_setopt(easy, proxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    std::fill(credential->password.begin(), credential->password.end(), '\0');
    driver->running[easy] = shared_from_this();
    if (curl_multi_add_handle(driver->multi, easy) != CURLM_OK) {
      driver->running.erase(easy);
      onDone(CURLE_FAILED_INIT);
    } else {
      driver->action(CURL_SOCKET_TIMEOUT, 0);
    }
  }
  driver->flush();
}

void Transfer::expireChallenge() {
  awaitingAnswer = false;
  challengeHeld = false;
  held->body = std::string();
  held->completion.reset();
  onDone(CURLE_OPERATION_TIMEDOUT);
}

ChallengeSender::ChallengeSender(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

void ChallengeSender::answer(ChallengeAnswer answer, std::optional<HttpCredential> credential) {
  if (answered_.exchange(true)) return;
  std::shared_ptr<Transfer> transfer = transfer_.lock();
  if (!transfer) return;
  Reactor::shared().post([transfer, answer, credential = std::move(credential)]() mutable {
    transfer->onAnswer(answer, std::move(credential));
  });
}

void ChallengeSender::useCredential(const HttpCredential& credential) { answer(ChallengeAnswer::kCredential, credential); }
void ChallengeSender::continueWithoutCredential() { answer(ChallengeAnswer::kContinue, std::nullopt); }
void ChallengeSender::performDefaultHandling() { answer(ChallengeAnswer::kContinue, std::nullopt); }
void ChallengeSender::rejectProtectionSpaceAndContinue() { answer(ChallengeAnswer::kContinue, std::nullopt); }
void ChallengeSender::cancelAuthenticationChallenge() { answer(ChallengeAnswer::kCancel, std::nullopt); }

}  // namespace http_internal

namespace {

struct UrlHandle {
  CURLU* u = curl_url();
  ~UrlHandle() { curl_url_cleanup(u); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* s = nullptr;
    if (curl_url_get(u, part, &s, flags) != CURLUE_OK || s == nullptr) return {};
    std::string out = s;
    curl_free(s);
    return out;
  }
};

// The scheme of a URL libcurl parses; empty when it does not. Each thread
// remembers its last URL: owners send to the same URL over and over, and a
// parse costs a few microseconds. The view holds until the thread's next
// call.
std::string_view schemeOf(const std::string& text) {
  thread_local std::string lastUrl;
  thread_local std::string lastScheme;
  if (!lastScheme.empty() && text == lastUrl) return lastScheme;
  UrlHandle url;
  if (curl_url_set(url.u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  std::string scheme = url.get(CURLUPART_SCHEME);
  if (scheme.empty()) return {};
  lastUrl = text;
  lastScheme = std::move(scheme);
  return lastScheme;
}

}  // namespace

Status HttpTransfer::checkUrl(const std::string& text) {
  const std::string_view scheme = schemeOf(text);
  // The URL stays out of the text: it may carry a login or a token, and
  // callers log errors beside their own redacted form of it.
  if (scheme.empty()) return invalidArgumentError("not a URL");
  if (scheme != "http" && scheme != "https") return invalidArgumentError("not an http or https URL");
  return Status();
}

std::string HttpTransfer::explicitPort(const std::string& text) {
  UrlHandle url;
  if (curl_url_set(url.u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  return url.get(CURLUPART_PORT);
}

HttpTransfer::HttpTransfer(std::shared_ptr<http_internal::Transfer> core) : core_(std::move(core)) {}

HttpTransfer::~HttpTransfer() { cancel(); }

void HttpTransfer::cancel() {
  if (!core_) return;
  core_->cancelled.store(true);
  // A finished transfer has already left its session.
  if (!core_->finished.load()) core_->driver->remove(core_);
  core_.reset();
}

StatusOr<std::unique_ptr<HttpTransfer>> HttpTransfer::start(const std::shared_ptr<HttpSession>& session,
                                                            HttpRequestSpec spec, HttpExecutor executor,
                                                            HttpTransferEvents events) {
  return start(session, std::move(spec), &executor, nullptr, std::move(events));
}

StatusOr<std::unique_ptr<HttpTransfer>> HttpTransfer::start(const std::shared_ptr<HttpSession>& session,
                                                            HttpRequestSpec&& spec, SharedHttpExecutor executor,
                                                            HttpTransferEvents&& events) {
  return start(session, std::move(spec), nullptr, &executor, std::move(events));
}

namespace {

// The rarer parts of a start, out of line: a plain start's own code stays
// in a few cache lines.

[[gnu::cold, gnu::noinline]] Status invalidUrl(const char* what) { return invalidArgumentError(what); }
[[gnu::cold, gnu::noinline]] Status invalidHostName(const std::string& name) {
  return invalidArgumentError("not a host name: " + name);
}

// What every transfer of the session shares, set on a new (or reset) handle
// and kept with it.
[[gnu::cold, gnu::noinline]] void setSharedOptions(CURL* easy, http_internal::Driver* driver,
                                                   http_internal::EasyContext& context) {
  // Connections' sockets are opened and closed through the session, which
  // keeps each registered with the reactor for as long as it is open.
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, http_internal::openSocketCallback);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, driver);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, http_internal::closeSocketCallback);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, driver);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, http_internal::writeCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, http_internal::headerCallback);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, http_internal::prereqCallback);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(HttpTransfer::kMaxChunk));
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, driver->maxIdleSeconds);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, http_internal::sslContextCallback);
#if LIBCURL_VERSION_NUM >= 0x075700
  // The anchors are added per connection; a cached store would keep them.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  // The callbacks reach each transfer through the handle's context.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &context);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, context.errorBuffer.data());
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &context);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &context);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
}

// A TLS host name: the URL's host becomes it, and the connection goes to the
// URL's own address and port. The rewritten URL, or an error.
[[gnu::cold, gnu::noinline]] Status pinHostName(const HttpRequestSpec& spec, curl_slist*& connectTo,
                                                std::string& rewrittenUrl) {
  UrlHandle url;
  if (curl_url_set(url.u, CURLUPART_URL, spec.url.c_str(), 0) != CURLUE_OK) return invalidUrl("not a URL");
  const std::string host = url.get(CURLUPART_HOST);
  const std::string port = url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (curl_url_set(url.u, CURLUPART_HOST, spec.tlsHostname.c_str(), 0) != CURLUE_OK) {
    return invalidHostName(spec.tlsHostname);
  }
  const std::string pin = spec.tlsHostname + ":" + port + ":" + host + ":" + port;
  connectTo = curl_slist_append(nullptr, pin.c_str());
  rewrittenUrl = url.get(CURLUPART_URL);
  return Status();
}

// Options only some transfers set: each leaves the handle to be reset
// before its next use.
[[gnu::cold, gnu::noinline]] void setRareOptions(CURL* easy, http_internal::Transfer& t) {
  t.easyKeepsOptions = false;
  const HttpRequestSpec& spec = t.spec;
  if (!spec.pinnedPublicKey.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, spec.pinnedPublicKey.c_str());
  }
  if (t.connectTo != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t.connectTo);
  if (spec.decodeContent) {
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // While the owner has kMaxInFlight bytes to take, libcurl keeps in memory
    // whatever the rest of its last read decodes to, which deflate makes up
    // to some 1000 times larger: reads of libcurl's least size (1 KiB) hold
    // that near 1 MiB.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 1024L);
  }
  if (spec.digestLogin) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, spec.digestLogin->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, spec.digestLogin->password.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
  }
  if (spec.identity) {
    curl_blob cert{const_cast<char*>(spec.identity->certificatePem().data()), spec.identity->certificatePem().size(),
                   CURL_BLOB_NOCOPY};
    curl_blob key{const_cast<char*>(spec.identity->keyPem().data()), spec.identity->keyPem().size(),
                  CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(easy, CURLOPT_SSLKEY_BLOB, &key);
  }
}

// The lines as libcurl takes them (each null-terminated); no "Expect:
// 100-continue" round trip before a body.
constexpr std::string_view kNoExpect = "Expect:";

// A header list made anew (the handle's last one did not have these lines).
[[gnu::noinline]] curl_slist* makeHeaderList(const std::vector<HttpHeaderField>& headers) {
  curl_slist* list = nullptr;
  std::string line;
  for (const HttpHeaderField& f : headers) {
    line.assign(f.name);
    if (f.value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += f.value;
    }
    list = curl_slist_append(list, line.c_str());
  }
  return curl_slist_append(list, kNoExpect.data());
}

// Whether `kept` holds exactly the lines of `headers` (compared piece by
// piece, no line built): owners send the same fields over and over.
bool sameHeaderLines(const curl_slist* kept, const std::vector<HttpHeaderField>& headers) {
  if (kept == nullptr) return false;
  for (const HttpHeaderField& f : headers) {
    if (kept == nullptr) return false;
    const std::string_view line = kept->data;
    if (f.value.empty()) {
      if (line.size() != f.name.size() + 1 || !line.starts_with(f.name) || line.back() != ';') return false;
    } else if (line.size() != f.name.size() + 2 + f.value.size() || !line.starts_with(f.name) ||
               line.substr(f.name.size(), 2) != ": " || !line.ends_with(f.value)) {
      return false;
    }
    kept = kept->next;
  }
  return kept != nullptr && kept->data == kNoExpect && kept->next == nullptr;
}

}  // namespace

StatusOr<std::unique_ptr<HttpTransfer>> HttpTransfer::start(const std::shared_ptr<HttpSession>& session,
                                                            HttpRequestSpec&& spec, HttpExecutor* executor,
                                                            SharedHttpExecutor* shared, HttpTransferEvents&& events) {
  if (!session) return invalidArgumentError("no session");
  const std::string_view scheme = schemeOf(spec.url);
  const bool https = scheme == "https";
  if (!https) {
    if (scheme.empty()) return invalidUrl("not a URL");
    if (scheme != "http") return invalidUrl("not an http or https URL");
    if (spec.httpsOnly) return invalidUrl("not an https URL");
    if (!spec.pinnedPublicKey.empty()) return invalidUrl("a pinned key needs an https URL");
    if (!spec.tlsHostname.empty()) return invalidUrl("a TLS host name needs an https URL");
  }

  // libcurl parses the URL as given; only a pinned host name rewrites it.
  std::string rewrittenUrl;
  curl_slist* connectTo = nullptr;
  if (!spec.tlsHostname.empty()) {
    Status pinned = pinHostName(spec, connectTo, rewrittenUrl);
    if (!pinned.ok()) return pinned;
  }

  auto core = std::make_shared<http_internal::Transfer>(std::move(spec), std::move(events));
  core->connectTo = connectTo;
  core->driver = session->driver_;
  if (shared != nullptr) {
    core->sharedExecutor = std::move(*shared);
  } else {
    core->executor = std::move(*executor);
  }
  http_internal::Driver::Spare spare = core->driver->takeEasy();
  if (spare.easy == nullptr) return internalError("curl_easy_init failed");
  CURL* easy = core->easy = spare.easy;
  core->deadline = std::move(spare.deadline);
  core->context = std::move(spare.context);
  http_internal::Transfer* t = core.get();
  const HttpRequestSpec& request = t->spec;
  http_internal::EasyContext& context = *core->context;
  context.transfer = t;
  context.errorBuffer[0] = '\0';

  // A kept handle holds the options below as its last start set them: only
  // those that differ are set again.
  const bool fresh = !spare.keepsOptions;
  if (fresh) setSharedOptions(easy, core->driver.get(), context);
  // Every option from here on is set by each start (unless the kept handle
  // already holds it), or clears easyKeepsOptions.
  const std::string& url = rewrittenUrl.empty() ? request.url : rewrittenUrl;
  if (fresh || context.url != url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    context.url = url;
  }
  if (fresh || context.httpsOnly != request.httpsOnly) {
    const char* protocols = request.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    context.httpsOnly = request.httpsOnly;
  }
  if (fresh || context.followRedirects != request.followRedirects) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    context.followRedirects = request.followRedirects;
  }
  if (!request.pinnedPublicKey.empty() || t->connectTo != nullptr || request.digestLogin || request.identity ||
      request.decodeContent) {
    setRareOptions(easy, *t);
  }

  // Compared as a view: lengths first, no strlen per comparison.
  const std::string_view method = request.method;
  const bool postFields = request.body || method == "POST";
  if (!fresh && context.postFields && !postFields) {
    // The last request's body.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
  }
  context.postFields = postFields;
  if (method == "GET") {
    if (fresh || !context.plainGet) curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  } else if (method == "HEAD") {
    t->easyKeepsOptions = false;
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    t->easyKeepsOptions = false;
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  // A body makes libcurl's request a POST whatever the method set before it.
  context.plainGet = method == "GET" && !request.body;
  // The handle's last list serves again when its lines are the same.
  const bool listKept = sameHeaderLines(spare.headers, request.headers);
  if (listKept) {
    t->headerList = spare.headers;
  } else {
    curl_slist_free_all(spare.headers);
    t->headerList = makeHeaderList(request.headers);
  }
  // A kept handle's libcurl already holds the kept list.
  if (fresh || !listKept) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerList);

  // On plat::Clock rather than curl's own clock, so that a test's manual
  // clock reaches it; a limit beyond the clock's horizon (or infinite) is none.
  const Clock::time_point deadline = Clock::deadlineAfter(request.timeoutSeconds);
  if (request.timeoutSeconds > 0 && deadline != Clock::time_point::max()) {
    if (!core->deadline) core->deadline = std::make_unique<dispatch_internal::ClockTimer>(Reactor::shared().context());
    core->deadline->arm(deadline, [weak = std::weak_ptr<http_internal::Transfer>(core)] {
      if (auto transfer = weak.lock()) transfer->driver->expire(transfer);
    });
  }
  core->driver->add(core);
  return std::unique_ptr<HttpTransfer>(new HttpTransfer(std::move(core)));
}

}  // namespace plat
