/*
 * Runs GXConnection, GXConnectionServer and GXConnectionMessage against each other over a real
 * local socket inside one process. The fixture starts a server and a client on two serial queues
 * and keeps the server's end of that client. Handlers push what they receive into inboxes and the
 * test thread pops from them, which is how results cross threads. One test writes raw frame bytes
 * instead of using a client object, and the message tests need no connection. Failure paths are
 * checked through captured log text as well as return values.
 */
#include "geofixd/Daemon/Core/GXConnection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <future>
#include <thread>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/StreamListener.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using MessagePtr = std::shared_ptr<GXConnectionMessage>;
constexpr const char* kService = "com.zarvo.geofixd.registration";

GXNameValuePair pairWith(const char* key, int value) {
  GXNameValuePair p;
  p.set(key, value);
  return p;
}

// Gives -1 for a null message or one whose info does not decode, because v starts at that value.
// The tests send only values from 0 up, so -1 cannot be mistaken for a real one.
int valueOf(const MessagePtr& m, const char* key) {
  GXNameValuePair p;
  int v = -1;
  if (m && m->getNameValuePair(p)) p.get(key, v, -1);
  return v;
}

// A server and one client connection in this process, on separate queues.
class GXConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serverQueue_ = plat::SerialQueue::create("test.server");
    clientQueue_ = plat::SerialQueue::create("test.client");
    // Both handlers only record the pointer. Nothing here destroys a connection on disconnect, so
    // each test or TearDown has to do it.
    server_ = std::make_unique<GXConnectionServer>(
        kService, serverQueue_, [this](GXConnection* c) { connected_->push(c); },
        [this](GXConnection* c) { disconnected_->push(c); });
    ASSERT_TRUE(server_->isListening());
    // The client connects by name, so the server must be listening first. The pop then waits for
    // the connect handler on the server queue, which makes accepted_ the other end of client_.
    client_ = new GXConnection(kService, clientQueue_);
    auto accepted = connected_->pop();
    ASSERT_TRUE(accepted);
    accepted_ = *accepted;
  }
  void TearDown() override {
    if (client_) client_->destroy();
    // The server end is destroyed on its own queue, so this cannot overlap a handler running
    // there. A test that destroys either end itself must first set the member to null, or it would
    // be destroyed twice.
    if (accepted_) serverQueue_->sync([c = accepted_] { c->destroy(); });
    server_.reset();
    // Let the deferred deletions run.
    serverQueue_->sync([] {});
    // An empty block on a serial queue returns only after the blocks queued before it have run.
    // The sleep leaves time for work these two barriers do not wait for.
    clientQueue_->sync([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Messages of `name` seen on the server side, in order.
  std::shared_ptr<GXTestInbox<MessagePtr>> serverInbox(const char* name) {
    // The handler shares ownership of the inbox, so a message arriving after the test body has
    // ended still has a valid place to go.
    auto inbox = std::make_shared<GXTestInbox<MessagePtr>>();
    accepted_->setHandlerForMessage(name, [inbox](MessagePtr m) { inbox->push(m); });
    return inbox;
  }

  // Declared first, so it is set up before the queues and the server and torn down after them.
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<plat::SerialQueue> serverQueue_;
  std::shared_ptr<plat::SerialQueue> clientQueue_;
  std::shared_ptr<GXTestInbox<GXConnection*>> connected_ = std::make_shared<GXTestInbox<GXConnection*>>();
  std::shared_ptr<GXTestInbox<GXConnection*>> disconnected_ = std::make_shared<GXTestInbox<GXConnection*>>();
  // Declared after the inboxes its handlers reach through the fixture, so it is destroyed before
  // them.
  std::unique_ptr<GXConnectionServer> server_;
  GXConnection* client_ = nullptr;
  GXConnection* accepted_ = nullptr;
};

// Walks one name through the handler table: a second handler replaces the first, null removes it,
// and from then on the default handler receives the message if there is one.
TEST_F(GXConnectionTest, HandlerTableReplacesRemovesAndFallsBack) {
  auto first = std::make_shared<GXTestInbox<int>>();
  auto second = std::make_shared<GXTestInbox<int>>();
  auto fallback = std::make_shared<GXTestInbox<std::string>>();
  accepted_->setHandlerForMessage("A", [first](MessagePtr m) { first->push(valueOf(m, "v")); });
  accepted_->setHandlerForMessage("A", [second](MessagePtr m) { second->push(valueOf(m, "v")); });
  // Marker is sent behind A on the same connection. Once it has been popped, A has already been
  // dispatched and its log record can be looked for without a sleep.
  auto marker = serverInbox("Marker");

  client_->sendMessage(std::make_shared<GXConnectionMessage>("A", pairWith("v", 1)));
  EXPECT_EQ(second->pop(), 1);
  EXPECT_EQ(first->size(), 0u);

  // No handler and no default: dropped with a record.
  accepted_->setHandlerForMessage("A", nullptr);
  {
    GXLogCapture log;
    client_->sendMessage(std::make_shared<GXConnectionMessage>("A", pairWith("v", 2)));
    client_->sendMessage(std::make_shared<GXConnectionMessage>("Marker"));
    ASSERT_TRUE(marker->pop());
    EXPECT_NE(log.text().find("Unhandled message A\n"), std::string::npos);
  }
  accepted_->setDefaultMessageHandler([fallback](MessagePtr m) { fallback->push(m->getName()); });
  client_->sendMessage(std::make_shared<GXConnectionMessage>("A", pairWith("v", 3)));
  client_->sendMessage(std::make_shared<GXConnectionMessage>(""));
  EXPECT_EQ(fallback->pop(), "A");
  EXPECT_EQ(fallback->pop(), "");  // a nameless message goes to the default handler
  // The value 1 was popped above, so anything left here would mean that 2 or 3 had reached a
  // removed handler.
  EXPECT_EQ(first->size() + second->size(), 0u);
}

// Covers the life of a reply: absent when the sender did not ask, kept when the object is refused,
// and used up by the first successful send.
TEST_F(GXConnectionTest, RepliesGoOutOnceAndOnlyWhenAskedFor) {
  auto asked = serverInbox("Ask");
  auto replies = std::make_shared<GXTestInbox<MessagePtr>>();
  ASSERT_TRUE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ask", pairWith("q", 5)),
                                            [replies](MessagePtr m) { replies->push(m); }));
  client_->sendMessage(std::make_shared<GXConnectionMessage>("Ask"));
  // Messages arrive in the order sent, so the first Ask is the one that wants a reply and the
  // second is the plain one.
  auto withReply = asked->pop();
  auto without = asked->pop();
  ASSERT_TRUE(withReply && without);
  EXPECT_EQ(valueOf(*withReply, "q"), 5);

  GXLogCapture log;
  EXPECT_FALSE((*without)->sendReply(pairWith("r", 0)));
  // An object that cannot be archived keeps the reply for a later call.
  EXPECT_FALSE((*withReply)->sendReply(plat::ValueRef()));
  EXPECT_FALSE((*withReply)->sendReply(plat::Value::array()));
  EXPECT_TRUE((*withReply)->expectsReply());
  EXPECT_TRUE((*withReply)->sendReply("Answer", pairWith("r", 6)));
  EXPECT_FALSE((*withReply)->sendReply(pairWith("r", 7)));
  const std::string text = log.text();
  // Two records are due: one from the message without a reply and one from the second send after
  // Answer. The null and array objects add none, since the reply still existed at that point.
  size_t count = 0;
  for (size_t at = 0; (at = text.find("Unable to send reply, a reply message does not exist.\n", at)) != std::string::npos;
       ++at)
    ++count;
  EXPECT_EQ(count, 2u);

  auto reply = replies->pop();
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ((*reply)->getName(), "Answer");
  EXPECT_EQ(valueOf(*reply, "r"), 6);
  EXPECT_FALSE((*reply)->expectsReply());
}

