/*
 * Runs a real GXConnectionClient against a real GXConnectionServer in one process, with the
 * fixture playing the daemon. What the client sends reaches a handler on the server's connection,
 * which records it in received_ for the test to take. Traffic the other way starts in
 * sendFromDaemon, goes out on the newest connection in live_ and ends in client handlers on
 * callerQueue_. The test body runs on a thread of its own, so it meets both queues through inboxes
 * and sync calls. A test that sends from the daemon first takes a message the client sent, which
 * proves that the connection is already in live_.
 */
#include "geofixd/Daemon/Core/GXConnectionClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/SharedMemoryRegion.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using MessagePtr = std::shared_ptr<GXConnectionMessage>;
// Also the name of the system notification that announces a daemon start: the reconnect test posts
// it.
constexpr const char* kService = "com.zarvo.geofixd.registration";
constexpr const char* kRegistration = "kGXConnectionMessageRegistration";

MessagePtr message(const char* name, int v) {
  GXNameValuePair p;
  p.set("v", v);
  return std::make_shared<GXConnectionMessage>(name, p);
}

// Gives -1 for a null message, for one without readable info and for one without "v", so the tests
// send only values from 0 up.
int valueOf(const MessagePtr& m) {
  GXNameValuePair p;
  int v = -1;
  if (m && m->getNameValuePair(p)) p.get("v", v, -1);
  return v;
}

// A daemon stand-in: records every message of every connection in order and
// keeps the latest connection for sending.
class GXConnectionClientTest : public ::testing::Test {
 protected:
  struct Received {
    std::string name;
    int v;
  };

  void SetUp() override {
    serverQueue_ = plat::SerialQueue::create("test.daemon");
    callerQueue_ = plat::SerialQueue::create("test.caller");
    startDaemon();
  }
  // The client goes first, while the server and both queues still exist. stopDaemon may already
  // have run in the test; a second run finds no server and an empty list.
  void TearDown() override {
    client_.reset();
    stopDaemon();
  }

  // Also called in mid-test to play a restart. The new server writes to the same inbox, so records
  // from before and after the restart share one sequence.
  void startDaemon() {
    // The callbacks hold the shared state itself and not the fixture, so one that runs late still
    // finds its inbox and list alive.
    auto received = received_;
    auto live = live_;
    server_ = std::make_unique<GXConnectionServer>(
        kService, serverQueue_,
        [received, live](GXConnection* c) {
          live->push_back(c);
          // Only messages without a handler of their own come here. "Ask" and "Read", which get
          // one in later tests, therefore do not show up in received_.
          c->setDefaultMessageHandler([received](MessagePtr m) { received->push({m->getName(), valueOf(m)}); });
        },
        [live](GXConnection* c) {
          // The lookup keeps a connection from being destroyed twice: once stopDaemon has
          // destroyed the connections and cleared the list, a late callback finds no entry and
          // does nothing.
          auto it = std::find(live->begin(), live->end(), c);
          if (it != live->end()) {
            live->erase(it);
            c->destroy();
          }
        });
    ASSERT_TRUE(server_->isListening());
  }
  // The daemon exits: listener and connections go.
  void stopDaemon() {
    server_.reset();
    auto live = live_;
    // The list has no lock, so it is changed on the server's queue; sync also means that the
    // connections are gone when this returns.
    serverQueue_->sync([live] {
      for (auto* c : *live) c->destroy();
      live->clear();
    });
  }
  void sendFromDaemon(const MessagePtr& m) {
    auto live = live_;
    // back() needs a non-empty list, so the client must be connected, and seen to be, before this
    // is called.
    serverQueue_->sync([live, m] { live->back()->sendMessage(m); });
  }
  // Stops at the first empty pop, so the result can be shorter than n; callers check its size
  // before they index it.
  std::vector<Received> take(size_t n) {
    std::vector<Received> out;
    for (size_t i = 0; i < n; ++i) {
      auto r = received_->pop();
      if (!r) break;
      out.push_back(*r);
    }
    return out;
  }

