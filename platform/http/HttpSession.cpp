#include "platform/http/HttpSession.h"

#include <arpa/inet.h>
#include <locale.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <boost/asio/post.hpp>
#include <mutex>
#include <utility>

#include "platform/http/internal/CurlDriver.h"
#include "platform/netstats/NetStatsManager.h"
#include "platform/reactor/Reactor.h"

namespace plat {
namespace http_internal {
namespace {

// The reactor outlives main(): OpenSSL must not free its globals at exit
// while a connection may still be set up on the reactor's thread. Asked
// before anything else in the process initialises OpenSSL.
[[maybe_unused]] const int kOpenSslKeptAtExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

int socketCallback(CURL* easy, curl_socket_t fd, int what, void* userp, void*) {
  static_cast<Driver*>(userp)->onSocket(easy, fd, what);
  return 0;
}

int timerCallback(CURLM*, long timeoutMs, void* userp) {
  static_cast<Driver*>(userp)->onTimer(timeoutMs);
  return 0;
}

// Before 8.1, libcurl keeps a pointer to the last field a handle's transfer
// stored, frees the fields when the handle's next transfer starts, and does
// not forget the pointer: a host whose first field line of that transfer is
// folded (begins with a blank) makes libcurl continue, and write over, the
// freed field. There a handle serves its next transfer as a copy, which
// holds its options and starts clean.
bool handlesStartTransfersClean() {
  static const bool clean = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080100;
  return clean;
}

// libcurl turns a host name into its ASCII form in the character set of the
// calling thread's locale, and the process keeps the C locale: a host name in
// Unicode, in a URL or a Location, failed as a malformed URL. Its steps run
// with a UTF-8 character set, on this thread only and for the step.
class Utf8CharactersForCurl {
 public:
  Utf8CharactersForCurl() : previous_(utf8() ? uselocale(utf8()) : nullptr) {}
  ~Utf8CharactersForCurl() {
    if (previous_ != nullptr) uselocale(previous_);
  }
  Utf8CharactersForCurl(const Utf8CharactersForCurl&) = delete;
  Utf8CharactersForCurl& operator=(const Utf8CharactersForCurl&) = delete;

 private:
  static locale_t utf8() {
    static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return kUtf8;
  }
  locale_t previous_;
};

}  // namespace

Driver::Driver() : timer(Reactor::shared().context()) {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, socketCallback);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, timerCallback);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

Driver::~Driver() {
  sockets.clear();  // released before libcurl closes them
  if (multi != nullptr) curl_multi_cleanup(multi);
  for (std::vector<Spare>* spares : {&spareEasy, &staleEasy}) {
    for (Spare& spare : *spares) {
      curl_easy_cleanup(spare.easy);
      curl_slist_free_all(spare.headers);
    }
  }
}

Driver::Spare Driver::takeEasy() {
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    if (!spareEasy.empty()) {
      Spare spare = std::move(spareEasy.back());
      spareEasy.pop_back();
      return spare;
    }
  }
  return Spare{curl_easy_init(), nullptr, false, nullptr, std::make_unique<EasyContext>()};
}

void Driver::giveBackEasy(Spare spare) {
  // The handle is in no multi handle by now.
  if (!spare.keepsOptions) curl_easy_reset(spare.easy);
  if (spare.context) spare.context->transfer = nullptr;
  const bool clean = handlesStartTransfersClean();
  bool kept = false;
  bool postRenewal = false;
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    if (spareEasy.size() + staleEasy.size() < kMaxSpareEasy) {
      kept = true;
      if (clean) {
        spareEasy.push_back(std::move(spare));
      } else {
        // Copied after this step, while the owner's next exchange is out: an
        // owner chaining it from the completion takes another spare (or
        // makes one) rather than wait for the copy.
        staleEasy.push_back(std::move(spare));
        postRenewal = !std::exchange(renewalPosted, true);
      }
    }
  }
  if (postRenewal)
    boost::asio::post(Reactor::shared().context(), [self = shared_from_this()] { self->renewStaleEasy(); });
  if (kept) return;
  curl_easy_cleanup(spare.easy);
  curl_slist_free_all(spare.headers);
}

