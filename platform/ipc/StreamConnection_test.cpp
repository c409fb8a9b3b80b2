#include "platform/ipc/StreamConnection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/FrameDecoder.h"
#include "platform/ipc/SharedMemoryRegion.h"
#include "platform/ipc/StreamListener.h"
#include "platform/reactor/Reactor.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/Inbox.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::ipc {
namespace {

using namespace std::chrono_literals;

using plat::testing::Inbox;
using Event = StreamConnection::Event;

class StreamChannelTest : public ::testing::Test {
 protected:
  static constexpr const char* kService = "com.zarvo.geofixd.registration";

  void SetUp() override { queue_ = SerialQueue::create("ipc.test"); }

  std::shared_ptr<StreamListener> listen(std::string* error = nullptr) {
    auto listener = StreamListener::create(
        kService, queue_, [this](std::shared_ptr<StreamConnection> c) { accepted_.push(std::move(c)); },
        [](const std::string&) {});
    if (!listener.ok()) {
      if (error) *error = listener.status().message();
      return nullptr;
    }
    return std::move(*listener);
  }

  // Activates a connection and routes its events into an inbox.
  static void watch(const std::shared_ptr<StreamConnection>& c, const std::shared_ptr<SerialQueue>& q,
                    const std::shared_ptr<Inbox<Event>>& inbox) {
    c->activate(q, [inbox](const Event& e) { inbox->push(e); });
  }

  int rawConnect() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = StreamListener::socketPath(kService).value();
    std::memcpy(a.sun_path, path.data(), path.size());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  testing::ScopedPlatformRoot root_;
  std::shared_ptr<SerialQueue> queue_;
  Inbox<std::shared_ptr<StreamConnection>> accepted_;
};

TEST_F(StreamChannelTest, OneLiveInstancePerNameAndOnlyDeadSocketsAreReplaced) {
  std::string error;
  auto first = listen(&error);
  ASSERT_NE(first, nullptr) << error;
  struct stat st{};
  ASSERT_EQ(::stat(first->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(first->path(), root_.root() + "/run/" + kService);

  EXPECT_EQ(listen(&error), nullptr);
  EXPECT_NE(error.find("another instance"), std::string::npos);
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(root_.root() + "/run/" + kService));

  // A dead socket left by a crashed instance is replaced.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = StreamListener::socketPath(kService).value();
    std::memcpy(a.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  EXPECT_NE(listen(&error), nullptr) << error;

  // Something that is not a socket is never removed.
  std::ofstream(root_.root() + "/run/com.zarvo.plain") << "x";
  auto plain = StreamListener::create("com.zarvo.plain", queue_, [](auto) {}, nullptr);
  EXPECT_FALSE(plain.ok());
  EXPECT_TRUE(std::filesystem::exists(root_.root() + "/run/com.zarvo.plain"));
  for (const char* bad : {"", ".", "..", "a/b"})
    EXPECT_EQ(StreamListener::create(bad, queue_, [](auto) {}, nullptr).status().code(), StatusCode::kInvalidArgument)
        << bad;
}

TEST_F(StreamChannelTest, MessagesRepliesAndPinnedPeer) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto clientQueue = SerialQueue::create("ipc.test.client");
  auto client = StreamConnection::connect(kService);
  auto clientEvents = std::make_shared<Inbox<Event>>();
  watch(client, clientQueue, clientEvents);
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto serverEvents = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, serverEvents);

  // The peer is who connected, pinned at accept.
  const auto& peer = (*server)->peer();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->pid(), ::getpid());
  EXPECT_EQ(peer->uid(), ::getuid());
  EXPECT_GE(peer->pidfd(), 0);
  EXPECT_TRUE(peer->isProcessAlive());
  EXPECT_EQ(peer->executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());

  auto replies = std::make_shared<Inbox<StreamConnection::Reply>>();
  std::vector<uint8_t> info = {9, 8, 7};
  ASSERT_TRUE(client->send("A", nullptr));
  ASSERT_TRUE(client->sendWithReply("B", &info, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
  auto a = serverEvents->pop();
  auto b = serverEvents->pop();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->frame.name, "A");
  EXPECT_EQ(a->frame.kind, FrameKind::kMessage);
  EXPECT_FALSE(a->frame.hasInfo);
  EXPECT_EQ(b->frame.kind, FrameKind::kMessageWantsReply);
  EXPECT_EQ(b->frame.info, info);
  ASSERT_TRUE((*server)->sendReply(b->frame.serial, "B", &info));
  auto r = replies->pop();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->frame.name, "B");

