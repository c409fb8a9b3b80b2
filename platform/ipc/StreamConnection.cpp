#include "platform/ipc/StreamConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/FrameDecoder.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/ipc/SharedMemoryRegion.h"
#include "platform/reactor/Reactor.h"

namespace plat::ipc {

namespace {

// One read takes at most this much before the reactor serves others.
constexpr size_t kMaxReadPerWake = size_t{4} << 20;
constexpr size_t kMinReceive = 16 * 1024;
constexpr size_t kMaxReceive = size_t{1} << 20;
// Frames run on the reactor's thread per wake: a larger batch goes to the
// queue, so one client's burst never holds up the process's other sockets.
constexpr size_t kMaxInPlaceFrames = 64;
// An empty outbox keeps at most this much room for the next backlog.
constexpr size_t kKeptOutboxCapacity = 64 * 1024;
// A client end's socket stays blocking (every other call passes
// MSG_DONTWAIT), so a waiting thread sleeps in recv itself, in slices of at
// most this long to look at its deadline; closer deadlines use poll.
constexpr std::chrono::milliseconds kBlockingSlice{100};
// Room for the descriptors one receive may bring: a well-behaved peer sends
// one per shared-memory frame, and a receive ends with the first of them.
constexpr size_t kMaxDescriptorsPerReceive = 4;

// Sends bytes with a descriptor beside the first of them.
ssize_t sendWithDescriptor(int socketFd, const uint8_t* data, size_t size, int passed) {
  iovec io{const_cast<uint8_t*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
  return ::sendmsg(socketFd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

StreamConnection::Reply failedReply(const std::string& why) {
  StreamConnection::Reply r;
  r.ok = false;
  r.error = why;
  return r;
}

}  // namespace

// Everything the reactor shares with the owner. Reactor handlers hold the
// core, so it outlives the StreamConnection while the socket closes. The
// mutex guards the descriptor's life and the outbox: a sender writes to the
// socket under it, and the reactor closes the socket under it.
struct StreamConnection::Core : std::enable_shared_from_this<Core> {
  std::mutex mutex;
  boost::asio::posix::stream_descriptor socket{Reactor::shared().context()};
  boost::asio::steady_timer flushTimer{Reactor::shared().context()};
  int fd = -1;  // the socket's descriptor while it is open
  // A client end (connect) is watched through an epoll set of its own, so
  // the reactor's interest can be taken away: a thread reading for its reply
  // is then the only one the reply wakes (with the reactor also watching,
  // the peer's send woke both). Under the mutex: what the reactor waits for,
  // and the events the set asks for now (reading only while no thread holds
  // the reading role; level-triggered, so nothing is lost while it is off).
  int setFd = -1;
  boost::asio::posix::stream_descriptor set{Reactor::shared().context()};
  bool setWaiting = false;  // reactor only: a wait on the set is queued
  bool wantRead = false;
  bool wantWrite = false;
  uint32_t setEvents = 0;
  std::string connectError;
  bool activated = false;
  bool closing = false;    // closeWhenFlushed asked
  bool cancelled = false;  // cancel asked
  bool ended = false;      // the socket is closed (or never was open)
  bool writeArmed = false;  // the reactor waits to write the outbox
  bool flushArmed = false;
  std::vector<uint8_t> outbox;
  size_t outboxOffset = 0;
  // Regions whose descriptor leaves with the outbox byte at `at`, the first
  // of their frame, in order (a receive ends with a descriptor's bytes, so
  // each frame that carries one starts a send of its own).
  struct OutboxRegion {
    size_t at;
    std::shared_ptr<SharedMemoryRegion> region;
  };
  std::deque<OutboxRegion> outboxRegions;
  uint64_t nextSerial = 1;
  // A reply's receiver: a handler run on the queue, or a waiting thread.
  // Neither: its waiter gave up, and the reply is dropped quietly.
  struct Pending {
    ReplyHandler handler;
    ReplyWait::State* waiter = nullptr;
  };
  std::map<uint64_t, Pending> pending;
  // The node of the last answered entry, kept for the next request: one
  // request at a time then allocates no node.
  std::map<uint64_t, Pending>::node_type spare;
  // Under the mutex: registers a receiver, in the spare node when there is one.
  void addPendingLocked(uint64_t serial, Pending receiver) {
    if (spare.empty()) {
      pending.emplace(serial, std::move(receiver));
      return;
    }
    spare.key() = serial;
    spare.mapped() = std::move(receiver);
    pending.insert(std::move(spare));
  }
  // Under the mutex: drops an entry, keeping its node.
  void erasePendingLocked(std::map<uint64_t, Pending>::iterator it) {
    if (!spare.empty()) {
      pending.erase(it);
      return;
    }
    spare = pending.extract(it);
    spare.mapped() = Pending();
  }
  std::vector<std::function<void()>> onClosed;
  std::shared_ptr<SerialQueue> queue;
  EventHandler handler;
  // Who reads the socket and owns the decoder: nobody, the reactor, or a
  // thread waiting for its reply; kThreadParked: a thread, while the reactor
  // (which found the socket readable meanwhile) waits to be resumed by it.
  // Taken without the mutex by the reactor; a thread takes it under the
  // mutex, so finish() sees it.
  enum Role : int { kFree, kReactor, kThread, kThreadParked };
  std::atomic<int> role{kFree};
  int contended = 0;  // reactor only: wake-ups in a row that found a thread reading
  FrameDecoder decoder;
  // The reader's: descriptors received and not yet paired with their frame,
  // each with the stream bytes [from, to) of the receive that brought it.
  // The kernel hands a descriptor to the receive that reads the first byte
  // of the send it came with, and ends that receive within that send; so
  // it belongs to the frame with the shared-memory flag that starts in
  // that span. A span every frame of which has passed without one claiming
  // it holds a stray.
  struct ReceivedDescriptor {
    int fd;
    uint64_t from;
    uint64_t to;
  };
  std::deque<ReceivedDescriptor> receivedDescriptors;
  uint64_t receivedBytes = 0;  // stream position after the last receive
  uint64_t decodedBytes = 0;   // stream position after the last frame
  // Pairs a decoded frame (starting at `start`) with its region; the fault
  // that ends the connection, or empty.
  std::string pairRegion(Frame& frame, uint64_t start);
  bool endSeen = false;         // a thread read the end; the reactor finishes
  bool finishDeferred = false;  // finish() came while a thread read
  std::string deferredWhy;
  // Threads waiting for their reply or for the role wait on `changed`;
  // `sleepers` (changed under the mutex) tells a reader letting go whether
  // to wake them.
  std::condition_variable changed;
  std::atomic<int> sleepers{0};
  bool finished = false;
  std::shared_ptr<PeerLimits::Ticket> ticket;  // released with the socket

  // What one received frame gives the owner: an event, or a reply for its
  // handler.
  struct Delivery {
    Event event;
    ReplyHandler reply;
    Reply answer;
  };
  // What a delivery of `frame` holds, as queuedBytes counts it.
  static size_t heldBy(const Frame& frame) { return sizeof(Delivery) + frame.name.size() + frame.info.size(); }

  ~Core() {
    closeSocketLocked();
    for (const ReceivedDescriptor& d : receivedDescriptors) ::close(d.fd);
  }

  bool watched() const { return setFd >= 0; }
  // Under the mutex (or before anyone else sees the core): closes the
  // socket (and its set), cancelling the reactor's waits.
  void closeSocketLocked() {
    boost::system::error_code ignored;
    if (watched()) {
      set.close(ignored);
      setFd = -1;
      if (fd >= 0) ::close(fd);
    } else if (socket.is_open()) {
      socket.close(ignored);
    }
    fd = -1;
  }
  // Under the mutex: asks the set for what is wanted now. (An error or
  // hang-up is always reported: the reactor, finding a thread reading,
  // parks instead of waiting on.)
  void updateSetLocked() {
    if (!watched() || fd < 0) return;
    epoll_event event{};
    if (wantRead && role.load() < kThread) event.events |= EPOLLIN;
    if (wantWrite) event.events |= EPOLLOUT;
    if (event.events == setEvents) return;
    setEvents = event.events;
    ::epoll_ctl(setFd, EPOLL_CTL_MOD, fd, &event);
  }
  // Reactor: one wait on the set at a time; what it wants tries its I/O.
  // askSet sets `want` (wantRead or wantWrite) and waits.
  void askSet(bool& want);
  void waitSet();
  void onSetReady();

  // Reactor side.
  void startReading();
  void onReadable();
  // The holder of the reading role: reads what the socket holds. Frames for
  // the owner go to `batch` in order; a reply a thread waits for completes
  // that thread's wait at once. `over`: the stream ended (`why` set when it
  // was a fault).
  // `block`: the first receive waits (a blocking client end's waiting
  // thread; it ends empty when the slice passed).
  void readSome(int socketFd, std::vector<Delivery>& batch, std::string& why, bool& over, bool block = false);
  // Hands a batch to the queue as one task (in place when `here` and the
  // queue is idle), leaving `batch` empty.
  void deliver(std::vector<Delivery>& batch, bool here);
  void run(std::vector<Delivery>& batch);
  // Reactor only: the batch of one read, its room kept from read to read.
  std::vector<Delivery> readBatch;
  // What the frames handed to the queue and not yet run hold. Above
  // kMaxQueuedBytes the reactor stops reading (the peer's sends wait in its
  // socket); the task that brings it back under resumes it.
  std::atomic<size_t> queuedBytes{0};
  // Reactor only (atomic for the tests' look): not reading until resumed.
  std::atomic<bool> readPaused{false};
  // An accepted connection whose peer leaves more than kMaxUnreadBytes of
  // what it was sent unread is not read either: a peer that asks without
  // reading the answers would otherwise pile them up to kMaxPendingBytes.
  bool accepted = false;
  std::atomic<bool> backlogged{false};
  // Under the mutex, whenever the outbox changed.
  void noteBacklogLocked() {
    if (accepted) backlogged.store(outbox.size() - outboxOffset > kMaxUnreadBytes);
  }
  void pauseReading();
  void resumeReading();
  // Under the mutex: the socket may be read by a thread.
  bool readableLocked() const { return activated && !endSeen && !finishDeferred && !finished && fd >= 0; }
  // Under the mutex: a thread gives the reading role back (`over`: it read
  // the end, `why` set when that was a fault).
  void letGoLocked(const std::shared_ptr<Core>& self, bool over, const std::string& why) {
    const bool parked = role.exchange(kFree) == kThreadParked;
    updateSetLocked();
    if (over) endSeen = true;
    if (over || finishDeferred) {
      const std::string endWhy = finishDeferred ? deferredWhy : why;
      Reactor::shared().post([self, endWhy] { self->finish(endWhy); });
    } else if (parked) {
      Reactor::shared().post([self] { self->onReadable(); });
    }
    changed.notify_all();  // another waiting thread may read now
  }
  void wakeSleepers() {
    if (sleepers.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  void armWrite();
  void onWritable();
  void beginFlush();
  void finish(const std::string& why);
  // Reactor: the peer limits take the place back.
  void evict(const std::string& why);

  // Any thread, under the mutex: writes as much of the outbox as the kernel
  // takes. False when the peer is gone (the read side reports it).
  bool drainLocked();
};

namespace {

// Under the core's mutex.
void complete(StreamConnection::ReplyWait::State* waiter, StreamConnection::Reply reply,
              std::condition_variable& changed) {
  waiter->reply = std::move(reply);
  waiter->done = true;
  changed.notify_all();
}

// Until `fd` is readable (or faulty: the read reports it); false at the
// deadline.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      timeout = static_cast<int>(std::min<int64_t>(ms, INT_MAX));
    }
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;
  }
}

}  // namespace

bool StreamConnection::Core::drainLocked() {
  while (outboxOffset < outbox.size()) {
    // Up to the next frame that carries a descriptor; that one from its
    // first byte, with it.
    size_t end = outbox.size();
    int passed = -1;
    if (!outboxRegions.empty()) {
      if (outboxRegions.front().at == outboxOffset) {
        passed = outboxRegions.front().region->readOnlyDescriptor();
        if (outboxRegions.size() > 1) end = outboxRegions[1].at;
      } else {
        end = outboxRegions.front().at;
      }
    }
    const uint8_t* from = outbox.data() + outboxOffset;
    ssize_t n = passed >= 0 ? sendWithDescriptor(fd, from, end - outboxOffset, passed)
                            : ::send(fd, from, end - outboxOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      if (passed >= 0) outboxRegions.pop_front();
      outboxOffset += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // EPIPE / ECONNRESET: nothing more will go out.
    outbox.clear();
    outboxRegions.clear();
    outboxOffset = 0;
    noteBacklogLocked();
    return false;
  }
  if (outboxOffset == outbox.size()) {
    // A backlog once written gives its room back: a thousand connections
    // that each fell behind once would otherwise keep their peaks.
    if (outbox.capacity() > kKeptOutboxCapacity) {
      std::vector<uint8_t>().swap(outbox);
    } else {
      outbox.clear();
    }
    outboxOffset = 0;
  } else if (outboxOffset >= (size_t{1} << 20)) {
    // A steady but slow reader: give back what was written.
    outbox.erase(outbox.begin(), outbox.begin() + static_cast<std::ptrdiff_t>(outboxOffset));
    for (OutboxRegion& r : outboxRegions) r.at -= outboxOffset;
    outboxOffset = 0;
  }
  noteBacklogLocked();
  return true;
}

void StreamConnection::Core::finish(const std::string& why) {
  std::map<uint64_t, Pending> failed;
  std::vector<std::function<void()>> closed;
  std::shared_ptr<PeerLimits::Ticket> place;
  const std::string replyError = why.empty() ? "connection closed" : why;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished) return;
    if (role.load() >= kThread) {
      // A waiting thread reads the socket: the shutdown wakes it, and the
      // end comes once it let go (the descriptor stays until then).
      if (!finishDeferred) {
        finishDeferred = true;
        deferredWhy = why;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      }
      return;
    }
    finished = true;
    place = std::move(ticket);
    closeSocketLocked();  // cancels the waits; their handlers see the abort
    flushTimer.cancel();
    ended = true;
    failed.swap(pending);
    // Waiting threads learn it at once.
    for (auto it = failed.begin(); it != failed.end();) {
      if (it->second.waiter) complete(it->second.waiter, failedReply(replyError), changed);
      it = it->second.handler ? std::next(it) : failed.erase(it);
    }
    changed.notify_all();
    closed.swap(onClosed);
    outbox.clear();
    outboxOffset = 0;
    if (!queue) return;  // never activated: nobody listens
  }
  EventHandler h = handler;
  // One task, so the ending keeps its order: failed replies, the
  // invalidation, then what waited for the close.
  queue->async([h, failed = std::move(failed), closed = std::move(closed), replyError, why]() mutable {
    for (auto& [serial, reply] : failed) {
      Reply answer = failedReply(replyError);
      reply.handler(answer);
    }
    Event event;
    event.type = Event::Type::kInvalidated;
    event.error = why;
    h(event);
    for (auto& done : closed) done();
  });
}

void StreamConnection::Core::evict(const std::string& why) {
  std::shared_ptr<PeerLimits::Ticket> place;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished) return;
    if (!activated) {
      // Nobody listens yet: activate() reports the end like a failed connect.
      closeSocketLocked();
      connectError = why;
      place = std::move(ticket);
      return;
    }
  }
  finish(why);
}