void Driver::renewStaleEasy() {
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    renewing.swap(staleEasy);
    renewalPosted = false;
  }
  for (Spare& spare : renewing) {
    CURL* copy = curl_easy_duphandle(spare.easy);
    curl_easy_cleanup(spare.easy);
    spare.easy = copy;
    if (copy == nullptr) {
      curl_slist_free_all(spare.headers);
      continue;
    }
    std::lock_guard<std::mutex> lock(spareMutex);
    spareEasy.push_back(std::move(spare));
  }
  renewing.clear();
}

void Driver::add(std::shared_ptr<Transfer> transfer) {
  if (Reactor::shared().isCurrent()) {
    // An owner on the reactor (a completion chaining its next request): the
    // request goes out in this step. Events of its first step wait until
    // start() has returned to the owner, for the step being delivered or a
    // flush of their own.
    ++deliveryHeld;
    addNow(transfer);
    --deliveryHeld;
    if (!dirty.empty() && flushDepth == 0) postFlush();
    return;
  }
  if (wakeFd < 0) {
    Reactor::shared().post([self = shared_from_this(), transfer = std::move(transfer)] { self->addNow(transfer); });
    return;
  }
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(addMutex);
    first = toAdd.empty();
    toAdd.push_back(std::move(transfer));
  }
  if (first) {
    const uint64_t one = 1;
    // Only fails when the counter is full, which wakes the reactor anyway.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
}

void Driver::postFlush() {
  if (flushPosted) return;
  flushPosted = true;
  boost::asio::post(Reactor::shared().context(), [self = shared_from_this()] {
    self->flushPosted = false;
    if (!self->stopped) self->flush();
  });
}

void Driver::startWakeups() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return;  // adds are posted
  boost::system::error_code ec;
  wakeDescriptor.emplace(Reactor::shared().context());
  wakeDescriptor->assign(fd, ec);
  if (ec) {
    wakeDescriptor.reset();
    ::close(fd);
    return;
  }
  wakeFd = fd;
  waitForWakeup();
}

void Driver::waitForWakeup() {
  // Holds the driver until shutdown() closes the descriptor.
  wakeDescriptor->async_wait(boost::asio::posix::descriptor_base::wait_read,
                             [self = shared_from_this()](const boost::system::error_code& ec) {
                               if (ec || self->stopped) return;
                               uint64_t count = 0;
                               [[maybe_unused]] ssize_t n = ::read(self->wakeFd, &count, sizeof count);
                               std::vector<std::shared_ptr<Transfer>> batch;
                               {
                                 std::lock_guard<std::mutex> lock(self->addMutex);
                                 batch.swap(self->toAdd);
                               }
                               for (const auto& transfer : batch) self->addNow(transfer);
                               self->waitForWakeup();
                             });
}

void Driver::addNow(const std::shared_ptr<Transfer>& transfer) {
  if (stopped || transfer->cancelled.load()) return;
  if (transfer->expired) {
    transfer->onDone(CURLE_OPERATION_TIMEDOUT);
    flush();
    return;
  }
  enterRunning(transfer->easy, transfer);
  // Sends the request in this same step rather than through the "at once"
  // timer libcurl asks for here (action() takes its place).
  const bool wasInCurl = std::exchange(inCurl, true);
  CURLMcode rc = curl_multi_add_handle(multi, transfer->easy);
  inCurl = wasInCurl;
  if (rc != CURLM_OK) {
    running.erase(transfer->easy);
    transfer->onDone(CURLE_FAILED_INIT);
    flush();
    if (atOnceDue && !inCurl) postAtOnce();
    return;
  }
  action(CURL_SOCKET_TIMEOUT, 0);
}

void Driver::enterRunning(CURL* easy, const std::shared_ptr<Transfer>& transfer) {
  if (spareRunning.empty()) {
    running[easy] = transfer;
    return;
  }
  spareRunning.key() = easy;
  spareRunning.mapped() = transfer;
  auto entered = running.insert(std::move(spareRunning));
  if (!entered.inserted) {
    entered.position->second = transfer;
    spareRunning = std::move(entered.node);
    spareRunning.mapped().reset();
  }
}

void Driver::remove(std::shared_ptr<Transfer> transfer) {
  Reactor::shared().post([self = shared_from_this(), transfer = std::move(transfer)] {
    if (transfer->deadline) transfer->deadline->cancel();
    // A transfer that has ended meanwhile gave its handle back (another
    // transfer may run on it by now).
    if (transfer->easy == nullptr) return;
    auto it = self->running.find(transfer->easy);
    if (it == self->running.end() || it->second != transfer) return;
    curl_multi_remove_handle(self->multi, transfer->easy);
    self->running.erase(it);
    self->armPending();
  });
}

