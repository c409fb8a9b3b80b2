/*
 * Runs one download task as a chain of HTTP attempts that write into a single temporary file.
 * begin() opens the file and startAttempt() sends a request; onHead() classifies the answer, and
 * onComplete() either finishes or asks the delegate about a login, a redirect or a server key,
 * whose answer comes back through post() and may start the next attempt. Engine state is touched
 * on the task's serial queue and needs no lock, while the fields that callers read are guarded by
 * the task's mutex. finish() takes effect once and hands the file to the delegate.
 */
#include "platform/urlsession/URLSessionTask.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpAuthenticateField.h"
#include "platform/http/HttpSession.h"
#include "platform/urlsession/URLCredentialStorage.h"
#include "platform/urlsession/URLSession.h"

namespace plat {
namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};

// Returns an empty string when the part is absent or libcurl fails. The text is allocated by
// libcurl and has to go back through curl_free().
std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(u, which, &s, flags) != CURLUE_OK || s == nullptr) return {};
  std::string out = s;
  curl_free(s);
  return out;
}

UrlParts partsOf(const std::string& url) {
  UrlParts p;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    p.scheme = part(u, CURLUPART_SCHEME);
    p.host = part(u, CURLUPART_HOST);
    // The default-port flag fills in the scheme's port, so an https URL without one gives 443 and
    // compares equal to one that spells it out. A URL that does not parse leaves empty strings and
    // port 0.
    p.port = std::atoi(part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
  }
  curl_url_cleanup(u);
  return p;
}

// Packs three bytes into 24 bits and emits four 6-bit digits: "a:b" becomes "YTpi". One or two
// bytes left over are padded with '=', so "a:" becomes "YTo=" and "a" becomes "YQ==".
std::string base64(std::string_view in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  // tolower() is undefined for negative values, hence the casts to unsigned char.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

struct LoginAsked {
  const char* method;
  std::string realm;
};

// The first Basic or Digest challenge among the response's fields.
std::optional<LoginAsked> challengeAsked(const HttpResponseHead& head) {
  for (const HttpHeaderField& f : head.fields) {
    if (!startsWithNoCase(f.name, "www-authenticate")) continue;
    // The order of the fields decides: a Digest field ahead of a Basic one selects Digest.
    if (auto realm = URLSessionTask::basicRealm(f.value)) return LoginAsked{URLProtectionSpace::kHTTPBasic, *realm};
    if (auto realm = URLSessionTask::digestRealm(f.value)) return LoginAsked{URLProtectionSpace::kHTTPDigest, *realm};
  }
  return std::nullopt;
}

// Other 3xx answers, such as 304, are taken as final.
bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Ten redirects are followed; the eleventh ends the task with kAborted.
constexpr int kMaxRedirects = 10;

}  // namespace

// The task's work, all on its own serial queue; the transport's events come
// there too.
struct URLSessionTask::Engine : std::enable_shared_from_this<URLSessionTask::Engine> {
  // Set by onHead() from the status and fields, and read by onComplete() to choose the next step.
  enum class Mode { kBody, kChallenge, kRedirect };

  std::shared_ptr<URLSession> session;
  // Weak because the task owns the engine; a strong pointer here would keep both alive for ever.
  std::weak_ptr<URLSessionTask> task;
  std::shared_ptr<SerialQueue> queue;

  std::unique_ptr<HttpTransfer> transfer;
  // The number of the current attempt. Transfer events and timers carry the number they were made
  // for and do nothing once it has moved on.
  uint64_t attempt = 0;
  bool started = false;
  bool ended = false;
  int fd = -1;
  // Non-empty while the engine owns the file and has to remove it; finish() passes that duty to
  // its delegate operation.
  std::string path;
  Mode mode = Mode::kBody;
  std::optional<HttpResponseHead> head;
  // On plat::Clock, the clock the idle timer and the transfer's time-out
  // wait on, so that they measure the same time (a test's manual clock too).
  Clock::time_point lastActivity;
  // The largest time point stands for no limit.
  Clock::time_point resourceDeadline;
  int redirects = 0;
  uint64_t bodyBytes = 0;

