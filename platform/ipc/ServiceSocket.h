// ServiceSocket: claims the listening Unix socket of a named service in the
// root's run folder (<root>/run/<name>), for stream channels and message
// ports alike.
//
// Claiming takes an exclusive flock on "<path>.lock" (instances starting at the
// same time; mode 0600, so no other user can hold it), refuses while something
// answers on the socket (a live instance), never removes a file that is not a
// socket, unlinks only a dead socket, then binds, sets mode 0666 (clients of
// any user connect; they are told apart by their credentials) and listens. On
// success the caller owns both descriptors and keeps the lock for as long as it
// serves; releaseServiceSocket gives the name back.
//
//   auto claimed = plat::ipc::claimServiceSocket("com.zarvo.geofixd.spi", SOCK_SEQPACKET);
//   if (!claimed.ok()) return claimed.status();
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/status/StatusOr.h"

namespace plat::ipc {

struct ServiceSocket {
  int fd = -1;      // listening, non-blocking, close-on-exec
  int lockFd = -1;  // holds the flock on path + ".lock"
  std::string path;
  dev_t dev = 0;  // identity of the socket file, so only our own is removed later
  ino_t ino = 0;
};

// `type` is SOCK_STREAM or SOCK_SEQPACKET. On failure nothing stays open or
// bound and the status says why.
StatusOr<ServiceSocket> claimServiceSocket(const std::string& serviceName, int type);

// Gives a claimed name back: removes the socket file while it is still the
// one claimed (not a successor's), then drops the lock. The listening
// descriptor stays its owner's to close. Leaves `claimed` without a path and
// lock, so a second call does nothing.
void releaseServiceSocket(ServiceSocket& claimed);

// The socket of a service name: <root>/run/<name>; an invalid-argument error
// for a name that is not a single path component or does not fit a socket
// address.
StatusOr<std::string> serviceSocketPath(const std::string& serviceName);

}  // namespace plat::ipc
