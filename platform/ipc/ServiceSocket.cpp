#include "platform/ipc/ServiceSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"

namespace plat::ipc {

namespace {

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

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

bool claimServiceSocket(const std::string& serviceName, int type, ServiceSocket& out, std::string* error) {
  const std::string path = StreamListener::socketPath(serviceName, error);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(paths::runDirectory(), ec);

  // The lock serialises instances starting at the same time; the probe
  // below catches a live server that does not take it.
  const std::string lockPath = path + ".lock";
  const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lockFd < 0) return fail(error, "cannot open " + lockPath + ": " + std::strerror(errno));
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    return fail(error, "another instance serves " + serviceName);
  }
  int fd = -1;
  auto refuse = [&](std::string why) {
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return fail(error, std::move(why));
  };

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return refuse(path + " exists and is not a socket");
    if (socketAnswers(path, type)) return refuse("another instance serves " + serviceName);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return refuse("cannot remove the dead socket " + path + ": " + std::strerror(errno));
  }

  fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return refuse(std::string("socket: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return refuse("cannot bind " + path + ": " + std::strerror(errno));
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return refuse("cannot serve " + path + ": " + why);
  }
  out.fd = fd;
  out.lockFd = lockFd;
  out.path = path;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return true;
}

}  // namespace plat::ipc
