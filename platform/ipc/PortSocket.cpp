/*
 * Claims a named SOCK_SEQPACKET socket in the run directory for one instance and gives it up on
 * destruction. open() checks the name, takes a non-blocking lock on a sibling file, clears a
 * leftover socket that no longer answers, then binds and listens. The resulting object owns both
 * descriptors and remembers the socket file's device and inode, by which the destructor recognises
 * its own file.
 */
#include "platform/ipc/PortSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/paths/Paths.h"

namespace plat::ipc {
namespace {

std::unique_ptr<PortSocket> fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return nullptr;
}

// The path must already be known to be shorter than sun_path: the copy has no bound of its own,
// and the terminating NUL comes from the zeroed struct.
sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A socket that accepts a connect belongs to a running instance.
bool socketAnswers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = addressOf(path);
  bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return live;
}

}  // namespace

std::unique_ptr<PortSocket> PortSocket::open(const std::string& portName, std::string* error) {
  // A NUL would end the path early in the C calls, and a slash could lead out of the run
  // directory, as in "../escape".
  if (portName.empty() || portName == "." || portName == ".." || portName.find('/') != std::string::npos ||
      portName.find('\0') != std::string::npos)
    return fail(error, "invalid port name \"" + portName + "\"");
  const std::string path = paths::runDirectory() + "/" + portName;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return fail(error, "socket path too long: " + path);
  std::error_code ec;
  std::filesystem::create_directories(paths::runDirectory(), ec);

  // The lock serialises instances starting at the same time; the probe
  // below catches a live server that does not take it.
  const std::string lockPath = path + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lockFd < 0) return fail(error, "cannot open " + lockPath + ": " + std::strerror(errno));
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    return fail(error, "another instance serves " + portName);
  }
  int fd = -1;
  // Captures fd by reference, so it serves failures both before and after the socket exists;
  // closing lockFd also gives up the lock.
  auto refuse = [&](std::string why) {
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return fail(error, std::move(why));
  };

  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return refuse(path + " exists and is not a socket");
    if (socketAnswers(path)) return refuse("another instance serves " + portName);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return refuse("cannot remove the dead socket " + path + ": " + std::strerror(errno));
  }

  fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return refuse(std::string("socket: ") + std::strerror(errno));
  sockaddr_un address = addressOf(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return refuse("cannot bind " + path + ": " + std::strerror(errno));
  // The umask narrows the mode bind gives the file, hence the chmod; lstat then records the
  // identity the destructor compares.
  if (::chmod(path.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
    // Taken before unlink, which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::unlink(path.c_str());
    return refuse("cannot serve " + path + ": " + why);
  }
  return std::make_unique<PortSocket>(fd, lockFd, path, st.st_dev, st.st_ino);
}

PortSocket::PortSocket(int fd, int lockFd, std::string path, dev_t dev, ino_t ino)
    : fd_(fd), lockFd_(lockFd), path_(std::move(path)), dev_(dev), ino_(ino) {}

PortSocket::~PortSocket() {
  if (fd_ >= 0) ::close(fd_);
  // Remove the socket only while it is still ours (not a successor's).
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  // Closed last: while the lock is held, no successor can get through open() and bind between the
  // check and the unlink above.
  if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace plat::ipc