void StreamConnection::Core::startReading() {
  if (watched()) return askSet(wantRead);
  socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [self = shared_from_this()](const boost::system::error_code& ec) {
                      if (!ec) self->onReadable();
                    });
}

void StreamConnection::Core::onReadable() {
  if (readPaused.load()) return;
  for (;;) {
    int seen = kFree;
    if (role.compare_exchange_strong(seen, kReactor)) break;
    if (seen == kThread && watched()) {
      // A waiting thread reads what woke us (it took the role just then, or
      // the socket hung up): park, and the thread resumes us when it lets go
      // (waiting on would find the hang-up again at once).
      if (role.compare_exchange_strong(seen, kThreadParked)) return;
      continue;
    }
    if (seen == kThread) {
      // A waiting thread reads what woke us. Usually it has read it all by
      // the time the wait is armed again (arming looks at the socket), so
      // the reactor just waits on; if the bytes are still there the second
      // time, it parks, and the thread resumes it when it lets go (a
      // hand-off that costs the thread a wake-up of the reactor).
      if (++contended < 2) {
        startReading();
        return;
      }
      if (role.compare_exchange_strong(seen, kThreadParked)) return;
    }
    if (seen == kReactor || seen == kThreadParked) return;  // already reading, or parked
    // It let go meanwhile: take the role after all.
  }
  contended = 0;
  std::string why;
  bool over = false;
  readSome(watched() ? fd : socket.native_handle(), readBatch, why, over);
  // The frames of one read go to the owner as one task, in order: here
  // when its queue is idle (no hand-off to a worker), queued otherwise.
  if (!readBatch.empty()) deliver(readBatch, true);
  // A burst's room is not kept.
  if (readBatch.capacity() > 16) std::vector<Delivery>().swap(readBatch);
  role.store(kFree);
  wakeSleepers();  // a thread waiting for its reply may read now
  if (over) {
    finish(why);
    return;
  }
  if (queuedBytes.load() > kMaxQueuedBytes || backlogged.load()) {
    pauseReading();
    return;
  }
  startReading();
}

