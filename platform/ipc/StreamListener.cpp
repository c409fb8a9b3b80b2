#include "platform/ipc/StreamListener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/reactor/Reactor.h"

namespace plat::ipc {

// Served on the reactor; its handlers hold the core.
struct StreamListener::Core : std::enable_shared_from_this<Core> {
  boost::asio::posix::stream_descriptor socket{Reactor::shared().context()};
  boost::asio::steady_timer backoff{Reactor::shared().context()};
  std::mutex mutex;
  bool cancelled = false;
  std::shared_ptr<SerialQueue> queue;
  ConnectionHandler onConnection;
  ErrorHandler onError;

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  void reportError(std::string why) {
    auto h = onError;
    if (h) queue->async([h, why = std::move(why)] { h(why); });
  }

  void waitForPeer() {
    socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        if (!ec) self->acceptAll();
                      });
  }

  void acceptAll() {
    if (isCancelled()) return;
    for (;;) {
      int client = ::accept4(socket.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        reportError(std::string("accept failed: ") + std::strerror(errno));
        // Out of descriptors and the like: back off instead of spinning.
        backoff.expires_after(std::chrono::milliseconds(100));
        backoff.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
          if (!ec && !self->isCancelled()) self->waitForPeer();
        });
        return;
      }
      auto peer = PeerCredentials::fromSocket(client);
      if (!peer.ok()) {
        ::close(client);
        reportError("refused a connection: " + peer.status().message());
        continue;
      }
      auto connection = StreamConnection::adopt(client, std::move(*peer));
      queue->async([h = onConnection, connection] { h(connection); });
    }
    waitForPeer();
  }

  void stop() {
    boost::system::error_code ignored;
    backoff.cancel();
    socket.close(ignored);
  }
};

StatusOr<std::string> StreamListener::socketPath(const std::string& serviceName) {
  return serviceSocketPath(serviceName);
}

StatusOr<std::shared_ptr<StreamListener>> StreamListener::create(const std::string& serviceName,
                                                                 std::shared_ptr<SerialQueue> queue,
                                                                 ConnectionHandler onConnection,
                                                                 ErrorHandler onError) {
  if (!queue || !onConnection) return invalidArgumentError("a listener needs a queue and a connection handler");
  auto claimed = claimServiceSocket(serviceName, SOCK_STREAM);
  if (!claimed.ok()) return claimed.status();
  auto core = std::make_shared<Core>();
  core->queue = std::move(queue);
  core->onConnection = std::move(onConnection);
  core->onError = std::move(onError);
  core->socket.assign(claimed->fd);
  auto listener = std::make_shared<StreamListener>(core, claimed->path, claimed->lockFd, claimed->dev, claimed->ino);
  Reactor::shared().post([core] { core->waitForPeer(); });
  return listener;
}

StreamListener::StreamListener(std::shared_ptr<Core> core, std::string path, int lockFd, dev_t dev, ino_t ino)
    : core_(std::move(core)), path_(std::move(path)), lockFd_(lockFd), dev_(dev), ino_(ino) {}

StreamListener::~StreamListener() {
  cancel();
  // Remove the socket only while it is still ours (not a successor's).
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
}

void StreamListener::cancel() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->cancelled) return;
    core_->cancelled = true;
  }
  if (Reactor::shared().isCurrent()) {
    core_->stop();
  } else {
    Reactor::shared().post([core = core_] { core->stop(); });
  }
}

}  // namespace plat::ipc
