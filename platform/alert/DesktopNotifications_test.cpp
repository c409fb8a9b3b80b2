/*
 * Runs the notification path against a private bus daemon, with a small server on its own thread
 * in place of a desktop's. The server numbers notifications from 41 and records what it was sent,
 * while the tests emit its signals themselves through emitSignal(). Answers arrive only while the
 * main run loop runs, so the tests wait with runMainUntil() and then compare the recorded
 * responses. Where a refusal is tested, an acceptable answer is sent after the refused one, so the
 * wait has a definite end.
 */
#include "platform/alert/DesktopNotifications.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert/Alert.h"
#include "platform/alert/testing/AlertFixture.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/PrivateBus.h"
#include "platform/testing/RunMainUntil.h"

namespace {

namespace fs = std::filesystem;
using plat::alert::Alert;
using plat::testing::PrivateBus;
using plat::testing::runMainUntil;

// Opens a private connection, so each caller gets a unique bus name of its own and may close it
// without affecting others. Returns null on failure; otherwise the caller must both close and
// unref it.
DBusConnection* connectTo(const std::string& address) {
  DBusConnection* c = dbus_connection_open_private(address.c_str(), nullptr);
  if (!c) return nullptr;
  // Some tests shut a bus down, and that must not end the test process.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (!dbus_bus_register(c, nullptr)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
  }
  return c;
}

// The key picks the argument list: with one, the id and key of ActionInvoked; with null, the id
// and reason of NotificationClosed. The member name has to agree with that choice.
void emitSignal(DBusConnection* c, const char* member, uint32_t id, const char* key, uint32_t reason) {
  DBusMessage* m = dbus_message_new_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", member);
  dbus_uint32_t value = id;
  if (key) {
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &value, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
  } else {
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &value, DBUS_TYPE_UINT32, &reason, DBUS_TYPE_INVALID);
  }
  dbus_connection_send(c, m, nullptr);
  // Writes the signal out before returning, as nothing else may be pumping this connection.
  dbus_connection_flush(c);
  dbus_message_unref(m);
}

// A round trip to the bus: what this connection sent before has been routed.
void syncWithBus(DBusConnection* c) {
  DBusMessage* m =
      dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
  // The reply's content does not matter, only that it came after the bus had handled the earlier
  // messages.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, 5000, nullptr);
  dbus_message_unref(m);
  if (reply) dbus_message_unref(reply);
}

// A notification server on its own connection and thread.
class FakeServer {
 public:
  // One received Notify call. The timeout starts at -1, so a test that expects 0 shows that the
  // value was really sent.
  struct Shown {
    std::string summary, body;
    std::vector<std::string> actions;
    int32_t timeout = -1;
  };