void StreamConnection::Core::pauseReading() {
  readPaused.store(true);
  if (!watched()) return;
  // The set is level-triggered: a wait armed for writing must not find the
  // unread bytes.
  std::lock_guard<std::mutex> lock(mutex);
  wantRead = false;
  updateSetLocked();
}

void StreamConnection::Core::resumeReading() {
  // Still over: a later task that brings it under, or the write that
  // drains the backlog, resumes.
  if (!readPaused.load() || queuedBytes.load() > kMaxQueuedBytes || backlogged.load()) return;
  readPaused.store(false);
  startReading();
}

void StreamConnection::Core::readSome(int socketFd, std::vector<Delivery>& batch, std::string& why, bool& over,
                                      bool block) {
  size_t taken = 0;
  size_t held = 0;  // what the batch holds, as queuedBytes counts it
  Frame frame;
  // Past the queued bound the rest waits in the socket for another read.
  while (taken < kMaxReadPerWake && held < kMaxQueuedBytes) {
    const size_t want = std::min(std::max(decoder.missing(), kMinReceive), kMaxReceive);
    uint8_t* room = decoder.prepare(want);
    iovec io{room, want};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerReceive)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(socketFd, &message, (block && taken == 0 ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    if (n > 0 && ticket) ticket->noteActivity();
    if (n > 0 && message.msg_controllen > 0) {
      bool stray = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
          // A client has no region to give the daemon.
          if (accepted) {
            ::close(passed);
            stray = true;
            continue;
          }
          receivedDescriptors.push_back({passed, receivedBytes, receivedBytes + static_cast<uint64_t>(n)});
        }
      }
      if (stray || (message.msg_flags & MSG_CTRUNC)) {
        decoder.commit(0);
        why = stray ? "a client sent a descriptor" : "descriptors beside a frame were cut off";
        over = true;
        break;
      }
    }
    if (n > 0) receivedBytes += static_cast<uint64_t>(n);
    if (n <= 0) {
      const int err = errno;
      decoder.commit(0);
      if (n == 0) {
        over = true;  // the peer closed
      } else if (err == EINTR) {
        continue;
      } else if (err == EAGAIN || err == EWOULDBLOCK) {
        break;
      } else {
        over = true;
        // A reset peer is over, like a close; anything else is a fault.
        if (err != ECONNRESET) why = std::string("receive failed: ") + std::strerror(err);
      }
      break;
    }
    decoder.commit(static_cast<size_t>(n));
    taken += static_cast<size_t>(n);
    std::string error;
    FrameDecoder::Status status;
    while ((status = decoder.next(frame, error)) == FrameDecoder::Status::kFrame) {
      const uint64_t start = decodedBytes;
      decodedBytes += kFrameHeaderSize + frame.name.size() + frame.info.size();
      if (std::string fault = pairRegion(frame, start); !fault.empty()) {
        error = std::move(fault);
        status = FrameDecoder::Status::kError;
        break;
      }
      held += heldBy(frame);
      if (frame.kind == FrameKind::kMessage || frame.kind == FrameKind::kMessageWantsReply) {
        batch.emplace_back().event.frame = std::move(frame);
        continue;
      }
      const bool ok = frame.kind == FrameKind::kReply;
      ReplyHandler receiver;
      bool known = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = pending.find(frame.serial);
        if (it != pending.end()) {
          known = true;
          if (ReplyWait::State* waiter = it->second.waiter) {
            // Straight into the waiter's reply.
            waiter->reply.ok = ok;
            if (!ok) waiter->reply.error = frame.name;
            waiter->reply.frame = std::move(frame);
            waiter->done = true;
            changed.notify_all();
          } else {
            receiver = std::move(it->second.handler);
          }
          erasePendingLocked(it);
        }
      }
      // A waiter's reply was handed over; a given-up waiter's is dropped.
      if (known && !receiver) continue;
      Delivery& d = batch.emplace_back();
      if (!receiver) {
        d.event.type = Event::Type::kProtocolError;
        d.event.error = "reply to unknown serial " + std::to_string(frame.serial) + " (" + frame.name + ")";
        d.event.frame = std::move(frame);
      } else {
        d.answer.ok = ok;
        if (!ok) d.answer.error = frame.name;
        d.answer.frame = std::move(frame);
        d.reply = std::move(receiver);
      }
    }
    if (status == FrameDecoder::Status::kError) {
      why = error;
      over = true;
      break;
    }
    if (static_cast<size_t>(n) < want) break;  // drained: no need to ask again
  }
}

