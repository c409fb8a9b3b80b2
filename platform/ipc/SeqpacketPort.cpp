#include "platform/ipc/SeqpacketPort.h"

#include "platform/ipc/ServiceSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/Acceptor.h"
#include "platform/ipc/PeerLimits.h"
#include "platform/reactor/Reactor.h"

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

namespace {

// The inline part of a reply: its size field, checked against its buffer.
StatusOr<uint32_t> inlineReplySize(const PortReply& reply) {
  const auto& b = reply.bytes;
  if (b.size() < kPortHeaderSize) return invalidArgumentError("reply buffer shorter than a header");
  const uint32_t size = load32(b.data() + 4);
  if (size < kPortHeaderSize || size > b.size())
    return invalidArgumentError("reply size " + std::to_string(size) + " outside its buffer");
  return size;
}

bool isComplexReply(const PortReply& reply) {
  return reply.bytes.size() >= 4 && (load32(reply.bytes.data()) & kPortComplexBit) != 0;
}

}  // namespace

StatusOr<std::vector<uint8_t>> PortDatagram::wireReply(const PortReply& reply) {
  auto inlineSize = inlineReplySize(reply);
  if (!inlineSize.ok()) return inlineSize.status();
  const auto& b = reply.bytes;
  const uint32_t size = *inlineSize;
  std::vector<uint8_t> wire(b.begin(), b.begin() + size);
  if (!isComplexReply(reply)) return wire;
  if (size < kPortDescriptorOffset) return invalidArgumentError("complex reply without descriptors");
  const uint32_t count = load32(b.data() + 24);
  if (count > (size - kPortDescriptorOffset) / kPortDescriptorSize)
    return invalidArgumentError("reply descriptor count exceeds the reply");
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kPortDescriptorOffset + i * kPortDescriptorSize;
    if (b[at + 11] != kOutOfLineType) continue;
    const uint32_t blockSize = load32(b.data() + at + 12);
    const auto* address = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(load64(b.data() + at)));
    if (blockSize > 0 && address == nullptr) return invalidArgumentError("reply block without memory");
    if (blockSize > 0) wire.insert(wire.end(), address, address + blockSize);
    // Our addresses mean nothing to the peer and are not for it to see.
    store64(wire.data() + at, 0);
  }
  return wire;
}

// The reactor accepts and reads; each request is parsed there and served in
// the port's serial queue (on the reactor's thread when the queue is idle),
// which also sends the reply. A peer is read again
// only once its request was answered, so requests of one connection are
// served in order and a client that floods the port holds at most one
// request in memory. That one request lives in its peer and the reply in
// the core (one dispatcher runs at a time), so a steady stream of requests
// allocates nothing.
struct SeqpacketPort::Core : std::enable_shared_from_this<Core> {
  std::shared_ptr<Acceptor> acceptor;
  std::shared_ptr<SerialQueue> queue;
  std::atomic<bool> cancelled{false};
  Options options;
  Dispatcher dispatcher;
  ErrorHandler onError;
  uint32_t sequence = 0;     // reactor only
  std::vector<uint8_t> buffer;  // reactor only
  PortReply reply;  // the port's queue only

  struct Peer {
    explicit Peer(boost::asio::io_context& io) : socket(io), idle(io) {}
    boost::asio::posix::stream_descriptor socket;
    boost::asio::steady_timer idle;  // reactor only: runs until the first datagram
    bool idleRunning = false;        // reactor only
    PeerCredentials credentials;
    std::shared_ptr<PeerLimits::Ticket> ticket;  // its place, while open
    std::mutex mutex;  // the descriptor's life against a reply being sent
    bool open = true;
    // The request being served: written by the reactor before it is handed
    // to the queue, which has it alone until the peer is read again.
    PortRequest request;
    bool keep = false;  // the port's queue: whether the peer stays after its answer
  };
  std::vector<std::shared_ptr<Peer>> peers;  // reactor only

  bool isCancelled() const { return cancelled.load(std::memory_order_acquire); }

  void report(std::string why) {
    if (!onError) return;
    queue->async([self = shared_from_this(), why = std::move(why)] {
      if (!self->isCancelled()) self->onError(why);
    });
  }

