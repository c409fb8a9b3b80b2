#include "platform/ipc/SeqpacketPort.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/PeerLimits.h"
#include "platform/ipc/testing/PortReports.h"
#include "platform/reactor/Reactor.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::ipc {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t get64(const Bytes& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
void set32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

Bytes message(uint32_t bits, uint32_t size, uint32_t id, size_t length) {
  Bytes b(length, 0xAB);
  set32(b, 0, bits);
  set32(b, 4, size);
  set32(b, 8, 0x77);
  set32(b, 12, 0xDEAD);
  set32(b, 20, id);
  return b;
}

// Makes `rp` a complex reply carrying `block`.
void replyWithBlock(PortReply& rp, std::shared_ptr<const Bytes> block) {
  set32(rp.bytes, 0, kPortComplexBit);
  set32(rp.bytes, 4, 56);
  set32(rp.bytes, 24, 1);
  const uint64_t address = reinterpret_cast<uintptr_t>(block->data());
  std::memcpy(rp.bytes.data() + 28, &address, 8);
  rp.bytes[39] = 1;
  set32(rp.bytes, 40, static_cast<uint32_t>(block->size()));
  rp.keepAlive.push_back(std::move(block));
}

// Records what the dispatcher saw and echoes a complex reply with a copy
// of the first block.
class SeqpacketPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SeqpacketPort::Options options;
    options.maxRequestSize = 128;
    options.maxReplySize = 64;
    options.maxOutOfLineBytes = 64;
    options.portNumber = 42;
    auto port = SeqpacketPort::create("com.zarvo.test.port", options,
                                      [this](PortRequest& rq, PortReply& rp) { return dispatch(rq, rp); },
                                      [](const std::string&) {});
    ASSERT_TRUE(port.ok()) << port.status().toString();
    port_ = std::move(*port);
  }

  bool dispatch(PortRequest& rq, PortReply& rp) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(rq.bytes);
      blocks_ = rq.blocks;
    }
    set32(rp.bytes, 4, 36);
    set32(rp.bytes, 20, get32(rq.bytes, 20) + 100);
    if (!rq.blocks.empty()) replyWithBlock(rp, std::make_shared<const Bytes>(rq.blocks[0]));
    return true;
  }

  int connect() { return connect(*port_); }
  int connect(const SeqpacketPort& port) {
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, port.path().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A deadline for a stuck test: every read here expects an answer.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds_.push_back(fd);
    return fd;
  }

  Bytes exchange(int fd, const Bytes& request) {
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    Bytes reply(4096);
    ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return reply;
  }

  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }

  testing::ScopedPlatformRoot root_;
  std::string why_;
  std::shared_ptr<SeqpacketPort> port_;
  std::mutex mutex_;
  std::vector<Bytes> seen_;
  std::vector<Bytes> blocks_;
  std::vector<int> fds_;
};

TEST_F(SeqpacketPortTest, ServerWritesSizeLocalPortAndTrailerFromPeer) {
  struct stat st{};
  ASSERT_EQ(::stat(port_->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  int fd = connect();
  // Claims 24 bytes, sends 30 with a forged trailer-like tail.
  Bytes request = message(0x13, 24, 7, 30);
  Bytes reply = exchange(fd, request);
  ASSERT_EQ(reply.size(), 36u);
  EXPECT_EQ(get32(reply, 20), 107u);

  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(seen_.size(), 1u);
  const Bytes& got = seen_[0];
  EXPECT_EQ(get32(got, 4), 30u);
  EXPECT_EQ(get32(got, 12), 42u);
  ASSERT_EQ(got.size(), 32u + kPortTrailerSize);
  EXPECT_EQ(get32(got, 32), 0u);
  EXPECT_EQ(get32(got, 36), kPortTrailerSize);
  EXPECT_EQ(get32(got, 32 + 12), static_cast<uint32_t>(::getuid()));
  EXPECT_EQ(get32(got, 32 + 20 + 5 * 4), static_cast<uint32_t>(::getpid()));
}

// The server's end of a connection to `path` has been accepted: the kernel
// lists a connected socket under the path beside the listening one.
bool acceptedAt(const std::string& path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, inode, name;
    if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name && name == path && state == "03")
      return true;
  }
  return false;
}