std::string StreamConnection::Core::pairRegion(Frame& frame, uint64_t start) {
  if (frame.sharedMemory) {
    if (accepted) return "a client sent a shared-memory frame";
    if (receivedDescriptors.empty() || receivedDescriptors.front().from > start ||
        receivedDescriptors.front().to <= start) {
      return "a shared-memory frame came without its descriptor";
    }
    const int fd = receivedDescriptors.front().fd;
    receivedDescriptors.pop_front();
    auto region = SharedMemoryRegion::adoptReceived(fd);
    if (!region.ok()) return region.status().message();
    frame.region = std::move(*region);
  }
  if (!receivedDescriptors.empty() && receivedDescriptors.front().to <= decodedBytes) {
    return "a descriptor came without a shared-memory frame";
  }
  return "";
}

void StreamConnection::Core::run(std::vector<Delivery>& batch) {
  for (Delivery& d : batch) {
    if (d.reply) {
      d.reply(d.answer);
    } else {
      handler(d.event);
    }
  }
}

void StreamConnection::Core::deliver(std::vector<Delivery>& batch, bool here) {
  // Run in place, the batch stays the caller's (no task to allocate; the
  // caller holds the core). A batch too long for that is queued whole, so
  // its frames keep their order behind anything queued meanwhile.
  std::vector<Delivery>* frames = &batch;
  if (here && batch.size() <= kMaxInPlaceFrames && queue->runHereIfIdle([this, frames] { run(*frames); })) {
    batch.clear();
    return;
  }
  size_t bytes = 0;
  for (const Delivery& d : batch) bytes += heldBy(d.reply ? d.answer.frame : d.event.frame);
  queuedBytes.fetch_add(bytes);
  queue->async([self = shared_from_this(), frames = std::move(batch), bytes]() mutable {
    self->run(frames);
    std::vector<Delivery>().swap(frames);  // given back before it is counted off
    const size_t before = self->queuedBytes.fetch_sub(bytes);
    if (before > kMaxQueuedBytes && before - bytes <= kMaxQueuedBytes)
      Reactor::shared().post([self] { self->resumeReading(); });
  });
  batch.clear();
}