  // Answered out of order, each reply still finds its own handler.
  for (const char* name : {"E1", "E2"})
    ASSERT_TRUE(client->sendWithReply(name, nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
  auto e1 = serverEvents->pop();
  auto e2 = serverEvents->pop();
  ASSERT_TRUE(e1 && e2);
  ASSERT_TRUE((*server)->sendReply(e2->frame.serial, "E2", nullptr));
  ASSERT_TRUE((*server)->sendReply(e1->frame.serial, "E1", nullptr));
  for (const char* name : {"E2", "E1"}) {
    r = replies->pop();
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->frame.name, name);
  }

  // An error reply, and a reply left pending when the peer goes away.
  ASSERT_TRUE(client->sendWithReply("C", nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
  ASSERT_TRUE(client->sendWithReply("D", nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
  auto c = serverEvents->pop();
  ASSERT_TRUE(c);
  ASSERT_TRUE((*server)->sendErrorReply(c->frame.serial, "refused"));
  r = replies->pop();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, "refused");
  ASSERT_TRUE(serverEvents->pop());  // D, never answered
  (*server)->cancel();
  r = replies->pop();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  auto end = clientEvents->pop();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->type, Event::Type::kInvalidated);
  EXPECT_TRUE(end->error.empty());
  EXPECT_FALSE(client->isValid());
  EXPECT_FALSE(client->send("E", nullptr));
}

TEST_F(StreamChannelTest, OversizeFrameClosesWithAReason) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  int fd = rawConnect();
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto events = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, events);
  uint8_t h[24] = {'G', 'X', 'N', 'M'};
  const uint32_t body = kMaxFrameBody + 1;
  std::memcpy(h + 4, &body, 4);
  h[8] = 1;
  ASSERT_EQ(::send(fd, h, sizeof h, MSG_NOSIGNAL), 24);
  auto e = events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);
  EXPECT_NE(e->error.find("16 MiB"), std::string::npos);
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed by the server
  ::close(fd);
}

// A peer that stops one byte short of a frame of the largest size holds
// only its own connection: another peer's frame is read and handed over
// meanwhile, and the stalled one stays open, with nothing handed over.
TEST_F(StreamChannelTest, AFrameStalledOneByteShortHoldsUpNoOtherPeer) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  int stalled = rawConnect();
  auto stalledEnd = accepted_.pop();
  ASSERT_TRUE(stalledEnd);
  auto stalledEvents = std::make_shared<Inbox<Event>>();
  watch(*stalledEnd, queue_, stalledEvents);
  const std::vector<uint8_t> info(kMaxFrameBody - 1, 0x61);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(encodeFrame(FrameKind::kMessage, 1, "m", &info, frame).ok());
  for (size_t at = 0; at < frame.size() - 1;) {
    const ssize_t n = ::send(stalled, frame.data() + at, frame.size() - 1 - at, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
  int other = rawConnect();
  auto otherEnd = accepted_.pop();
  ASSERT_TRUE(otherEnd);
  auto otherEvents = std::make_shared<Inbox<Event>>();
  watch(*otherEnd, queue_, otherEvents);
  std::vector<uint8_t> hello;
  ASSERT_TRUE(encodeFrame(FrameKind::kMessage, 1, "hello", nullptr, hello).ok());
  ASSERT_EQ(::send(other, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  auto e = otherEvents->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kMessage);
  EXPECT_EQ(e->frame.name, "hello");
  queue_->sync([] {});
  EXPECT_FALSE(stalledEvents->pop(0ms));
  EXPECT_TRUE((*stalledEnd)->isValid());
  ::close(stalled);
  ::close(other);
}

TEST_F(StreamChannelTest, ResetPeerAndFailedConnectInvalidate) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  int fd = rawConnect();
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto events = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, events);
  linger l{1, 0};  // close with a reset
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
  auto e = events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);

  listener.reset();
  auto orphan = StreamConnection::connect(kService);
  EXPECT_FALSE(orphan->peer());
  auto orphanEvents = std::make_shared<Inbox<Event>>();
  watch(orphan, queue_, orphanEvents);
  e = orphanEvents->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);
  EXPECT_NE(e->error.find("cannot connect"), std::string::npos);
}

TEST_F(StreamChannelTest, CloseWhenFlushedWritesWhatWasSentFirst) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto client = StreamConnection::connect(kService);
  auto clientEvents = std::make_shared<Inbox<Event>>();
  watch(client, queue_, clientEvents);
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto serverEvents = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, serverEvents);
  std::vector<uint8_t> big(1 << 20, 0x5A);  // more than the socket buffer holds
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(client->send("bulk" + std::to_string(i), &big));
  auto done = std::make_shared<Inbox<bool>>();
  client->closeWhenFlushed([done] { done->push(true); });
  EXPECT_FALSE(client->send("late", nullptr));
  for (int i = 0; i < 4; ++i) {
    auto e = serverEvents->pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->frame.name, "bulk" + std::to_string(i));
    EXPECT_EQ(e->frame.info.size(), big.size());
  }
  EXPECT_TRUE(done->pop());
  auto end = serverEvents->pop();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->type, Event::Type::kInvalidated);
}

