// ServiceSocket: claims the listening Unix socket of a named service in the
// root's run folder (<root>/run/<name>), for stream channels and message
// ports alike.
//
// Claiming takes an exclusive flock on "<path>.lock" (instances starting at the
// same time), refuses while something answers on the socket (a live instance),
// never removes a file that is not a socket, unlinks only a dead socket, then
// binds, sets mode 0666 (clients of any user connect; they are told apart by
// their credentials) and listens. On success the caller owns both descriptors
// and keeps the lock for as long as it serves.
//
//   plat::ipc::ServiceSocket claimed;
//   if (!plat::ipc::claimServiceSocket("com.zarvo.geofixd.spi", SOCK_SEQPACKET, claimed, &error)) ...
#pragma once

#include <sys/types.h>

#include <string>

namespace plat::ipc {

struct ServiceSocket {
  int fd = -1;      // listening, non-blocking, close-on-exec
  int lockFd = -1;  // holds the flock on path + ".lock"
  std::string path;
  dev_t dev = 0;  // identity of the socket file, so only our own is removed later
  ino_t ino = 0;
};

// `type` is SOCK_STREAM or SOCK_SEQPACKET. On failure nothing stays open or
// bound and `error` says why.
bool claimServiceSocket(const std::string& serviceName, int type, ServiceSocket& out, std::string* error);

}  // namespace plat::ipc