void Driver::expire(const std::shared_ptr<Transfer>& transfer) {
  if (stopped || transfer->finished.load() || transfer->cancelled.load()) return;
  if (transfer->awaitingAnswer) {
    transfer->expireChallenge();
    flush();
    return;
  }
  auto it = running.find(transfer->easy);
  if (it == running.end()) {
    transfer->expired = true;
    return;
  }
  running.erase(it);
  curl_multi_remove_handle(multi, transfer->easy);
  transfer->onDone(CURLE_OPERATION_TIMEDOUT);
  releaseEasy(*transfer);
  flush();
  armPending();
}

void Driver::releaseEasy(Transfer& transfer) {
  // Held on while a challenge waits for its answer (the handle sends the
  // request again).
  if (transfer.easy == nullptr || !transfer.finished.load()) return;
  giveBackEasy({transfer.easy, std::move(transfer.deadline), transfer.easyKeepsOptions, transfer.headerList,
                std::move(transfer.context)});
  transfer.easy = nullptr;
  transfer.headerList = nullptr;
}

void Driver::flush() {
  if (deliveryHeld > 0) return;
  // Owners add to the list when a transfer they start here has events in
  // its first step (its connection ready, or its end): delivered in a few
  // more rounds once the owner has returned, then in a flush of their own,
  // so a chain of transfers that each end at once still lets the reactor's
  // other work in.
  constexpr int kRounds = 4;
  // The outermost flush takes turns with a kept list, so that neither list
  // loses its room (an owner run in place adds its next transfer to dirty
  // while the list before it is delivered); a nested one has its own.
  std::vector<std::shared_ptr<Transfer>> nested;
  std::vector<std::shared_ptr<Transfer>>& ready = flushDepth == 0 ? flushing : nested;
  ++flushDepth;
  for (int round = 0; round < kRounds && !dirty.empty(); ++round) {
    ready.swap(dirty);
    for (const auto& transfer : ready) transfer->flush();
    ready.clear();
  }
  --flushDepth;
  if (dirty.empty()) {
    if (&ready == &nested) dirty.swap(nested);  // keeps the capacity
  } else if (flushDepth == 0) {
    postFlush();
  }
}

void Driver::shutdown() {
  Reactor::shared().post([self = shared_from_this()] {
    if (self->stopped) return;
    self->stopped = true;
    for (auto& [easy, transfer] : self->running) {
      transfer->cancelled.store(true);
      if (transfer->deadline) transfer->deadline->cancel();
      curl_multi_remove_handle(self->multi, easy);
    }
    self->running.clear();
    // Let go of the sockets while their numbers are still libcurl's (so no
    // other socket of the process can have taken one yet), then close the
    // cached connections.
    for (auto& [fd, socket] : self->sockets) self->release(socket);
    self->sockets.clear();
    curl_multi_cleanup(self->multi);
    self->multi = nullptr;
    self->timer.cancel();
    self->dirty.clear();
    self->toArm.clear();
    if (self->wakeDescriptor) {
      boost::system::error_code ignored;
      self->wakeDescriptor->close(ignored);
      self->wakeFd = -1;
    }
    std::lock_guard<std::mutex> lock(self->addMutex);
    self->toAdd.clear();
  });
}

void Driver::onSocket(CURL*, curl_socket_t fd, int what) {
  auto it = sockets.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == sockets.end()) return;
    // A connection's socket idle in the cache (or about to be closed) stays
    // registered, wanting nothing, until closeSocket: a wait still queued
    // finds nothing wanted and does nothing.
    if (it->second->kept) {
      it->second->want = 0;
      return;
    }
    // Any other socket is let go without being closed (libcurl owns it): it
    // is closed without a callback, and must not stay registered under a
    // number the next socket may get.
    release(it->second);
    sockets.erase(it);
    return;
  }
  if (it == sockets.end()) it = sockets.emplace(fd, std::make_shared<Socket>(Reactor::shared().context())).first;
  Socket& socket = *it->second;
  if (!socket.descriptor.is_open()) {
    boost::system::error_code ec;
    socket.descriptor.assign(fd, ec);
    if (ec) {
      sockets.erase(it);
      failSocket(fd);
      return;
    }
    socket.fd = fd;
  }
  socket.want = what;
  // Armed once libcurl's call returns (armPending), with the step's last wish.
  if (!socket.armPending) {
    socket.armPending = true;
    toArm.push_back(it->second);
  }
}