  FakeServer(const std::string& address, std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)) {
    // On failure the connection stays null and no thread starts; tests check connection() where
    // they depend on it.
    connection_ = connectTo(address);
    if (!connection_) return;
    // Requested before the thread starts: the call blocks for its reply, and the name is held by
    // the time the constructor returns. If another connection holds the name the request fails
    // instead of queueing, so the earlier server must release it first.
    dbus_bus_request_name(connection_, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServer() {
    // The thread has to be joined before the connection it uses is closed.
    stop();
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
  }
  DBusConnection* connection() const { return connection_; }
  // Ends serving; the connection is then the caller's alone (a blocking call
  // made while the serving thread pops messages could lose its reply).
  void stop() {
    running_ = false;
    // The joinable() test allows a second call, as when a test stops the server and the destructor
    // does so again.
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Shown> shown() {
    // Returns a copy made under the mutex, since the serving thread may append at any moment.
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<uint32_t> closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void serve() {
    while (running_) {
      // Waits at most 10 ms for traffic, so a cleared running_ is noticed soon even on a quiet
      // bus.
      dbus_connection_read_write(connection_, 10);
      while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
        answer(m);
        dbus_message_unref(m);
      }
    }
  }
  void answer(DBusMessage* m) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    // Built for every method call, so a method not handled below gets an empty reply instead of
    // leaving its caller to time out.
    DBusMessage* reply = dbus_message_new_method_return(m);
    DBusMessageIter iter, array;
    if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "GetCapabilities")) {
      dbus_message_iter_init_append(reply, &iter);
      dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "s", &array);
      for (const auto& cap : capabilities_) {
        const char* c = cap.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &c);
      }
      dbus_message_iter_close_container(&iter, &array);
    } else if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
      Shown shown;
      const char *app, *icon, *summary, *body;
      dbus_uint32_t replaces;
      // Walks the arguments in Notify's fixed order without checking types, so a change to what
      // show() appends must be mirrored here.
      dbus_message_iter_init(m, &iter);
      dbus_message_iter_get_basic(&iter, &app);
      dbus_message_iter_next(&iter);
      dbus_message_iter_get_basic(&iter, &replaces);
      dbus_message_iter_next(&iter);
      dbus_message_iter_get_basic(&iter, &icon);
      dbus_message_iter_next(&iter);
      dbus_message_iter_get_basic(&iter, &summary);
      dbus_message_iter_next(&iter);
      dbus_message_iter_get_basic(&iter, &body);
      dbus_message_iter_next(&iter);
      dbus_message_iter_recurse(&iter, &array);
      while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING) {
        const char* a;
        dbus_message_iter_get_basic(&array, &a);
        shown.actions.push_back(a);
        dbus_message_iter_next(&array);
      }
      // The iterator still stands on the actions array: the first step reaches the hints, the
      // second the timeout.
      dbus_message_iter_next(&iter);  // hints
      dbus_message_iter_next(&iter);
      dbus_int32_t timeout = -1;
      if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(&iter, &timeout);
      shown.summary = summary;
      shown.body = body;
      shown.timeout = timeout;
      dbus_uint32_t id;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(shown);
        // Counted after the append and under the same lock, so the first notification gets 41, the
        // second 42. The tests rely on these ids.
        id = static_cast<dbus_uint32_t>(40 + shown_.size());
      }
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "CloseNotification")) {
      dbus_uint32_t id = 0;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
      std::lock_guard<std::mutex> lock(mutex_);
      closed_.push_back(id);
    }
    // CloseNotification arrives flagged as needing no reply; the prepared one is then only
    // released.
    if (!dbus_message_get_no_reply(m)) dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
    dbus_connection_flush(connection_);
  }

  std::vector<std::string> capabilities_;
  DBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::atomic<bool> running_{true};
  // Guards shown_ and closed_, which the serving thread writes and the tests read.
  std::mutex mutex_;
  std::vector<Shown> shown_;
  std::vector<uint32_t> closed_;
};

bool haveBusDaemon() { return system("command -v dbus-daemon >/dev/null 2>&1") == 0; }