  // Reactor: a new peer from the acceptor.
  void adopt(int client) {
    if (isCancelled()) {
      ::close(client);
      return;
    }
    if (peers.size() >= options.maxConnections) {
      ::close(client);
      report("refused a connection: too many peers");
      return;
    }
    auto credentials = PeerCredentials::fromSocket(client);
    if (!credentials.ok()) {
      ::close(client);
      report("refused a connection: " + credentials.status().message());
      return;
    }
    auto ticket = PeerLimits::shared().admit(credentials->uid());
    if (!ticket) {
      ::close(client);  // the limits noted it
      return;
    }
    sizeSendBuffer(client);
    auto peer = std::make_shared<Peer>(Reactor::shared().context());
    peer->socket.assign(client);
    peer->credentials = std::move(*credentials);
    peer->ticket = std::move(ticket);
    std::weak_ptr<Core> weakSelf = shared_from_this();
    std::weak_ptr<Peer> weakPeer = peer;
    peer->ticket->setCloser([weakSelf, weakPeer] {
      Reactor::shared().post([weakSelf, weakPeer] {
        auto self = weakSelf.lock();
        auto p = weakPeer.lock();
        if (self && p) self->drop(p);
      });
    });
    peers.push_back(peer);
    // A connection that never asks anything only holds a descriptor.
    const auto idleTimeout = PeerLimits::shared().settings().portIdleTimeout;
    if (idleTimeout.count() > 0) {
      peer->idleRunning = true;
      peer->idle.expires_after(idleTimeout);
      peer->idle.async_wait([weakSelf, weakPeer](const boost::system::error_code& ec) {
        auto self = weakSelf.lock();
        auto p = weakPeer.lock();
        // An expiry already due when the first request was read in the same
        // turn is not cancelled by it: the flag tells.
        if (!ec && self && p && p->idleRunning) self->drop(p);
      });
    }
    waitForRequest(peer);
  }

  // Reactor: reports a datagram of `peer` that the port refused, and reads
  // the peer again only once the report ran: a peer that keeps sending what
  // is refused finds it waiting in its own socket, instead of piling reports
  // up in the queue faster than they are handled.
  void refuse(const std::shared_ptr<Peer>& peer, std::string why) {
    if (!onError) return waitForRequest(peer);
    queue->async([self = shared_from_this(), peer, why = std::move(why)] {
      if (!self->isCancelled()) self->onError(why);
      Reactor::shared().post([self, peer] { self->waitForRequest(peer); });
    });
  }

