#include "platform/ipc/StreamConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/FrameDecoder.h"
#include "platform/ipc/StreamListener.h"

namespace plat::ipc {

// Everything the I/O thread shares with the owner. The thread holds the
// core, so it outlives the StreamConnection while the socket closes.
struct StreamConnection::Core {
  std::mutex mutex;
  int fd = -1;
  int wake = -1;
  std::string connectError;
  bool activated = false;
  bool closing = false;     // closeWhenFlushed asked
  bool cancelled = false;   // cancel asked
  bool ended = false;       // the I/O thread finished (or never ran)
  std::string fault;        // set by a send that broke a limit
  std::vector<uint8_t> outbox;
  size_t outboxOffset = 0;
  uint64_t nextSerial = 1;
  std::map<uint64_t, ReplyHandler> pending;
  std::vector<std::function<void()>> onClosed;
  std::shared_ptr<SerialQueue> queue;
  EventHandler handler;

  ~Core() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }

  void signal() {
    if (wake < 0) return;
    uint64_t one = 1;
    ssize_t ignored = ::write(wake, &one, sizeof one);
    (void)ignored;
  }

  void post(std::function<void()> task) { queue->async(std::move(task)); }

  void postEvent(Event event) {
    EventHandler h = handler;
    post([h, e = std::move(event)] { h(e); });
  }

  void run();
  void finish(const std::string& why);
};

namespace {

StreamConnection::Reply failedReply(const std::string& why) {
  StreamConnection::Reply r;
  r.ok = false;
  r.error = why;
  return r;
}

}  // namespace

void StreamConnection::Core::finish(const std::string& why) {
  std::map<uint64_t, ReplyHandler> failed;
  std::vector<std::function<void()>> closed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    ended = true;
    failed.swap(pending);
    closed.swap(onClosed);
    outbox.clear();
    outboxOffset = 0;
  }
  const std::string replyError = why.empty() ? "connection closed" : why;
  for (auto& [serial, h] : failed) {
    post([h = std::move(h), replyError] { h(failedReply(replyError)); });
  }
  Event event;
  event.type = Event::Type::kInvalidated;
  event.error = why;
  postEvent(std::move(event));
  for (auto& done : closed) post(std::move(done));
}

void StreamConnection::Core::run() {
  FrameDecoder decoder;
  std::string why;
  std::chrono::steady_clock::time_point flushDeadline{};
  bool deadlineSet = false;
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    bool wantWrite = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!fault.empty()) {
        why = fault;
        break;
      }
      if (cancelled) break;
      wantWrite = outboxOffset < outbox.size();
      if (closing && !wantWrite) break;
      if (closing && !deadlineSet) {
        flushDeadline = std::chrono::steady_clock::now() + kFlushTimeout;
        deadlineSet = true;
      }
    }
    int timeout = -1;
    if (deadlineSet) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(flushDeadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
    int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      why = std::string("poll failed: ") + std::strerror(errno);
      break;
    }
    if (fds[0].revents & POLLNVAL) {
      why = "socket descriptor is no longer valid";
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      ssize_t ignored = ::read(wake, &count, sizeof count);
      (void)ignored;
    }
    if (fds[0].revents & POLLOUT) {
      std::lock_guard<std::mutex> lock(mutex);
      while (outboxOffset < outbox.size()) {
        ssize_t n = ::send(fd, outbox.data() + outboxOffset, outbox.size() - outboxOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          outboxOffset += static_cast<size_t>(n);
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        // EPIPE / ECONNRESET: the peer is gone; the read side reports it.
        outboxOffset = outbox.size();
        break;
      }
      if (outboxOffset == outbox.size()) {
        outbox.clear();
        outboxOffset = 0;
      } else if (outboxOffset >= (size_t{1} << 20)) {
        // A steady but slow reader: give back what was written.
        outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(outboxOffset));
        outboxOffset = 0;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
      if (n == 0) break;  // the peer closed
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        if (errno == ECONNRESET) break;  // the peer reset: over, like a close
        why = std::string("receive failed: ") + std::strerror(errno);
        break;
      }
      decoder.feed(chunk.data(), static_cast<size_t>(n));
      Frame frame;
      std::string error;
      FrameDecoder::Status status;
      while ((status = decoder.next(frame, error)) == FrameDecoder::Status::kFrame) {
        if (frame.kind == FrameKind::kMessage || frame.kind == FrameKind::kMessageWantsReply) {
          Event event;
          event.type = Event::Type::kMessage;
          event.frame = std::move(frame);
          postEvent(std::move(event));
          frame = Frame();
          continue;
        }
        ReplyHandler h;
        {
          std::lock_guard<std::mutex> lock(mutex);
          auto it = pending.find(frame.serial);
          if (it != pending.end()) {
            h = std::move(it->second);
            pending.erase(it);
          }
        }
        if (!h) {
          Event event;
          event.type = Event::Type::kProtocolError;
          event.error = "reply to unknown serial " + std::to_string(frame.serial) + " (" + frame.name + ")";
          postEvent(std::move(event));
        } else {
          Reply reply;
          reply.ok = frame.kind == FrameKind::kReply;
          if (!reply.ok) reply.error = frame.name;
          reply.frame = std::move(frame);
          post([h = std::move(h), reply = std::move(reply)] { h(reply); });
        }
        frame = Frame();
      }
      if (status == FrameDecoder::Status::kError) {
        why = error;
        break;
      }
    }
  }
  finish(why);
}