TEST_F(StreamChannelTest, PeerThatStopsReadingIsDisconnected) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  int fd = rawConnect();  // never reads
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto events = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, events);
  std::vector<uint8_t> chunk(1 << 20, 1);
  size_t sent = 0;
  while ((*server)->send("flood", &chunk)) ASSERT_LT(++sent, 200u);
  EXPECT_GE(sent * chunk.size(), StreamConnection::kMaxPendingBytes - chunk.size());
  auto e = events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);
  EXPECT_NE(e->error.find("not reading"), std::string::npos);
  ::close(fd);
}

TEST_F(StreamChannelTest, OneEncodedFrameServesManyConnectionsInOrderWithTheirOwnSerials) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto clientQueue = SerialQueue::create("ipc.test.client");
  struct End {
    std::shared_ptr<StreamConnection> client, server;
    std::shared_ptr<Inbox<Event>> events = std::make_shared<Inbox<Event>>();
  };
  std::vector<End> ends(2);
  for (End& end : ends) {
    end.client = StreamConnection::connect(kService);
    watch(end.client, clientQueue, end.events);
    auto accepted = accepted_.pop();
    ASSERT_TRUE(accepted);
    end.server = *accepted;
    watch(end.server, queue_, std::make_shared<Inbox<Event>>());
  }
  // Larger than a socket's buffer: the kernel takes part of it, and the rest
  // (header or body) waits behind it for the reactor.
  std::vector<uint8_t> info(3 << 20);
  for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(encodeFrame(FrameKind::kMessage, 0, "shared", &info, frame).ok());
  // Frames of another kind are not this form's to send.
  std::vector<uint8_t> reply;
  ASSERT_TRUE(encodeFrame(FrameKind::kReply, 3, "reply", nullptr, reply).ok());
  EXPECT_FALSE(ends[0].server->sendFrame(reply));
  EXPECT_FALSE(ends[0].server->sendFrame(std::vector<uint8_t>(kFrameHeaderSize - 1)));

  for (End& end : ends) {
    ASSERT_TRUE(end.server->send("before", nullptr));
    ASSERT_TRUE(end.server->sendFrame(frame));
    ASSERT_TRUE(end.server->send("between", nullptr));
    ASSERT_TRUE(end.server->sendFrame(frame));
    ASSERT_TRUE(end.server->send("after", &info));
  }
  for (End& end : ends) {
    uint64_t last = 0;
    for (const char* name : {"before", "shared", "between", "shared", "after"}) {
      auto e = end.events->pop(20s);
      ASSERT_TRUE(e) << name;
      ASSERT_EQ(e->type, Event::Type::kMessage);
      EXPECT_EQ(e->frame.name, name);
      EXPECT_EQ(e->frame.kind, FrameKind::kMessage);
      EXPECT_GT(e->frame.serial, last) << name;
      last = e->frame.serial;
      const bool withInfo = e->frame.name == "shared" || e->frame.name == "after";
      EXPECT_EQ(e->frame.hasInfo, withInfo) << name;
      if (withInfo) {
        EXPECT_TRUE(e->frame.info == info) << name;
      }
    }
  }
  // The shared bytes were only read.
  std::vector<uint8_t> again;
  ASSERT_TRUE(encodeFrame(FrameKind::kMessage, 0, "shared", &info, again).ok());
  EXPECT_TRUE(frame == again);
}

// A server end for the waiting forms: answers every request with its own
// name and info, except "silent*" (remembered, answered on "release"),
// "refuse" (an error reply) and "close" (the server ends the connection).
// Names ending in "+note" get a message "note <name>" first, names ending in
// "+after" one right after the reply.
struct EchoServer {
  std::shared_ptr<StreamConnection> connection;
  std::mutex mutex;
  std::vector<uint64_t> silent;