bool Driver::idleConnectionHoldsInput(const char* peerIp, int peerPort, int localPort) {
  for (auto& [fd, socket] : sockets) {
    // A socket some transfer waits on is no idle connection's.
    if (!socket->kept || socket->closed || socket->want != 0) continue;
    if (socket->localPort < 0) {
      sockaddr_storage local{};
      sockaddr_storage peer{};
      socklen_t localLength = sizeof local;
      socklen_t peerLength = sizeof peer;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
          ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.ss_family != peer.ss_family)
        continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (peer.ss_family == AF_INET) {
        const auto& l = reinterpret_cast<const sockaddr_in&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
        socket->localPort = ntohs(l.sin_port);
        socket->peerPort = ntohs(p.sin_port);
        inet_ntop(AF_INET, &p.sin_addr, text, sizeof text);
      } else if (peer.ss_family == AF_INET6) {
        const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& p = reinterpret_cast<const sockaddr_in6&>(peer);
        socket->localPort = ntohs(l.sin6_port);
        socket->peerPort = ntohs(p.sin6_port);
        inet_ntop(AF_INET6, &p.sin6_addr, text, sizeof text);
      } else {
        continue;
      }
      socket->peerIp = text;
    }
    if (socket->localPort != localPort || socket->peerPort != peerPort || peerIp == nullptr ||
        socket->peerIp != peerIp)
      continue;
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1 && wait.revents != 0;
  }
  return false;
}

curl_socket_t Driver::openSocket(const curl_sockaddr& address) {
  const curl_socket_t fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  // An entry left under this number belongs to a socket closed behind our
  // back: let it go before the new socket takes the number.
  if (auto it = sockets.find(fd); it != sockets.end()) {
    release(it->second);
    sockets.erase(it);
  }
  auto socket = std::make_shared<Socket>(Reactor::shared().context());
  socket->kept = true;
  sockets.emplace(fd, std::move(socket));
  return fd;
}

int Driver::closeSocket(curl_socket_t fd) {
  // Let go while the number is still this socket's, then close it; the
  // socket's final counts reach the network statistics before it goes.
  if (auto it = sockets.find(fd); it != sockets.end()) {
    release(it->second);
    sockets.erase(it);
  }
  NetStatsManager::noteClosingSocket(fd);
  return ::close(fd);
}

void Driver::release(const std::shared_ptr<Socket>& socket) {
  socket->closed = true;
  if (!socket->descriptor.is_open()) return;
  boost::system::error_code ignored;
  socket->descriptor.cancel(ignored);
  socket->descriptor.release();
}

void Driver::failSocket(curl_socket_t fd) {
  // Nothing would ever wake the transfer: libcurl ends it with the socket's
  // error in a later step.
  boost::asio::post(Reactor::shared().context(), [self = shared_from_this(), fd] {
    if (!self->stopped) self->action(fd, CURL_CSELECT_ERR);
  });
}

void Driver::armPending() {
  while (!toArm.empty()) {
    std::shared_ptr<Socket> socket = std::move(toArm.back());
    toArm.pop_back();
    socket->armPending = false;
    arm(socket);
  }
}

