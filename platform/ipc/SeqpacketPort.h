// plat::ipc::SeqpacketPort: serves a numbered-routine message port.
//
// The socket is <root>/run/<port name> (SOCK_SEQPACKET, mode 0666), under
// the same one-instance rules as StreamListener: a lock file
// "<name>.lock" held for the port's life, a live socket refuses create(),
// only a dead one is unlinked.
//
// Every datagram is one request, laid out as the routine message: a 24-byte
// header (bits, size, remote port, local port, voucher, id), the body, and
// for a complex message (bit 31) the bytes of its out-of-line blocks, in
// descriptor order, after the inline part. The server stands in for the
// kernel before it hands the message on (PortDatagram::parse):
// - a simple message's size field is set to the datagram's length; a
//   complex one's size delimits the inline part, and the blocks must fill
//   the rest exactly;
// - each out-of-line block (descriptor type 1) is copied into server memory
//   and its descriptor's address field points at the copy, valid until the
//   dispatcher returns;
// - the local port field is set to this port's number;
// - a trailer is written at round4(size) from the peer credentials pinned at
//   accept (type 0, size 52, sequence number, uid/gid, audit token with the
//   pid in word 5). Bytes a client sends are never read as a trailer.
// A datagram shorter than a header is logged to the error handler and
// dropped; any other datagram that cannot be a message (too large, blocks
// that do not fill it, more block bytes than allowed) is answered with the
// standard 36-byte error reply carrying Options::malformedReturnCode.
//
// The process's reactor (plat::Reactor) accepts and reads; requests are
// served one at a time per port, on the port's own serial queue
// ("com.zarvo.ipc.port.<name>", on the shared worker pool), in arrival order
// per connection; the dispatcher fills the reply, which is sent at once, from
// that queue, on the request's connection. A connection is read again only
// once its request is answered, or its refused datagram reported to the
// error handler (so a flood of refused datagrams waits in the peer's
// socket). A complex reply (bit 31) is
// sent as its inline part followed by the bytes of its out-of-line blocks;
// the address fields go out zeroed. Blocks a reply points at must stay alive
// until the send: keep them in PortReply::keepAlive. Each connection's send
// buffer is sized for the largest reply (maxReplySize + maxOutOfLineBytes);
// a reply over that, or over what the system lets the buffer grow to
// (net.core.wmem_max), is answered with the error reply instead and the
// connection stays. A client reads a reply with a buffer of that size and
// takes MSG_TRUNC as a failed call.
//
// Each peer holds a place under the process's PeerLimits while it is open
// (refused peers are closed at once; a peer may be closed to make room for a
// newer one of its user), and is closed when it sends nothing within
// PeerLimits' portIdleTimeout of connecting.
//
// cancel() (also the destructor) stops serving; the destructor waits for a
// running dispatcher, then removes the socket and the lock file when they
// are still this port's.
//
//   plat::ipc::SeqpacketPort::Options options;
//   options.maxRequestSize = 2104;
//   auto port = plat::ipc::SeqpacketPort::create("com.zarvo.geofixd.synchronous", options,
//       [](plat::ipc::PortRequest& rq, plat::ipc::PortReply& rp) { return serve(rq, rp); },
//       [](const std::string& why) { ... });
//   if (!port.ok()) log(port.status().toString());
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/status/StatusOr.h"

namespace plat::ipc {

// Sizes of the message layout the server loop knows about.
constexpr size_t kPortHeaderSize = 24;
constexpr size_t kPortDescriptorOffset = 28;
constexpr size_t kPortDescriptorSize = 16;
constexpr size_t kPortTrailerSize = 52;
constexpr size_t kPortErrorReplySize = 36;
constexpr uint32_t kPortComplexBit = 0x80000000u;

// A received request as the dispatcher sees it. `bytes` holds the inline
// message, its padding and the trailer (at least round4(size) + 52 bytes,
// writable); the out-of-line copies live in `blocks`.
struct PortRequest {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> blocks;
  const PeerCredentials* peer = nullptr;
  uint32_t size() const;
};

// The reply buffer (`bytes`, zero-filled, Options::maxReplySize long) and
// what keeps the memory of its out-of-line blocks alive until it is sent.
struct PortReply {
  std::vector<uint8_t> bytes;
  std::vector<std::shared_ptr<const void>> keepAlive;
};

// Turns a datagram into a request; the pure part of the server loop.
struct PortDatagram {
  enum class Result { kMessage, kTooShort, kMalformed };
  static Result parse(const uint8_t* data, size_t length, size_t maxRequestSize, size_t maxOutOfLineBytes,
                      uint32_t localPort, uint32_t sequence, const PeerCredentials* peer, PortRequest& out,
                      std::string* why = nullptr);
  // The standard error reply to a request header (the first 24 bytes).
  static std::vector<uint8_t> errorReply(const uint8_t* header, int32_t returnCode);
  // The bytes that go out for a reply: inline part, then block bytes; an
  // error when the reply cannot be sent (size out of the buffer, bad
  // descriptor).
  static StatusOr<std::vector<uint8_t>> wireReply(const PortReply& reply);
};

class SeqpacketPort {
 public:
  struct Options {
    size_t maxRequestSize = 1024;       // the inline part, header included
    size_t maxReplySize = 1024;         // the reply buffer handed to the dispatcher
    size_t maxOutOfLineBytes = 1 << 20; // all blocks of one request together, and of one reply
    size_t maxConnections = 4096;       // all users together; further peers are refused
    uint32_t portNumber = 1;            // written as each request's local port
    int32_t malformedReturnCode = -304;
  };
  // Returns whether the request was handed to a routine; the reply is sent
  // either way.
  using Dispatcher = std::function<bool(PortRequest& request, PortReply& reply)>;
  using ErrorHandler = std::function<void(const std::string& description)>;

  // An error when the socket cannot be served. The dispatcher and the
  // error handler run on the port's serial queue.
  static StatusOr<std::shared_ptr<SeqpacketPort>> create(const std::string& portName, const Options& options,
                                                         Dispatcher dispatcher, ErrorHandler onError);
  ~SeqpacketPort();
  SeqpacketPort(const SeqpacketPort&) = delete;
  SeqpacketPort& operator=(const SeqpacketPort&) = delete;

  void cancel();
  const std::string& path() const { return name_.path; }

  struct Core;
  // `name`: the claimed socket, its descriptor already the core's.
  SeqpacketPort(std::shared_ptr<Core> core, ServiceSocket name);

 private:
  std::shared_ptr<Core> core_;
  ServiceSocket name_;
};

}  // namespace plat::ipc