// Closing the server end must answer every outstanding request with a null message and only then
// report the client connection as invalid.
TEST_F(GXConnectionTest, PendingRepliesGetAnEmptyMessageWhenThePeerGoesAway) {
  auto asked = serverInbox("Ask");
  auto replies = std::make_shared<GXTestInbox<MessagePtr>>();
  auto invalid = std::make_shared<GXTestInbox<bool>>();
  client_->setInvalidationHandler([invalid] { invalid->push(true); });
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ask"),
                                              [replies](MessagePtr m) { replies->push(m); }));
  // Both requests must have reached the server before it closes, so that the test covers requests
  // delivered but unanswered.
  ASSERT_TRUE(asked->pop());
  ASSERT_TRUE(asked->pop());
  GXLogCapture log;
  GXConnection* gone = accepted_;
  // Cleared before the destroy so that TearDown does not end the same connection again.
  accepted_ = nullptr;
  serverQueue_->sync([gone] { gone->destroy(); });
  for (int i = 0; i < 2; ++i) {
    auto reply = replies->pop();
    ASSERT_TRUE(reply);
    // There are two levels here: the optional being set says the handler ran, and the null pointer
    // inside it is the empty answer.
    EXPECT_EQ(*reply, nullptr);
  }
  EXPECT_TRUE(invalid->pop());  // after the pending replies
  // Asking on the dead connection answers empty too.
  EXPECT_FALSE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ask"),
                                             [replies](MessagePtr m) { replies->push(m); }));
  auto late = replies->pop();
  ASSERT_TRUE(late);
  EXPECT_EQ(*late, nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("Error on message reply (connection closed)"), std::string::npos);
  EXPECT_NE(text.find("Location connection invalid!"), std::string::npos);
}