// Each wait started on an idle descriptor re-arms its registration with the
// kernel, which reports readiness that is already there: nothing is missed
// between libcurl's last read and the wait.
void Driver::arm(const std::shared_ptr<Socket>& socket) {
  if (socket->closed || stopped) return;
  bool wantRead = (socket->want & CURL_POLL_IN) != 0;
  bool wantWrite = (socket->want & CURL_POLL_OUT) != 0;
  if (wantWrite) {
    socket->writeRegistered = true;
  } else if (wantRead && socket->writeRegistered && !socket->readWaiting && !socket->writeWaiting) {
    // Once a write wait has run, the registration reports every change of
    // the send buffer (each acknowledgement), waking the reactor for
    // nothing between requests: registered afresh, for reads only, once the
    // connection has been set up.
    boost::system::error_code ec;
    socket->descriptor.release();
    socket->descriptor.assign(socket->fd, ec);
    if (ec) {
      failSocket(socket->fd);
      return;
    }
    socket->writeRegistered = false;
  }
  auto self = shared_from_this();
  if (wantRead && !socket->readWaiting) {
    socket->readWaiting = true;
    socket->descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                  [self, socket](const boost::system::error_code& ec) {
                                    socket->readWaiting = false;
                                    if (ec || socket->closed || self->stopped) return;
                                    if ((socket->want & CURL_POLL_IN) == 0) return;
                                    self->action(socket->fd, CURL_CSELECT_IN);
                                  });
  }
  if (wantWrite && !socket->writeWaiting) {
    socket->writeWaiting = true;
    socket->descriptor.async_wait(boost::asio::posix::descriptor_base::wait_write,
                                  [self, socket](const boost::system::error_code& ec) {
                                    socket->writeWaiting = false;
                                    if (ec || socket->closed || self->stopped) return;
                                    if ((socket->want & CURL_POLL_OUT) == 0) return;
                                    self->action(socket->fd, CURL_CSELECT_OUT);
                                  });
  }
}

void Driver::action(curl_socket_t fd, int events) {
  if (stopped) return;
  // Runs every expired timer, an "at once" included.
  if (fd == CURL_SOCKET_TIMEOUT) atOnceDue = false;
  int stillRunning = 0;
  const bool wasInCurl = std::exchange(inCurl, true);
  {
    const Utf8CharactersForCurl utf8;
    curl_multi_socket_action(multi, fd, events, &stillRunning);
  }
  drainMessages();
  inCurl = wasInCurl;
  flush();
  if (fd != CURL_SOCKET_TIMEOUT) {
    // Its wait was used up by this step.
    auto it = sockets.find(fd);
    if (it != sockets.end() && !it->second->armPending) arm(it->second);
  }
  armPending();
  // Asked for during this step: one more step, after whatever is queued.
  if (atOnceDue && !inCurl) postAtOnce();
}

void Driver::postAtOnce() {
  if (atOncePosted) return;
  atOncePosted = true;
  boost::asio::post(Reactor::shared().context(), [self = shared_from_this()] {
    self->atOncePosted = false;
    if (!self->stopped && self->atOnceDue) self->action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void Driver::onTimer(long timeoutMs) {
  // Each call replaces the last wish.
  atOnceDue = timeoutMs == 0;
  if (timerArmed) {
    timerArmed = false;
    timer.cancel();
  }
  if (timeoutMs < 0) return;
  if (timeoutMs == 0) {
    // "At once": a plain handler, without a round through the timer queue;
    // asked for inside one of our libcurl calls, the step itself posts it
    // once it is over, unless it has run the timers by then.
    if (!inCurl) postAtOnce();
    return;
  }
  timerArmed = true;
  timer.expires_after(std::chrono::milliseconds(timeoutMs));
  timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || self->stopped) return;
    self->timerArmed = false;
    self->action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void Driver::drainMessages() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    CURLcode code = msg->data.result;
    auto it = running.find(easy);
    if (it == running.end()) continue;
    auto node = running.extract(it);
    std::shared_ptr<Transfer> transfer = std::move(node.mapped());
    spareRunning = std::move(node);
    curl_multi_remove_handle(multi, easy);
    transfer->onDone(code);
    releaseEasy(*transfer);
  }
}

}  // namespace http_internal

HttpSession::HttpSession(Options options)
    : options_(options), driver_(std::make_shared<http_internal::Driver>()) {
  curl_multi_setopt(driver_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options_.maxConnectionsPerHost);
  driver_->maxIdleSeconds = options_.maxIdleSeconds;
  driver_->startWakeups();
}

HttpSession::~HttpSession() { driver_->shutdown(); }

const std::shared_ptr<HttpSession>& HttpSession::shared() {
  // Never destroyed: transfers may still end after main() returns.
  static auto* session = new std::shared_ptr<HttpSession>(new HttpSession(Options{}));
  return *session;
}

std::shared_ptr<HttpSession> HttpSession::create(Options options) {
  return std::shared_ptr<HttpSession>(new HttpSession(options));
}

long HttpSession::connectionsOpened() const { return driver_->connectionsOpened.load(); }

}  // namespace plat
