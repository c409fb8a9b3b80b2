// plat::ipc::Acceptor: accepts the peers of a listening Unix socket on the
// process's reactor (plat::Reactor), for stream listeners and message ports.
//
// Each accepted socket (non-blocking, close-on-exec) goes to `onPeer` on the
// reactor thread, which then owns it; accept faults go to `onFault`, after
// which accepting pauses 100 ms (out of descriptors and the like) instead of
// spinning. stop() (any thread) closes the listening socket; no handler runs
// after a stop() made on the reactor thread.
//
//   auto a = plat::ipc::Acceptor::start(claimed.fd, [](int fd) { ... }, [](std::string why) { ... });
//   a->stop();
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace plat::ipc {

class Acceptor {
 public:
  using PeerHandler = std::function<void(int fd)>;
  using FaultHandler = std::function<void(std::string why)>;

  // Takes ownership of the listening socket.
  static std::shared_ptr<Acceptor> start(int listeningFd, PeerHandler onPeer, FaultHandler onFault);
  void stop();

  struct Core;
  explicit Acceptor(std::shared_ptr<Core> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace plat::ipc