TEST_F(GXConnectionTest, AClientFrameWithTheSharedMemoryFlagEndsItsConnection) {
  // Shared memory flows from the daemon only: a client's flagged frame is a
  // fault of its framing, whatever its kind.
  for (uint16_t kind : {uint16_t{1}, uint16_t{3}}) {
    SCOPED_TRACE(kind);
    GXLogCapture log;
    // A plain socket stands in for the client so that the test can choose the header bytes itself.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = plat::ipc::StreamListener::socketPath(kService).value();
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // SetUp has already popped the fixture's own connection, so this pointer belongs to the raw
    // socket.
    auto raw = connected_->pop();
    ASSERT_TRUE(raw);
    const std::string name = "kGXConnectionMessageSensorRecorderAccelGetDataByID";
    uint8_t header[plat::ipc::kFrameHeaderSize] = {};
    ASSERT_TRUE(plat::ipc::encodeFrameHeader(static_cast<plat::ipc::FrameKind>(kind), 1, name, 0, false, header).ok());
    // The flag is written into the finished header. The encoder therefore sees an ordinary frame
    // and the bad combination is first met by the server's reader.
    header[plat::ipc::kFrameFlagsOffset] = plat::ipc::kFrameFlagSharedMemory;
    std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
    bytes += name;
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    auto gone = disconnected_->pop();
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, *raw);
    const std::string text = log.text();
    // Both ends live in this process, so the peer pid in the log is our own.
    EXPECT_NE(text.find("Closed the connection of pid " + std::to_string(::getpid())), std::string::npos) << text;
    // The two kinds are refused with different texts: kind 3 is reported as a shared-memory frame,
    // kind 1 by its flag.
    EXPECT_NE(text.find(kind == 3 ? "a client sent a shared-memory frame" : "shared-memory flag"), std::string::npos)
        << text;
    // The disconnect handler only recorded the pointer, so the connection still has to be ended
    // here, on its own queue.
    serverQueue_->sync([c = *gone] { c->destroy(); });
    ::close(fd);
  }
  // The connection that shares the server with them is untouched.
  auto still = serverInbox("Still");
  client_->sendMessage(std::make_shared<GXConnectionMessage>("Still"));
  EXPECT_TRUE(still->pop());
}