  // The login chosen last, together with the space it was chosen for. It stays across redirects
  // but goes out only where scheme, host and port match.
  std::optional<URLCredential> credential;
  URLProtectionSpace credentialSpace;
  bool credentialSent = false;
  bool saveCredential = false;
  // Refusals of a sent credential in credentialSpace; a challenge from another space sets it back
  // to 0.
  int failures = 0;

  // The servers this task has already asked about. Each host and port is asked about once, so a
  // key that was accepted but still fails cannot cause an endless round of questions.
  std::set<std::pair<std::string, int>> trustAsked;
  // The server key accepted last, valid for this host and port only.
  std::string trustedHost;
  int trustedPort = 0;
  std::string trustedKey;

  // Covers an engine that is dropped before finish() could close the file or hand it on.
  ~Engine() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }

  void post(std::function<void(Engine&)> work) {
    // The closure holds the engine, so it lives until the work has run even if the task is gone.
    queue->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
  }

  std::string currentURL() {
    auto t = task.lock();
    return t ? t->currentURL() : std::string();
  }

  void begin() {
    // A second resume() does nothing, and neither does a resume() after cancel(), which has
    // already set ended.
    if (ended || started) return;
    started = true;
    auto t = task.lock();
    if (!t) return;
    // Comes before the steps that can fail, because finish() leads to taskEnded(), which takes the
    // task out again. From here the session's set keeps the task alive, and with it the weak
    // pointer usable.
    session->taskStarted(t);
    {
      std::lock_guard<std::mutex> hold(t->mutex_);
      t->state_ = State::kRunning;
    }
    StatusOr<std::string> dir = URLSession::downloadDirectory();
    if (!dir.ok()) return finish(dir.status(), false);
    std::string pattern = *dir + "/download-XXXXXX";
    // mkostemp() replaces the Xs in place, so pattern holds the real name afterwards. The file is
    // new, open to this user only, and closed in a program started with exec.
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return finish(Status(StatusCode::kUnavailable, "no temporary file for the download"), false);
    path = pattern;
    const double resource = session->configuration().timeoutIntervalForResource;
    // Beyond the clock's horizon (or infinite), deadlineAfter is none as well.
    resourceDeadline = resource > 0 ? Clock::deadlineAfter(resource) : Clock::time_point::max();
    startAttempt();
  }

  void startAttempt() {
    // Raised first, so that events still queued from the previous transfer no longer match.
    ++attempt;
    mode = Mode::kBody;
    head.reset();
    bodyBytes = 0;
    // Discards what the previous attempt wrote, such as the body of a 401 or a redirect page.
    // ftruncate() leaves the file offset where it was, so without the lseek() the next write would
    // leave a gap of zeros at the front.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
      return finish(Status(StatusCode::kDataLoss, "the download file could not be reset"), false);
    const std::string url = currentURL();
    const UrlParts parts = partsOf(url);
    HttpRequestSpec spec;
    spec.url = url;
    // Redirects must come back to redirect(), where the delegate has its say and the credentials
    // are matched anew.
    spec.followRedirects = false;
    // The file holds the resource, not its content coding; the body limit
    // counts the decoded bytes.
    spec.decodeContent = true;
    if (resourceDeadline != Clock::time_point::max()) {
      // The attempt gets what is left: with a limit of 100 seconds and 30 already used, the
      // transfer may take 70.
      double left = std::chrono::duration<double>(resourceDeadline - Clock::now()).count();
      if (left <= 0) return finish(Status(StatusCode::kDeadlineExceeded, "The request timed out."), false);
      spec.timeoutSeconds = left;
    }
    // The realm is not known before the server answers, so scheme, host and port decide. A
    // redirect to another host, or from https to http, therefore goes out without the login.
    credentialSent = credential && parts.scheme == credentialSpace.protocol && parts.host == credentialSpace.host &&
                     parts.port == credentialSpace.port;
    if (credentialSent && credentialSpace.authenticationMethod == URLProtectionSpace::kHTTPDigest) {
      // A Digest answer depends on a nonce from the server, so the login is given to the
      // transport; Basic can be written as a header up front.
      spec.digestLogin = HttpRequestSpec::Login{credential->user, credential->password};
    } else if (credentialSent) {
      spec.headers.push_back({"Authorization", "Basic " + base64(credential->user + ":" + credential->password)});
    }
    // The accepted key goes along only to the server it was accepted for; a redirect elsewhere
    // starts without it.
    if (parts.scheme == "https" && !trustedKey.empty() && parts.host == trustedHost && parts.port == trustedPort)
      spec.pinnedPublicKey = trustedKey;
    const uint64_t a = attempt;
    HttpTransferEvents events;
    // The callbacks hold the engine weakly, since the engine owns the transfer and a strong
    // pointer could close a circle.
    events.onHead = [w = weak_from_this(), a](const HttpResponseHead& h) {
      if (auto self = w.lock(); self && self->attempt == a) self->onHead(h);
    };
    events.onData = [w = weak_from_this(), a](std::string_view chunk) {
      if (auto self = w.lock(); self && self->attempt == a) self->onData(chunk);
    };
    events.onComplete = [w = weak_from_this(), a](const HttpCompletion& c) {
      if (auto self = w.lock(); self && self->attempt == a) self->onComplete(c);
    };
    // Armed before the request can be on the wire, so that the idle time runs
    // from the attempt's start, whenever this thread gets to run again.
    lastActivity = Clock::now();
    armIdleTimer(a, session->configuration().timeoutIntervalForRequest);
    // This executor puts the transfer's events on the task's own queue, which is why the handlers
    // below use the engine's fields without a lock.
    auto made = HttpTransfer::start(session->http_, std::move(spec),
                                    [q = queue](std::function<void()> f) { q->async(std::move(f)); }, std::move(events));
    if (!made.ok()) return finish(made.status(), false);
    transfer = std::move(*made);
  }

  void armIdleTimer(uint64_t a, double seconds) {
    // Beyond the clock's horizon (or infinite, or not a number) the limit is
    // none, as 0 is: in nanoseconds it would wrap into the past, and the
    // timer would fire and re-arm for ever.
    if (seconds <= 0 || Clock::deadlineAfter(seconds) == Clock::time_point::max()) return;
    queue->after(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
                 [w = weak_from_this(), a] {
                   auto self = w.lock();
                   // Timers are not cancelled, so one that fires late has to notice that its
                   // attempt or the task is over. With no transfer there is nothing to time, so
                   // waiting for a delegate's answer does not count as idle.
                   if (!self || self->attempt != a || !self->transfer || self->ended) return;
                   const double limit = self->session->configuration().timeoutIntervalForRequest;
                   const double idle = std::chrono::duration<double>(Clock::now() - self->lastActivity).count();
                   // Waits only for the rest: with a limit of 60 seconds and a byte at second 45,
                   // the timer at 60 sees 15 idle seconds and sets itself for 45 more. The added
                   // millisecond absorbs rounding, so that a timer firing a hair early does not
                   // re-arm for next to nothing.
                   if (idle + 1e-3 < limit) return self->armIdleTimer(a, limit - idle);
                   self->transfer.reset();
                   self->finish(Status(StatusCode::kDeadlineExceeded, "The request timed out."), false);
                 });
  }

  void onHead(const HttpResponseHead& h) {
    lastActivity = Clock::now();
    head = h;
    if (auto t = task.lock()) {
      // response() may read this from another thread.
      std::lock_guard<std::mutex> hold(t->mutex_);
      t->response_ = h;
    }
    // A 401 without a Basic or Digest challenge, like a redirect status without a Location, falls
    // through to kBody and becomes the final answer.
    if (h.status == 401 && challengeAsked(h)) mode = Mode::kChallenge;
    else if (isRedirect(h.status) && h.field("location")) mode = Mode::kRedirect;
    else mode = Mode::kBody;
  }

  void onData(std::string_view chunk) {
    lastActivity = Clock::now();
    const uint64_t limit = session->configuration().maximumBodyBytes;
    // Counted before anything is written, so the file stays within the limit: with a limit of 100
    // and 90 bytes received, a chunk of 20 ends the task and none of it is stored. The count
    // starts again with each attempt.
    bodyBytes += chunk.size();
    if (limit != 0 && bodyBytes > limit) {
      transfer.reset();
      return finish(Status(StatusCode::kResourceExhausted, "the body is over the session's limit"), false);
    }
    while (!chunk.empty()) {
      // write() may take fewer bytes than offered; the loop goes on with the rest. An interrupted
      // call is simply repeated.
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        transfer.reset();
        return finish(Status(StatusCode::kDataLoss, "the download could not be written"), false);
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
  }

  void onComplete(const HttpCompletion& c) {
    // Also stops the idle timer from acting while the delegate considers a question.
    transfer.reset();
    if (ended) return;
    if (!c.status.ok()) {
      const UrlParts parts = partsOf(currentURL());
      // The insert stands last, so a server is marked as asked only when a question really
      // follows. It fails for a server already in the set, and the task then ends with the
      // transport's error.
      if (c.curlCode == CURLE_PEER_FAILED_VERIFICATION && !c.peerPublicKey.empty() &&
          trustAsked.insert({parts.host, parts.port}).second)
        return askTrust(ServerTrust{parts.host, parts.port, c.peerPublicKey}, c.status);
      return finish(c.status, false);
    }
    // Takes the head from the completion when no head event came, because the mode below depends
    // on it.
    if (!head && c.head) onHead(*c.head);
    switch (mode) {
      case Mode::kChallenge:
        return askLogin();
      case Mode::kRedirect:
        return redirect();
      case Mode::kBody:
        // Any other status, 404 included, counts as a finished download without an error; the
        // delegate can read the status from response().
        return finish(std::nullopt, true);
    }
  }

  void askLogin() {
    const UrlParts parts = partsOf(currentURL());
    URLAuthenticationChallenge challenge;
    const std::optional<LoginAsked> asked = challengeAsked(*head);
    challenge.protectionSpace = {parts.host, parts.port, parts.scheme, asked ? asked->realm : "",
                                 asked ? asked->method : URLProtectionSpace::kHTTPBasic};
    // Counts as a refusal only if the login was sent and the server names exactly the same space,
    // realm and method included. The first challenge thus reports 0 failures, the next one after a
    // refused login 1, then 2.
    if (credentialSent && credentialSpace == challenge.protectionSpace) {
      ++failures;
      challenge.proposedCredential = credential;
      challenge.failureStatus = head->status;
    } else if (!(credentialSpace == challenge.protectionSpace)) {
      failures = 0;
    }
    challenge.previousFailureCount = failures;
    auto t = task.lock();
    if (!t) return;
    // The closure holds task and engine while the question waits in the delegate queue. The
    // completion only posts the answer back, so the delegate may give it later and from any
    // thread.
    session->postToDelegate([self = shared_from_this(), t, challenge] {
      self->session->delegate().didReceiveChallenge(
          *self->session, *t, challenge,
          [self, challenge](URLSessionAuthChallengeDisposition d, const std::optional<URLCredential>& c) {
            self->post([challenge, d, c](Engine& e) { e.answerLogin(challenge, d, c); });
          });
    });
  }

  void answerLogin(const URLAuthenticationChallenge& challenge, URLSessionAuthChallengeDisposition d,
                   const std::optional<URLCredential>& given) {
    // The task may have been cancelled while the question was open.
    if (ended) return;
    using D = URLSessionAuthChallengeDisposition;
    if (d == D::kCancelAuthenticationChallenge) return finish(Status(StatusCode::kCancelled, "cancelled"), false);
    std::optional<URLCredential> use;
    // A credential made from a server's trust carries no login and is treated as no answer here.
    if (d == D::kUseCredential && given && given->trustedPublicKey.empty()) {
      use = given;
    } else if (d == D::kPerformDefaultHandling && challenge.previousFailureCount == 0 && !credentialSent) {
      // The stored login is tried just once, before any other was sent or refused; otherwise a
      // stale password would be sent again after each 401.
      use = URLCredentialStorage::shared().defaultCredentialForProtectionSpace(challenge.protectionSpace);
    }
    // Rejected, or nothing (more) to try: the refusal is the final answer.
    if (!use) return finish(std::nullopt, true);
    // Only remembered for the next attempt; it reaches the credential store in finish(), once the
    // server has taken it.
    credential = use;
    credentialSpace = challenge.protectionSpace;
    saveCredential = use->persistence == URLCredential::Persistence::kPermanent ||
                     use->persistence == URLCredential::Persistence::kSynchronizable;
    startAttempt();
  }

  void redirect() {
    // A relative Location is resolved against the URL that gave the answer, or the task's current
    // one if the head names none.
    const std::string target =
        URLSessionTask::resolvedLocation(head->url.empty() ? currentURL() : head->url, *head->field("location"));
    if (target.empty() || !HttpTransfer::checkUrl(target).ok())
      return finish(Status(StatusCode::kInvalidArgument, "a redirect to a URL that is not http or https"), false);
    if (redirects >= kMaxRedirects) return finish(Status(StatusCode::kAborted, "too many redirects"), false);
    auto t = task.lock();
    if (!t) return;
    const HttpResponseHead response = *head;
    session->postToDelegate([self = shared_from_this(), t, response, target] {
      self->session->delegate().willPerformHTTPRedirection(
          *self->session, *t, response, target, [self](const std::optional<std::string>& next) {
            self->post([next](Engine& e) { e.follow(next); });
          });
    });
  }

  void follow(const std::optional<std::string>& next) {
    if (ended) return;
    if (!next) return finish(std::nullopt, true);
    // Checked again because the delegate may return a different URL from the one it was offered.
    if (!HttpTransfer::checkUrl(*next).ok())
      return finish(Status(StatusCode::kInvalidArgument, "a redirect to a URL that is not http or https"), false);
    if (auto t = task.lock()) {
      std::lock_guard<std::mutex> hold(t->mutex_);
      t->currentURL_ = *next;
    }
    ++redirects;
    startAttempt();
  }

  void askTrust(const ServerTrust& trust, const Status& failure) {
    URLAuthenticationChallenge challenge;
    challenge.protectionSpace = {trust.host, trust.port, "https", "", URLProtectionSpace::kServerTrust};
    // The failure travels with the question, so that a refusal ends the task with the transport's
    // own error.
    challenge.serverTrust = trust;
    auto t = task.lock();
    if (!t) return;
    session->postToDelegate([self = shared_from_this(), t, challenge, trust, failure] {
      self->session->delegate().didReceiveSessionChallenge(
          *self->session, *t, challenge,
          [self, trust, failure](URLSessionAuthChallengeDisposition d, const std::optional<URLCredential>& c) {
            self->post([trust, failure, d, c](Engine& e) { e.answerTrust(trust, failure, d, c); });
          });
    });
  }

  void answerTrust(const ServerTrust& trust, const Status& failure, URLSessionAuthChallengeDisposition d,
                   const std::optional<URLCredential>& c) {
    if (ended) return;
    using D = URLSessionAuthChallengeDisposition;
    if (d == D::kCancelAuthenticationChallenge) return finish(Status(StatusCode::kCancelled, "cancelled"), false);
    // Default handling, a rejection, a missing credential or one made for a different key all
    // leave the server refused.
    if (d != D::kUseCredential || !c || c->trustedPublicKey != trust.publicKey) return finish(failure, false);
    trustedHost = trust.host;
    trustedPort = trust.port;
    trustedKey = trust.publicKey;
    startAttempt();
  }

  void cancel() {
    if (ended) return;
    if (auto t = task.lock()) {
      std::lock_guard<std::mutex> hold(t->mutex_);
      // Visible only for a moment, as finish() sets kCompleted. A task that was never resumed
      // takes the same way, so its delegate still hears of the cancellation.
      t->state_ = State::kCanceling;
    }
    transfer.reset();
    finish(Status(StatusCode::kCancelled, "cancelled"), false);
  }

  // The task's end: its last delegate calls run as one operation.
  void finish(const std::optional<Status>& error, bool downloaded) {
    // The first ending wins, so the delegate's last calls are made once even if an error and a
    // cancel() meet.
    if (ended) return;
    ended = true;
    transfer.reset();
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    // Saved only when the final answer came to a request that carried the login and was not a 401.
    // A 404 is enough, but after a redirect to another host credentialSent is false and nothing is
    // saved.
    if (downloaded && credentialSent && saveCredential && head && head->status != 401)
      URLCredentialStorage::shared().setCredential(*credential, credentialSpace);
    auto t = task.lock();
    if (!t) return;
    {
      std::lock_guard<std::mutex> hold(t->mutex_);
      t->state_ = State::kCompleted;
    }
    // From here the operation below owns the file. The path is emptied so that the destructor
    // cannot remove the file while the delegate is still reading it.
    std::string file = std::move(path);
    path.clear();
    // One operation keeps the order: the file is offered, then removed, then completion is
    // reported. taskEnded() comes last because it releases the session's hold on the task and may
    // announce that the session is idle.
    session->postToDelegate([session = session, t, error, downloaded, file] {
      if (downloaded) session->delegate().didFinishDownloadingToURL(*session, *t, file);
      if (!file.empty()) ::unlink(file.c_str());
      session->delegate().didCompleteWithError(*session, *t, error);
      session->taskEnded(t);
    });
  }
};

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, uint64_t identifier, std::string url)
    : engine_(std::make_shared<Engine>()), identifier_(identifier), originalURL_(url), currentURL_(std::move(url)) {
  engine_->session = std::move(session);
  engine_->queue = SerialQueue::create("com.zarvo.urlsession.task");
}