// Gives each test its own bus daemon and points the environment at it. Tests that change
// DBUS_SESSION_BUS_ADDRESS or PLATFORM_ALERTS affect what the next show() does, because it reads
// both on every call.
class DesktopAlertTest : public plat::testing::AlertFixture {
 protected:
  // The shown alert's source goes while its bus still runs.
  ~DesktopAlertTest() override { source_.reset(); }
  void SetUp() override {
    if (!haveBusDaemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    // A value inherited from the caller's environment could send every alert to a file.
    unsetenv("PLATFORM_ALERTS");
    bus_ = std::make_unique<PrivateBus>(root_.path("/"));
    ASSERT_FALSE(bus_->address().empty());
    // shared() outlives the single test, but it replaces its connection when this address differs
    // or the earlier bus has gone.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    AlertFixture::SetUp();
  }
  void TearDown() override {
    AlertFixture::TearDown();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  bool hasAlertFile() const {
    std::error_code ec;
    // A missing folder counts as no alert file, so the folder need not exist beforehand.
    return fs::exists(root_.path("/run/alerts"), ec) && !fs::is_empty(root_.path("/run/alerts"), ec);
  }

  // A member of the derived class, so it is destroyed before the fixture's own members; the
  // destructor body above runs earlier still.
  std::unique_ptr<PrivateBus> bus_;
};

// Two buttons and no default one, so "default" is an action the alert does not offer. The message
// holds all three characters that escapeMarkup() replaces.
Alert::Options permissionOptions() {
  Alert::Options o;
  o.header = "Allow \"Maps\" to use your location?";
  o.message = "<b>Nearby</b> & more";
  o.alternateButton = "Don't Allow";
  o.otherButton = "OK";
  o.noDefaultButton = true;
  return o;
}

TEST_F(DesktopAlertTest, ShowsANotificationAndTakesTheServersAnswer) {
  FakeServer server(bus_->address(), {"body", "actions"});
  ASSERT_TRUE(server.connection());
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  EXPECT_FALSE(hasAlertFile());
  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Allow \"Maps\" to use your location?");
  EXPECT_EQ(shown[0].body, "&lt;b&gt;Nearby&lt;/b&gt; &amp; more");
  // Keys and labels in pairs, with no "default" pair because noDefaultButton is set.
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"alternate", "Don't Allow", "other", "OK"}));
  EXPECT_EQ(shown[0].timeout, 0);

  // An action the alert does not offer, for our id, is not an answer.
  emitSignal(server.connection(), "ActionInvoked", 41, "default", 0);
  // Sent on the same connection as the refused action, so it arrives second. Had "default" been
  // accepted, its response would be the recorded one and this signal would find no entry.
  emitSignal(server.connection(), "ActionInvoked", 41, "other", 0);
  ASSERT_TRUE(runMainUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseOther});
  EXPECT_FALSE(alert->isPending());
  // The closing that servers send after an action changes nothing.
  emitSignal(server.connection(), "NotificationClosed", 41, nullptr, 2);
  // Gives the late signal time to be read; the first answer has erased the entry for 41, so the
  // count stays at one.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(30));
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(DesktopAlertTest, ClosedWithoutActionIsCancelAndCancelClosesIt) {
  FakeServer server(bus_->address(), {"actions"});
  auto first = show(permissionOptions());
  ASSERT_TRUE(first);
  // No action came before it, so the closing itself is the answer.
  emitSignal(server.connection(), "NotificationClosed", 41, nullptr, 2);
  ASSERT_TRUE(runMainUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseCancel});

  Alert::Options options = permissionOptions();
  options.noDefaultButton = false;
  options.defaultButton = "Later";
  auto second = Alert::create(options);
  ASSERT_TRUE(second);
  // The second Notify makes the server's list two long, which gives this alert the id 40 + 2 = 42.
  ASSERT_EQ(server.shown().size(), 2u);
  // show() adds the default button ahead of the others.
  EXPECT_EQ(server.shown()[1].actions.front(), "default");
  second->cancel();
  // The withdrawal is sent without waiting for a reply, so the server's thread may record it only
  // after cancel() has returned.
  ASSERT_TRUE(runMainUntil([&] { return !server.closed().empty(); }));
  EXPECT_EQ(server.closed(), std::vector<uint32_t>{42});
  EXPECT_FALSE(second->isPending());
}

TEST_F(DesktopAlertTest, SignalsFromAnotherConnectionAreIgnored) {
  FakeServer server(bus_->address(), {"actions"});
  DBusConnection* intruder = connectTo(bus_->address());
  ASSERT_TRUE(intruder);
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  // Both signals carry the right id, and the action is one the alert offers, so only the sender
  // check can turn them away.
  emitSignal(intruder, "ActionInvoked", 41, "other", 0);
  emitSignal(intruder, "NotificationClosed", 41, nullptr, 2);
  syncWithBus(intruder);  // routed before what the server sends next
  emitSignal(server.connection(), "ActionInvoked", 41, "alternate", 0);
  ASSERT_TRUE(runMainUntil([&] { return !answers_.empty(); }));
  // Had either earlier signal been accepted, the recorded answer would be kResponseOther or
  // kResponseCancel.
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseAlternate});
  EXPECT_TRUE(logged("does not own the notification server name"));
  dbus_connection_close(intruder);
  dbus_connection_unref(intruder);
}

