// The reactor side of HttpSession and HttpTransfer: a libcurl multi handle
// driven through the multi socket interface on plat::Reactor. Everything in
// here runs on the reactor's I/O thread unless a member says otherwise.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <unordered_map>

#include "platform/http/HttpTransfer.h"

namespace plat::http_internal {

struct Transfer;

struct Socket {
  explicit Socket(boost::asio::io_context& io) : descriptor(io) {}
  boost::asio::posix::stream_descriptor descriptor;  // over a dup of libcurl's socket
  curl_socket_t fd = CURL_SOCKET_BAD;                // libcurl's own
  int want = 0;                                      // CURL_POLL_*
  bool readWaiting = false;
  bool writeWaiting = false;
  bool closed = false;
};

struct Driver : std::enable_shared_from_this<Driver> {
  Driver();
  ~Driver();

  // Any thread: queue on the reactor.
  void add(std::shared_ptr<Transfer> transfer);
  void remove(std::shared_ptr<Transfer> transfer);
  // Any thread: ends every transfer without events and closes the
  // connections; the driver is not used afterwards.
  void shutdown();

  // Reactor only.
  void action(curl_socket_t fd, int events);
  void arm(const std::shared_ptr<Socket>& socket);
  void drainMessages();
  void onSocket(CURL* easy, curl_socket_t fd, int what);
  void onTimer(long timeoutMs);

  CURLM* multi = nullptr;
  boost::asio::steady_timer timer;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
  std::atomic<long> connectionsOpened{0};
  long maxIdleSeconds = 118;
  bool stopped = false;
};

// Delivery state shared by the owner's queue and the reactor.
struct Transfer : std::enable_shared_from_this<Transfer> {
  ~Transfer();

  // Reactor.
  size_t onWrite(const char* data, size_t size);
  void onHeaderLine(const char* data, size_t size);
  void onDone(CURLcode code);
  void onConsumed(size_t bytes);  // owner's queue
  void resume();                  // reactor

  // Owner's queue: run only if not cancelled.
  void deliver(std::function<void(HttpTransferEvents&)> event);

  std::shared_ptr<Driver> driver;
  HttpRequestSpec spec;
  HttpExecutor executor;
  HttpTransferEvents events;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  curl_slist* connectTo = nullptr;
  std::string errorBuffer = std::string(CURL_ERROR_SIZE + 1, '\0');
  std::atomic<bool> cancelled{false};

  // Reactor-only state.
  HttpHeaderCollector collector;
  bool headDelivered = false;
  bool connectedDelivered = false;
  // Shared with the owner's queue: it gives bytes back without a trip to the
  // reactor unless the transfer is paused.
  std::atomic<bool> paused{false};
  std::atomic<bool> finished{false};
  std::atomic<size_t> inFlight{0};
  uint64_t bodyBytes = 0;
  // The key of a server whose certificate failed the check (reactor).
  std::string peerPublicKey;
};

}  // namespace plat::http_internal
