/*
 * Runs an accept loop on the shared reactor. start() posts the first wait(); readiness leads to
 * acceptAll(), which accepts until the queue is empty and waits again, yields after a full turn,
 * or pauses on a fault. Each pending handler holds a reference to Core, so Core can outlive its
 * Acceptor. stop() sets the flag on the caller's thread but leaves closing to the reactor thread.
 */
#include "platform/ipc/Acceptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>

#include "platform/reactor/Reactor.h"

namespace plat::ipc {

namespace {

constexpr size_t kMaxAcceptsPerTurn = 64;

}  // namespace

struct Acceptor::Core : std::enable_shared_from_this<Core> {
  boost::asio::posix::stream_descriptor socket{Reactor::shared().context()};
  boost::asio::steady_timer backoff{Reactor::shared().context()};
  std::atomic<bool> stopped{false};
  PeerHandler onPeer;
  FaultHandler onFault;

  void wait() {
    socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        // An error, such as the cancellation when the socket closes, ends the loop
                        // and drops this reference to Core.
                        if (!ec) self->acceptAll();
                      });
  }

  void acceptAll() {
    for (size_t accepted = 0; !stopped;) {
      if (accepted == kMaxAcceptsPerTurn) {
        // Peers that keep connecting must not hold the reactor: what they
        // set going (closes that make room under the peer limits, reads and
        // writes of other sockets) runs before the next turn.
        Reactor::shared().post([self = shared_from_this()] { self->acceptAll(); });
        return;
      }
      const int fd = ::accept4(socket.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        ++accepted;
        if (onPeer) onPeer(fd);
        continue;
      }
      // An interrupted call or a peer that gave up while queued is no fault of the listener, so
      // try the next at once.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // One async_wait reports readiness once, so it is armed again when the queue is empty.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return wait();
      if (onFault) onFault(std::string("accept failed: ") + std::strerror(errno));
      backoff.expires_after(std::chrono::milliseconds(100));
      backoff.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        // The flag is set before a posted close() runs; a timer firing in between must not start a
        // new wait.
        if (!ec && !self->stopped) self->wait();
      });
      return;
    }
  }

  void close() {
    boost::system::error_code ignored;
    backoff.cancel();
    socket.close(ignored);
    // Owners' handlers often hold the owner: let go of them.
    onPeer = nullptr;
    onFault = nullptr;
  }
};

std::shared_ptr<Acceptor> Acceptor::start(int listeningFd, PeerHandler onPeer, FaultHandler onFault) {
  auto core = std::make_shared<Core>();
  core->socket.assign(listeningFd);
  core->onPeer = std::move(onPeer);
  core->onFault = std::move(onFault);
  Reactor::shared().post([core] { core->wait(); });
  return std::make_shared<Acceptor>(core);
}

void Acceptor::closeSocket(int fd) { ::close(fd); }

void Acceptor::stop() {
  // Only the first stop() gets past the exchange, so close() is asked for once.
  if (core_->stopped.exchange(true)) return;
  if (Reactor::shared().isCurrent()) {
    core_->close();
  } else {
    Reactor::shared().post([core = core_] { core->close(); });
  }
}

}  // namespace plat::ipc
