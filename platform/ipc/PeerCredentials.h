// plat::ipc::PeerCredentials: who is at the other end of a Unix socket.
//
// Read once, when the connection is made: pid, uid and gid from
// SO_PEERCRED; the process pinned with a pidfd (SO_PEERPIDFD where the
// kernel has it, else pidfd_open right after accept); the executable
// resolved once from /proc/<pid>/exe, and kept only when the pinned process
// was still alive after the lookup (empty otherwise, or when the process
// belongs to a user whose /proc entry we may not read). The pid is for logs
// and for the pidfd; a client is never looked up again by pid (pids are
// reused). Authorization is by uid.
//
// Copies share the pidfd. Immutable; thread-safe.
//
//   auto peer = plat::ipc::PeerCredentials::fromSocket(fd);
//   if (peer && peer->uid() == 0) ...
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat::ipc {

class PeerCredentials {
 public:
  static StatusOr<PeerCredentials> fromSocket(int fd);

  pid_t pid() const { return pid_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& executablePath() const { return executable_; }
  // -1 when the process could not be pinned.
  int pidfd() const;
  // True while the pinned process runs; false once it exited or when it
  // could not be pinned.
  bool isProcessAlive() const;

 private:
  struct PidFd;
  pid_t pid_ = -1;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  std::string executable_;
  std::shared_ptr<const PidFd> pidfd_;
};

}  // namespace plat::ipc