// The idle time-out and the connection's first request come due in one
// reactor turn (the reactor held meanwhile): the request counts, and its
// connection stays open.
TEST_F(SeqpacketPortTest, ARequestReadAsTheIdleTimeOutExpiresKeepsItsConnection) {
  // Long enough for the reactor to reach the hold before it expires, even on
  // a loaded machine: an expiry before the hold closes the connection first.
  constexpr auto kIdle = std::chrono::seconds(1);
  PeerLimits& limits = PeerLimits::shared();
  const PeerLimits::Settings saved = limits.settings();
  PeerLimits::Settings settings = saved;
  settings.portIdleTimeout = kIdle;
  limits.configure(settings, nullptr);
  struct Restore {
    PeerLimits& limits;
    PeerLimits::Settings saved;
    ~Restore() { limits.configure(saved, nullptr); }
  } restore{limits, saved};

  int fd = connect();
  while (!acceptedAt(port_->path())) std::this_thread::yield();
  const auto accepted = std::chrono::steady_clock::now();
  std::mutex m;
  std::condition_variable cv;
  bool holding = false, release = false;
  Reactor::shared().post([&] {
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return holding; });
  }
  const Bytes request = message(0x13, 24, 7, 24);
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), 24);
  // The time-out was armed before `accepted`; the reactor sees both at once.
  std::this_thread::sleep_until(accepted + kIdle + std::chrono::milliseconds(1));
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  Bytes reply(4096);
  ASSERT_EQ(::recv(fd, reply.data(), reply.size(), 0), 36);
  const Bytes second = message(0x13, 24, 8, 24);
  ASSERT_EQ(::send(fd, second.data(), second.size(), MSG_NOSIGNAL), 24) << std::strerror(errno);
  ASSERT_EQ(::recv(fd, reply.data(), reply.size(), 0), 36);
  EXPECT_EQ(get32(reply, 20), 108u);
}

TEST_F(SeqpacketPortTest, OutOfLineBytesAreCopiedAndSentBack) {
  int fd = connect();
  Bytes request = message(0x80000013, 56, 9, 56);
  set32(request, 24, 1);
  request[39] = 1;
  set32(request, 40, 5);
  const Bytes block = {'h', 'e', 'l', 'l', 'o'};
  request.insert(request.end(), block.begin(), block.end());
  Bytes reply = exchange(fd, request);
  ASSERT_EQ(reply.size(), 56u + 5u);
  EXPECT_EQ(get64(reply, 28), 0u);  // no daemon address leaves the process
  EXPECT_EQ(Bytes(reply.begin() + 56, reply.end()), block);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(blocks_.size(), 1u);
    EXPECT_EQ(blocks_[0], block);
    EXPECT_NE(get64(seen_.back(), 28), 0xABABABABABABABABull);
  }

  struct Case {
    const char* label;
    Bytes request;
  };
  Bytes shortBlock = request;
  shortBlock.pop_back();
  Bytes tooMany = message(0x80000013, 28, 9, 28);
  set32(tooMany, 24, 2);
  const Case refused[] = {
      {"blocks do not fill the datagram", shortBlock},
      {"descriptor count past the message", tooMany},
      {"over the maximum", message(0x13, 0, 9, 200)},
  };
  for (const auto& c : refused) {
    Bytes r = exchange(fd, c.request);
    ASSERT_EQ(r.size(), 36u) << c.label;
    EXPECT_EQ(static_cast<int32_t>(get32(r, 32)), -304) << c.label;
    EXPECT_EQ(get32(r, 20), 109u) << c.label;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(seen_.size(), 1u);
}