TEST_F(DesktopAlertTest, AnswersFollowTheNewOwnerOfTheServerName) {
  auto first = std::make_unique<FakeServer>(bus_->address(), std::vector<std::string>{"actions"});
  auto alert = show(permissionOptions());
  ASSERT_TRUE(alert);
  // Releasing the name blocks for a reply on this connection, so the serving thread must have
  // ended first.
  first->stop();
  ASSERT_EQ(dbus_bus_release_name(first->connection(), "org.freedesktop.Notifications", nullptr),
            DBUS_RELEASE_NAME_REPLY_RELEASED);
  // Can take the name only now that it is free. The bus announces the change, and drain() handles
  // that announcement before the signals sent below.
  FakeServer second(bus_->address(), {"actions"});
  emitSignal(first->connection(), "ActionInvoked", 41, "other", 0);  // no longer the owner
  syncWithBus(first->connection());
  // The second server never showed 41, yet its answer counts: the entry is kept when the owner
  // changes, and only the sender must match the new one.
  emitSignal(second.connection(), "ActionInvoked", 41, "alternate", 0);
  ASSERT_TRUE(runMainUntil([&] { return !answers_.empty(); }));
  EXPECT_EQ(answers_, std::vector<unsigned long>{plat::alert::kResponseAlternate});
  EXPECT_TRUE(logged("does not own the notification server name"));
}

// An alert whose bus connection is gone can never hear its answer: it ends
// as cancelled, whether another bus replaces the connection or the bus dies.
TEST_F(DesktopAlertTest, AlertsOfALostConnectionAreCancelled) {
  std::vector<std::shared_ptr<plat::RunLoopSource>> sources;
  // Each alert records into a vector of its own, so the test can tell which of the two was
  // answered.
  auto showRecording = [&](std::vector<unsigned long>& answers) {
    auto alert = Alert::create(permissionOptions());
    if (!alert) return alert;
    // Holds a reference to the caller's vector, so the sources are removed at the end, before the
    // vectors go out of scope.
    sources.push_back(alert->createRunLoopSource([&answers](Alert&, unsigned long flags) { answers.push_back(flags); }));
    plat::RunLoop::main().addSource(sources.back());
    return alert;
  };
  auto firstServer = std::make_unique<FakeServer>(bus_->address(), std::vector<std::string>{"actions"});
  std::vector<unsigned long> firstAnswers, secondAnswers;
  auto first = showRecording(firstAnswers);
  ASSERT_TRUE(first);

  fs::create_directories(root_.path("/other"));
  auto otherBus = std::make_unique<PrivateBus>(root_.path("/other"));
  ASSERT_FALSE(otherBus->address().empty());
  // The next show() sees another address and replaces the connection. The first server is still
  // running and has sent nothing, so the cancel can come only from the replacement.
  setenv("DBUS_SESSION_BUS_ADDRESS", otherBus->address().c_str(), 1);
  auto secondServer = std::make_unique<FakeServer>(otherBus->address(), std::vector<std::string>{"actions"});
  auto second = showRecording(secondAnswers);
  ASSERT_TRUE(second);
  EXPECT_FALSE(hasAlertFile());
  ASSERT_TRUE(runMainUntil([&] { return !firstAnswers.empty(); }));
  EXPECT_EQ(firstAnswers, std::vector<unsigned long>{plat::alert::kResponseCancel});

  // Losing the server merely empties the recorded owner and answers nothing; it is the end of the
  // bus on the next line that cancels the alert.
  secondServer.reset();
  otherBus.reset();
  ASSERT_TRUE(runMainUntil([&] { return !secondAnswers.empty(); }));
  EXPECT_EQ(secondAnswers, std::vector<unsigned long>{plat::alert::kResponseCancel});
  EXPECT_FALSE(second->isPending());
  for (const auto& source : sources) plat::RunLoop::main().removeSource(source);
}