std::shared_ptr<URLSessionTask> URLSessionTask::make(std::shared_ptr<URLSession> session, uint64_t identifier,
                                                     std::string url) {
  auto task = std::shared_ptr<URLSessionTask>(new URLSessionTask(std::move(session), identifier, std::move(url)));
  // Set here because the constructor runs before the shared_ptr exists that the weak pointer
  // needs.
  task->engine_->task = task;
  return task;
}

URLSessionTask::~URLSessionTask() = default;

std::string URLSessionTask::currentURL() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return currentURL_;
}

URLSessionTask::State URLSessionTask::state() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return state_;
}

const char* URLSessionTask::stateWord(State state) {
  switch (state) {
    case State::kRunning:
      return "running";
    case State::kSuspended:
      return "suspended";
    case State::kCanceling:
      return "canceling";
    case State::kCompleted:
      return "completed";
  }
  // Reached only by a value outside the enum.
  return "completed";
}

std::string URLSessionTask::taskDescription() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
  std::lock_guard<std::mutex> hold(mutex_);
  description_ = std::move(description);
}

double URLSessionTask::priority() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return priority_;
}

void URLSessionTask::setPriority(double priority) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Values outside 0 to 1 are pulled to the nearer end, so 1.5 is kept as 1.
  priority_ = std::clamp(priority, 0.0, 1.0);
}

