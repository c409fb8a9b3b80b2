// The reactor side of HttpSession and HttpTransfer: a libcurl multi handle
// driven through the multi socket interface on plat::Reactor. Everything in
// here runs on the reactor's I/O thread unless a member says otherwise.
#pragma once

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/internal/ClockTimer.h"
#include "platform/http/HttpTransfer.h"

namespace plat::http_internal {

struct Transfer;

// One of libcurl's sockets. A connection's socket (opened through
// Driver::openSocket) stays registered with the reactor from libcurl's first
// report until libcurl closes it (Driver::closeSocket), across the requests
// that reuse it, idle in the cache included: no registration per request.
// Any other socket libcurl reports (its resolver's, which it closes without
// the callback) is watched from its first report to its CURL_POLL_REMOVE.
// The descriptor is libcurl's own (no copy): it is released, never closed,
// by the reactor, except through closeSocket.
struct Socket {
  explicit Socket(boost::asio::io_context& io) : descriptor(io) {}
  // Whatever path drops it: libcurl's descriptor is never closed here.
  ~Socket() {
    if (descriptor.is_open()) descriptor.release();
  }
  boost::asio::posix::stream_descriptor descriptor;
  curl_socket_t fd = CURL_SOCKET_BAD;
  int want = 0;                                      // CURL_POLL_*; 0 while idle
  // Opened through openSocket: kept until closeSocket.
  bool kept = false;
  // Registered for writes as well (a write wait has run).
  bool writeRegistered = false;
  bool readWaiting = false;
  bool writeWaiting = false;
  bool closed = false;
  bool armPending = false;
  // The connection's ends, learnt when a request first asks to reuse it.
  int localPort = -1;
  int peerPort = -1;
  std::string peerIp;
};

// What an easy handle's callbacks and error buffer are set to, once per
// handle: it points at each transfer the handle carries in turn, so a kept
// handle's next start sets none of them again. It also remembers the
// per-start options the handle holds, so that a start sets only those that
// differ (options are parsed and copied by libcurl on every set).
struct EasyContext {
  Transfer* transfer = nullptr;
  std::array<char, CURL_ERROR_SIZE + 1> errorBuffer{};
  // Valid while the handle keeps its options (Driver::Spare::keepsOptions).
  std::string url;
  bool httpsOnly = false;
  bool followRedirects = false;
  // A body (or an empty POST's) was set by the last start.
  bool postFields = false;
  // The last start made a GET without a body: the handle's method still is.
  bool plainGet = false;
};

struct Driver : std::enable_shared_from_this<Driver> {
  Driver();
  ~Driver();

  // Any thread: queue on the reactor.
  void add(std::shared_ptr<Transfer> transfer);
  // Once the driver is shared: the reactor starts waiting for add()'s wake-ups.
  void startWakeups();
  void remove(std::shared_ptr<Transfer> transfer);
  // Any thread: ends every transfer without events and closes the
  // connections; the driver is not used afterwards.
  void shutdown();

  // Reactor only.
  void addNow(const std::shared_ptr<Transfer>& transfer);
  void waitForWakeup();
  void action(curl_socket_t fd, int events);
  void arm(const std::shared_ptr<Socket>& socket);
  // Arms the sockets whose wishes libcurl changed during its last call.
  void armPending();
  void drainMessages();
  // The transfer's own time-out was reached: it ends with
  // CURLE_OPERATION_TIMEDOUT, or at once when it is added later.
  void expire(const std::shared_ptr<Transfer>& transfer);
  void onSocket(CURL* easy, curl_socket_t fd, int what);
  // Whether the idle kept-alive connection with these ends has bytes (or its
  // end) waiting that no request asked for.
  bool idleConnectionHoldsInput(const char* peerIp, int peerPort, int localPort);
  curl_socket_t openSocket(const curl_sockaddr& address);
  int closeSocket(curl_socket_t fd);
  // The reactor lets go of the descriptor without closing it.
  void release(const std::shared_ptr<Socket>& socket);
  // A socket the reactor could not register.
  void failSocket(curl_socket_t fd);
  void onTimer(long timeoutMs);
  // libcurl's "at once" timer: one step with CURL_SOCKET_TIMEOUT, queued
  // behind the reactor's other work, unless a step has run it by then.
  void postAtOnce();
  // Hands each transfer's events of this reactor step to its owner, one
  // task per transfer (held while a start on the reactor is under way).
  void flush();
  void postFlush();