void StreamConnection::Core::askSet(bool& want) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) return;
    want = true;
    updateSetLocked();
  }
  waitSet();
}

void StreamConnection::Core::waitSet() {
  if (setWaiting) return;
  setWaiting = true;
  set.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                 [self = shared_from_this()](const boost::system::error_code& ec) {
                   self->setWaiting = false;
                   if (!ec) self->onSetReady();
                 });
}

void StreamConnection::Core::onSetReady() {
  bool read = false, write = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) return;
    read = wantRead;
    write = wantWrite;
  }
  // Each side tries and waits again as it needs (a try that finds nothing
  // costs one call that would block).
  if (write) onWritable();
  if (read) onReadable();
}

void StreamConnection::Core::armWrite() {
  if (watched()) return askSet(wantWrite);
  socket.async_wait(boost::asio::posix::stream_descriptor::wait_write,
                    [self = shared_from_this()](const boost::system::error_code& ec) {
                      if (!ec) self->onWritable();
                    });
}

void StreamConnection::Core::onWritable() {
  bool flushed = false;
  bool more = false;
  bool armed = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) return;
    if (!drainLocked()) {
      writeArmed = false;
      flushed = closing;
    } else if (outboxOffset < outbox.size()) {
      more = true;
    } else {
      writeArmed = false;
      flushed = closing;
    }
    if (!more && watched()) {
      wantWrite = false;
      updateSetLocked();
    }
    if (more && !watched()) {
      armWrite();
      armed = true;
    }
  }
  if (flushed) {
    finish("");
    return;
  }
  // The peer read its answers: what it sent meanwhile is read again.
  if (readPaused.load()) resumeReading();
  // A watched socket is armed without the mutex (arming takes it).
  if (more && !armed) armWrite();
}

void StreamConnection::Core::beginFlush() {
  bool now = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) return;
    if (cancelled || outboxOffset >= outbox.size()) {
      now = true;
    } else if (!flushArmed) {
      flushArmed = true;
      flushTimer.expires_after(kFlushTimeout);
      flushTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec) self->finish("");
      });
    }
  }
  if (now) finish("");
}