  // Declared first, so it is built before the queues, server and client and destroyed after them.
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<plat::SerialQueue> serverQueue_;
  std::shared_ptr<plat::SerialQueue> callerQueue_;
  std::shared_ptr<GXTestInbox<Received>> received_ = std::make_shared<GXTestInbox<Received>>();
  std::shared_ptr<std::vector<GXConnection*>> live_ = std::make_shared<std::vector<GXConnection*>>();
  std::unique_ptr<GXConnectionServer> server_;
  std::unique_ptr<GXConnectionClient> client_;
};

// The cache holds one message per name. A 1 is replaced by A 2, B 1 is dropped by the uncached B
// 2, and registration 7 is added last. A 3 then replaces A 2 while disconnected, so the reconnect
// sends registration 7, then A 3.
TEST_F(GXConnectionClientTest, ReconnectsOnStartNotificationResendingTheCacheRegistrationFirst) {
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  auto pings = std::make_shared<GXTestInbox<std::pair<int, int>>>();
  GXConnectionClient* raw = client_.get();
  client_->setHandlerForMessage("Ping", [pings, raw](MessagePtr m) {
    GXNameValuePair last;
    int lastV = -1;
    // Reads the last message from inside the handler: the pair (1, 1) shows that it was recorded
    // before the handler ran. Recorded afterwards, the first ping would give (1, -1).
    if (raw->getLastMessage("Ping", last)) last.get("v", lastV, -1);
    pings->push({valueOf(m), lastV});
  });
  ASSERT_TRUE(client_->isConnected());

  GXLogCapture log;
  EXPECT_TRUE(client_->sendMessage(message("A", 1), true));
  EXPECT_TRUE(client_->sendMessage(message("A", 2), true));
  EXPECT_TRUE(client_->sendMessage(message("B", 1), true));
  EXPECT_TRUE(client_->sendMessage(message("B", 2), false));  // drops the cached B
  EXPECT_TRUE(client_->sendMessage(message(kRegistration, 7), true));
  // Empties the inbox, so that what is counted after the restart is only what the client sent
  // again.
  auto first = take(5);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[4].name, kRegistration);
  sendFromDaemon(message("Ping", 1));
  EXPECT_EQ(pings->pop(), std::make_pair(1, 1));

  // The daemon exits: the client lets go and waits for the start notification.
  stopDaemon();
  ASSERT_TRUE(GXTestRunLoopUntil([&] { return !client_->isConnected(); }));
  // False means not sent, yet the message still enters the cache: its value 3 is what arrives
  // after the reconnect.
  EXPECT_FALSE(client_->sendMessage(message("A", 3), true));
  startDaemon();
  // A listening daemon alone does not bring the client back; nothing arrives until the
  // notification is posted.
  EXPECT_FALSE(received_->pop(std::chrono::milliseconds(100)));

  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(kService));
  ASSERT_TRUE(GXTestRunLoopUntil([&] { return received_->size() >= 2; }));
  auto again = take(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].name, kRegistration);
  EXPECT_EQ(again[0].v, 7);
  EXPECT_EQ(again[1].name, "A");
  EXPECT_EQ(again[1].v, 3);  // only the last cached pair, and no B
  EXPECT_FALSE(received_->pop(std::chrono::milliseconds(50)));

  // The handler was set before the disconnect, so this also shows that handlers carry over to the
  // new connection.
  sendFromDaemon(message("Ping", 2));
  EXPECT_EQ(pings->pop(), std::make_pair(2, 2));
  const std::string text = log.text();
  const std::string uncached = "Sending an un-cached message without first clearing the previously cached value\n";
  const size_t at = text.find(uncached);
  EXPECT_NE(at, std::string::npos);
  // Searching again from one past the first hit proves a single warning, the one for B 2.
  EXPECT_EQ(text.find(uncached, at + 1), std::string::npos);
  EXPECT_NE(text.find("received daemon start notification for service com.zarvo.geofixd.registration"),
            std::string::npos);
}