std::optional<HttpResponseHead> URLSessionTask::response() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return response_;
}

void URLSessionTask::resume() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Copied under the lock and used after it, so the mutex is free when the work is posted.
    engine = engine_;
  }
  if (!engine) return;
  // Held until the session counts it among its running tasks.
  engine->post([self = shared_from_this()](Engine& e) { e.begin(); });
}

void URLSessionTask::cancel() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    engine = engine_;
  }
  if (!engine) return;
  // Holding the task keeps the engine's weak pointer valid until the cancellation has run, even if
  // the caller lets go at once.
  engine->post([self = shared_from_this()](Engine& e) { e.cancel(); });
}

bool URLSessionTask::flag(const std::string& key) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = flags_.find(key);
  // An unknown key reads as false and is not added.
  return it != flags_.end() && it->second;
}

void URLSessionTask::setFlag(const std::string& key, bool value) {
  std::lock_guard<std::mutex> hold(mutex_);
  flags_[key] = value;
}

std::string URLSessionTask::shortDescription() const {
  // currentURL() and state() each take the mutex, so it must not be held here. The two are read
  // one after the other and may belong to different moments.
  return std::to_string(identifier_) + " " + redactedURL(currentURL()) + " " + stateWord(state());
}

std::optional<std::string> URLSessionTask::basicRealm(std::string_view v) { return schemeRealm(v, "basic"); }
std::optional<std::string> URLSessionTask::digestRealm(std::string_view v) { return schemeRealm(v, "digest"); }

