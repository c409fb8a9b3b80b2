/*
 * Drives the process-wide telephony server over its Unix socket from three levels:
 * TelephonyConnection clients, a bare StreamConnection, and raw descriptors fed with hand-made
 * bytes. The fixture points PLATFORM_ROOT at a directory of its own before a test calls start(),
 * because the socket and the recordings are looked up below it. Notifications arrive while the
 * test body runs, so they are collected under a mutex, and tests wait for a total count before
 * they compare names. Tests that depend on time write a recording and create a ManualClock before
 * starting the server. They then move the position or the clock by hand, so no outcome hangs on
 * real time passing.
 */
#include "platform/telephony/TelephonyServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/FrameDecoder.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/telephony/BasebandController.h"
#include "platform/telephony/TelephonyWire.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/TempPattern.h"

namespace {

namespace tel = plat::telephony;

// Callbacks made by connect() capture the fixture, so a connection has to be released before the
// fixture goes. Tests keep theirs in locals of the body, which are destroyed before TearDown runs.
class TelephonyServerTest : public ::testing::Test {
 protected:
  // The process id and test name in the path keep parallel runs and neighbouring tests from
  // meeting on one socket.
  void SetUp() override {
    // Where another user can reach the socket: one case connects as one.
    root_ = plat::testing::sharedTempPattern("telsrv." + std::to_string(::getpid()) + "." +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_);
    // The last argument overwrites the value an earlier test in the same process left behind.
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The server is a singleton and would otherwise carry over into the next test. It is stopped
    // before its directory goes, and stop() must accept a server that is already stopped, as one
    // test below ends that way.
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }
  // Returns a copy, so a comparison works on a fixed list even if another notification arrives
  // meanwhile.
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  // The count is the total since the test began, not the number of new arrivals: after one "a",
  // waiting for the next event means waitFor(2). More than count also passes, so tests that must
  // exclude extras compare the whole list afterwards. False means the time limit ran out.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, plat::testing::kEventuallyLimit, [&] { return heard_.size() >= count; });
  }
  // Gives null when no server can be reached. The callback keeps the name and drops the payload,
  // so these tests check which notifications arrive and in what order, not what they carry.
  std::shared_ptr<tel::TelephonyConnection> connect() {
    return tel::TelephonyConnection::create([this](const std::string& name, plat::ValueRef) {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.push_back(name);
      changed_.notify_all();
    });
  }

  std::filesystem::path root_;
  // Guards heard_, which the connection callbacks append to and the test body reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  // Names in order of arrival. Nothing clears it, so the counts passed to waitFor grow through a
  // test.
  std::vector<std::string> heard_;
};