// A reply is one datagram: one longer than a socket's default send buffer
// still reaches the client whole, one over the port's maximum is answered
// with the error reply, and the connection serves on either way.
TEST_F(SeqpacketPortTest, RepliesLargerThanTheDefaultSendBufferArriveWhole) {
  int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  int defaultBuffer = 0;
  socklen_t length = sizeof defaultBuffer;
  ASSERT_EQ(::getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &defaultBuffer, &length), 0);
  ::close(probe);

  // Answers a 28-byte request with an out-of-line block of the length it asks for.
  SeqpacketPort::Options options;
  options.maxReplySize = 64;
  options.maxOutOfLineBytes = static_cast<size_t>(defaultBuffer);
  testing::PortReports reports;
  auto big = SeqpacketPort::create(
      "com.zarvo.test.bigreply", options,
      [](PortRequest& rq, PortReply& rp) {
        auto block = std::make_shared<Bytes>(get32(rq.bytes, 24));
        for (size_t i = 0; i < block->size(); ++i) (*block)[i] = static_cast<uint8_t>(i * 7 % 251);
        set32(rp.bytes, 20, get32(rq.bytes, 20) + 100);
        replyWithBlock(rp, std::move(block));
        return true;
      },
      reports.handler());
  ASSERT_TRUE(big.ok()) << big.status().toString();
  const int fd = connect(**big);

  const size_t largest = options.maxReplySize + options.maxOutOfLineBytes;
  Bytes reply(largest + 1);
  uint32_t id = 20;
  auto once = [&](size_t blockLength) -> size_t {
    Bytes request = message(0x13, 28, ++id, 28);
    set32(request, 24, static_cast<uint32_t>(blockLength));
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 28) << std::strerror(errno);
    iovec io{reply.data(), reply.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    EXPECT_EQ(msg.msg_flags & MSG_TRUNC, 0);
    EXPECT_GE(n, 36) << "no reply (the connection was dropped)";
    if (n < 36) return 0;
    EXPECT_EQ(get32(reply, 20), id + 100);
    return static_cast<size_t>(n);
  };
  auto ask = [&](size_t blockLength) { return reports.askWhileMemoryIsShort([&] { return once(blockLength); }); };
  // The whole datagram is just the socket's default buffer, over what it carries.
  const size_t overDefault = static_cast<size_t>(defaultBuffer) - 56;
  ASSERT_EQ(ask(overDefault), 56 + overDefault);
  for (size_t i = 0; i < overDefault; ++i)
    ASSERT_EQ(reply[56 + i], static_cast<uint8_t>(i * 7 % 251)) << "byte " << i;
  ASSERT_EQ(ask(largest - 56), largest);

  ASSERT_EQ(ask(largest - 56 + 1), kPortErrorReplySize);
  EXPECT_EQ(static_cast<int32_t>(get32(reply, 32)), options.malformedReturnCode);
  ASSERT_EQ(ask(5), 56u + 5u);
}

// A reply the dispatcher got wrong (a size outside its buffer or below a
// header, more descriptors than it holds) reaches the peer as the error
// reply, and the connection goes on serving.
TEST_F(SeqpacketPortTest, AReplyTheDispatcherGotWrongIsAnsweredWithTheErrorReply) {
  SeqpacketPort::Options options;
  options.maxReplySize = 64;
  auto port = SeqpacketPort::create(
      "com.zarvo.test.badreply", options,
      [](PortRequest& rq, PortReply& rp) {
        set32(rp.bytes, 20, get32(rq.bytes, 20) + 100);
        switch (get32(rq.bytes, 24)) {
          case 0: set32(rp.bytes, 4, 36); break;
          case 1: set32(rp.bytes, 4, 8); break;
          case 2: set32(rp.bytes, 4, static_cast<uint32_t>(rp.bytes.size() + 1)); break;
          case 3:
            set32(rp.bytes, 0, kPortComplexBit);
            set32(rp.bytes, 4, 40);
            set32(rp.bytes, 24, 1000);
            break;
          case 4:
            set32(rp.bytes, 0, kPortComplexBit);
            set32(rp.bytes, 4, 20);
            break;
        }
        return true;
      },
      [](const std::string&) {});
  ASSERT_TRUE(port.ok()) << port.status().toString();
  const int fd = connect(**port);
  uint32_t id = 0;
  for (uint32_t wrong : {1u, 2u, 3u, 4u, 0u}) {
    SCOPED_TRACE(wrong);
    Bytes request = message(0x13, 28, ++id, 28);
    set32(request, 24, wrong);
    const Bytes reply = exchange(fd, request);
    ASSERT_EQ(reply.size(), wrong == 0 ? 36u : kPortErrorReplySize);
    if (wrong != 0) {
      EXPECT_EQ(static_cast<int32_t>(get32(reply, 32)), options.malformedReturnCode);
    }
  }
}

