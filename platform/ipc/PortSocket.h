// plat::ipc::PortSocket: holds the socket of a numbered-routine message port.
//
// The socket is <root>/run/<port name> (plat::paths::runDirectory()),
// SOCK_SEQPACKET, mode 0666, listening. One instance per name: a lock file
// "<name>.lock" is held for the socket's life, and a socket that still
// answers a connect means another instance serves the port, so open()
// refuses it; only a dead socket is unlinked. Names are single path
// components that fit a socket address.
//
// Only the socket is held here: connections wait in the backlog unanswered
// until a server for the port's routines reads them. The destructor closes
// the socket and removes the socket and the lock file when they are still
// this instance's. Not thread-safe; own it from one thread.
//
//   std::string why;
//   auto port = plat::ipc::PortSocket::open("com.zarvo.geofixd.synchronous", &why);
//   if (!port) refuse(why);
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace plat::ipc {

class PortSocket {
 public:
  // nullptr and *error when the port cannot be held (refused name, live
  // socket of another instance, socket errors).
  static std::unique_ptr<PortSocket> open(const std::string& portName, std::string* error = nullptr);
  ~PortSocket();
  PortSocket(const PortSocket&) = delete;
  PortSocket& operator=(const PortSocket&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  PortSocket(int fd, int lockFd, std::string path, dev_t dev, ino_t ino);

 private:
  int fd_;
  int lockFd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

}  // namespace plat::ipc