StreamConnection::StreamConnection(std::shared_ptr<Core> core, std::optional<PeerCredentials> peer)
    : core_(std::move(core)), peer_(std::move(peer)) {}

StreamConnection::~StreamConnection() { cancel(); }

std::shared_ptr<StreamConnection> StreamConnection::connect(const std::string& serviceName) {
  auto core = std::make_shared<Core>();
  std::optional<PeerCredentials> peer;
  auto path = serviceSocketPath(serviceName);
  if (!path.ok()) {
    core->connectError = path.status().message();
  } else {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      core->connectError = std::string("socket: ") + std::strerror(errno);
    } else {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path->data(), path->size());
      int r;
      do {
        r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        core->connectError = "cannot connect to " + serviceName + ": " + std::strerror(errno);
        ::close(fd);
      } else {
        if (auto credentials = PeerCredentials::fromSocket(fd); credentials.ok()) peer = std::move(*credentials);
        core->fd = fd;
        // Asks for nothing until the reactor does.
        epoll_event event{};
        const int set = ::epoll_create1(EPOLL_CLOEXEC);
        timeval slice{0, static_cast<suseconds_t>(std::chrono::microseconds(kBlockingSlice).count())};
        if (set >= 0 && ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &event) == 0 &&
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) == 0) {
          core->set.assign(set);
          core->setFd = set;
        } else {
          if (set >= 0) ::close(set);
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
          core->socket.assign(fd);  // watched by the reactor directly
        }
      }
    }
  }
  return std::make_shared<StreamConnection>(core, std::move(peer));
}

std::shared_ptr<StreamConnection> StreamConnection::adopt(int fd, PeerCredentials peer,
                                                          std::shared_ptr<PeerLimits::Ticket> ticket) {
  auto core = std::make_shared<Core>();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  core->socket.assign(fd);
  core->fd = fd;
  core->accepted = true;
  if (ticket) {
    std::weak_ptr<Core> weak = core;
    ticket->setCloser([weak] {
      if (auto c = weak.lock()) Reactor::shared().post([c] { c->evict("closed to make room for a newer connection of the same user"); });
    });
    core->ticket = std::move(ticket);
  }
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
      const bool flush = core->closing;
      Reactor::shared().post([core, flush] {
        core->startReading();
        if (flush) core->beginFlush();
      });
      return;
    }
    failure = core->connectError;
  }
  core->finish(failure);
}

bool StreamConnection::enqueue(FrameKind kind, uint64_t serial, const std::string& name,
                               const std::vector<uint8_t>* info, ReplyHandler handler, ReplyWait::State* waiter) {
  // Only the header is made here (before the lock; a message's serial is
  // written under it): the name and the info go out from where they are.
  const size_t infoSize = info ? info->size() : 0;
  uint8_t header[kFrameHeaderSize];
  if (!encodeFrameHeader(kind, serial, name, infoSize, info != nullptr, header).ok()) return false;
  const bool numbered = kind == FrameKind::kMessage || kind == FrameKind::kMessageWantsReply;
  Core& core = *core_;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.ended || core.closing || core.cancelled || core.fd < 0) return false;
  if (numbered) {
    serial = core.nextSerial++;
    for (size_t i = 0; i < 8; ++i) header[kFrameSerialOffset + i] = static_cast<uint8_t>(serial >> (8 * i));
  }
  if (!admitLocked(kFrameHeaderSize + name.size() + infoSize)) return false;
  // Registered before the bytes leave: the reply may come back at once.
  if (handler || waiter) core.addPendingLocked(serial, Core::Pending{std::move(handler), waiter});
  if (waiter) {
    waiter->serial = serial;
    // Its thread reads the reply itself: take the role before the request
    // leaves, so the reply (which may come before the thread waits) is not
    // the reactor's to read.
    int seen = Core::kFree;
    if (core.readableLocked() && core.role.compare_exchange_strong(seen, Core::kThread)) {
      waiter->holdsRole = true;
      // The reactor stops asking for the reply before the request leaves: a
      // send can hand the processor to the peer at once, and a reply back
      // before this step would wake the reactor, which then waits for this
      // mutex, parks and must be resumed (several switches per call).
      core.updateSetLocked();
    }
  }
  const Bytes parts[] = {{header, kFrameHeaderSize},
                         {reinterpret_cast<const uint8_t*>(name.data()), name.size()},
                         {info ? info->data() : nullptr, infoSize}};
  writeLocked(parts, 3);
  return true;
}

bool StreamConnection::sendFrame(const std::vector<uint8_t>& frame) {
  if (frame.size() < kFrameHeaderSize || frame[8] != static_cast<uint8_t>(FrameKind::kMessage) || frame[9] != 0)
    return false;
  // Only the header is this connection's own: the body goes out from the
  // shared bytes.
  uint8_t header[kFrameHeaderSize];
  std::memcpy(header, frame.data(), kFrameHeaderSize);
  Core& core = *core_;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.ended || core.closing || core.cancelled || core.fd < 0) return false;
  const uint64_t serial = core.nextSerial++;
  for (size_t i = 0; i < 8; ++i) header[kFrameSerialOffset + i] = static_cast<uint8_t>(serial >> (8 * i));
  if (!admitLocked(frame.size())) return false;
  const Bytes parts[] = {{header, kFrameHeaderSize}, {frame.data() + kFrameHeaderSize, frame.size() - kFrameHeaderSize}};
  writeLocked(parts, 2);
  return true;
}