  void serve(const std::shared_ptr<SerialQueue>& queue) {
    connection->activate(queue, [this](const Event& e) {
      if (e.type != Event::Type::kMessage) return;
      const Frame& f = e.frame;
      const auto endsWith = [&](const std::string& tail) {
        return f.name.size() >= tail.size() && f.name.compare(f.name.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (f.name.rfind("silent", 0) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        silent.push_back(f.serial);
        return;
      }
      if (f.name == "release") {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint64_t serial : silent) connection->sendReply(serial, "late", nullptr);
        silent.clear();
        connection->send("marker", nullptr);
        return;
      }
      if (f.name == "refuse") {
        connection->sendErrorReply(f.serial, "refused");
        return;
      }
      if (f.name == "close") {
        connection->cancel();
        return;
      }
      if (endsWith("+note")) connection->send("note " + f.name, nullptr);
      connection->sendReply(f.serial, f.name, f.hasInfo ? &f.info : nullptr);
      if (endsWith("+after")) connection->send("note " + f.name, nullptr);
    });
  }
};

// "<prefix><n>", built by appending: GCC 12 at -O3 reports a false overlap
// (-Wrestrict) for `"h" + std::to_string(n)`.
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// A client connection (events into an inbox) and its EchoServer end.
struct EchoPair {
  std::shared_ptr<StreamConnection> client;
  std::shared_ptr<Inbox<Event>> events = std::make_shared<Inbox<Event>>();
  std::unique_ptr<EchoServer> server = std::make_unique<EchoServer>();
};

class StreamWaitTest : public StreamChannelTest {
 protected:
  void SetUp() override {
    StreamChannelTest::SetUp();
    listener_ = listen();
    ASSERT_NE(listener_, nullptr);
  }
  // False when the server never saw the connection.
  bool connectEcho(EchoPair& pair) {
    pair.client = StreamConnection::connect(kService);
    watch(pair.client, clientQueue_, pair.events);
    auto accepted = accepted_.pop();
    if (!accepted) return false;
    pair.server->connection = *accepted;
    pair.server->serve(queue_);
    return true;
  }

  std::shared_ptr<StreamListener> listener_;
  std::shared_ptr<SerialQueue> clientQueue_ = SerialQueue::create("ipc.test.client");
};

TEST_F(StreamWaitTest, WaitingThreadsGetTheirOwnRepliesAndOtherFramesKeepTheirOrder) {
  EchoPair pair;
  ASSERT_TRUE(connectEcho(pair));
  auto& client = pair.client;
  auto& clientEvents = pair.events;

  // Several threads wait at once (one reads, the others are handed their
  // replies), beside replies to handlers on the queue; some requests bring
  // a message before or after their reply.
  constexpr int kThreads = 6;
  constexpr int kEach = 120;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = numbered("t", t);
        name += numbered("-", i);
        if (i % 10 == 3) name += "+note";
        if (i % 10 == 7) name += "+after";
        const std::vector<uint8_t> info(static_cast<size_t>(i % 50), static_cast<uint8_t>(t));
        auto wait = client->sendWithReplyForWait(name, &info);
        std::optional<StreamConnection::Reply> r;
        if (wait) r = wait->wait(std::chrono::steady_clock::now() + 30s);
        if (!r || !r->ok || r->frame.name != name || r->frame.info != info) ++wrong;
      }
    });
  }
  auto handled = std::make_shared<Inbox<std::string>>();
  for (int i = 0; i < 100; ++i) {
    const std::string name = numbered("h", i);
    ASSERT_TRUE(client->sendWithReply(name, nullptr, [handled, name](const StreamConnection::Reply& r) {
      handled->push(r.ok && r.frame.name == name ? name : "wrong");
    }));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(handled->pop(), numbered("h", i));

  // Every message reached the queue, and each thread's in its order.
  std::vector<int> last(kThreads, -1);
  for (int n = 0; n < kThreads * kEach / 5; ++n) {
    auto e = clientEvents->pop();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->type, Event::Type::kMessage);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(e->frame.name.c_str(), "note t%d-%d", &t, &i), 2) << e->frame.name;
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
}

TEST_F(StreamWaitTest, MessagesReadByAWaitingThreadArePassedOnAtOnce) {
  EchoPair pair;
  ASSERT_TRUE(connectEcho(pair));
  auto wait = pair.client->sendWithReplyForWait("silent", nullptr);
  ASSERT_TRUE(wait);
  std::optional<StreamConnection::Reply> reply;
  std::thread waiter([&] { reply = wait->wait(std::chrono::steady_clock::now() + 60s); });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pair.server->mutex);
      if (!pair.server->silent.empty()) break;
    }
    std::this_thread::yield();
  }
  // While the reply is still awaited.
  ASSERT_TRUE(pair.server->connection->send("push", nullptr));
  auto e = pair.events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->frame.name, "push");
  ASSERT_TRUE(pair.client->send("release", nullptr));
  waiter.join();
  ASSERT_TRUE(reply && reply->ok);
  EXPECT_EQ(reply->frame.name, "late");
  e = pair.events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->frame.name, "marker");
  // Once the thread let go, the reactor reads the socket again.
  ASSERT_TRUE(pair.server->connection->send("after the wait", nullptr));
  e = pair.events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->frame.name, "after the wait");
}