// Out of descriptors for the main loop's copy of the bus connection, no
// answer could be read: the alert is a file instead of a notification.
TEST_F(DesktopAlertTest, AnAlertIsAFileWhenTheMainLoopCannotWaitOnTheBus) {
  // Once with descriptors first, both ways: the sanitizers' type checks need
  // one the first time they meet a type, and the alerts folder is watched.
  // The first connection goes with its bus, so the next one is made anew.
  std::shared_ptr<Alert> first;
  {
    fs::create_directories(root_.path("/other"));
    PrivateBus otherBus(root_.path("/other"));
    ASSERT_FALSE(otherBus.address().empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", otherBus.address().c_str(), 1);
    FakeServer otherServer(otherBus.address(), {"actions"});
    first = show(permissionOptions());
    ASSERT_TRUE(first);
  }
  // The cancel shows that drain() has noticed the loss and dropped the connection.
  ASSERT_TRUE(runMainUntil([&] { return !answers_.empty(); }));
  setenv("PLATFORM_ALERTS", "files", 1);
  // The file path is taken once here as well, while descriptors are still plentiful.
  ASSERT_TRUE(Alert::create(permissionOptions()));
  unsetenv("PLATFORM_ALERTS");
  // The loop lets go of the lost connection's watch, and its copy of the
  // descriptor, when the next watch is added.
  int fds[2];
  // The pipe serves only to give the loop some descriptor to watch.
  ASSERT_EQ(pipe(fds), 0);
  auto prune = plat::RunLoopFdWatch::create(fds[0], plat::RunLoopFdWatch::kRead, [] {});
  plat::RunLoop::main().addFdWatch(prune);
  // The watch is invalidated and removed before its descriptor is closed, so the loop is not left
  // waiting on a closed one.
  prune->invalidate();
  plat::RunLoop::main().removeFdWatch(prune);
  close(fds[0]);
  close(fds[1]);

  setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  // Started before descriptors run short, since it needs a socket of its own.
  FakeServer server(bus_->address(), {"actions"});
  std::shared_ptr<Alert> alert;
  // The one free descriptor can serve the bus socket but not the loop's copy as well. Opening the
  // connection then fails, show() returns 0, and no Notify reaches the server.
  ASSERT_TRUE(plat::testing::withOneFreeDescriptor([&] { alert = Alert::create(permissionOptions()); }));
  ASSERT_TRUE(alert);
  EXPECT_TRUE(server.shown().empty());
  EXPECT_TRUE(fs::exists(root_.path("/run/alerts/" + alert->identifier() + ".plist")));
}

TEST_F(DesktopAlertTest, WithoutAServerWithActionsAlertsAreFiles) {
  struct Case {
    const char* name;
    bool server;
    std::vector<std::string> capabilities;
    bool filesSwitch;
  };
  // Each case leaves show() at a different point: no owner for the name, an owner whose
  // capabilities lack "actions", and the environment switch, which returns before the bus is
  // touched.
  const Case cases[] = {
      {"no server", false, {}, false},
      {"no actions", true, {"body", "body-markup"}, false},
      {"files switch", true, {"actions"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeServer> server;
    if (c.server) server = std::make_unique<FakeServer>(bus_->address(), c.capabilities);
    if (c.filesSwitch) setenv("PLATFORM_ALERTS", "files", 1);
    auto alert = Alert::create(permissionOptions());
    // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
    // setting would stay behind.
    unsetenv("PLATFORM_ALERTS");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(fs::exists(root_.path("/run/alerts/" + alert->identifier() + ".plist")));
    if (server) {
      // The server may have been asked for its capabilities, but it must not have received a
      // Notify; otherwise the user would see the alert twice.
      EXPECT_TRUE(server->shown().empty());
    }
  }
}

}  // namespace