// Checks both directions around destroy(): a message sent just before it still arrives, while one
// sent to the destroyed end is not dispatched.
TEST_F(GXConnectionTest, DestroyFlushesWhatWasSentAndStopsDispatch) {
  auto trigger = std::make_shared<GXTestInbox<MessagePtr>>();
  // The answer leaves only once the client end is destroyed, so it cannot
  // arrive first however the threads are scheduled.
  auto destroyed = std::make_shared<std::promise<void>>();
  // A shared_future can be copied, so the lambda that captures it stays copyable. A plain future
  // would make it move-only.
  std::shared_future<void> destroyedFuture = destroyed->get_future().share();
  accepted_->setHandlerForMessage("Trigger", [this, trigger, destroyedFuture](MessagePtr m) {
    // This holds up the whole server queue until the promise is set, so the test thread must not
    // sync on that queue before then.
    destroyedFuture.wait();
    accepted_->sendMessage(std::make_shared<GXConnectionMessage>("Back"));
    trigger->push(m);
  });
  auto back = std::make_shared<GXTestInbox<bool>>();
  client_->setHandlerForMessage("Back", [back](MessagePtr) { back->push(true); });
  EXPECT_EQ(client_->getPid(), ::getpid());
  EXPECT_EQ(accepted_->getPid(), ::getpid());
  EXPECT_EQ(accepted_->getAuditToken().uid(), ::getuid());

  GXConnection* clientSide = client_;
  // Cleared first, since this test ends the client itself and TearDown would otherwise repeat it.
  client_ = nullptr;
  clientSide->sendMessage(std::make_shared<GXConnectionMessage>("Trigger", pairWith("n", 9)));
  clientSide->destroy();
  destroyed->set_value();
  auto got = trigger->pop();
  ASSERT_TRUE(got);
  EXPECT_EQ(valueOf(*got, "n"), 9);
  // The server sees the end with the very pointer it was handed.
  auto gone = disconnected_->pop();
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, accepted_);
  // Absence can only be shown by waiting: Back was sent before trigger was pushed, and 100 ms is
  // the time it gets to show up wrongly.
  EXPECT_FALSE(back->pop(std::chrono::milliseconds(100)));
}

// Three sends that must fail at once: a name with the byte 0xff, which valid UTF-8 never contains,
// a null message, and a body that is too large.
TEST_F(GXConnectionTest, RefusesWhatCannotBeFramed) {
  GXLogCapture log;
  EXPECT_FALSE(client_->sendMessage(std::make_shared<GXConnectionMessage>("bad\xff")));
  EXPECT_FALSE(client_->sendMessage(nullptr));
  GXNameValuePair big;
  // 16u << 20 is 16,777,216 bytes for the blob alone; the key and the archive around it come on
  // top.
  big.set("blob", plat::Value::data(std::vector<uint8_t>(16u << 20, 1)));
  EXPECT_FALSE(client_->sendMessage(std::make_shared<GXConnectionMessage>("Big", big)));
  EXPECT_NE(log.text().find("Couldn't create NMQ message\n"), std::string::npos);
  // A second server for the name accepts nothing.
  GXLogCapture second;
  // The fixture's server still holds the name, so this one has to come up without a listener
  // instead of taking it over.
  GXConnectionServer other(kService, serverQueue_, [](GXConnection*) {}, [](GXConnection*) {});
  EXPECT_FALSE(other.isListening());
  EXPECT_NE(second.text().find("Couldn't create NMQ service\n"), std::string::npos);
}

// The false return is not the only signal: the reply handler still runs once with null, so a
// caller may finish its work in the handler alone.
TEST_F(GXConnectionTest, ARefusedRequestStillGetsItsEmptyReply) {
  GXLogCapture log;
  GXNameValuePair big;
  big.set("blob", plat::Value::data(std::vector<uint8_t>(16u << 20, 1)));
  const MessagePtr refused[] = {std::make_shared<GXConnectionMessage>("bad\xff"), nullptr,
                                std::make_shared<GXConnectionMessage>("Big", big)};
  for (const MessagePtr& message : refused) {
    auto replies = std::make_shared<GXTestInbox<MessagePtr>>();
    EXPECT_FALSE(client_->sendMessageWithReply(message, [this, replies](MessagePtr m) {
      // The empty reply arrives on the client's queue like a real one, even though the refusal was
      // already known on the calling thread.
      EXPECT_TRUE(clientQueue_->isCurrent());
      replies->push(m);
    }));
    auto reply = replies->pop();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, nullptr);
    // Once only.
    clientQueue_->sync([] {});
    // The sync before this has drained the client queue, so a second reply queued by then would
    // already be in the inbox and no wait is needed.
    EXPECT_FALSE(replies->pop(std::chrono::milliseconds(0)));
  }
  EXPECT_NE(log.text().find("Error on message reply (message not sent)"), std::string::npos);
}