TEST_F(StreamWaitTest, AWaitEndsWithItsErrorReplyDeadlineOrConnection) {
  EchoPair pair;
  ASSERT_TRUE(connectEcho(pair));
  auto& client = pair.client;
  auto& clientEvents = pair.events;
  const auto soon = [] { return std::chrono::steady_clock::now() + 30s; };

  auto refused = client->sendWithReplyForWait("refuse", nullptr);
  ASSERT_TRUE(refused);
  auto r = refused->wait(soon());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, "refused");

  // Past the deadline nothing comes; the late reply is dropped quietly (the
  // next event is the server's marker, not a stray reply). A wait given up
  // without waiting is the same.
  auto silent = client->sendWithReplyForWait("silent", nullptr);
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->wait(std::chrono::steady_clock::now() + 20ms));
  // A deadline further off than one blocking receive lasts ends the same.
  auto slow = client->sendWithReplyForWait("silent slow", nullptr);
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->wait(std::chrono::steady_clock::now() + 250ms));
  auto abandoned = client->sendWithReplyForWait("silent too", nullptr);
  abandoned.reset();
  ASSERT_TRUE(client->send("release", nullptr));
  auto e = clientEvents->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kMessage);
  EXPECT_EQ(e->frame.name, "marker");

  // The connection ending under waiting threads fails their waits: the
  // peer closing, and this end cancelling.
  std::optional<StreamConnection::Reply> first, second;
  auto pending = client->sendWithReplyForWait("silent again", nullptr);
  std::thread waiter([&] { first = pending->wait(soon()); });
  auto closing = client->sendWithReplyForWait("close", nullptr);
  second = closing->wait(soon());
  waiter.join();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->ok);
  EXPECT_FALSE(second->ok);
  e = clientEvents->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);
  EXPECT_EQ(client->sendWithReplyForWait("after", nullptr), nullptr);

  EchoPair otherPair;
  ASSERT_TRUE(connectEcho(otherPair));
  auto& other = otherPair.client;
  EchoServer& otherServer = *otherPair.server;
  auto cancelled = other->sendWithReplyForWait("silent", nullptr);
  std::thread canceller([&] {
    // Once the request is there, the waiting thread most likely reads.
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(otherServer.mutex);
        if (!otherServer.silent.empty()) break;
      }
      std::this_thread::yield();
    }
    other->cancel();
  });
  r = cancelled->wait(soon());
  canceller.join();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  e = otherPair.events->pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, Event::Type::kInvalidated);
}

// `count` message frames "f<i>", each with `infoSize` bytes of info, as one
// stream.
std::vector<uint8_t> burst(int count, size_t infoSize) {
  const std::vector<uint8_t> info(infoSize, 0x3C);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) EXPECT_TRUE(encodeFrame(FrameKind::kMessage, i + 1, numbered("f", i), &info, bytes).ok());
  return bytes;
}