TEST_F(GXConnectionClientTest, RemovedHandlerFallsToDefaultAndLastMessagesAreKept) {
  GXLogCapture log;
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  auto named = std::make_shared<GXTestInbox<int>>();
  auto fallback = std::make_shared<GXTestInbox<int>>();
  client_->setHandlerForMessage("N", [named](MessagePtr m) { named->push(valueOf(m)); });
  client_->setDefaultMessageHandler([fallback](MessagePtr m) { fallback->push(valueOf(m)); });
  EXPECT_TRUE(client_->sendMessage(message("Hello", 0), false));
  ASSERT_EQ(take(1).size(), 1u);
  // The client was given a registration name, but no such message has been cached yet, which it
  // logs on connecting.
  EXPECT_NE(log.text().find("No cached registration message"), std::string::npos);
  sendFromDaemon(message("N", 1));
  EXPECT_EQ(named->pop(), 1);
  client_->setHandlerForMessage("N", nullptr);
  sendFromDaemon(message("N", 2));
  EXPECT_EQ(fallback->pop(), 2);
  // Checked after the fallback got message 2, so the dispatch is over and a wrong delivery would
  // already show.
  EXPECT_EQ(named->size(), 0u);

  GXNameValuePair last;
  // Message 2 went to the default handler and is still kept under its own name.
  ASSERT_TRUE(client_->getLastMessage("N", last));
  int v = 0;
  EXPECT_TRUE(last.get("v", v, -1));
  EXPECT_EQ(v, 2);
  client_->clearLastMessage("N");
  EXPECT_FALSE(client_->getLastMessage("N", last));
}

TEST_F(GXConnectionClientTest, AMessageTheChannelCannotCarryIsNotReportedSent) {
  GXLogCapture log;
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  // Connected, but a name that is not UTF-8 cannot be framed.
  EXPECT_FALSE(client_->sendMessage(message("Bad\xff", 1), false));
  EXPECT_NE(log.text().find("Couldn't create NMQ message"), std::string::npos);
  // The failed send leaves the connection usable, and "Good" being the first record shows that
  // nothing of the bad message arrived before it.
  EXPECT_TRUE(client_->sendMessage(message("Good", 2), false));
  auto got = take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Good");
}

TEST_F(GXConnectionClientTest, ReplyWhileDisconnectedIsAnsweredEmptyAtOnce) {
  stopDaemon();
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  ASSERT_TRUE(GXTestRunLoopUntil([&] { return !client_->isConnected(); }));
  bool called = false;
  // Starts non-null, so that the null checked below can only come from the handler. Capturing
  // locals by reference works because the handler runs before the call returns.
  MessagePtr got = message("x", 0);
  EXPECT_FALSE(client_->sendMessageWithReply(message("Q", 1), [&](MessagePtr m) {
    called = true;
    got = m;
  }));
  EXPECT_TRUE(called);
  EXPECT_EQ(got, nullptr);
  // The waiting form answers the same, without waiting.
  auto waited = client_->sendMessageWithReplyAndWait(message("Q", 2), 30);
  // The outer value says that an answer came, the inner null that it was empty; a timeout leaves
  // the outer one unset.
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited, nullptr);
}

TEST_F(GXConnectionClientTest, TheWaitingFormGetsItsReplyWhileOtherMessagesReachTheirHandlers) {
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  auto named = std::make_shared<GXTestInbox<int>>();
  client_->setHandlerForMessage("N", [named](MessagePtr m) { named->push(valueOf(m)); });
  ASSERT_TRUE(client_->sendMessage(message("Hello", 0), false));
  ASSERT_EQ(take(1).size(), 1u);
  // "Ask" v: the daemon sends "N" v, then replies v + 1.
  auto live = live_;
  serverQueue_->sync([live] {
    GXConnection* c = live->back();
    c->setHandlerForMessage("Ask", [c](MessagePtr m) {
      const int v = valueOf(m);
      // Sent ahead of the reply, so the waiting client must get past it: "Ask" 4 yields "N" 4 and
      // then the reply 5.
      c->sendMessage(message("N", v));
      GXNameValuePair p;
      p.set("v", v + 1);
      m->sendReply(p);
    });
  });
  for (int i = 0; i < 20; ++i) {
    auto reply = client_->sendMessageWithReplyAndWait(message("Ask", i), 30);
    ASSERT_TRUE(reply && *reply) << i;
    EXPECT_EQ(valueOf(*reply), i + 1);
  }
  // What the waiting thread read on its way reached the caller queue, in
  // order and recorded.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(named->pop(), i);
  GXNameValuePair last;
  ASSERT_TRUE(client_->getLastMessage("N", last));
  int v = 0;
  EXPECT_TRUE(last.get("v", v, -1));
  EXPECT_EQ(v, 19);

  // Unanswered: nothing once the time is up (the daemon did get it).
  EXPECT_FALSE(client_->sendMessageWithReplyAndWait(message("Mute", 7), 0.05));
  auto got = take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Mute");
}