bool StreamConnection::admitLocked(size_t size) {
  Core& core = *core_;
  if (core.outbox.size() - core.outboxOffset + size <= kMaxPendingBytes) return true;
  // The peer stopped reading; keeping more would grow without bound.
  const std::string fault = "peer is not reading: more than " + std::to_string(kMaxPendingBytes >> 20) + " MiB unsent";
  Reactor::shared().post([c = core_, fault] { c->finish(fault); });
  core.closing = true;  // refuse further sends until the reactor closes it
  return false;
}

void StreamConnection::writeLocked(const Bytes* parts, size_t count) {
  Core& core = *core_;
  // Keeps the frame's bytes from `from` on for the reactor to write.
  auto keep = [&](size_t from) {
    for (size_t i = 0; i < count; ++i) {
      if (from >= parts[i].size) {
        from -= parts[i].size;
        continue;
      }
      core.outbox.insert(core.outbox.end(), parts[i].data + from, parts[i].data + parts[i].size);
      from = 0;
    }
  };
  if (core.outboxOffset < core.outbox.size() || core.writeArmed) {
    keep(0);
    core.noteBacklogLocked();
    return;
  }
  // Nothing queued: write it here and keep only what the kernel left.
  assert(count <= kMaxWriteParts);
  iovec io[kMaxWriteParts];
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) {
    io[i] = {const_cast<uint8_t*>(parts[i].data), parts[i].size};
    total += parts[i].size;
  }
  msghdr message{};
  message.msg_iov = io;
  message.msg_iovlen = count;
  // A small frame goes out from one buffer: the kernel takes a plain send
  // about 0.2 us sooner than a two-part sendmsg, several times what the copy
  // costs. Fixes and replies are all this small.
  uint8_t flat[kGatheredFrameBytes];
  if (total <= sizeof flat) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      if (parts[i].size) std::memcpy(flat + at, parts[i].data, parts[i].size);
      at += parts[i].size;
    }
    io[0] = {flat, total};
    message.msg_iovlen = 1;
  }
  size_t written = 0;
  while (written < total) {
    ssize_t n = message.msg_iovlen == 1
                    ? ::send(core.fd, message.msg_iov->iov_base, message.msg_iov->iov_len, MSG_NOSIGNAL | MSG_DONTWAIT)
                    : ::sendmsg(core.fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<size_t>(n);
      if (written == total) return;
      // Past what the kernel took, for another try.
      size_t left = static_cast<size_t>(n);
      while (left > 0) {
        iovec& head = *message.msg_iov;
        if (left < head.iov_len) {
          head.iov_base = static_cast<uint8_t*>(head.iov_base) + left;
          head.iov_len -= left;
          break;
        }
        left -= head.iov_len;
        ++message.msg_iov;
        --message.msg_iovlen;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return;  // the peer is gone; the read side reports it and fails the reply
  }
  if (written == total) return;
  core.outbox.clear();
  keep(written);
  core.outboxOffset = 0;
  core.noteBacklogLocked();
  core.writeArmed = true;
  Reactor::shared().post([c = core_] { c->armWrite(); });
}

bool StreamConnection::send(const std::string& name, const std::vector<uint8_t>* info) {
  return enqueue(FrameKind::kMessage, 0, name, info, nullptr);
}

bool StreamConnection::sendWithReply(const std::string& name, const std::vector<uint8_t>* info, ReplyHandler handler) {
  if (!handler) return false;
  return enqueue(FrameKind::kMessageWantsReply, 0, name, info, std::move(handler));
}

std::unique_ptr<StreamConnection::ReplyWait> StreamConnection::sendWithReplyForWait(const std::string& name,
                                                                                    const std::vector<uint8_t>* info) {
  auto wait = std::make_unique<ReplyWait>(core_);
  if (!enqueue(FrameKind::kMessageWantsReply, 0, name, info, nullptr, &wait->state_)) {
    wait->state_.settled = true;  // never registered
    return nullptr;
  }
  return wait;
}

StreamConnection::ReplyWait::ReplyWait(std::shared_ptr<Core> core) { state_.core = std::move(core); }

StreamConnection::ReplyWait::~ReplyWait() {
  if (state_.settled) return;  // waited for: the role was given back, the entry is gone
  Core& core = *state_.core;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (state_.holdsRole) {
    state_.holdsRole = false;
    core.letGoLocked(state_.core, false, std::string());
  }
  if (state_.done) return;
  // Given up: a reply that still comes is dropped quietly.
  auto it = core.pending.find(state_.serial);
  if (it != core.pending.end() && it->second.waiter == &state_) it->second.waiter = nullptr;
}

std::optional<StreamConnection::Reply> StreamConnection::ReplyWait::wait(
    std::chrono::steady_clock::time_point deadline) {
  // The answer may need what the caller's task handed over: queue it first.
  SerialQueue::queueHandedOver();
  State& w = state_;
  Core& core = *w.core;
  std::unique_lock<std::mutex> lock(core.mutex);
  while (!w.done || w.holdsRole) {
    const bool held = w.holdsRole;
    w.holdsRole = false;
    if (w.done) {
      // Read by another thread before this one read at all.
      core.letGoLocked(w.core, false, std::string());
      break;
    }
    int seen = Core::kFree;
    if (!held && (!core.readableLocked() || !core.role.compare_exchange_strong(seen, Core::kThread))) {
      // Someone else reads (and completes this wait), or the end comes.
      ++core.sleepers;
      const bool woken = core.changed.wait_until(
          lock, deadline, [&] { return w.done || (core.readableLocked() && core.role.load() == Core::kFree); });
      --core.sleepers;
      if (!woken) break;
      continue;
    }
    // This thread reads until its reply is there; the descriptor stays open
    // meanwhile (finish() waits for it to let go).
    const int fd = core.fd;
    if (!held) core.updateSetLocked();
    lock.unlock();
    std::vector<Core::Delivery> batch;
    std::string why;
    bool over = false;
    bool late = false;
    for (;;) {
      // Blocking client ends sleep in recv; others, and the last slice
      // before a deadline, in poll.
      const bool block = core.watched() && deadline - std::chrono::steady_clock::now() > kBlockingSlice;
      if (!block && !waitReadable(fd, deadline)) {
        late = true;
        lock.lock();
        break;
      }
      core.readSome(fd, batch, why, over, block);
      // Handed on at once (still holding the role, so in order): a long
      // wait must not hold back the messages that came before its reply.
      if (!batch.empty()) core.deliver(batch, false);
      lock.lock();
      if (over || w.done) break;
      lock.unlock();
    }
    core.letGoLocked(w.core, over, why);
    if (late) break;
  }
  // Either way nothing refers to `w` from here on.
  w.settled = true;
  if (w.done) return std::move(w.reply);
  auto it = core.pending.find(w.serial);
  if (it != core.pending.end() && it->second.waiter == &w) it->second.waiter = nullptr;
  return std::nullopt;
}

bool StreamConnection::sendReply(uint64_t serial, const std::string& name, const std::vector<uint8_t>* info) {
  return enqueue(FrameKind::kReply, serial, name, info, nullptr);
}

bool StreamConnection::sendReplyWithRegion(uint64_t serial, const std::string& name,
                                           std::shared_ptr<SharedMemoryRegion> region) {
  if (!region || region->readOnlyDescriptor() < 0) return false;
  uint8_t header[kFrameHeaderSize];
  if (!encodeFrameHeader(FrameKind::kReply, serial, name, 0, false, header).ok()) return false;
  header[kFrameFlagsOffset] = static_cast<uint8_t>(kFrameFlagSharedMemory);
  header[kFrameFlagsOffset + 1] = 0;
  std::vector<uint8_t> bytes(header, header + kFrameHeaderSize);
  bytes.insert(bytes.end(), name.begin(), name.end());
  Core& core = *core_;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.ended || core.closing || core.cancelled || core.fd < 0) return false;
  if (!admitLocked(bytes.size())) return false;
  if (core.outboxOffset < core.outbox.size() || core.writeArmed) {
    core.outboxRegions.push_back({core.outbox.size(), std::move(region)});
    core.outbox.insert(core.outbox.end(), bytes.begin(), bytes.end());
    core.noteBacklogLocked();
    return true;
  }
  ssize_t n;
  do {
    n = sendWithDescriptor(core.fd, bytes.data(), bytes.size(), region->readOnlyDescriptor());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(bytes.size())) return true;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;  // the read side reports the end
  core.outbox.clear();
  core.outboxOffset = 0;
  if (n < 0) {
    core.outboxRegions.push_back({0, std::move(region)});
    n = 0;
  }
  core.outbox.insert(core.outbox.end(), bytes.begin() + n, bytes.end());
  core.noteBacklogLocked();
  core.writeArmed = true;
  Reactor::shared().post([c = core_] { c->armWrite(); });
  return true;
}

