// plat::ipc::Acceptor: accepts the peers of a listening Unix socket on the
// process's reactor (plat::Reactor), for stream listeners and message ports.
//
// Each accepted socket (non-blocking, close-on-exec) goes to `onPeer` on the
// reactor thread, which then owns it; accept faults go to `onFault`, after
// which accepting pauses 100 ms (out of descriptors and the like) instead of
// spinning. At most 64 peers are accepted per turn of the reactor, so a
// stream of connects leaves its other work (and the closes it asks for) to
// run in between. stop() (any thread) closes the listening socket; no handler runs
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
  // The same for an owner with adopt(int fd) and report(std::string), held
  // weakly: peers that arrive once it is gone are closed.
  template <typename Owner>
  static std::shared_ptr<Acceptor> startFor(int listeningFd, const std::shared_ptr<Owner>& owner) {
    std::weak_ptr<Owner> weak = owner;
    return start(
        listeningFd,
        [weak](int fd) {
          if (auto o = weak.lock()) {
            o->adopt(fd);
          } else {
            closeSocket(fd);
          }
        },
        [weak](std::string why) {
          if (auto o = weak.lock()) o->report(std::move(why));
        });
  }
  static void closeSocket(int fd);
  void stop();

  struct Core;
  explicit Acceptor(std::shared_ptr<Core> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace plat::ipc
