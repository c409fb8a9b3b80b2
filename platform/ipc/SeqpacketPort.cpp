#include "platform/ipc/SeqpacketPort.h"

#include "platform/ipc/ServiceSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"

namespace plat::ipc {

namespace {

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
size_t round4(size_t n) { return (n + 3) & ~size_t{3}; }

// The platform's standard data-representation record.
constexpr uint8_t kNdrRecord[8] = {0, 0, 0, 0, 1, 0, 0, 0};
constexpr uint8_t kOutOfLineType = 1;

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}


}  // namespace

uint32_t PortRequest::size() const { return bytes.size() >= 8 ? load32(bytes.data() + 4) : 0; }

PortDatagram::Result PortDatagram::parse(const uint8_t* data, size_t length, size_t maxRequestSize,
                                         size_t maxOutOfLineBytes, uint32_t localPort, uint32_t sequence,
                                         const PeerCredentials* peer, PortRequest& out, std::string* why) {
  auto malformed = [&](std::string text) {
    fail(why, std::move(text));
    return Result::kMalformed;
  };
  if (length < kPortHeaderSize) {
    fail(why, "a datagram of " + std::to_string(length) + " bytes holds no message header");
    return Result::kTooShort;
  }
  const uint32_t bits = load32(data);
  const bool complex = (bits & kPortComplexBit) != 0;
  size_t inlineSize = length;
  std::vector<std::pair<size_t, uint32_t>> oolDescriptors;  // offset of descriptor, block size
  if (complex) {
    inlineSize = load32(data + 4);
    if (inlineSize < kPortDescriptorOffset || inlineSize > length)
      return malformed("complex message size " + std::to_string(inlineSize) + " outside the datagram");
    const uint32_t count = load32(data + 24);
    if (count > (inlineSize - kPortDescriptorOffset) / kPortDescriptorSize)
      return malformed("descriptor count " + std::to_string(count) + " exceeds the message");
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = kPortDescriptorOffset + i * kPortDescriptorSize;
      if (data[at + 11] != kOutOfLineType) continue;
      const uint32_t blockSize = load32(data + at + 12);
      total += blockSize;
      if (total > maxOutOfLineBytes) return malformed("out-of-line blocks over the limit");
      oolDescriptors.emplace_back(at, blockSize);
    }
    if (total != length - inlineSize) return malformed("out-of-line blocks do not fill the datagram");
  }
  if (inlineSize > maxRequestSize)
    return malformed("a message of " + std::to_string(inlineSize) + " bytes exceeds the port's maximum");

  const size_t trailerAt = round4(inlineSize);
  out.bytes.assign(trailerAt + kPortTrailerSize, 0);
  std::memcpy(out.bytes.data(), data, inlineSize);
  store32(out.bytes.data() + 4, static_cast<uint32_t>(inlineSize));
  store32(out.bytes.data() + 12, localPort);
  out.peer = peer;
  out.blocks.clear();
  out.blocks.reserve(oolDescriptors.size());
  const uint8_t* block = data + inlineSize;
  for (const auto& [at, blockSize] : oolDescriptors) {
    out.blocks.emplace_back(block, block + blockSize);
    block += blockSize;
    const auto address = reinterpret_cast<uintptr_t>(out.blocks.back().empty() ? nullptr : out.blocks.back().data());
    store64(out.bytes.data() + at, static_cast<uint64_t>(address));
  }

  // The trailer comes from what the kernel told us at accept, never from
  // the client's bytes.
  uint8_t* t = out.bytes.data() + trailerAt;
  store32(t + 0, 0);
  store32(t + 4, static_cast<uint32_t>(kPortTrailerSize));
  store32(t + 8, sequence);
  const uint32_t uid = peer ? static_cast<uint32_t>(peer->uid()) : 0xFFFFFFFFu;
  const uint32_t gid = peer ? static_cast<uint32_t>(peer->gid()) : 0xFFFFFFFFu;
  const uint32_t pid = peer ? static_cast<uint32_t>(peer->pid()) : 0;
  store32(t + 12, uid);
  store32(t + 16, gid);
  const uint32_t audit[8] = {uid, uid, gid, uid, gid, pid, 0, 0};
  std::memcpy(t + 20, audit, sizeof audit);
  return Result::kMessage;
}