// A peer that writes faster than its owner handles: while the owner's queue
// is held, what waits on it stays bounded and the peer's sends wait in its
// socket; once the queue runs, what was read arrives in order (all of it, or
// up to the end the owner asked for meanwhile).
TEST_F(StreamChannelTest, AFloodIntoABusyQueueWaitsInThePeersSocket) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  constexpr int kFrames = 32 * 1024;  // 32 MiB
  const std::vector<uint8_t> stream = burst(kFrames, 1000);
  for (const bool cancelWhilePaused : {false, true}) {
    SCOPED_TRACE(cancelWhilePaused ? "cancelled while paused" : "released");
    int fd = rawConnect();
    auto server = accepted_.pop();
    ASSERT_TRUE(server);
    auto owner = SerialQueue::create("ipc.test.owner");
    std::promise<void> holding, release;
    owner->async([&holding, held = release.get_future().share()] {
      holding.set_value();
      held.wait();
    });
    holding.get_future().wait();
    auto events = std::make_shared<Inbox<Event>>();
    watch(*server, owner, events);
    std::atomic<bool> wroteAll{false};
    std::thread writer([&] {
      size_t at = 0;
      while (at < stream.size()) {
        const ssize_t n = ::send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;  // closed by the owner's end
        at += static_cast<size_t>(n);
      }
      wroteAll = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(*server)->readingPausedForTesting() && !wroteAll && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_TRUE((*server)->readingPausedForTesting());
    EXPECT_FALSE(wroteAll);
    EXPECT_GT((*server)->queuedBytesForTesting(), StreamConnection::kMaxQueuedBytes);
    EXPECT_LE((*server)->queuedBytesForTesting(), 4 * StreamConnection::kMaxQueuedBytes);

    if (cancelWhilePaused) (*server)->cancel();
    release.set_value();
    int next = 0;
    std::optional<Event> e;
    while ((e = events->pop(20s)) && e->type == Event::Type::kMessage) {
      ASSERT_EQ(e->frame.name, numbered("f", next));
      ASSERT_EQ(e->frame.info.size(), 1000u);
      if (++next == kFrames) break;
    }
    ::shutdown(fd, SHUT_RDWR);  // the peer ends
    writer.join();
    ::close(fd);
    EXPECT_EQ(next == kFrames, !cancelWhilePaused) << next;
    EXPECT_EQ(wroteAll.load(), !cancelWhilePaused);
    if (next == kFrames) e = events->pop(20s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, Event::Type::kInvalidated);
    EXPECT_EQ((*server)->queuedBytesForTesting(), 0u);
  }
}

// A peer that asks and does not read the answers: once what waits for it to
// read passes the bound, its requests wait in its socket instead of piling up
// answers until it is disconnected; when it reads, every request is answered,
// in order, and the connection stays.
TEST_F(StreamChannelTest, APeerThatDoesNotReadItsAnswersIsNotReadMeanwhile) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  // Answers of 4 KiB to requests of a few bytes: more than kMaxPendingBytes
  // of answers for well under a megabyte of requests.
  constexpr int kRequests = 24 * 1024;
  std::vector<uint8_t> stream;
  for (int i = 0; i < kRequests; ++i)
    ASSERT_TRUE(encodeFrame(FrameKind::kMessageWantsReply, i + 1, "q", nullptr, stream).ok());
  int fd = rawConnect();
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto owner = SerialQueue::create("ipc.test.answers");
  auto ended = std::make_shared<Inbox<std::string>>();
  const std::vector<uint8_t> answer(4096, 0x61);
  std::weak_ptr<StreamConnection> weak = *server;
  (*server)->activate(owner, [weak, &answer, ended](const Event& e) {
    if (e.type == Event::Type::kInvalidated) ended->push(e.error);
    if (e.type != Event::Type::kMessage) return;
    if (auto c = weak.lock()) c->sendReply(e.frame.serial, "a", &answer);
  });
  std::atomic<bool> wroteAll{false};
  std::thread writer([&] {
    size_t at = 0;
    while (at < stream.size()) {
      const ssize_t n = ::send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
    wroteAll = true;
  });
  // Paused for the answers, not for a busy queue: with every handed frame
  // run and the reactor past any resume that followed, it is still paused.
  auto pausedForAnswers = [&] {
    if (!(*server)->readingPausedForTesting()) return false;
    owner->sync([] {});
    std::promise<void> passed;
    Reactor::shared().post([&passed] { passed.set_value(); });
    passed.get_future().wait();
    return (*server)->readingPausedForTesting() && (*server)->queuedBytesForTesting() == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!wroteAll && (*server)->isValid() && !pausedForAnswers() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_FALSE(wroteAll);
  EXPECT_TRUE((*server)->isValid());
  EXPECT_TRUE((*server)->readingPausedForTesting());

  // The peer reads now: every answer comes, in order.
  FrameDecoder decoder;
  int next = 0;
  std::string why;
  while (next < kRequests) {
    uint8_t* room = decoder.prepare(64 * 1024);
    const ssize_t n = ::recv(fd, room, 64 * 1024, 0);
    decoder.commit(n > 0 ? static_cast<size_t>(n) : 0);
    if (n <= 0) break;
    Frame frame;
    FrameDecoder::Status status;
    while ((status = decoder.next(frame, why)) == FrameDecoder::Status::kFrame) {
      ASSERT_EQ(frame.kind, FrameKind::kReply);
      ASSERT_EQ(frame.serial, static_cast<uint64_t>(next + 1));
      ASSERT_EQ(frame.info.size(), answer.size());
      ++next;
    }
    ASSERT_NE(status, FrameDecoder::Status::kError) << why;
  }
  EXPECT_EQ(next, kRequests);
  writer.join();
  EXPECT_TRUE(wroteAll);
  EXPECT_TRUE((*server)->isValid());
  EXPECT_FALSE(ended->pop(0ms)) << "the connection ended";
  ::close(fd);
  EXPECT_TRUE(ended->pop());
}

// One connection's burst is more than the reactor runs in place: it goes to
// its owner's queue, and other connections are served while it is handled.
TEST_F(StreamWaitTest, ALongBurstLeavesTheReactorToOtherConnections) {
  EchoPair other;
  ASSERT_TRUE(connectEcho(other));
  int fd = rawConnect();
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  // Written before the connection is read: one read takes all of it.
  constexpr int kFrames = 1000;
  const std::vector<uint8_t> stream = burst(kFrames, 4);
  ASSERT_EQ(::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));
  auto owner = SerialQueue::create("ipc.test.burst");
  auto outcome = std::make_shared<Inbox<std::string>>();
  auto next = std::make_shared<int>(0);
  auto otherClient = other.client;
  (*server)->activate(owner, [next, outcome, otherClient](const Event& e) {
    if (e.type != Event::Type::kMessage) return;
    if (e.frame.name != numbered("f", *next)) outcome->push("out of order: " + e.frame.name);
    if (++*next < kFrames) return;
    // The burst's last frame waits for a round trip on the other connection.
    auto replies = std::make_shared<Inbox<bool>>();
    otherClient->sendWithReply("ping", nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r.ok); });
    outcome->push(replies->pop(10s).value_or(false) ? "answered" : "not answered");
  });
  EXPECT_EQ(outcome->pop(20s), "answered");
  ::close(fd);
}

}  // namespace
}  // namespace plat::ipc