// A peer that keeps sending datagrams the port refuses (too short, too large
// for a message, cut) gets each reported before its next one is read, so the
// flood waits in the peer's own socket: reports never pile up in the port's
// queue faster than its error handler takes them.
TEST_F(SeqpacketPortTest, RefusedDatagramsOfAFloodWaitInThePeersSocket) {
  constexpr size_t kDatagrams = 24;
  const struct {
    const char* what;
    size_t length;  // the port takes messages of at most 128 bytes, and reads at most 193
  } cases[] = {{"shorter than a header", 8}, {"over the message maximum", 150}, {"cut", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> peer{-1};
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> unread;  // at each report: bytes of the peer the port had not read
    SeqpacketPort::Options options;
    options.maxRequestSize = 128;
    options.maxOutOfLineBytes = 64;
    auto port = SeqpacketPort::create(
        "com.zarvo.test.refusals", options, [](PortRequest&, PortReply&) { return true; },
        [&](const std::string&) {
          int pending = -1;
          ::ioctl(peer.load(), SIOCOUTQ, &pending);
          std::lock_guard<std::mutex> lock(m);
          unread.push_back(pending);
          cv.notify_all();
        });
    ASSERT_TRUE(port.ok()) << port.status().toString();
    peer.store(connect(**port));
    const Bytes datagram = c.length < kPortHeaderSize ? Bytes(c.length, 0xAB)
                                                      : message(0x13, static_cast<uint32_t>(c.length), 7, c.length);
    {
      // All sent before the port reads any (the reactor held meanwhile).
      auto holding = std::make_shared<std::promise<void>>();
      std::future<void> held = holding->get_future();
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      Reactor::shared().post([holding, released] {
        holding->set_value();
        released.wait();
      });
      held.wait();
      for (size_t i = 0; i < kDatagrams; ++i)
        EXPECT_EQ(::send(peer.load(), datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
      release.set_value();
    }
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, plat::testing::kEventuallyLimit, [&] { return unread.size() == kDatagrams; }));
    // Every report but the last came while the rest still waited unread.
    EXPECT_EQ(std::count(unread.begin(), unread.end() - 1, 0), 0);
    EXPECT_EQ(unread.back(), 0);
  }
}

TEST_F(SeqpacketPortTest, SecondInstanceIsRefusedAndDeadSocketReplaced) {
  auto second = SeqpacketPort::create("com.zarvo.test.port", {}, [](auto&, auto&) { return true; }, {});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.status().code(), StatusCode::kAlreadyExists);
  EXPECT_NE(second.status().message().find("another instance"), std::string::npos);
  const std::string path = port_->path();
  port_.reset();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // A dead socket left behind is replaced.
  int stale = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  auto replaced = SeqpacketPort::create("com.zarvo.test.port", {}, [](auto&, auto&) { return true; }, {});
  EXPECT_TRUE(replaced.ok()) << replaced.status().toString();
}

}  // namespace
}  // namespace plat::ipc
