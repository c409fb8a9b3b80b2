#include "platform/http/HttpSession.h"

#include <poll.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <boost/asio/post.hpp>
#include <mutex>

#include "platform/http/internal/CurlDriver.h"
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
  for (CURL* easy : spareEasy) curl_easy_cleanup(easy);
}

CURL* Driver::takeEasy() {
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    if (!spareEasy.empty()) {
      CURL* easy = spareEasy.back();
      spareEasy.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void Driver::giveBackEasy(CURL* easy) {
  // Every option back to its default (nothing of the last request stays);
  // the handle is in no multi handle by now.
  curl_easy_reset(easy);
  {
    std::lock_guard<std::mutex> lock(spareMutex);
    if (spareEasy.size() < kMaxSpareEasy) {
      spareEasy.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

void Driver::add(std::shared_ptr<Transfer> transfer) {
  Reactor::shared().post([self = shared_from_this(), transfer = std::move(transfer)] {
    if (self->stopped || transfer->cancelled.load()) return;
    if (transfer->expired) {
      transfer->onDone(CURLE_OPERATION_TIMEDOUT);
      self->flush();
      return;
    }
    self->running[transfer->easy] = transfer;
    CURLMcode rc = curl_multi_add_handle(self->multi, transfer->easy);
    if (rc != CURLM_OK) {
      self->running.erase(transfer->easy);
      transfer->onDone(CURLE_FAILED_INIT);
      self->flush();
      return;
    }
    // Sends the request in this same step rather than through the "at once"
    // timer libcurl has just asked for.
    self->action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void Driver::remove(std::shared_ptr<Transfer> transfer) {
  Reactor::shared().post([self = shared_from_this(), transfer = std::move(transfer)] {
    auto it = self->running.find(transfer->easy);
    transfer->deadline.reset();
    if (it == self->running.end()) return;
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
  flush();
  armPending();
}

void Driver::flush() {
  // A flush may not add to the list, but take it whole anyway.
  std::vector<std::shared_ptr<Transfer>> ready;
  ready.swap(dirty);
  for (const auto& transfer : ready) transfer->flush();
  if (dirty.empty()) {
    ready.clear();
    dirty.swap(ready);  // keeps the capacity
  }
}

void Driver::shutdown() {
  Reactor::shared().post([self = shared_from_this()] {
    if (self->stopped) return;
    self->stopped = true;
    for (auto& [easy, transfer] : self->running) {
      transfer->cancelled.store(true);
      transfer->deadline.reset();
      curl_multi_remove_handle(self->multi, easy);
    }
    self->running.clear();
    // Let go of the sockets while their numbers are still libcurl's (so no
    // other socket of the process can have taken one yet), then close the
    // cached connections.
    for (auto& [fd, socket] : self->sockets) {
      socket->closed = true;
      boost::system::error_code ignored;
      socket->descriptor.cancel(ignored);
      socket->descriptor.release();
    }
    self->sockets.clear();
    curl_multi_cleanup(self->multi);
    self->multi = nullptr;
    self->timer.cancel();
    self->dirty.clear();
    self->toArm.clear();
  });
}

void Driver::onSocket(CURL*, curl_socket_t fd, int what) {
  auto it = sockets.find(fd);
  if (what == CURL_POLL_REMOVE) {
    // No longer watched (idle in the connection cache, or about to be
    // closed): the reactor lets go of the descriptor without closing it,
    // since libcurl owns it. A socket closed without a callback (libcurl
    // drops connection attempts so) must not stay registered under a number
    // the next socket may get.
    if (it == sockets.end()) return;
    it->second->closed = true;
    boost::system::error_code ignored;
    it->second->descriptor.cancel(ignored);
    it->second->descriptor.release();
    sockets.erase(it);
    return;
  }
  if (it == sockets.end()) {
    auto socket = std::make_shared<Socket>(Reactor::shared().context());
    boost::system::error_code ec;
    socket->descriptor.assign(fd, ec);
    if (ec) return;
    socket->fd = fd;
    it = sockets.emplace(fd, std::move(socket)).first;
  }
  it->second->want = what;
  // Armed once libcurl's call returns (armPending), with the step's last wish.
  if (!it->second->armPending) {
    it->second->armPending = true;
    toArm.push_back(it->second);
  }
}

void Driver::armPending() {
  while (!toArm.empty()) {
    std::shared_ptr<Socket> socket = std::move(toArm.back());
    toArm.pop_back();
    socket->armPending = false;
    arm(socket);
  }
}

// The reactor's waits are edge-triggered: a wait is queued first, then the
// socket is polled once, so readiness that is already there is not missed.
void Driver::arm(const std::shared_ptr<Socket>& socket) {
  if (socket->closed || stopped) return;
  bool wantRead = (socket->want & CURL_POLL_IN) != 0;
  bool wantWrite = (socket->want & CURL_POLL_OUT) != 0;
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
  short events = static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
  if (events != 0) {
    int mask = 0;
    pollfd p{socket->fd, events, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) mask |= wantRead ? CURL_CSELECT_IN : 0;
      if (p.revents & (POLLOUT | POLLERR)) mask |= wantWrite ? CURL_CSELECT_OUT : 0;
    }
    if (mask != 0) {
      boost::asio::post(Reactor::shared().context(), [self, socket, mask] {
        if (socket->closed || self->stopped) return;
        self->action(socket->fd, mask);
      });
    }
  }
}

void Driver::action(curl_socket_t fd, int events) {
  if (stopped) return;
  int stillRunning = 0;
  curl_multi_socket_action(multi, fd, events, &stillRunning);
  drainMessages();
  flush();
  if (fd != CURL_SOCKET_TIMEOUT) {
    // Its wait was used up by this step.
    auto it = sockets.find(fd);
    if (it != sockets.end() && !it->second->armPending) arm(it->second);
  }
  armPending();
}

void Driver::onTimer(long timeoutMs) {
  if (timeoutMs < 0) {
    timer.cancel();
    return;
  }
  if (timeoutMs == 0) {
    // "At once": a plain handler, without a round through the timer queue.
    timer.cancel();
    boost::asio::post(Reactor::shared().context(), [self = shared_from_this()] {
      if (!self->stopped) self->action(CURL_SOCKET_TIMEOUT, 0);
    });
    return;
  }
  timer.expires_after(std::chrono::milliseconds(timeoutMs));
  timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || self->stopped) return;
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
    std::shared_ptr<Transfer> transfer = it->second;
    running.erase(it);
    curl_multi_remove_handle(multi, easy);
    transfer->onDone(code);
  }
}

}  // namespace http_internal

HttpSession::HttpSession(Options options)
    : options_(options), driver_(std::make_shared<http_internal::Driver>()) {
  curl_multi_setopt(driver_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, options_.maxConnectionsPerHost);
  driver_->maxIdleSeconds = options_.maxIdleSeconds;
}

HttpSession::~HttpSession() { driver_->shutdown(); }

std::shared_ptr<HttpSession> HttpSession::shared() {
  // Never destroyed: transfers may still end after main() returns.
  static auto* session = new std::shared_ptr<HttpSession>(new HttpSession(Options{}));
  return *session;
}

std::shared_ptr<HttpSession> HttpSession::create(Options options) {
  return std::shared_ptr<HttpSession>(new HttpSession(options));
}

long HttpSession::connectionsOpened() const { return driver_->connectionsOpened.load(); }

}  // namespace plat