namespace plat::ipc {
namespace {

// Shared memory on the channel: replies from the accepted end carry a
// region; everything else about descriptors breaks the framing.
class StreamRegionTest : public StreamChannelTest {
 protected:
  static constexpr size_t kRecorderSize = 0x24000;

  static std::vector<uint8_t> rawFrame(uint16_t kind, uint16_t flags, uint64_t serial, const std::string& name) {
    std::vector<uint8_t> bytes(kFrameHeaderSize);
    const uint32_t magic = kFrameMagic, body = static_cast<uint32_t>(name.size()), length = body;
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &body, 4);
    std::memcpy(bytes.data() + 8, &kind, 2);
    std::memcpy(bytes.data() + 10, &flags, 2);
    std::memcpy(bytes.data() + 12, &length, 4);
    std::memcpy(bytes.data() + 16, &serial, 8);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
  }
  // Writes bytes with a descriptor beside them (none for -1).
  static void sendRaw(int socketFd, const std::vector<uint8_t>& bytes, int passed) {
    iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    if (passed >= 0) {
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
    }
    ASSERT_EQ(::sendmsg(socketFd, &m, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // A listening socket of our own at the service's path: the raw daemon.
  int rawListen() {
    ::mkdir((root_.root() + "/run").c_str(), 0755);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = StreamListener::socketPath(kService).value();
    std::memcpy(a.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  // Reads one whole frame the client sent: its serial.
  static uint64_t readRequest(int fd) {
    uint8_t header[kFrameHeaderSize];
    EXPECT_EQ(::recv(fd, header, sizeof header, MSG_WAITALL), static_cast<ssize_t>(sizeof header));
    uint32_t body = 0;
    uint64_t serial = 0;
    std::memcpy(&body, header + 4, 4);
    std::memcpy(&serial, header + 16, 8);
    std::vector<uint8_t> rest(body);
    if (body) EXPECT_EQ(::recv(fd, rest.data(), body, MSG_WAITALL), static_cast<ssize_t>(body));
    return serial;
  }
};

TEST_F(StreamRegionTest, ARepliedRegionReachesTheClientReadOnlyBehindABacklogAndToAWaitingThread) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto clientQueue = SerialQueue::create("ipc.test.client");
  auto client = StreamConnection::connect(kService);
  watch(client, clientQueue, std::make_shared<Inbox<Event>>());
  auto server = accepted_.pop();
  ASSERT_TRUE(server);
  auto serverEvents = std::make_shared<Inbox<Event>>();
  watch(*server, queue_, serverEvents);

  auto made = SharedMemoryRegion::create(kRecorderSize, "recorder");
  ASSERT_TRUE(made.ok());
  std::shared_ptr<SharedMemoryRegion> region = *made;
  std::memset(region->writableBytes(), 0x5A, kRecorderSize);

  auto replies = std::make_shared<Inbox<StreamConnection::Reply>>();
  auto ask = [&](const char* name) {
    EXPECT_TRUE(client->sendWithReply(name, nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
    auto request = serverEvents->pop();
    EXPECT_TRUE(request);
    return request ? request->frame.serial : 0;
  };

  // Straight to the socket.
  ASSERT_TRUE((*server)->sendReplyWithRegion(ask("Read"), "Read", region));
  auto r = replies->pop();
  ASSERT_TRUE(r && r->ok) << (r ? r->error : "no reply");
  ASSERT_NE(r->frame.region, nullptr);
  EXPECT_TRUE(r->frame.sharedMemory);
  EXPECT_FALSE(r->frame.hasInfo);
  EXPECT_EQ(r->frame.region->size(), kRecorderSize);
  EXPECT_EQ(r->frame.region->writableBytes(), nullptr);
  EXPECT_EQ(::fcntl(r->frame.region->readOnlyDescriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(r->frame.region->bytes()[kRecorderSize - 1], 0x5A);
  // The same memory: the daemon's later writes show through.
  region->writableBytes()[0] = 1;
  EXPECT_EQ(r->frame.region->bytes()[0], 1);

  // Queued behind a message larger than the socket takes at once: the
  // descriptor still leaves with its own frame.
  const uint64_t second = ask("Read");
  std::vector<uint8_t> big(4 << 20, 0xEE);
  ASSERT_TRUE((*server)->send("Big", &big));
  ASSERT_TRUE((*server)->sendReplyWithRegion(second, "Read", region));
  r = replies->pop();
  ASSERT_TRUE(r && r->ok) << (r ? r->error : "no reply");
  ASSERT_NE(r->frame.region, nullptr);
  EXPECT_EQ(r->frame.region->bytes()[0], 1);

  // A thread that reads its own reply gets the region too.
  auto wait = client->sendWithReplyForWait("Read", nullptr);
  ASSERT_NE(wait, nullptr);
  auto request = serverEvents->pop();
  ASSERT_TRUE(request);
  ASSERT_TRUE((*server)->sendReplyWithRegion(request->frame.serial, "Read", region));
  auto waited = wait->wait(std::chrono::steady_clock::now() + 120s);
  ASSERT_TRUE(waited && waited->ok);
  ASSERT_NE(waited->frame.region, nullptr);
  EXPECT_EQ(waited->frame.region->bytes()[kRecorderSize / 2], 0x5A);
  EXPECT_TRUE(client->isValid());
}

TEST_F(StreamRegionTest, AClientCannotSendARegionOrADescriptor) {
  auto listener = listen();
  ASSERT_NE(listener, nullptr);
  auto made = SharedMemoryRegion::create(4096, "client");
  ASSERT_TRUE(made.ok());
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    int passed;
    const char* reason;
  };
  const Case cases[] = {
      {"flagged reply", rawFrame(3, kFrameFlagSharedMemory, 1, "Read"), -1, "shared-memory frame"},
      {"flagged reply with its descriptor", rawFrame(3, kFrameFlagSharedMemory, 1, "Read"),
       (*made)->readOnlyDescriptor(), "descriptor"},
      {"message with a descriptor", rawFrame(1, 0, 1, "Ping"), (*made)->readOnlyDescriptor(), "descriptor"},
      {"flagged message", rawFrame(1, kFrameFlagSharedMemory, 1, "Ping"), -1, "not a reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = rawConnect();
    auto server = accepted_.pop();
    ASSERT_TRUE(server);
    auto events = std::make_shared<Inbox<Event>>();
    watch(*server, queue_, events);
    sendRaw(fd, c.frame, c.passed);
    auto e = events->pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, Event::Type::kInvalidated);
    EXPECT_NE(e->error.find(c.reason), std::string::npos) << e->error;
    ::close(fd);
  }
}

TEST_F(StreamRegionTest, AClientEndRefusesAFlagAndADescriptorThatDoNotPair) {
  const int daemon = rawListen();
  auto region = SharedMemoryRegion::create(4096, "daemon");
  ASSERT_TRUE(region.ok());
  const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(::ftruncate(unsealed, 4096), 0);
  const int unsealedReadOnly = ::open(("/proc/self/fd/" + std::to_string(unsealed)).c_str(), O_RDONLY | O_CLOEXEC);
  struct Case {
    const char* what;
    uint16_t flags;
    int passed;
    const char* reason;
  };
  const Case cases[] = {
      {"flag without a descriptor", kFrameFlagSharedMemory, -1, "without its descriptor"},
      {"descriptor without the flag", 0, (*region)->readOnlyDescriptor(), "without a shared-memory frame"},
      {"writable descriptor", kFrameFlagSharedMemory, unsealed, "read-only"},
      {"unsealed region", kFrameFlagSharedMemory, unsealedReadOnly, "not sealed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clientQueue = SerialQueue::create("ipc.test.client");
    auto client = StreamConnection::connect(kService);
    auto events = std::make_shared<Inbox<Event>>();
    watch(client, clientQueue, events);
    const int peer = ::accept4(daemon, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    auto replies = std::make_shared<Inbox<StreamConnection::Reply>>();
    ASSERT_TRUE(client->sendWithReply("Read", nullptr, [replies](const StreamConnection::Reply& r) { replies->push(r); }));
    const uint64_t serial = readRequest(peer);
    sendRaw(peer, rawFrame(3, c.flags, serial, "Read"), c.passed);
    auto r = replies->pop();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->frame.region, nullptr);
    auto e = events->pop();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, Event::Type::kInvalidated);
    EXPECT_NE(e->error.find(c.reason), std::string::npos) << e->error;
    ::close(peer);
  }
  ::close(unsealed);
  ::close(unsealedReadOnly);
  ::close(daemon);
}

}  // namespace
}  // namespace plat::ipc
