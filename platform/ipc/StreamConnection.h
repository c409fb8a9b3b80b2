// plat::ipc::StreamConnection: one connection of a named stream channel.
//
// A SOCK_STREAM Unix socket carrying frames (Frame.h). Made by connect()
// (client end, to the socket <root>/run/<service name>) or by a
// StreamListener for each accepted peer.
//
// Contract:
// - Nothing is read before activate(queue, handler). From then on every
//   event and every reply handler runs on that serial queue, one at a time,
//   in arrival order: kMessage for each message frame (kinds 1 and 2), a
//   reply handler for each reply frame (kinds 3 and 4), kProtocolError for a
//   frame that was dropped (a reply nobody waits for). The last event is
//   always kInvalidated: the peer closed or reset the socket, the stream
//   broke the framing or a size limit, the connect failed, or the owner
//   closed it. Before kInvalidated, every pending reply handler has run with
//   a failed Reply. A connect that fails gives a connection that reports
//   kInvalidated as soon as it is activated.
// - A stream socket has no interruption: when the peer goes away the
//   connection is over.
// - I/O model: the socket is served by the process's reactor
//   (plat::Reactor): it reads whatever arrives, straight into a buffer that
//   grows with the frame in progress, and hands the frames of one read to
//   the queue as one task: run at once on the reactor's thread while holding
//   the queue when it is idle and they are at most 64, queued otherwise (so
//   handlers keep their queue and their order either way). While the frames
//   queued and not yet run hold more than kMaxQueuedBytes, the socket is not
//   read (the peer's sends wait); it is read again once they ran. Nor is an
//   accepted connection read while more than kMaxUnreadBytes of what it was
//   sent waits for its peer to read it: a peer that asks without reading the
//   answers waits in its own socket, and is read again as it reads. No
//   thread per connection. A handler must not wait for I/O itself (a sync into
//   another queue is fine).
// - Sends may be called from any thread and return true when the frame was
//   accepted for writing. With nothing queued before it, a send writes the
//   frame to the socket itself, at once; only what the kernel does not take
//   is kept and written by the reactor when the socket drains (so a slow
//   reader never blocks the sender). Frames go out in the order their sends
//   returned. A peer that lets more than kMaxPendingBytes pile up is
//   disconnected. A reply handler runs exactly once: with the reply, or
//   failed (error reply, or the connection ended).
// - A thread that must wait for a reply (a synchronous request) sends with
//   sendWithReplyForWait and waits on the returned ReplyWait: while no other
//   thread reads the socket it reads it itself, so the reply wakes it
//   directly instead of passing through the reactor's thread (one wake-up
//   less, as a blocking socket would have it). On a client end (connect)
//   the reactor stops watching the socket before the request leaves (it
//   is watched through an epoll set of its own), so the peer's send wakes
//   only that thread.
//   The reply goes only to that
//   thread; frames it reads meanwhile that are not its reply go to the queue
//   as the reactor would hand them, in order. The socket stays open while it
//   reads; an end asked for meanwhile wakes it and happens once it let go.
// - Shared memory flows one way: a reply frame with the shared-memory flag
//   from an accepted end (the daemon) to a client end (connect), its
//   descriptor beside it. The client end hands the reply with frame.region
//   set (mapped read-only, SharedMemoryRegion::adoptReceived). A flagged
//   frame without its descriptor, a descriptor without a flagged frame, a
//   region that is not sealed and read-only, and, on an accepted end, any
//   flagged frame or descriptor at all break the framing: kInvalidated.
// - closeWhenFlushed(done): the barrier. Frames already sent are written
//   first (for at most kFlushTimeout), then the socket is closed and `done`
//   runs on the queue. cancel() closes at once, discarding unsent frames.
//   The destructor cancels.
//
//   auto c = plat::ipc::StreamConnection::connect("com.zarvo.geofixd.registration");
//   c->activate(queue, [](const plat::ipc::StreamConnection::Event& e) { ... });
//   c->sendWithReply("kGXConnectionMessagePing", nullptr, [](const auto& reply) { ... });
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Frame.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/PeerLimits.h"

namespace plat {
class SerialQueue;
}

namespace plat::ipc {

class SharedMemoryRegion;

class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
 public:
  struct Event {
    enum class Type { kMessage, kProtocolError, kInvalidated };
    Type type = Type::kMessage;
    // kMessage: a frame of kind kMessage or kMessageWantsReply.
    Frame frame;
    // kProtocolError: what was dropped. kInvalidated: why the connection
    // ended when it was a fault (framing, limits, connect failure); empty
    // when the peer closed or the owner cancelled.
    std::string error;
  };
  struct Reply {
    bool ok = false;
    Frame frame;        // ok: the reply frame
    std::string error;  // !ok: the error reply's text, or why there is none
  };
  // The event, and the reply, are the handler's to take from (their frame
  // is not used after).
  using EventHandler = std::function<void(Event&)>;
  using ReplyHandler = std::function<void(Reply&)>;

  struct Core;