  // Any thread. Easy handles of ended transfers are kept for the next ones,
  // with their time-out timers: making one costs more than a kept-alive
  // exchange's own work, and a kept timer's running wait serves the next
  // arming without a timer operation on the reactor. A handle whose last
  // transfer set only the options every start sets again keeps them (and
  // its read buffer); any other is reset to libcurl's defaults first, so
  // nothing of its last request stays.
  struct Spare {
    CURL* easy = nullptr;
    std::unique_ptr<dispatch_internal::ClockTimer> deadline;
    // Holds the options every transfer shares and only those start() sets
    // again (false: libcurl's defaults).
    bool keepsOptions = false;
    // The header lines of its last transfer: the next one with the same
    // lines uses the list again.
    curl_slist* headers = nullptr;
    // Made with the handle and kept with it (its callbacks point here).
    std::unique_ptr<EasyContext> context;
  };
  Spare takeEasy();
  void giveBackEasy(Spare spare);
  // Reactor: the stale spares become copies of themselves (see giveBackEasy).
  void renewStaleEasy();
  // Reactor: a transfer that has ended and left the multi handle gives its
  // handle (and time-out timer) back at once, so an owner chaining its next
  // request from the completion gets the same, warm handle.
  void releaseEasy(Transfer& transfer);
  static constexpr size_t kMaxSpareEasy = 8;

  CURLM* multi = nullptr;
  boost::asio::steady_timer timer;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
  // The node of the last transfer that ended, kept for the next one: one
  // transfer after another enters the table without an allocation.
  decltype(running)::node_type spareRunning;
  void enterRunning(CURL* easy, const std::shared_ptr<Transfer>& transfer);
  // Transfers with events waiting for flush(), and the list the outermost
  // flush delivers from.
  std::vector<std::shared_ptr<Transfer>> dirty;
  std::vector<std::shared_ptr<Transfer>> flushing;
  std::vector<std::shared_ptr<Socket>> toArm;
  std::atomic<long> connectionsOpened{0};
  long maxIdleSeconds = 118;
  bool stopped = false;
  // Inside a libcurl call of add or action (its callbacks run now).
  bool inCurl = false;
  // libcurl's last timer wish was "at once", and no step has run since.
  bool atOnceDue = false;
  bool atOncePosted = false;
  bool timerArmed = false;
  // Starts on the reactor under way: their events wait (see add).
  int deliveryHeld = 0;
  // Flushes under way on the reactor's stack (an owner run in place may
  // start a step of its own from there).
  int flushDepth = 0;
  bool flushPosted = false;

 private:
  // Transfers added from other threads wait here. The first of a batch wakes
  // the reactor through wakeFd: outside every lock of the reactor's, so the
  // woken thread does not run into the adding thread still holding the
  // reactor's queue (as a post would).
  std::mutex addMutex;
  std::vector<std::shared_ptr<Transfer>> toAdd;  // guarded by addMutex
  int wakeFd = -1;
  std::optional<boost::asio::posix::stream_descriptor> wakeDescriptor;

  std::mutex spareMutex;
  std::vector<Spare> spareEasy;  // guarded by spareMutex
  // Spares a transfer used, waiting to be copied before they serve again
  // (libcurl before 8.1); a renewal is posted for them.
  std::vector<Spare> staleEasy;  // guarded by spareMutex
  bool renewalPosted = false;    // guarded by spareMutex
  std::vector<Spare> renewing;   // reactor only: keeps its room between renewals
};

// The events of one reactor step for one transfer, delivered in one task of
// the owner's queue in the order of the contract.
struct Batch {
  std::optional<HttpResponseHead> head;
  std::string body;
  // Rare: kept out of line, so that every other batch moves less.
  std::shared_ptr<const HttpAuthChallenge> challenge;
  bool connected = false;
  // The transfer's completion goes out (it stays in the transfer).
  bool completionDue = false;
  // The head is due before the body: read when the batch goes out, unless
  // the completion in the same batch carries it (headInCompletion), so a
  // response that ends within one step is read once.
  bool headDue = false;
  bool headInCompletion = false;
  bool empty() const { return !connected && !head && !headDue && body.empty() && !completionDue && !challenge; }
  // Empty again once moved from: cheaper than a new batch assigned.
  void clear() {
    connected = false;
    head.reset();
    headDue = false;
    headInCompletion = false;
    body.clear();
    completionDue = false;
    challenge.reset();
  }
};

enum class ChallengeAnswer { kCredential, kContinue, kCancel };

// The most of a challenge's body held while it waits for its answer.
inline constexpr size_t kMaxHeldChallengeBody = 64 * 1024;

// Delivery state shared by the owner's queue and the reactor. Made per
// exchange: kept small enough (what only a few transfers need is made on
// demand) that make_shared's block is served from glibc's per-thread cache.
struct Transfer : std::enable_shared_from_this<Transfer> {
  // Built around its request and events (moved in, not assigned over default
  // ones); provided, so that make_shared runs only the member initialisers
  // instead of zeroing the whole object first.
  Transfer(HttpRequestSpec&& request, HttpTransferEvents&& owned) : spec(std::move(request)), events(std::move(owned)) {
    collector.setKeepsFields(spec.keepResponseFields);
  }
  ~Transfer();

