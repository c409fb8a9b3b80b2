#include "platform/ipc/ServiceSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths/Paths.h"

namespace plat::ipc {

namespace {

// True when something accepts connections on the socket at `path`.
bool socketAnswers(const std::string& path, int type) {
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int saved = errno;
  ::close(fd);
  return r == 0 || (saved != ECONNREFUSED && saved != ENOENT);
}

}  // namespace

StatusOr<std::string> serviceSocketPath(const std::string& serviceName) {
  if (serviceName.empty() || serviceName == "." || serviceName == ".." ||
      serviceName.find('/') != std::string::npos || serviceName.find('\0') != std::string::npos)
    return invalidArgumentError("invalid service name \"" + serviceName + "\"");
  std::string path = paths::runDirectory() + "/" + serviceName;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return invalidArgumentError("socket path too long: " + path);
  return path;
}

StatusOr<ServiceSocket> claimServiceSocket(const std::string& serviceName, int type) {
  auto where = serviceSocketPath(serviceName);
  if (!where.ok()) return where.status();
  const std::string& path = *where;
  // Failing, the lock's open below says why.
  paths::makeRunDirectory().ignoreError();

  // The lock serialises instances starting at the same time; the probe
  // below catches a live server that does not take it.
  const std::string lockPath = path + ".lock";
  // Private: flock needs no write access, so any user who could open the
  // lock, even read-only, could hold it and keep the service from starting.
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) return errnoStatus(errno, "cannot open " + lockPath);
  // One made before locks were private opens up no more.
  struct stat lockInfo {};
  if (::fstat(lockFd, &lockInfo) == 0 && (lockInfo.st_mode & 077) != 0 && lockInfo.st_uid == ::geteuid())
    ::fchmod(lockFd, 0600);
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    return alreadyExistsError("another instance serves " + serviceName);
  }
  int fd = -1;
  auto refuse = [&](Status why) {
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return why;
  };

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return refuse(failedPreconditionError(path + " exists and is not a socket"));
    if (socketAnswers(path, type)) return refuse(alreadyExistsError("another instance serves " + serviceName));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return refuse(errnoStatus(errno, "cannot remove the dead socket " + path));
  }

  fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return refuse(errnoStatus(errno, "socket"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return refuse(errnoStatus(errno, "cannot bind " + path));
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return refuse(errnoStatus(err, "cannot serve " + path));
  }
  ServiceSocket out;
  out.fd = fd;
  out.lockFd = lockFd;
  out.path = path;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return out;
}

void releaseServiceSocket(ServiceSocket& claimed) {
  struct stat st {};
  if (!claimed.path.empty() && ::lstat(claimed.path.c_str(), &st) == 0 && st.st_dev == claimed.dev &&
      st.st_ino == claimed.ino)
    ::unlink(claimed.path.c_str());
  if (claimed.lockFd >= 0) ::close(claimed.lockFd);
  claimed.lockFd = -1;
  claimed.path.clear();
}

}  // namespace plat::ipc