std::optional<std::string> URLSessionTask::schemeRealm(std::string_view v, std::string_view scheme) {
  HttpAuthenticateField asked = HttpAuthenticateField::parse(v);
  // Any scheme other than "basic" is compared with Digest, so callers pass one of the two. A field
  // of the other method gives nothing, while a match without a realm may still give an empty one.
  if (asked.method != (scheme == "basic" ? HttpAuthChallenge::kMethodHttpBasic : HttpAuthChallenge::kMethodHttpDigest))
    return std::nullopt;
  return std::move(asked.realm);
}

// Sets the base and then the location on the same handle, which makes libcurl resolve a relative
// one: from the path /a/b, "c" leads to /a/c. Unknown schemes are let through so that redirect()
// can refuse them with its own error; a location that does not parse gives an empty string.
std::string URLSessionTask::resolvedLocation(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK)
    out = part(u, CURLUPART_URL);
  curl_url_cleanup(u);
  return out;
}

// Makes a URL fit for a description by dropping the fragment, the user and password, and the
// query's values. The names in the query stay, so "a=1&b" comes out as "a=&b".
std::string URLSessionTask::redactedURL(std::string_view url) {
  std::string out;
  if (size_t hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  std::string_view query;
  // Cut off before the authority is looked for, so that a "://" or '@' inside a query value is not
  // mistaken for part of it.
  if (size_t q = url.find('?'); q != std::string_view::npos) {
    query = url.substr(q + 1);
    url = url.substr(0, q);
  }
  // The authority follows "://" (anywhere: a text may lead with a key or a
  // name) or, at the text's start, "scheme:/", and then any more slashes:
  // libcurl takes "http:/user:pass@host" and "http:///user:pass@host" too.
  size_t authorityStart = std::string_view::npos;
  if (size_t s = url.find("://"); s != std::string_view::npos) {
    authorityStart = s + 3;
  } else if (size_t colon = url.find(':'); colon != std::string_view::npos && colon > 0 &&
                                           colon + 1 < url.size() && url[colon + 1] == '/' &&
                                           std::isalpha(static_cast<unsigned char>(url[0]))) {
    // Only characters allowed in a scheme may stand before the colon; any other text is not read
    // as a URL here.
    const bool scheme = std::all_of(url.begin(), url.begin() + colon, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
    if (scheme) authorityStart = colon + 1;
  }
  if (authorityStart != std::string_view::npos) {
    while (authorityStart < url.size() && url[authorityStart] == '/') ++authorityStart;
    size_t authorityEnd = url.find('/', authorityStart);
    std::string_view authority =
        url.substr(authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                                          : authorityEnd - authorityStart);
    // The last '@' counts, since a password may hold one unescaped: "u:p@q@host" leaves "host".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out.append(url.substr(0, authorityStart));
      out.append(authority.substr(at + 1));
      if (authorityEnd != std::string_view::npos) out.append(url.substr(authorityEnd));
    } else {
      out.append(url);
    }
  } else {
    out.append(url);
  }
  if (!query.empty()) {
    out += '?';
    bool first = true;
    while (true) {
      size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      if (!first) out += '&';
      first = false;
      size_t eq = pair.find('=');
      // When there is no '=', the whole pair is a name and is kept, and no '=' is added.
      out.append(pair.substr(0, eq));
      if (eq != std::string_view::npos) out += '=';
      // The last pair has no '&' after it. A trailing '&' leaves one more, empty pair, so "a=1&"
      // gives "a=&".
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return out;
}

}  // namespace plat