// Follows one connection through a stop and a second start of the server, so the counts below run
// on: "a", invalidated, ready, "a" again.
TEST_F(TelephonyServerTest, ServesTheRecordingOnItsSocketAndSurvivesARestart) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  EXPECT_EQ(connect(), nullptr);  // nobody listens yet
  ASSERT_TRUE(server.start());
  struct stat st{};
  // The service name is also the file name of the socket under run, which is how the end of the
  // test can see that stop() removed it.
  ASSERT_EQ(::stat((root_ / "run" / tel::wire::kServiceName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  std::string status, technology;
  ASSERT_TRUE(connection->copyRegistration(status, technology));
  EXPECT_EQ(status, "RegisteredHome");
  EXPECT_EQ(technology, "RatLTE");
  plat::ValueRef cells;
  bool valid = false;
  ASSERT_TRUE(connection->copyCellMonitor(cells, valid));
  EXPECT_TRUE(valid);
  EXPECT_GE(cells->size(), 5u);

  // "b" is posted ahead of "a" on purpose: if it were delivered by mistake it would come first in
  // the list, so waiting for a single arrival is enough and no delay is needed to prove its
  // absence.
  connection->registerNotification("a");
  server.post("b", nullptr);  // not asked for
  server.post("a", plat::Value::dictionary({{"k", plat::Value::int32(1)}}));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(heard(), std::vector<std::string>{"a"});

  server.stop();
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(heard().back(), tel::kConnectionInvalidatedNotification);
  // While the server is down, requests on the kept connection fail with a result and do not block
  // or throw; the object stays usable for the restart below.
  EXPECT_FALSE(connection->copyRegistration(status, technology));
  EXPECT_EQ(connection->createWakeAssertion("x"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(root_ / "run" / tel::wire::kServiceName));

  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor(3));  // the same connection, back by itself
  EXPECT_EQ(heard().back(), tel::kDaemonReadyNotification);
  server.post("a", nullptr);  // its registration was restored
  ASSERT_TRUE(waitFor(4));
  EXPECT_EQ(heard().back(), "a");

  auto assertion = connection->createWakeAssertion("geofixd");
  ASSERT_NE(assertion, nullptr);
  EXPECT_EQ(server.wakeAssertionCount(), 1);
  ASSERT_TRUE(connection->setTemperaturePeriod(5));
  EXPECT_EQ(server.temperaturePeriod(), 5);
  // The assertion lasts as long as the returned object. Reading the count right here could be too
  // early, hence the further request before the check.
  assertion.reset();
  ASSERT_TRUE(connection->setTemperaturePeriod(0));  // a round trip after the release
  EXPECT_EQ(server.wakeAssertionCount(), 0);
  connection.reset();  // a connection released while the server runs is simply gone
}

// Uses a bare stream because info bytes then go out exactly as given, where TelephonyConnection
// takes a value and encodes it itself.
TEST_F(TelephonyServerTest, MalformedRequestsAreRefusedAndServingGoesOn) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  auto raw = plat::ipc::StreamConnection::connect(tel::wire::kServiceName);
  ASSERT_TRUE(raw && raw->isValid());
  raw->activate(plat::SerialQueue::create("telsrv.test"), [](const plat::ipc::StreamConnection::Event&) {});
  // Turns the asynchronous reply into a plain return value. The promise is shared with the
  // callback, so it stays alive for as long as the callback does and not just for this call.
  auto ask = [&](const std::string& name, const std::vector<uint8_t>* info) {
    auto answer = std::make_shared<std::promise<plat::ipc::StreamConnection::Reply>>();
    auto future = answer->get_future();
    EXPECT_TRUE(raw->sendWithReply(name, info, [answer](const plat::ipc::StreamConnection::Reply& r) {
      answer->set_value(r);
    }));
    EXPECT_EQ(future.wait_for(plat::testing::kEventuallyLimit), std::future_status::ready);
    return future.get();
  };
  // Starts with the binary property list signature but has only three bytes after it, too few for
  // the trailer that format needs. It passes a look at the first bytes and fails in decoding.
  const std::vector<uint8_t> junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  // A well-formed property list whose root is an array, which separates the check of the root type
  // from the check that the bytes decode.
  const std::vector<uint8_t> notDictionary = tel::wire::encode(plat::Value::array({plat::Value::int32(1)}));
  // The expected key with text where a number belongs, so the type of an entry is tested and not
  // just its presence.
  const std::vector<uint8_t> badSeconds =
      tel::wire::encode(plat::Value::dictionary({{"Seconds", plat::Value::string("five")}}));
  auto bytes = [](std::initializer_list<std::pair<const std::string, plat::ValueRef>> entries) {
    return tel::wire::encode(plat::Value::dictionary(entries));
  };
  const std::vector<uint8_t> unknownKey = bytes({{"Key", plat::Value::string("NoSuchAnswer")}});
  const std::vector<uint8_t> keyNumber = bytes({{"Key", plat::Value::int32(3)}});
  // Text that would read as a number: it must be refused and not converted.
  const std::vector<uint8_t> modeText = bytes({{"Mode", plat::Value::string("2")}});
  // This and the next value each break one of the two entries: here Cells has the wrong type
  // beside a good Add, there Cells is a proper empty array and Add is absent. Each check is thus
  // reached by itself.
  const std::vector<uint8_t> cellsNotArray =
      bytes({{"Cells", plat::Value::string("x")}, {"Add", plat::Value::boolean(true)}});
  const std::vector<uint8_t> noAdd = bytes({{"Cells", plat::Value::array()}});
  // The integer 1 does not count as true; the entry has to be a boolean.
  const std::vector<uint8_t> enabledNumber = bytes({{"Enabled", plat::Value::int32(1)}});
  // A null info sends the request without any info, which is a different case from info that does
  // not decode.
  struct Case {
    const char* request;
    const std::vector<uint8_t>* info;
  } refused[] = {
      {"NoSuchRequest", nullptr},        {tel::wire::kRegister, nullptr},
      {tel::wire::kRegister, &junk},     {tel::wire::kRegister, &notDictionary},
      {tel::wire::kSetTemperaturePeriod, &badSeconds},
      {tel::wire::kCopyValue, &unknownKey}, {tel::wire::kCopyValue, &keyNumber}, {tel::wire::kCopyValue, &junk},
      {tel::wire::kFetchNetworkTime, &modeText}, {tel::wire::kResetModem, nullptr},
      {tel::wire::kModifyTrackedCells, &cellsNotArray}, {tel::wire::kModifyTrackedCells, &noAdd},
      {tel::wire::kSetCellTracking, &enabledNumber}, {tel::wire::kSetCampOnlyMode, &junk},
      // Requests that need no info, with info that does not read.
      {tel::wire::kDumpBasebandState, &junk}, {tel::wire::kCopyRegistration, &notDictionary},
      {tel::wire::kCopyCellMonitor, &junk},
  };
  // Taken as a baseline, so the later check concerns just the dump request refused in the loop.
  const int dumps = tel::TelephonyServer::shared().dumpCount();
  for (const Case& c : refused) {
    SCOPED_TRACE(c.request);
    plat::ipc::StreamConnection::Reply r = ask(c.request, c.info);
    // Refused means that a reply did come and says no. A request left unanswered would fail inside
    // ask() instead.
    EXPECT_FALSE(r.ok);
  }
  // Goes out on the same stream as the 17 refused requests, so it also shows that a refusal does
  // not cost the peer its connection.
  plat::ipc::StreamConnection::Reply r = ask(tel::wire::kCopyRegistration, nullptr);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(tel::wire::stringEntry(tel::wire::decode(r.frame), "Status").value_or(""), "RegisteredHome");
  const std::vector<uint8_t> imsi = bytes({{"Key", plat::Value::string("IMSI")}});
  r = ask(tel::wire::kCopyValue, &imsi);
  ASSERT_TRUE(r.ok);
  // Checks just that a value is there, since its content belongs to the default recording.
  EXPECT_TRUE(tel::wire::stringEntry(tel::wire::decode(r.frame), "Value").has_value());
  EXPECT_TRUE(tel::TelephonyServer::shared().networkTimeFetches().empty()) << "refused fetches are not recorded";
  EXPECT_EQ(tel::TelephonyServer::shared().dumpCount(), dumps) << "a refused dump is not made";
  raw->cancel();
}

// The requests kept for tests are bounded: a long-running server keeps only
// the latest of each kind.
// A Unix stream socket connected to (or listening at) the channel's socket.
int channelSocket(bool listening) {
  plat::StatusOr<std::string> path = plat::ipc::StreamListener::socketPath(tel::wire::kServiceName);
  if (!path.ok()) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, which leaves room for the terminating zero already in the zeroed
  // struct. With a 108-byte sun_path, as on Linux, the longest path accepted is 107 bytes.
  if (path->size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path->c_str(), path->size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto* a = reinterpret_cast<sockaddr*>(&address);
  // bind() fails if the path exists, so the listening form works only after the server has been
  // stopped and its socket file removed. A failed socket() ends here as well, since -1 makes the
  // next call fail.
  const bool ok = listening ? ::bind(fd, a, sizeof address) == 0 && ::listen(fd, 4) == 0
                            : ::connect(fd, a, sizeof address) == 0;
  if (!ok && fd >= 0) ::close(fd);
  // The caller owns the descriptor and has to close it.
  return ok ? fd : -1;
}

// Makes one send and treats a short write as failure, which suits the small frames used here.
// MSG_NOSIGNAL matters because the far side may have hung up: the call then returns an error where
// SIGPIPE would end the whole test process.
bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The serial is fixed at 1, which is enough for messages. A reply has to carry the serial of its
// request, so the test below encodes replies itself.
std::vector<uint8_t> frameBytes(plat::ipc::FrameKind kind, const std::string& name, const std::vector<uint8_t>& info) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(plat::ipc::encodeFrame(kind, 1, name, &info, out).ok());
  return out;
}

// The next frame a raw socket receives; false when the bytes end or do not frame.
bool readFrame(int fd, plat::ipc::Frame& frame) {
  plat::ipc::FrameDecoder decoder;
  std::string why;
  while (true) {
    // Each round asks the decoder first and reads only if it wants more bytes. recv() may deliver
    // fewer than wanted; the part received is committed and the next round asks for the rest.
    plat::ipc::FrameDecoder::Status status = decoder.next(frame, why);
    if (status == plat::ipc::FrameDecoder::Status::kFrame) return true;
    if (status == plat::ipc::FrameDecoder::Status::kError) return false;
    // One frame at a time: a byte beyond it would be lost with the decoder.
    const size_t want = decoder.missing();
    uint8_t* room = decoder.prepare(want);
    const ssize_t n = ::recv(fd, room, want, 0);
    if (n <= 0) return false;
    decoder.commit(static_cast<size_t>(n));
  }
}

// Two halves under one capture of stderr: first bad input reaches the real server, then the test
// takes the server's place on the same socket and sends bad input to a connection. The log is
// checked at the end for both.
TEST_F(TelephonyServerTest, BadBytesOnTheChannelAreRecordedAndDropped) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  // As long as a whole frame header, so the decoder can judge it without waiting for more bytes.
  const std::vector<uint8_t> badMagic(plat::ipc::kFrameHeaderSize, 0x41);
  ::testing::internal::CaptureStderr();

  // The server: a reply nobody asked for is dropped and serving goes on; a
  // peer whose bytes do not frame is cut off.
  auto peer = plat::ipc::StreamConnection::connect(tel::wire::kServiceName);
  ASSERT_TRUE(peer && peer->isValid());
  peer->activate(plat::SerialQueue::create("telsrv.test"), [](const plat::ipc::StreamConnection::Event&) {});
  // The server sent no request with this serial. Sending succeeds all the same; the answered
  // request that follows shows the stray reply did not end the stream.
  EXPECT_TRUE(peer->sendReply(999, tel::wire::kRegister, nullptr));
  std::promise<bool> answered;
  ASSERT_TRUE(peer->sendWithReply(tel::wire::kCopyRegistration, nullptr,
                                  [&](const plat::ipc::StreamConnection::Reply& r) { answered.set_value(r.ok); }));
  // Taking the future after the request went out is fine: the promise keeps a value that was set
  // earlier.
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(plat::testing::kEventuallyLimit), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  int raw = channelSocket(false);
  ASSERT_GE(raw, 0);
  // The assertion serves as a visible mark of this peer. The count rises to 1 once its frame is
  // handled and returns to 0 when the bad bytes get it closed, because what a peer held is
  // released with it.
  ASSERT_TRUE(writeAll(raw, frameBytes(plat::ipc::FrameKind::kMessage, tel::wire::kCreateWakeAssertion,
                                       tel::wire::encode(plat::Value::dictionary({{"Name", plat::Value::string("x")}})))));
  ASSERT_TRUE(plat::testing::eventually([&] { return server.wakeAssertionCount() == 1; }));
  ASSERT_TRUE(writeAll(raw, badMagic));
  ASSERT_TRUE(plat::testing::eventually([&] { return server.wakeAssertionCount() == 0; }));
  ::close(raw);
  // Frees the socket path, which the test binds itself in the next step.
  server.stop();

  // A connection: a message it cannot read and bytes that do not frame.
  int listener = channelSocket(true);
  ASSERT_GE(listener, 0);
  // Succeeds before anything is accepted, because the kernel completes the connect into the listen
  // backlog. That lets a single thread connect first and accept afterwards.
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  // A reply whose info does not read is no answer; one without info is.
  const std::vector<uint8_t> junk{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  for (const std::vector<uint8_t>* info : {&junk, static_cast<const std::vector<uint8_t>*>(nullptr)}) {
    // ask() waits for its reply, so it runs on another thread while this one plays the server and
    // answers.
    std::future<plat::ValueRef> asked = std::async(std::launch::async, [&] {
      return connection->ask(tel::wire::kResetModem, plat::Value::dictionary({{"Reason", plat::Value::string("t")}}));
    });
    plat::ipc::Frame request;
    ASSERT_TRUE(readFrame(accepted, request));
    EXPECT_EQ(request.name, tel::wire::kResetModem);
    std::vector<uint8_t> reply;
    // The reply repeats the serial from the request, which is what ties it to the waiting call.
    ASSERT_TRUE(plat::ipc::encodeFrame(plat::ipc::FrameKind::kReply, request.serial, request.name, info, reply).ok());
    ASSERT_TRUE(writeAll(accepted, reply));
    ASSERT_EQ(asked.wait_for(plat::testing::kEventuallyLimit), std::future_status::ready);
    // The first round sends junk and expects null; the second sends no info and expects a value. A
    // caller can therefore tell an empty answer from none.
    EXPECT_EQ(asked.get() != nullptr, info == nullptr);
  }
  // Name is a number here, so the notification cannot be read. It is dropped without closing the
  // connection, and the bad header after it does the closing; that is why the invalidation is the
  // sole name heard.
  ASSERT_TRUE(writeAll(accepted, frameBytes(plat::ipc::FrameKind::kMessage, tel::wire::kNotification,
                                            tel::wire::encode(plat::Value::dictionary({{"Name", plat::Value::int32(3)}})))));
  ASSERT_TRUE(writeAll(accepted, badMagic));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(heard(), std::vector<std::string>{tel::kConnectionInvalidatedNotification});
  connection.reset();
  ::close(accepted);
  ::close(listener);

  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* line : {"telephony server: dropped a frame: reply to unknown serial 999",
                           "telephony server: closed a peer: bad frame magic",
                           "telephony connection: dropped an unreadable reply to 'ResetModem'",
                           "telephony connection: dropped an unreadable message 'Notification'",
                           "telephony connection: closed: bad frame magic"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A stream that ends after its activation and before the connection holds it
// (here ended from inside that moment, its end handled before the
// connection goes on) is no connection: create() answers null, and a
// reconnection tries again instead of reporting ready over a dead stream.
TEST_F(TelephonyServerTest, AStreamThatEndsAsItIsAttachedIsNoConnection) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  std::atomic<int> ended{0};
  // Arms a single failure: the observer takes itself out when first called, so the attach after it
  // goes through undisturbed.
  auto endNextAttach = [&ended] {
    tel::TelephonyConnection::setAttachObserverForTesting([&ended](plat::ipc::StreamConnection& stream) {
      tel::TelephonyConnection::setAttachObserverForTesting(nullptr);
      auto handled = std::make_shared<std::promise<void>>();
      // Runs on the stream's queue after its invalidation was handled.
      stream.closeWhenFlushed([handled] { handled->set_value(); });
      // Holds up the attach until the stream's end has been handled, which forces the rare order
      // of events each time and leaves nothing to thread timing.
      EXPECT_EQ(handled->get_future().wait_for(plat::testing::kEventuallyLimit), std::future_status::ready);
      ++ended;
    });
  };

  endNextAttach();
  EXPECT_EQ(connect(), nullptr);
  EXPECT_EQ(ended.load(), 1);
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  connection->registerNotification("a");

  server.stop();
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(heard().back(), tel::kConnectionInvalidatedNotification);
  // Armed while the server is down, so the stream it ends is the first one the reconnection makes.
  endNextAttach();
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(heard().back(), tel::kDaemonReadyNotification);
  // One stream ended in the first connect and one in the reconnection, so the ready notification
  // above came from a later try.
  EXPECT_EQ(ended.load(), 2);
  std::string status, technology;
  EXPECT_TRUE(connection->copyRegistration(status, technology));
  server.post("a", nullptr);
  ASSERT_TRUE(waitFor(3));
  // Compares the complete list: a second ready, reported over the ended stream, would show up
  // here.
  EXPECT_EQ(heard(), (std::vector<std::string>{tel::kConnectionInvalidatedNotification,
                                               tel::kDaemonReadyNotification, "a"}));
}

TEST_F(TelephonyServerTest, OnlyTheLatestRequestsOfEachKindAreKept) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  // Three more than are kept, so values 0, 1 and 2 fall out and 3 becomes the oldest. If 64 were
  // kept, 67 would be sent and 3 to 66 would remain.
  const int sent = static_cast<int>(tel::TelephonyServer::kKeptRequests) + 3;
  for (int i = 0; i < sent; ++i) {
    // Each ask waits for its answer, so the requests have been handled by the time the lists are
    // read.
    ASSERT_NE(connection->ask(tel::wire::kFetchNetworkTime, plat::Value::dictionary({{"Mode", plat::Value::int32(i)}})),
              nullptr);
    ASSERT_NE(connection->ask(tel::wire::kResetModem,
                              plat::Value::dictionary({{"Reason", plat::Value::string(std::to_string(i))}})),
              nullptr);
    ASSERT_NE(connection->ask(tel::wire::kSetCampOnlyMode, plat::Value::dictionary({{"Enabled", plat::Value::boolean(i % 2)}})),
              nullptr);
  }
  const std::vector<int32_t> fetches = server.networkTimeFetches();
  ASSERT_EQ(fetches.size(), tel::TelephonyServer::kKeptRequests);
  EXPECT_EQ(fetches.front(), 3);
  EXPECT_EQ(fetches.back(), sent - 1);
  const std::vector<std::string> resets = server.modemResets();
  ASSERT_EQ(resets.size(), tel::TelephonyServer::kKeptRequests);
  EXPECT_EQ(resets.front(), "3");
  const std::vector<bool> campOnly = server.campOnlyRequests();
  ASSERT_EQ(campOnly.size(), tel::TelephonyServer::kKeptRequests);
  // The oldest kept request is number 3, and 3 % 2 gives true; the newest is worked out by parity
  // because it depends on the limit.
  EXPECT_TRUE(campOnly.front());
  EXPECT_EQ(campOnly.back(), (sent - 1) % 2 == 1);
}

TEST_F(TelephonyServerTest, APeerOfAnotherUserIsClosedUnserved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::optional<plat::paths::UserIds> nobody = plat::paths::lookupUser("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody";
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  plat::StatusOr<std::string> path = plat::ipc::StreamListener::socketPath(tel::wire::kServiceName);
  ASSERT_TRUE(path.ok());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path->size(), sizeof address.sun_path);
  // The address is filled in before the fork, so the child has no path to look up or memory to
  // allocate.
  std::memcpy(address.sun_path, path->c_str(), path->size());
  // Opens the directories to the other user, so that file permissions on the way do not stop the
  // child before the server has a chance to. A connect that fails anyway gives exit code 3, not a
  // pass.
  std::filesystem::permissions(root_, std::filesystem::perms::all);
  std::filesystem::permissions(std::filesystem::path(*path).parent_path(), std::filesystem::perms::all);
  // Only system calls in the child: the parent's threads hold locks a
  // forked copy would wait on. Exit 0: the server hung up at once.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first: once the user is no longer root, the process may not change
    // its group.
    if (setgid(nobody->gid) != 0 || setuid(nobody->uid) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    pollfd p{fd, POLLIN, 0};
    const int limit = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(plat::testing::kEventuallyLimit).count());
    // An end of stream also makes the descriptor readable, so poll returns 1 for a hang-up. 0
    // means the peer was left connected until the limit and gives exit code 4.
    if (poll(&p, 1, limit) != 1) _exit(4);
    char byte;
    // A read of 0 is the hang-up; a byte received or an error gives 5. _exit skips the exit
    // handlers and buffered output inherited from the parent, which must not run twice.
    _exit(read(fd, &byte, 1) == 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Separates a child killed by a signal from one that returned a code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Its own user is still served.
  EXPECT_NE(connect(), nullptr);
}

TEST_F(TelephonyServerTest, ModemEventsPlayAsTheReplayPositionPassesThem) {
  // An absolute path on the right of / would replace root_, so the first character is cut off to
  // keep the recordings below the test's root.
  const std::filesystem::path dir = root_ / std::string(tel::kRecordingsDirectory).substr(1);
  std::filesystem::create_directories(dir);
  using V = plat::Value;
  auto at = [](double t, const char* key, plat::ValueRef v) { return V::dictionary({{"Time", V::float64(t)}, {key, v}}); };
  plat::ValueRef root = V::dictionary({
      {"RegistrationStatus", V::string("RegisteredHome")},
      {"ModemEvents", V::array({at(10, "RegistrationStatus", V::string("Searching")),
                                at(20, "CarrierBundleChanged", V::boolean(true)),
                                at(30, "BasebandMessage", V::int64(tel::kBasebandResetStarted))})},
  });
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
  // The file name without its extension is what start() is given below.
  std::ofstream(dir / "events.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  plat::ManualClock clock;  // the position moves by setTime alone
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  EXPECT_EQ(tel::BasebandController::create(), nullptr);  // no server, no baseband
  ASSERT_TRUE(server.start("events"));
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  connection->registerNotification(tel::kRegistrationStatusNotification);
  connection->registerNotification(tel::kCarrierBundleNotification);
  auto baseband = tel::BasebandController::create();
  ASSERT_NE(baseband, nullptr);
  std::vector<uint32_t> messages;
  ASSERT_TRUE(baseband->registerForMessages([&](uint32_t type, int64_t) { messages.push_back(type); }));
  // A controller takes one message handler; a second registration is refused and the first stays
  // in force.
  EXPECT_FALSE(baseband->registerForMessages([](uint32_t, int64_t) {}));

  auto status = [&] {
    std::string s, technology;
    EXPECT_TRUE(connection->copyRegistration(s, technology));
    return s;
  };
  server.setTime(9);
  EXPECT_EQ(status(), "RegisteredHome");
  // The jump from 9 to 25 passes the events at 10 and 20 but not the one at 30. Both play, in
  // order of time, although the position never rested on either.
  server.setTime(25);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(heard(), (std::vector<std::string>{tel::kRegistrationStatusNotification, tel::kCarrierBundleNotification}));
  EXPECT_EQ(status(), "Searching");
  server.setTime(40);
  // Baseband messages are delivered on the main queue, so the test has to run that queue to
  // receive them. This is also why messages needs no lock, unlike heard_.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<uint32_t>{tel::kBasebandResetStarted});

  // Injected at once; a released reference hears nothing more.
  server.setRegistrationStatus("RegisteredRoaming");
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(status(), "RegisteredRoaming");
  server.postBasebandMessage(tel::kBasebandResetEnded);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages.back(), tel::kBasebandResetEnded);
  baseband.reset();
  server.postBasebandMessage(tel::kBasebandResetStarted);
  bool drained = false;
  // The main queue is serial, so once this marker has run, whatever was queued ahead of it has run
  // too. An unchanged count then means that the released controller's handler was not called.
  plat::SerialQueue::main()->async([&] { drained = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return drained; }));
  EXPECT_EQ(messages.size(), 2u);
}

// In the daemon nobody moves the replay position by hand: the recording's
// timeline (frames and modem events, seconds since the server started) plays
// as the server's clock runs, and starts again at 0 when the server comes
// back.
TEST_F(TelephonyServerTest, TheRecordingsTimelinePlaysAsTheServersClockRuns) {
  const std::filesystem::path dir = root_ / std::string(tel::kRecordingsDirectory).substr(1);
  std::filesystem::create_directories(dir);
  using V = plat::Value;
  auto frame = [](double t, int32_t cellId) {
    return V::dictionary({{"Time", V::float64(t)},
                          {"Cells", V::array({V::dictionary({{"CellId", V::int32(cellId)}})})}});
  };
  plat::ValueRef root = V::dictionary({
      {"RegistrationStatus", V::string("Searching")},
      {"Frames", V::array({frame(0, 1), frame(20, 2)})},
      {"ModemEvents", V::array({V::dictionary({{"Time", V::float64(10)},
                                               {"RegistrationStatus", V::string("RegisteredHome")}})})},
  });
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
  std::ofstream(dir / "timeline.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  plat::ManualClock clock;
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start("timeline"));
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  connection->registerNotification(tel::kRegistrationStatusNotification);
  // Captures the connection variable by reference, so the same helper asks the new connection
  // after it is replaced further down.
  auto status = [&] {
    std::string s, technology;
    EXPECT_TRUE(connection->copyRegistration(s, technology));
    return s;
  };
  auto servingCellId = [&] {
    plat::ValueRef cells;
    bool valid = false;
    EXPECT_TRUE(connection->copyCellMonitor(cells, valid));
    // Stays -1 unless exactly one cell is reported; neither frame uses that id, so a wrong count
    // fails the comparison.
    int32_t id = -1;
    if (cells && cells->size() == 1) cells->elements()[0]->entry("CellId")->numberAs(id);
    return id;
  };
  EXPECT_EQ(status(), "Searching");
  EXPECT_EQ(servingCellId(), 1);
  // Stops just short of the event at 10; the next 0.1 reaches it. This pins the event to its time
  // and not merely to some time before the next frame.
  clock.advance(9.9);
  EXPECT_EQ(status(), "Searching");
  clock.advance(0.1);
  ASSERT_TRUE(waitFor(1));  // posted at its time, unasked
  EXPECT_EQ(heard(), std::vector<std::string>{tel::kRegistrationStatusNotification});
  EXPECT_EQ(status(), "RegisteredHome");
  EXPECT_EQ(servingCellId(), 1);
  // Brings the total to 20, the time of the second frame. Up to then the first frame's cell is
  // still the one reported.
  clock.advance(10.0);
  EXPECT_EQ(servingCellId(), 2);

  // Released before the stop, so the old connection does not come back by itself once the server
  // restarts.
  connection.reset();
  server.stop();
  ASSERT_TRUE(server.start("timeline"));
  connection = connect();
  ASSERT_NE(connection, nullptr);
  // The clock was not set back and still stands 20 seconds on, so these first answers show that
  // the timeline counts from the latest start.
  EXPECT_EQ(status(), "Searching");
  EXPECT_EQ(servingCellId(), 1);
}

}  // namespace

