/*
 * Claims a service's socket and turns each client accepted on it into a StreamConnection delivered
 * on the caller's queue. create() fills a Core, starts the acceptor on the claimed descriptor and
 * wraps the Core and the claimed name in the listener. A client passes through the cancel check,
 * the credentials and the limits in Core::adopt() before the handler is queued. The destructor
 * cancels first and only then releases the name.
 */
#include "platform/ipc/StreamListener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/Acceptor.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/PeerLimits.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/ipc/StreamConnection.h"

namespace plat::ipc {

// Accepts on the reactor; the acceptor's handlers hold the core.
struct StreamListener::Core {
  // Guards cancelled alone. The queue and handlers are set before the acceptor starts and not
  // reassigned, so they are read without it.
  std::mutex mutex;
  bool cancelled = false;
  std::shared_ptr<SerialQueue> queue;
  ConnectionHandler onConnection;
  ErrorHandler onError;
  std::shared_ptr<Acceptor> acceptor;

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  void report(std::string why) {
    // The block carries its own copy of the handler, so it does not depend on the core when it
    // runs. Without an error handler the reason is dropped.
    auto h = onError;
    if (h) queue->async([h, why = std::move(why)] { h(why); });
  }

  void adopt(int client) {
    // The descriptor belongs to this method until StreamConnection::adopt() takes it, so each
    // early return closes it.
    if (isCancelled()) {
      ::close(client);
      return;
    }
    auto peer = PeerCredentials::fromSocket(client);
    if (!peer.ok()) {
      ::close(client);
      report("refused a connection: " + peer.status().message());
      return;
    }
    // Admission is by uid, which is why the credentials are read first.
    auto ticket = PeerLimits::shared().admit(peer->uid());
    if (!ticket) {
      ::close(client);  // the limits noted it
      return;
    }
    auto connection = StreamConnection::adopt(client, std::move(*peer), std::move(ticket));
    // Closed for room while it waited (only the limits end it before it is
    // handed over): dropped here, its pidfd and memory with it.
    queue->async([h = onConnection, connection] {
      if (connection->isValid()) h(connection);
    });
  }
};

StatusOr<std::string> StreamListener::socketPath(const std::string& serviceName) {
  return serviceSocketPath(serviceName);
}

StatusOr<std::shared_ptr<StreamListener>> StreamListener::create(const std::string& serviceName,
                                                                 std::shared_ptr<SerialQueue> queue,
                                                                 ConnectionHandler onConnection,
                                                                 ErrorHandler onError) {
  // Checked before the name is claimed, so a bad call leaves the socket alone. onError may be
  // empty.
  if (!queue || !onConnection) return invalidArgumentError("a listener needs a queue and a connection handler");
  auto claimed = claimServiceSocket(serviceName, SOCK_STREAM);
  if (!claimed.ok()) return claimed.status();
  auto core = std::make_shared<Core>();
  core->queue = std::move(queue);
  core->onConnection = std::move(onConnection);
  core->onError = std::move(onError);
  // Comes after the queue and handlers are set, because adopt() uses them as soon as a client
  // arrives.
  core->acceptor = Acceptor::startFor(claimed->fd, core);
  claimed->fd = -1;  // the acceptor's now
  return std::make_shared<StreamListener>(core, std::move(*claimed));
}

StreamListener::StreamListener(std::shared_ptr<Core> core, ServiceSocket name) : core_(std::move(core)), name_(std::move(name)) {}

StreamListener::~StreamListener() {
  cancel();
  releaseServiceSocket(name_);
}

void StreamListener::cancel() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    // Only the first call goes on to stop the acceptor; the destructor's call after an explicit
    // cancel() ends here.
    if (core_->cancelled) return;
    core_->cancelled = true;
  }
  // Called with the mutex released, since adopt() takes the same mutex in isCancelled() and could
  // otherwise wait on this thread.
  core_->acceptor->stop();
}

}  // namespace plat::ipc