std::vector<uint8_t> PortDatagram::errorReply(const uint8_t* header, int32_t returnCode) {
  std::vector<uint8_t> reply(kPortErrorReplySize, 0);
  store32(reply.data() + 0, load32(header) & 0x1F);
  store32(reply.data() + 4, static_cast<uint32_t>(kPortErrorReplySize));
  store32(reply.data() + 8, load32(header + 8));
  store32(reply.data() + 20, load32(header + 20) + 100);
  std::memcpy(reply.data() + 24, kNdrRecord, sizeof kNdrRecord);
  store32(reply.data() + 32, static_cast<uint32_t>(returnCode));
  return reply;
}

std::vector<uint8_t> PortDatagram::wireReply(const PortReply& reply, std::string* why) {
  const auto& b = reply.bytes;
  if (b.size() < kPortHeaderSize) return fail(why, "reply buffer shorter than a header"), std::vector<uint8_t>{};
  const uint32_t size = load32(b.data() + 4);
  if (size < kPortHeaderSize || size > b.size())
    return fail(why, "reply size " + std::to_string(size) + " outside its buffer"), std::vector<uint8_t>{};
  std::vector<uint8_t> wire(b.begin(), b.begin() + size);
  if (!(load32(b.data()) & kPortComplexBit)) return wire;
  if (size < kPortDescriptorOffset) return fail(why, "complex reply without descriptors"), std::vector<uint8_t>{};
  const uint32_t count = load32(b.data() + 24);
  if (count > (size - kPortDescriptorOffset) / kPortDescriptorSize)
    return fail(why, "reply descriptor count exceeds the reply"), std::vector<uint8_t>{};
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kPortDescriptorOffset + i * kPortDescriptorSize;
    if (b[at + 11] != kOutOfLineType) continue;
    const uint32_t blockSize = load32(b.data() + at + 12);
    const auto* address = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(load64(b.data() + at)));
    if (blockSize > 0 && address == nullptr) return fail(why, "reply block without memory"), std::vector<uint8_t>{};
    if (blockSize > 0) wire.insert(wire.end(), address, address + blockSize);
    // Our addresses mean nothing to the peer and are not for it to see.
    store64(wire.data() + at, 0);
  }
  return wire;
}

struct SeqpacketPort::Core {
  int fd = -1;
  int wake = -1;
  std::mutex mutex;
  bool cancelled = false;
  Options options;
  Dispatcher dispatcher;
  ErrorHandler onError;
  std::thread thread;
  uint32_t sequence = 0;

  struct Peer {
    int fd;
    PeerCredentials credentials;
  };
  std::vector<Peer> peers;

  ~Core() {
    for (auto& p : peers) ::close(p.fd);
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }

  bool isCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }

  void report(const std::string& why) {
    if (onError) onError(why);
  }

  void acceptOne() {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return;
      report(std::string("accept failed: ") + std::strerror(errno));
      pollfd w{wake, POLLIN, 0};
      ::poll(&w, 1, 100);
      return;
    }
    if (peers.size() >= options.maxConnections) {
      ::close(client);
      report("refused a connection: too many peers");
      return;
    }
    std::string why;
    auto credentials = PeerCredentials::fromSocket(client, &why);
    if (!credentials) {
      ::close(client);
      report("refused a connection: " + why);
      return;
    }
    peers.push_back(Peer{client, std::move(*credentials)});
  }

  bool sendAll(int client, const std::vector<uint8_t>& bytes) {
    ssize_t n = ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    // A peer that does not read its replies must not stall the port.
    report(std::string("cannot send a reply: ") + (n < 0 ? std::strerror(errno) : "short send"));
    return false;
  }

  // False when the connection is finished.
  bool serveOne(Peer& peer, std::vector<uint8_t>& buffer) {
    iovec io{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    ssize_t n = ::recvmsg(peer.fd, &msg, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    const size_t length = static_cast<size_t>(n);
    if ((msg.msg_flags & MSG_TRUNC) || length >= buffer.size()) {
      report("a request over the port's maximum was refused");
      if (length >= kPortHeaderSize) return sendAll(peer.fd, PortDatagram::errorReply(buffer.data(), options.malformedReturnCode));
      return true;
    }
    PortRequest request;
    std::string why;
    switch (PortDatagram::parse(buffer.data(), length, options.maxRequestSize, options.maxOutOfLineBytes,
                                options.portNumber, ++sequence, &peer.credentials, request, &why)) {
      case PortDatagram::Result::kTooShort:
        report("dropped a request: " + why);
        return true;
      case PortDatagram::Result::kMalformed:
        report("refused a request: " + why);
        return sendAll(peer.fd, PortDatagram::errorReply(buffer.data(), options.malformedReturnCode));
      case PortDatagram::Result::kMessage:
        break;
    }
    PortReply reply;
    reply.bytes.assign(std::max(options.maxReplySize, kPortErrorReplySize), 0);
    dispatcher(request, reply);
    auto wire = PortDatagram::wireReply(reply, &why);
    if (wire.empty()) {
      report("the dispatcher built no valid reply: " + why);
      wire = PortDatagram::errorReply(request.bytes.data(), options.malformedReturnCode);
    }
    return sendAll(peer.fd, wire);
  }

  void run() {
    // One byte more than the largest message tells a datagram that was cut.
    std::vector<uint8_t> buffer(options.maxRequestSize + options.maxOutOfLineBytes + 1);
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake, POLLIN, 0});
      fds.push_back({fd, POLLIN, 0});
      for (const auto& p : peers) fds.push_back({p.fd, POLLIN, 0});
      int r = ::poll(fds.data(), fds.size(), -1);
      if (isCancelled()) return;
      if (r < 0) {
        if (errno == EINTR) continue;
        report(std::string("poll failed: ") + std::strerror(errno));
        return;
      }
      // Peers first, in order; the ones accepted now are polled next round.
      std::vector<size_t> finished;
      for (size_t i = 0; i < peers.size(); ++i) {
        const short ev = fds[i + 2].revents;
        if (!ev) continue;
        bool keep = true;
        if (ev & POLLIN) keep = serveOne(peers[i], buffer);
        else if (ev & (POLLHUP | POLLERR | POLLNVAL)) keep = false;
        if (!keep) finished.push_back(i);
        if (isCancelled()) return;
      }
      for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        ::close(peers[*it].fd);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(*it));
      }
      if (fds[1].revents & POLLIN) acceptOne();
    }
  }
};

std::shared_ptr<SeqpacketPort> SeqpacketPort::create(const std::string& portName, const Options& options,
                                                     Dispatcher dispatcher, ErrorHandler onError,
                                                     std::string* error) {
  if (!dispatcher) {
    fail(error, "a port needs a dispatcher");
    return nullptr;
  }
  if (options.maxRequestSize < kPortHeaderSize || options.maxRequestSize > (1u << 24) ||
      options.maxOutOfLineBytes > (1u << 26) || options.maxReplySize > (1u << 24)) {
    fail(error, "port size limits out of range");
    return nullptr;
  }
  ServiceSocket claimed;
  if (!claimServiceSocket(portName, SOCK_SEQPACKET, claimed, error)) return nullptr;
  const std::string& path = claimed.path;
  const int lockFd = claimed.lockFd;
  // From here the core owns the socket; only the lock is released on refusal.
  auto refuse = [&](std::string why) -> std::shared_ptr<SeqpacketPort> {
    ::close(lockFd);
    fail(error, std::move(why));
    return nullptr;
  };

  auto core = std::make_shared<Core>();
  core->options = options;
  core->dispatcher = std::move(dispatcher);
  core->onError = std::move(onError);
  core->fd = claimed.fd;
  core->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->wake < 0) {
    ::unlink(path.c_str());
    return refuse(std::string("eventfd: ") + std::strerror(errno));
  }
  auto port = std::make_shared<SeqpacketPort>(core, path, lockFd, claimed.dev, claimed.ino);
  core->thread = std::thread([core] { core->run(); });
  return port;
}

SeqpacketPort::SeqpacketPort(std::shared_ptr<Core> core, std::string path, int lockFd, dev_t dev, ino_t ino)
    : core_(std::move(core)), path_(std::move(path)), lockFd_(lockFd), dev_(dev), ino_(ino) {}

SeqpacketPort::~SeqpacketPort() {
  cancel();
  if (core_->thread.joinable()) {
    if (core_->thread.get_id() == std::this_thread::get_id()) {
      // Destroyed from its own dispatcher: the thread holds the core and
      // ends after this request.
      core_->thread.detach();
    } else {
      core_->thread.join();
    }
  }
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
}

void SeqpacketPort::cancel() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->cancelled) return;
  core_->cancelled = true;
  uint64_t one = 1;
  ssize_t ignored = ::write(core_->wake, &one, sizeof one);
  (void)ignored;
}

}  // namespace plat::ipc