namespace {

// The emergency entries change what the reads answer and post their
// notifications; scripted errors refuse the reads named.
TEST_F(TelephonyServerTest, EmergencyEntriesPlay) {
  const std::filesystem::path dir = root_ / std::string(tel::kRecordingsDirectory).substr(1);
  std::filesystem::create_directories(dir);
  using V = plat::Value;
  auto at = [](double t, const char* key, plat::ValueRef v) { return V::dictionary({{"Time", V::float64(t)}, {key, v}}); };
  plat::ValueRef wifiCall = at(2, "EmergencyCall", V::boolean(true));
  // OverWifi is a second entry in the same event and qualifies the call; the event that ends the
  // call does not carry it.
  wifiCall->setEntry("OverWifi", V::boolean(true));
  plat::ValueRef root = V::dictionary({
      {"ModemEvents",
       V::array({wifiCall, at(4, "EmergencyCall", V::boolean(false)), at(4, "EmergencyCallbackMode", V::boolean(true)),
                 at(6, "E911OverLte", V::boolean(true)),
                 at(7, "FailingEmergencyQueries", V::array({V::string(tel::wire::kCopyEmergencyCallStatus)})),
                 at(8, "FailingEmergencyQueries", V::array({V::string("Unknown")})),  // skipped
                 at(8, "E911OverLte", V::string("yes"))})},                           // skipped
  });
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
  tel::TelephonyRecording parsed;
  std::vector<std::string> problems;
  // Entries that cannot be used do not fail the parse: of the seven events five are kept, and each
  // of the two skipped ones leaves a problem.
  ASSERT_TRUE(tel::TelephonyRecording::parse(bytes.data(), bytes.size(), parsed, problems));
  EXPECT_EQ(parsed.modemEvents.size(), 5u);
  EXPECT_EQ(problems.size(), 2u);
  std::ofstream(dir / "emergency.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  plat::ManualClock clock;
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start("emergency"));
  auto connection = connect();
  ASSERT_NE(connection, nullptr);
  for (const char* name : {tel::kEmergencyCallStatusNotification, tel::kEmergencyCallbackModeNotification})
    ASSERT_TRUE(connection->registerNotification(name));
  // Folds three outcomes into one value: nullopt for a refused read, 1 or 0 for a boolean entry,
  // and otherwise the integer entry.
  auto read = [&](const char* request, const char* key) -> std::optional<int32_t> {
    plat::ValueRef reply = connection->ask(request);
    if (!reply) return std::nullopt;
    if (auto b = tel::wire::boolEntry(reply, key)) return *b ? 1 : 0;
    return tel::wire::intEntry(reply, key);
  };
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallStatus, "InCall"), 0);
  // An event plays when the position equals its time; it need not be passed.
  server.setTime(2);
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallStatus, "InCall"), 1);
  EXPECT_EQ(read(tel::wire::kCopyE911OverWifiStatus, "OverWifi"), 1);
  // Plays two events at 4 and one at 6. The two that share a time play in the order listed, which
  // fixes the names at index 1 and 2.
  server.setTime(6);
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(heard()[1], tel::kEmergencyCallStatusNotification);
  EXPECT_EQ(heard()[2], tel::kEmergencyCallbackModeNotification);
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallStatus, "InCall"), 0);
  // Ending the call also clears the flag for Wi-Fi, though the ending event says nothing about it.
  EXPECT_EQ(read(tel::wire::kCopyE911OverWifiStatus, "OverWifi"), 0);
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallbackMode, "Mode"), 1);
  EXPECT_EQ(read(tel::wire::kCopyE911OverLteMode, "Mode"), 1);
  server.setTime(7);
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallStatus, "InCall"), std::nullopt);  // a scripted read error
  // The error concerns only the reads it names, so this one is still answered.
  EXPECT_EQ(read(tel::wire::kCopyEmergencyCallbackMode, "Mode"), 1);

  EXPECT_NE(connection->ask(tel::wire::kAddIdentifierException,
                            V::dictionary({{"Identifier", V::string("com.zarvo.geofixd.emergency")}})),
            nullptr);
  EXPECT_EQ(server.identifierExceptions(), std::vector<std::string>{"com.zarvo.geofixd.emergency"});
}

}  // namespace