StreamConnection::StreamConnection(std::shared_ptr<Core> core, std::optional<PeerCredentials> peer)
    : core_(std::move(core)), peer_(std::move(peer)) {}

StreamConnection::~StreamConnection() { cancel(); }

std::shared_ptr<StreamConnection> StreamConnection::connect(const std::string& serviceName) {
  auto core = std::make_shared<Core>();
  std::optional<PeerCredentials> peer;
  std::string error;
  const std::string path = StreamListener::socketPath(serviceName, &error);
  if (!path.empty()) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
    } else {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.data(), path.size());
      int r;
      do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        error = "cannot connect to " + serviceName + ": " + std::strerror(errno);
        ::close(fd);
      } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        peer = PeerCredentials::fromSocket(fd);
        core->fd = fd;
      }
    }
  }
  if (core->fd < 0) core->connectError = error;
  return std::make_shared<StreamConnection>(core, std::move(peer));
}

std::shared_ptr<StreamConnection> StreamConnection::adopt(int fd, PeerCredentials peer) {
  auto core = std::make_shared<Core>();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  core->fd = fd;
  return std::make_shared<StreamConnection>(core, std::move(peer));
}

void StreamConnection::activate(std::shared_ptr<SerialQueue> queue, EventHandler handler) {
  auto core = core_;
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    if (core->activated || !queue || !handler) return;
    core->activated = true;
    core->queue = std::move(queue);
    core->handler = std::move(handler);
    if (core->fd >= 0 && !core->cancelled) {
      core->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (core->wake >= 0) {
        std::thread([core] { core->run(); }).detach();
        return;
      }
      failure = std::string("eventfd: ") + std::strerror(errno);
    } else {
      failure = core->connectError;
    }
  }
  core->finish(failure);
}

bool StreamConnection::enqueue(Frame frame, ReplyHandler handler) {
  std::vector<uint8_t> bytes;
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->ended || core_->closing || core_->cancelled || core_->fd < 0) return false;
  if (frame.kind == FrameKind::kMessage || frame.kind == FrameKind::kMessageWantsReply) frame.serial = core_->nextSerial++;
  if (!encodeFrame(frame, bytes)) return false;
  if (core_->outbox.size() - core_->outboxOffset + bytes.size() > kMaxPendingBytes) {
    // The peer stopped reading; keeping more would grow without bound.
    core_->fault = "peer is not reading: more than " + std::to_string(kMaxPendingBytes >> 20) + " MiB unsent";
    core_->signal();
    return false;
  }
  core_->outbox.insert(core_->outbox.end(), bytes.begin(), bytes.end());
  if (handler) core_->pending.emplace(frame.serial, std::move(handler));
  core_->signal();
  return true;
}

namespace {

Frame makeFrame(FrameKind kind, uint64_t serial, const std::string& name, const std::vector<uint8_t>* info) {
  Frame f;
  f.kind = kind;
  f.serial = serial;
  f.name = name;
  if (info) {
    f.hasInfo = true;
    f.info = *info;
  }
  return f;
}

}  // namespace

bool StreamConnection::send(const std::string& name, const std::vector<uint8_t>* info) {
  return enqueue(makeFrame(FrameKind::kMessage, 0, name, info), nullptr);
}

bool StreamConnection::sendWithReply(const std::string& name, const std::vector<uint8_t>* info, ReplyHandler handler) {
  if (!handler) return false;
  return enqueue(makeFrame(FrameKind::kMessageWantsReply, 0, name, info), std::move(handler));
}

bool StreamConnection::sendReply(uint64_t serial, const std::string& name, const std::vector<uint8_t>* info) {
  return enqueue(makeFrame(FrameKind::kReply, serial, name, info), nullptr);
}

bool StreamConnection::sendErrorReply(uint64_t serial, const std::string& description) {
  return enqueue(makeFrame(FrameKind::kErrorReply, serial, description, nullptr), nullptr);
}

void StreamConnection::closeWhenFlushed(std::function<void()> done) {
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (done) core_->onClosed.push_back(std::move(done));
    core_->closing = true;
    if (core_->ended) {
      // Already over: run what waits right away (on the queue when known).
      if (core_->queue) {
        for (auto& f : core_->onClosed) core_->queue->async(std::move(f));
        core_->onClosed.clear();
      } else {
        now = true;
      }
    } else if (!core_->activated) {
      now = true;
    }
    core_->signal();
  }
  if (now) {
    std::vector<std::function<void()>> closed;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      if (core_->fd >= 0) {
        ::close(core_->fd);
        core_->fd = -1;
      }
      core_->ended = true;
      closed.swap(core_->onClosed);
    }
    for (auto& f : closed) f();
  }
}

void StreamConnection::cancel() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->cancelled = true;
  if (!core_->activated && core_->fd >= 0) {
    ::close(core_->fd);
    core_->fd = -1;
    core_->ended = true;
  }
  core_->signal();
}

bool StreamConnection::isValid() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return !core_->ended && !core_->closing && !core_->cancelled && core_->fd >= 0;
}

}  // namespace plat::ipc