bool StreamConnection::sendErrorReply(uint64_t serial, const std::string& description) {
  return enqueue(FrameKind::kErrorReply, serial, description, nullptr, nullptr);
}

void StreamConnection::closeWhenFlushed(std::function<void()> done) {
  Core& core = *core_;
  std::vector<std::function<void()>> now;
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.closing = true;
    if (core.ended) {
      // Already over: run what waits right away (on the queue when known).
      if (done) {
        if (core.queue) {
          core.queue->async(std::move(done));
        } else {
          now.push_back(std::move(done));
        }
      }
    } else if (!core.activated) {
      // Nothing was read or written yet: close here.
      core.closeSocketLocked();
      core.ended = true;
      if (done) now.push_back(std::move(done));
    } else {
      if (done) core.onClosed.push_back(std::move(done));
      Reactor::shared().post([c = core_] { c->beginFlush(); });
    }
  }
  for (auto& f : now) f();
}

void StreamConnection::cancel() {
  Core& core = *core_;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.ended || core.cancelled) {
    core.cancelled = true;
    return;
  }
  core.cancelled = true;
  if (!core.activated) {
    core.closeSocketLocked();
    core.ended = true;
    return;
  }
  Reactor::shared().post([c = core_] { c->finish(""); });
}

size_t StreamConnection::queuedBytesForTesting() const { return core_->queuedBytes.load(); }

bool StreamConnection::readingPausedForTesting() const { return core_->readPaused.load(); }

bool StreamConnection::isValid() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return !core_->ended && !core_->closing && !core_->cancelled && core_->fd >= 0;
}

}  // namespace plat::ipc