  // A reply the sending thread waits for itself (sendWithReplyForWait).
  class ReplyWait {
   public:
    // The connection's record of the wait, kept in the wait itself.
    struct State {
      std::shared_ptr<Core> core;
      uint64_t serial = 0;  // set when registered
      // Under the core's mutex.
      bool done = false;
      bool holdsRole = false;  // the reading role, taken when the request went out
      Reply reply;
      // The waiting thread's own: the wait is over and nothing refers to
      // this record any more.
      bool settled = false;
    };
    explicit ReplyWait(std::shared_ptr<Core> core);
    // A reply still awaited is dropped when it comes.
    ~ReplyWait();
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;
    // Blocks until the reply came (or the connection ended: a failed Reply),
    // or answers nullopt at `deadline`. Once.
    std::optional<Reply> wait(std::chrono::steady_clock::time_point deadline);

   private:
    friend class StreamConnection;
    State state_;
  };

  static constexpr size_t kMaxPendingBytes = size_t{64} << 20;
  static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;
  static constexpr size_t kMaxUnreadBytes = size_t{1} << 20;
  static constexpr std::chrono::seconds kFlushTimeout{5};

  // A connect that fails still gives a connection (see above); why it failed
  // is the kInvalidated event's error.
  static std::shared_ptr<StreamConnection> connect(const std::string& serviceName);
  // Takes ownership of a connected socket (StreamListener's accept). The
  // connection holds its place under the peer limits (`ticket`, may be
  // null) while its socket is open, and tells it when bytes arrive; the
  // limits may end it (kInvalidated) to make room for a newer one.
  static std::shared_ptr<StreamConnection> adopt(int fd, PeerCredentials peer,
                                                 std::shared_ptr<PeerLimits::Ticket> ticket = nullptr);

  ~StreamConnection();
  StreamConnection(const StreamConnection&) = delete;
  StreamConnection& operator=(const StreamConnection&) = delete;

  // Once; later calls are ignored.
  void activate(std::shared_ptr<SerialQueue> queue, EventHandler handler);

  // `info` null: no info. False when the frame cannot be encoded or the
  // connection is closing or closed.
  bool send(const std::string& name, const std::vector<uint8_t>* info);
  // A message frame as encodeFrame made it (kind message, any serial), sent
  // as send() would send it; the connection numbers its own copy of the
  // header and writes the body straight from `frame`, so one encoded frame
  // serves any number of connections. Nothing is copied unless the kernel
  // leaves part of it.
  bool sendFrame(const std::vector<uint8_t>& frame);
  // On false the handler is not called.
  bool sendWithReply(const std::string& name, const std::vector<uint8_t>* info, ReplyHandler handler);
  // As sendWithReply, but the reply is waited for on a thread (ReplyWait)
  // instead of running a handler on the queue; null where sendWithReply
  // answers false. Never wait on the connection's queue or on the reactor's
  // thread: the reply could not be read there. Wait (or drop the ReplyWait)
  // right away: the request takes the reading role for its waiter before it
  // leaves, so frames behind it are read only once the waiter reads.
  std::unique_ptr<ReplyWait> sendWithReplyForWait(const std::string& name, const std::vector<uint8_t>* info);
  bool sendReply(uint64_t serial, const std::string& name, const std::vector<uint8_t>* info);
  // A reply whose info is a shared-memory region: the frame carries the
  // shared-memory flag and the region's read-only descriptor travels beside
  // its first byte (SCM_RIGHTS). The sender keeps its own mapping; the
  // connection holds the region until the descriptor has left.
  bool sendReplyWithRegion(uint64_t serial, const std::string& name, std::shared_ptr<SharedMemoryRegion> region);
  bool sendErrorReply(uint64_t serial, const std::string& description);

  void closeWhenFlushed(std::function<void()> done);
  void cancel();

  // False once the connection ended or began closing.
  bool isValid() const;
  // The peer as seen when the connection was made; nullopt for a failed
  // connect.
  const std::optional<PeerCredentials>& peer() const { return peer_; }

  // For tests: what the received frames waiting on the queue hold, and
  // whether reading waits (for them, or for the peer to read).
  size_t queuedBytesForTesting() const;
  bool readingPausedForTesting() const;

  StreamConnection(std::shared_ptr<Core> core, std::optional<PeerCredentials> peer);

 private:
  bool enqueue(FrameKind kind, uint64_t serial, const std::string& name, const std::vector<uint8_t>* info,
               ReplyHandler handler, ReplyWait::State* waiter = nullptr);
  // Under the core's mutex: false (the connection closes) when `size` more
  // unsent bytes would pass kMaxPendingBytes.
  bool admitLocked(size_t size);
  // Under the core's mutex: the frame made of `parts` (at most
  // kMaxWriteParts, in order) written now, or queued behind what is already
  // waiting.
  static constexpr size_t kMaxWriteParts = 3;
  // Frames up to this size are copied together and written with one send.
  static constexpr size_t kGatheredFrameBytes = 2048;
  struct Bytes {
    const uint8_t* data;
    size_t size;
  };
  void writeLocked(const Bytes* parts, size_t count);

  std::shared_ptr<Core> core_;
  std::optional<PeerCredentials> peer_;
};

}  // namespace plat::ipc