TEST_F(GXConnectionTest, AReplyTooLargeForAFrameReachesThePeerAsAnEmptyReply) {
  auto asked = serverInbox("Ask");
  auto replies = std::make_shared<GXTestInbox<MessagePtr>>();
  ASSERT_TRUE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ask"),
                                            [replies](MessagePtr m) { replies->push(m); }));
  auto request = asked->pop();
  ASSERT_TRUE(request);
  GXLogCapture log;
  GXNameValuePair big;
  big.set("blob", plat::Value::data(std::vector<uint8_t>(16u << 20, 1)));
  // Unlike an object that cannot be archived, which leaves the reply available, an oversized one
  // uses it up. The call returns false, yet the peer is answered with null and the later sendReply
  // fails.
  EXPECT_FALSE((*request)->sendReply(big));
  EXPECT_NE(log.text().find("Couldn't create NMQ message\n"), std::string::npos);
  // Answered once: the peer gets the empty reply now, not at close.
  auto reply = replies->pop();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, nullptr);
  EXPECT_FALSE((*request)->sendReply(pairWith("r", 1)));
  // The connection survives the refused reply: an ordinary message still gets through.
  EXPECT_TRUE(client_->sendMessage(std::make_shared<GXConnectionMessage>("Ask")));
  ASSERT_TRUE(asked->pop());
  EXPECT_FALSE(replies->pop(std::chrono::milliseconds(0)));
}

TEST(GXConnectionMessageTest, InfoIsAnArchiveDecodedAgainstAllowedClasses) {
  auto object = plat::Value::dictionary();
  auto point = plat::Value::dictionary();
  // The $class entry marks this dictionary as an object of class GXTestPoint, so it decodes only
  // for a caller that allows that class. getNameValuePair does not, while getObject below is given
  // the name.
  point->setEntry("$class", plat::Value::string("GXTestPoint"));
  object->setEntry("p", point);
  GXConnectionMessage m("M", object);
  ASSERT_NE(m.getInfo(), nullptr);
  EXPECT_TRUE(m.getInfo()->is(plat::Kind::Data));
  GXLogCapture log;
  GXNameValuePair out = pairWith("kept", 1);
  EXPECT_FALSE(m.getNameValuePair(out));
  // A failed decode must leave the caller's store as it was.
  EXPECT_TRUE(out.hasKey("kept"));
  EXPECT_NE(log.text().find("The received data object is invalid.\n"), std::string::npos);
  ASSERT_NE(m.getObject({"GXTestPoint"}), nullptr);
  EXPECT_TRUE(m.getObject({"GXTestPoint"})->equals(*object));
  // A decoded pair replaces the whole store, and each is the caller's own.
  GXConnectionMessage plain("P", pairWith("v", 7));
  ASSERT_TRUE(plain.getNameValuePair(out));
  EXPECT_FALSE(out.hasKey("kept"));
  int v = 0;
  EXPECT_TRUE(out.get("v", v, -1));
  EXPECT_EQ(v, 7);
  // Writing to one decoded pair must not show in the next decode of the same message, which would
  // happen if both shared a dictionary.
  EXPECT_TRUE(out.set("w", plat::Value::int64(9)));
  GXNameValuePair again;
  ASSERT_TRUE(plain.getNameValuePair(again));
  EXPECT_FALSE(again.hasKey("w"));
  EXPECT_TRUE(again.get("v", v, -1));
  EXPECT_EQ(v, 7);

  // Info is null alike for a message without an object, one with a string at the root and one with
  // a null reference.
  EXPECT_EQ(GXConnectionMessage("N").getInfo(), nullptr);
  EXPECT_EQ(GXConnectionMessage("N").getObject(), nullptr);
  EXPECT_EQ(GXConnectionMessage("N", plat::Value::string("x")).getInfo(), nullptr);
  EXPECT_EQ(GXConnectionMessage("N", plat::ValueRef()).getInfo(), nullptr);
}

