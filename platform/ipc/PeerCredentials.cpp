#include "platform/ipc/PeerCredentials.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5 and later
#endif

namespace plat::ipc {

struct PeerCredentials::PidFd {
  explicit PidFd(int f) : fd(f) {}
  ~PidFd() {
    if (fd >= 0) ::close(fd);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  int fd;
};

namespace {

int pinPeer(int socketFd, pid_t pid) {
  int fd = -1;
  socklen_t length = sizeof(fd);
  if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &length) == 0 && length == sizeof(fd) && fd >= 0)
    return fd;
  // Older kernels: pin right away; the window since accept is as short as we
  // can make it.
#ifdef SYS_pidfd_open
  long r = ::syscall(SYS_pidfd_open, pid, 0);
  if (r >= 0) return static_cast<int>(r);
#else
  (void)pid;
#endif
  return -1;
}

bool alive(int pidfd) {
  if (pidfd < 0) return false;
  pollfd p{pidfd, POLLIN, 0};
  // A pidfd turns readable when its process exits.
  int r = ::poll(&p, 1, 0);
  return r == 0;
}

}  // namespace

StatusOr<PeerCredentials> PeerCredentials::fromSocket(int fd) {
  ucred cred{};
  socklen_t length = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
    return errnoStatus(errno, "cannot read peer credentials");
  PeerCredentials peer;
  peer.pid_ = cred.pid;
  peer.uid_ = cred.uid;
  peer.gid_ = cred.gid;
  const int pidfd = cred.pid > 0 ? pinPeer(fd, cred.pid) : -1;
  if (pidfd >= 0) peer.pidfd_ = std::make_shared<const PidFd>(pidfd);
  if (pidfd >= 0 && cred.pid > 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(cred.pid));
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target);
    // Kept only when the pinned process outlived the lookup: otherwise the
    // pid may already name another process.
    if (n > 0 && static_cast<size_t>(n) < sizeof target && alive(pidfd)) peer.executable_.assign(target, static_cast<size_t>(n));
  }
  return peer;
}

int PeerCredentials::pidfd() const { return pidfd_ ? pidfd_->fd : -1; }

bool PeerCredentials::isProcessAlive() const { return alive(pidfd()); }

}  // namespace plat::ipc