TEST_F(GXConnectionClientTest, AReplyCarriesTheDaemonsRegionReadOnly) {
  constexpr size_t kSize = 0x24000;
  auto made = plat::ipc::SharedMemoryRegion::create(kSize, "recorder");
  ASSERT_TRUE(made.ok()) << made.status().toString();
  std::shared_ptr<plat::ipc::SharedMemoryRegion> region = *made;
  std::memcpy(region->writableBytes(), "accel", 5);
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  ASSERT_TRUE(client_->sendMessage(message("Hello", 0), false));
  ASSERT_EQ(take(1).size(), 1u);
  auto live = live_;
  serverQueue_->sync([live, region] {
    live->back()->setHandlerForMessage("Read", [region](MessagePtr m) {
      // A null region is turned away before the reply slot is taken. The next call empties the
      // slot, so the third finds none and fails.
      EXPECT_FALSE(m->sendReplyWithSharedRegion("Read", nullptr));  // the reply stays available
      EXPECT_TRUE(m->sendReplyWithSharedRegion("Read", region));
      EXPECT_FALSE(m->sendReplyWithSharedRegion("Read", region));  // once
    });
  });
  // The waiting form reads the reply on this thread; the handler form on the queue.
  auto waited = client_->sendMessageWithReplyAndWait(std::make_shared<GXConnectionMessage>("Read"), 120);
  ASSERT_TRUE(waited && *waited);
  auto handled = std::make_shared<GXTestInbox<MessagePtr>>();
  ASSERT_TRUE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Read"),
                                            [handled](MessagePtr m) { handled->push(m); }));
  auto other = handled->pop();
  ASSERT_TRUE(other && *other);
  for (const MessagePtr& reply : {*waited, *other}) {
    const auto& received = reply->sharedRegion();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->size(), kSize);
    EXPECT_EQ(received->writableBytes(), nullptr);
    EXPECT_EQ(std::memcmp(received->bytes(), "accel", 5), 0);
    EXPECT_EQ(reply->getObject(), nullptr);  // no info beside the region
  }
  // One memory with the daemon's mapping.
  region->writableBytes()[0] = 'A';
  // The write came after both replies had arrived, so a copied region would still read 'a' here.
  EXPECT_EQ((*waited)->sharedRegion()->bytes()[0], 'A');
}

// The delivery is queued on callerQueue_ before the client is destroyed but can run only
// afterwards, and must then leave the handler uncalled.
TEST_F(GXConnectionClientTest, NoOwnerHandlerRunsAfterDestruction) {
  client_ = std::make_unique<GXConnectionClient>(kService, callerQueue_, kRegistration);
  auto calls = std::make_shared<std::atomic<int>>(0);
  client_->setHandlerForMessage("N", [calls](MessagePtr) { ++*calls; });
  ASSERT_TRUE(client_->sendMessage(message("Hello", 0), false));
  ASSERT_EQ(take(1).size(), 1u);
  // Hold the caller queue so that the delivery waits behind the destructor.
  auto release = std::make_shared<std::atomic<bool>>(false);
  callerQueue_->async([release] {
    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  sendFromDaemon(message("N", 1));
  // Gives the message time to reach the client and queue up behind the blocked task.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Must return while the caller queue is still blocked, so the destructor cannot wait for that
  // queue.
  client_.reset();
  *release = true;
  // On a serial queue this empty task runs after what was queued before it, so the count is read
  // once the pending delivery has had its turn.
  callerQueue_->sync([] {});
  EXPECT_EQ(calls->load(), 0);
}

}  // namespace