  void waitForRequest(const std::shared_ptr<Peer>& peer) {
    peer->socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                            [self = shared_from_this(), peer](const boost::system::error_code& ec) {
                              if (!ec) self->readRequest(peer);
                            });
  }

  void drop(const std::shared_ptr<Peer>& peer) {
    {
      std::lock_guard<std::mutex> lock(peer->mutex);
      if (!peer->open) return;
      peer->open = false;
      boost::system::error_code ignored;
      peer->socket.close(ignored);
    }
    peer->idle.cancel();
    peer->idleRunning = false;
    peer->ticket.reset();
    peers.erase(std::remove(peers.begin(), peers.end(), peer), peers.end());
  }

  // Any thread: sends one datagram; kSent, kClosed (the peer is gone),
  // kShort, or the errno of a failed send.
  static constexpr int kSent = 0, kClosed = -1, kShort = -2;
  static constexpr int kNoBufferTries = 16;
  int sendDatagram(Peer& peer, const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(peer.mutex);
    if (!peer.open) return kClosed;
    ssize_t n = ::send(peer.socket.native_handle(), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A datagram is one block of kernel memory: a large one can fail for want
    // of a contiguous block, which the failed try's reclaim often makes.
    for (int tries = 1; n < 0 && errno == ENOBUFS && tries < kNoBufferTries; ++tries)
      n = ::send(peer.socket.native_handle(), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno;
    return n == static_cast<ssize_t>(size) ? kSent : kShort;
  }

  // Any thread. False when the connection is finished.
  bool sendAll(Peer& peer, const uint8_t* bytes, size_t size) { return sent(sendDatagram(peer, bytes, size)); }
  bool sent(int result) {
    if (result == kSent) return true;
    // A peer that does not read its replies must not stall the port.
    if (result != kClosed)
      report(std::string("cannot send a reply: ") + (result == kShort ? "short send" : std::strerror(result)));
    return false;
  }
  bool sendAll(Peer& peer, const std::vector<uint8_t>& bytes) { return sendAll(peer, bytes.data(), bytes.size()); }

  // Reactor: takes one datagram of the peer.
  void readRequest(const std::shared_ptr<Peer>& peer) {
    if (isCancelled()) return;
    iovec io{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    ssize_t n = ::recvmsg(peer->socket.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return waitForRequest(peer);
      return drop(peer);
    }
    if (n == 0) return drop(peer);
    if (peer->idleRunning) {
      peer->idleRunning = false;
      peer->idle.cancel();
    }
    const size_t length = static_cast<size_t>(n);
    if ((msg.msg_flags & MSG_TRUNC) || length >= buffer.size()) {
      if (peer->ticket) peer->ticket->noteActivity();
      refuse(peer, "a request over the port's maximum was refused");
      if (length >= kPortHeaderSize && !sendAll(*peer, PortDatagram::errorReply(buffer.data(), options.malformedReturnCode)))
        drop(peer);
      return;
    }
    PortRequest& request = peer->request;
    std::string why;
    switch (PortDatagram::parse(buffer.data(), length, options.maxRequestSize, options.maxOutOfLineBytes,
                                options.portNumber, ++sequence, &peer->credentials, request, &why)) {
      case PortDatagram::Result::kTooShort:
        if (peer->ticket) peer->ticket->noteActivity();
        return refuse(peer, "dropped a request: " + why);
      case PortDatagram::Result::kMalformed:
        if (peer->ticket) peer->ticket->noteActivity();
        refuse(peer, "refused a request: " + why);
        if (!sendAll(*peer, PortDatagram::errorReply(buffer.data(), options.malformedReturnCode))) drop(peer);
        return;
      case PortDatagram::Result::kMessage:
        break;
    }
    if (peer->ticket) peer->ticket->setBusy(true);  // also notes the activity
    // Served here when the port's queue is idle (the handler that called us
    // keeps both alive meanwhile), queued there otherwise.
    Core* self = this;
    Peer* here = peer.get();
    if (queue->runHereIfIdle([self, here] { self->answer(*here); })) return answered(peer);
    queue->async([self = shared_from_this(), peer] {
      self->answer(*peer);
      Reactor::shared().post([self, peer] { self->answered(peer); });
    });
  }

  // The port's queue: serves the peer's request.
  void answer(Peer& peer) {
    peer.keep = !isCancelled() && serve(peer, peer.request);
    peer.request.blocks.clear();  // out-of-line copies go with their request
  }

  // Reactor: the request was answered; the peer may send the next one.
  void answered(const std::shared_ptr<Peer>& peer) {
    if (peer->ticket) peer->ticket->setBusy(false);
    if (!peer->keep) return drop(peer);
    waitForRequest(peer);
  }

  // The port's queue: runs the dispatcher and answers.
  bool serve(Peer& peer, PortRequest& request) {
    reply.bytes.assign(std::max(options.maxReplySize, kPortErrorReplySize), 0);
    reply.keepAlive.clear();
    dispatcher(request, reply);
    bool kept;
    if (!isComplexReply(reply)) {
      // The inline part is all there is: sent from the reply buffer itself.
      auto size = inlineReplySize(reply);
      kept = size.ok() ? sendReply(peer, request, reply.bytes.data(), *size)
                       : invalidReply(peer, request, size.status());
    } else {
      auto wire = PortDatagram::wireReply(reply);
      kept = wire.ok() ? sendReply(peer, request, wire->data(), wire->size())
                       : invalidReply(peer, request, wire.status());
    }
    // Blocks the reply pointed at are released once it is out.
    reply.keepAlive.clear();
    return kept;
  }

  // A reply the connection cannot carry is answered with the error reply,
  // so the client learns the call failed and the connection stays usable.
  bool sendReply(Peer& peer, const PortRequest& request, const uint8_t* bytes, size_t size) {
    auto refuse = [&](const char* limit) {
      return refuseReply(peer, request, "a reply of " + std::to_string(size) + " bytes exceeds " + limit);
    };
    if (size > largestReply()) return refuse("the port's maximum");
    const int result = sendDatagram(peer, bytes, size);
    if (result == EMSGSIZE) return refuse("the send buffer (net.core.wmem_max)");
    if (result == ENOBUFS) return refuse("the kernel memory free for one datagram");
    return sent(result);
  }

  bool invalidReply(Peer& peer, const PortRequest& request, const Status& why) {
    return refuseReply(peer, request, "the dispatcher built no valid reply: " + why.message());
  }

  bool refuseReply(Peer& peer, const PortRequest& request, std::string why) {
    report(std::move(why));
    return sendAll(peer, PortDatagram::errorReply(request.bytes.data(), options.malformedReturnCode));
  }

  // The inline part and the blocks of a reply together.
  size_t largestReply() const {
    return std::max(options.maxReplySize, kPortErrorReplySize) + options.maxOutOfLineBytes;
  }

  // A reply is one datagram, and Linux refuses a datagram longer than the
  // socket's send buffer less 32 bytes (net.core.wmem_default, some 208 KiB,
  // unless set): grow it to hold the largest reply. The kernel doubles the
  // value it is given for its bookkeeping and caps it at net.core.wmem_max;
  // what still does not fit gets the error reply.
  void sizeSendBuffer(int client) const {
    int current = 0;
    socklen_t length = sizeof current;
    if (::getsockopt(client, SOL_SOCKET, SO_SNDBUF, &current, &length) != 0) return;
    const size_t wanted = largestReply();
    if (static_cast<size_t>(current) / 2 >= wanted) return;
    const int value = static_cast<int>(wanted);
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &value, sizeof value);
  }

  // Reactor.
  void stop() {
    acceptor->stop();
    for (auto& peer : std::vector<std::shared_ptr<Peer>>(peers)) drop(peer);
  }
};

StatusOr<std::shared_ptr<SeqpacketPort>> SeqpacketPort::create(const std::string& portName, const Options& options,
                                                               Dispatcher dispatcher, ErrorHandler onError) {
  if (!dispatcher) return invalidArgumentError("a port needs a dispatcher");
  if (options.maxRequestSize < kPortHeaderSize || options.maxRequestSize > (1u << 24) ||
      options.maxOutOfLineBytes > (1u << 26) || options.maxReplySize > (1u << 24))
    return invalidArgumentError("port size limits out of range");
  auto claimed = claimServiceSocket(portName, SOCK_SEQPACKET);
  if (!claimed.ok()) return claimed.status();
  auto core = std::make_shared<Core>();
  core->queue = SerialQueue::create("com.zarvo.ipc.port." + portName);
  core->options = options;
  core->dispatcher = std::move(dispatcher);
  core->onError = std::move(onError);
  // One byte more than the largest message tells a datagram that was cut.
  core->buffer.resize(options.maxRequestSize + options.maxOutOfLineBytes + 1);
  core->acceptor = Acceptor::startFor(claimed->fd, core);
  claimed->fd = -1;  // the acceptor's now
  return std::make_shared<SeqpacketPort>(core, std::move(*claimed));
}

SeqpacketPort::SeqpacketPort(std::shared_ptr<Core> core, ServiceSocket name) : core_(std::move(core)), name_(std::move(name)) {}

SeqpacketPort::~SeqpacketPort() {
  cancel();
  // Wait for a dispatcher that is running, unless this is it.
  if (!core_->queue->isCurrent()) core_->queue->sync([] {});
  releaseServiceSocket(name_);
}

void SeqpacketPort::cancel() {
  if (core_->cancelled.exchange(true, std::memory_order_acq_rel)) return;
  if (Reactor::shared().isCurrent()) {
    core_->stop();
  } else {
    Reactor::shared().post([core = core_] { core->stop(); });
  }
}

}  // namespace plat::ipc