// A fresh store is filled in place; a store whose dictionary someone else
// holds gets a dictionary of its own, as any decode gives; a refusal leaves
// either as it was.
TEST(GXConnectionMessageTest, DecodedPairsAreTheCallersOwnWhereverTheyLand) {
  GXConnectionMessage message("P", pairWith("v", 7));
  GXConnectionMessage refused("R", [] {
    auto object = plat::Value::dictionary();
    auto point = plat::Value::dictionary();
    point->setEntry("$class", plat::Value::string("GXTestPoint"));
    // An ordinary entry beside the one that is refused. The count of 0 checked below proves that
    // not even this one was copied before the decode gave up.
    object->setEntry("a", plat::Value::int32(1));
    object->setEntry("p", point);
    return object;
  }());
  GXLogCapture log;
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "dictionary held elsewhere" : "fresh store");
    GXNameValuePair out;
    // Keeping this reference makes the store's dictionary shared, which is what separates the
    // second round from the first.
    const plat::ValueRef holder = shared ? out.getDictionary() : nullptr;
    EXPECT_FALSE(refused.getNameValuePair(out));
    EXPECT_EQ(out.count(), 0);
    ASSERT_TRUE(message.getNameValuePair(out));
    int v = 0;
    EXPECT_TRUE(out.get("v", v, -1));
    EXPECT_EQ(v, 7);
    if (holder) {
      // The store must have moved to another dictionary and left the held one empty, or the holder
      // would see entries it never asked for.
      EXPECT_NE(out.getDictionary(), holder);
      EXPECT_EQ(holder->size(), 0u);
    }
    EXPECT_TRUE(out.set("w", plat::Value::int64(9)));
    GXNameValuePair again;
    ASSERT_TRUE(message.getNameValuePair(again));
    EXPECT_FALSE(again.hasKey("w"));
  }
}

// Replies of one thread, large and small in turn, each carry their own bytes.
TEST_F(GXConnectionTest, EachReplyCarriesItsOwnInfo) {
  auto asked = serverInbox("Ask");
  auto replies = std::make_shared<GXTestInbox<MessagePtr>>();
  // Each size tests what the one before could leave behind: 1 byte after 6000 would show stale
  // data if a buffer kept its old length, and 0 covers an empty blob.
  const size_t sizes[] = {6000, 1, 3000, 0};
  for (size_t i = 0; i < std::size(sizes); ++i)
    ASSERT_TRUE(client_->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ask", pairWith("q", int(i))),
                                              [replies](MessagePtr m) { replies->push(m); }));
  std::vector<MessagePtr> received;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    auto m = asked->pop();
    ASSERT_TRUE(m);
    received.push_back(*m);
  }
  // All replies go out from one block and so from one thread, back to back. Capturing by reference
  // works because sync does not return until the block is done.
  serverQueue_->sync([&] {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      GXNameValuePair answer = pairWith("r", int(i));
      // The fill byte is i + 1, so the third reply holds 3000 bytes of value 3 and bytes from any
      // other reply would stand out.
      answer.set("blob", plat::Value::data(std::vector<uint8_t>(sizes[i], uint8_t(i + 1))));
      EXPECT_TRUE(received[i]->sendReply(answer));
    }
  });
  for (size_t i = 0; i < std::size(sizes); ++i) {
    auto reply = replies->pop();
    ASSERT_TRUE(reply && *reply);
    // Replies are expected in the order they were sent, so the index serves as the expected value.
    EXPECT_EQ(valueOf(*reply, "r"), int(i));
    GXNameValuePair back;
    ASSERT_TRUE((*reply)->getNameValuePair(back));
    plat::ValueRef blob;
    ASSERT_TRUE(back.get("blob", blob, -1));
    EXPECT_EQ(blob->bytes(), std::vector<uint8_t>(sizes[i], uint8_t(i + 1)));
  }
}

// A GXConnection must be ended through destroy(); a bare delete has to stop the process.
TEST(GXConnectionDeathTest, DeletingWithoutDestroyIsABrokenInvariant) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing from a
  // fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  plat::testing::ScopedPlatformRoot root;
  EXPECT_DEATH(
      {
        auto queue = plat::SerialQueue::create("test.death");
        delete new GXConnection(kService, queue);
      },
      "");
}

}  // namespace