  // Reactor.
  size_t onWrite(const char* data, size_t size);
  // False ends the transfer.
  bool onHeaderLine(const char* data, size_t size);
  void onConnected();
  // The request is about to go on the connection with these ends; false
  // ends this attempt (see freshConnectionDue).
  bool onRequestDue(const char* peerIp, int peerPort, int localPort);
  void onDone(CURLcode code);
  void onConsumed(size_t bytes);  // owner's queue
  void resume();                  // reactor
  // Takes the step's batch and queues it on the owner's queue.
  void flush();
  // The owner answered the challenge it was given.
  void onAnswer(ChallengeAnswer answer, std::optional<HttpCredential> credential);  // reactor
  // The time-out came while a challenge waited for its answer.
  void expireChallenge();  // reactor

  std::shared_ptr<Driver> driver;
  HttpRequestSpec spec;
  // The owner's executor: its own copy, or one shared with its owner.
  HttpExecutor executor;
  SharedHttpExecutor sharedExecutor;
  void run(std::function<void()>&& task) { (sharedExecutor ? *sharedExecutor : executor)(std::move(task)); }
  HttpTransferEvents events;
  // Null once the transfer has ended on the reactor (Driver::releaseEasy).
  CURL* easy = nullptr;
  // Goes back with the easy handle.
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  // Goes back with the easy handle; its errorBuffer is this transfer's.
  std::unique_ptr<EasyContext> context;
  // The whole exchange's time-out on plat::Clock (so a test's manual clock
  // moves it); armed by start(), then touched only on the reactor. An ended
  // transfer leaves it armed for the handle's next start to replace; a
  // firing finds the transfer finished and does nothing.
  std::unique_ptr<dispatch_internal::ClockTimer> deadline;

  // Reactor-only state.
  HttpHeaderCollector collector;
  Batch batch;
  // Built on the reactor when the transfer ends, then read (and moved from)
  // only by the owner's task that delivers it: kept here rather than moved
  // through the batch into that task.
  std::optional<HttpCompletion> completion;
  bool queuedForFlush = false;
  bool headDelivered = false;
  bool connectedDelivered = false;
  bool expired = false;
  // Shared with the owner's queue: it gives bytes back without a trip to the
  // reactor unless the transfer is paused.
  std::atomic<bool> paused{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> cancelled{false};
  // Left only with options the next start() sets again (see Driver::Spare);
  // cleared by any other option (a key pin, a pinned address, a login, a
  // client certificate, a method other than GET or POST, a credential).
  bool easyKeepsOptions = true;
  std::atomic<size_t> inFlight{0};
  uint64_t bodyBytes = 0;
  // The key of a server whose certificate failed the check (reactor).
  std::unique_ptr<std::string> peerPublicKey;

  // A response that asks for authentication, held back from the owner until
  // the challenge is answered (reactor only).
  bool challengeHeld = false;
  bool awaitingAnswer = false;
  // A decoded body in more than one content coding (see onHeaderLine).
  bool codingRefused = false;
  // The kept-alive connection chosen held bytes before the request went: the
  // attempt was ended, and the request goes again on a new connection.
  bool freshConnectionDue = false;
  unsigned failures = 0;
  // Made for the first such response only: every other transfer is built
  // and torn down without it.
  struct Held {
    HttpResponseHead head;
    std::string body;
    std::optional<HttpCompletion> completion;
  };
  std::unique_ptr<Held> held;

 private:
  bool asksForAuthentication(const HttpResponseHead& head) const;
  HttpAuthChallenge makeChallenge();
  Held& hold();
  void releaseHeld();
  // Ends the transfer with its completion.
  void finish();
  void markDirty();
  // The response's head; `takeFields` moves the fields out of the collector
  // (the head is not read again).
  HttpResponseHead readHead(bool takeFields = false);
  // Reads a due head into the batch as the response stands now.
  void readDueHead(bool takeFields = false);
};

// The sender a challenge carries: answers go to the reactor, once.
class ChallengeSender : public HttpChallengeSender {
 public:
  explicit ChallengeSender(std::shared_ptr<Transfer> transfer);
  void useCredential(const HttpCredential& credential) override;
  void continueWithoutCredential() override;
  void performDefaultHandling() override;
  void rejectProtectionSpaceAndContinue() override;
  void cancelAuthenticationChallenge() override;

 private:
  void answer(ChallengeAnswer answer, std::optional<HttpCredential> credential);
  std::weak_ptr<Transfer> transfer_;
  std::atomic<bool> answered_{false};
};

}  // namespace plat::http_internal
