#include "platform/ipc/StreamListener.h"

#include "platform/ipc/ServiceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/paths/Paths.h"

namespace plat::ipc {

struct StreamListener::Core {
  int fd = -1;
  int wake = -1;
  std::mutex mutex;
  bool cancelled = false;
  std::shared_ptr<SerialQueue> queue;
  ConnectionHandler onConnection;
  ErrorHandler onError;

  ~Core() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  void reportError(std::string why) {
    auto h = onError;
    if (h) queue->async([h, why = std::move(why)] { h(why); });
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (isCancelled()) return;
      if (r < 0) {
        if (errno == EINTR) continue;
        reportError(std::string("poll failed: ") + std::strerror(errno));
        return;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
        reportError(std::string("accept failed: ") + std::strerror(errno));
        // Out of descriptors and the like: back off instead of spinning.
        pollfd w{wake, POLLIN, 0};
        ::poll(&w, 1, 100);
        continue;
      }
      std::string why;
      auto peer = PeerCredentials::fromSocket(client, &why);
      if (!peer) {
        ::close(client);
        reportError("refused a connection: " + why);
        continue;
      }
      auto connection = StreamConnection::adopt(client, std::move(*peer));
      auto h = onConnection;
      queue->async([h, connection] { h(connection); });
    }
  }
};

namespace {

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}


}  // namespace

std::string StreamListener::socketPath(const std::string& serviceName, std::string* error) {
  if (serviceName.empty() || serviceName == "." || serviceName == ".." ||
      serviceName.find('/') != std::string::npos || serviceName.find('\0') != std::string::npos) {
    fail(error, "invalid service name \"" + serviceName + "\"");
    return {};
  }
  std::string path = paths::runDirectory() + "/" + serviceName;
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    fail(error, "socket path too long: " + path);
    return {};
  }
  return path;
}

std::shared_ptr<StreamListener> StreamListener::create(const std::string& serviceName,
                                                       std::shared_ptr<SerialQueue> queue,
                                                       ConnectionHandler onConnection, ErrorHandler onError,
                                                       std::string* error) {
  if (!queue || !onConnection) {
    fail(error, "a listener needs a queue and a connection handler");
    return nullptr;
  }
  ServiceSocket claimed;
  if (!claimServiceSocket(serviceName, SOCK_STREAM, claimed, error)) return nullptr;
  const std::string& path = claimed.path;
  const int lockFd = claimed.lockFd;
  // From here the core owns the socket; only the lock is released on refusal.
  auto refuse = [&](std::string why) -> std::shared_ptr<StreamListener> {
    ::close(lockFd);
    fail(error, std::move(why));
    return nullptr;
  };

  auto core = std::make_shared<Core>();
  core->queue = std::move(queue);
  core->onConnection = std::move(onConnection);
  core->onError = std::move(onError);
  core->fd = claimed.fd;
  core->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->wake < 0) {
    ::unlink(path.c_str());
    return refuse(std::string("eventfd: ") + std::strerror(errno));
  }
  auto listener = std::make_shared<StreamListener>(core, path, lockFd, claimed.dev, claimed.ino);
  std::thread([core] { core->run(); }).detach();
  return listener;
}

StreamListener::StreamListener(std::shared_ptr<Core> core, std::string path, int lockFd, dev_t dev, ino_t ino)
    : core_(std::move(core)), path_(std::move(path)), lockFd_(lockFd), dev_(dev), ino_(ino) {}

StreamListener::~StreamListener() {
  cancel();
  // Remove the socket only while it is still ours (not a successor's).
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
}

void StreamListener::cancel() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->cancelled) return;
  core_->cancelled = true;
  uint64_t one = 1;
  ssize_t ignored = ::write(core_->wake, &one, sizeof one);
  (void)ignored;
}

}  // namespace plat::ipc
