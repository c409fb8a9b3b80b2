// plat::ipc::StreamListener: serves a named stream channel.
//
// The socket is <root>/run/<service name> (plat::paths::runDirectory()),
// named exactly after the service, mode 0666 (clients of any user connect;
// authorization is by the peer credentials of each connection). One
// instance per name: a lock file beside the socket ("<name>.lock") is held
// for the listener's life, and a socket that still answers means another
// instance runs, so create() refuses; only a dead socket is unlinked.
// Names are single path components (no "/", not "." or "..", no NUL) that
// fit a socket address.
//
// Accepting runs on the process's reactor (plat::Reactor), never on a thread
// of its own. Accepted peers are pinned at once (PeerCredentials); each
// becomes a StreamConnection, not yet activated, handed to the connection
// handler on the queue. Faults of the accept loop go to the error handler on
// the queue. A peer whose credentials cannot be read is refused and reported.
// Each peer holds a place under the process's PeerLimits while it is open; a
// peer the limits refuse is closed at once (the limits note it), and one they
// close to make room before its turn on the queue came is never handed over
// (a user who connects faster than connections are taken costs no work per
// connection beyond their places).
//
// cancel() (also the destructor) stops accepting; the destructor removes
// the socket when it is still this listener's and drops the lock (the lock
// file stays: removing it would let two instances lock two files). Handlers
// may run after cancel() only when they were already queued.
//
//   auto l = plat::ipc::StreamListener::create("com.zarvo.geofixd.registration", queue,
//       [](std::shared_ptr<plat::ipc::StreamConnection> c) { ... },
//       [](const std::string& why) { ... });
//   if (!l.ok()) log(l.status().toString());
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ipc/ServiceSocket.h"
#include "platform/status/StatusOr.h"

namespace plat {
class SerialQueue;
}

namespace plat::ipc {

class StreamConnection;

class StreamListener {
 public:
  using ConnectionHandler = std::function<void(std::shared_ptr<StreamConnection>)>;
  using ErrorHandler = std::function<void(const std::string& description)>;

  // An error when the socket cannot be served (kAlreadyExists: another
  // instance serves the name).
  static StatusOr<std::shared_ptr<StreamListener>> create(const std::string& serviceName,
                                                          std::shared_ptr<SerialQueue> queue,
                                                          ConnectionHandler onConnection, ErrorHandler onError);
  // The socket of a service name; an error for a refused name.
  static StatusOr<std::string> socketPath(const std::string& serviceName);

  ~StreamListener();
  StreamListener(const StreamListener&) = delete;
  StreamListener& operator=(const StreamListener&) = delete;

  void cancel();
  const std::string& path() const { return name_.path; }

  struct Core;
  // `name`: the claimed socket, its descriptor already the core's.
  StreamListener(std::shared_ptr<Core> core, ServiceSocket name);

 private:
  std::shared_ptr<Core> core_;
  ServiceSocket name_;
};

}  // namespace plat::ipc
