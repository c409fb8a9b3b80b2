// The client session over a real channel: the process's client manager serves
// the registration channel and makes one session per accepted connection, and
// a GXConnectionClient in this process talks to it. Entitlements
// come from a real registry file for this process's uid and executable.
#include "geofixd/Daemon/Core/GXDaemonClient.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXSiloValue.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/clock/ManualClock.h"

namespace {

// The pointer itself is never read; initialising it is what matters, because it hands googletest
// an environment built on the service table. The vendor looks services up by name, as SetUp does
// with GXClientManager, so the classes have to be in place before the first test body runs.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using ::testing::HasSubstr;
using ::testing::Not;
using GXClientManager_Type::Name;
using MessagePtr = std::shared_ptr<GXConnectionMessage>;
using plat::Value;
using plat::ValueRef;

// The manager and the daemon settings are per process: one root for the run.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Serves both as the name the test client is constructed with and as the name of the daemon's
// reply, which is how registerAndWait recognises the answer among other messages.
constexpr const char* kRegistration = "kGXConnectionMessageRegistration";

// The path of the running test binary, with the /proc link resolved. A registry entry that names
// an executable applies to this process only when it names this path; the entitlement test below
// grants to another path and gets false.
std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Creates missing parent directories and replaces any earlier file at the path. The ASSERT macros
// leave only this helper: the test is marked failed, but its body goes on running.
void writePlist(const std::string& path, const ValueRef& value, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, plat::plist::Format::Xml, bytes));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the mode is changed and before a reader can open the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The mode is set explicitly because the mode of a newly created file passes through the umask.
  // A test that asks for 0666, to have the registry ignored, would otherwise often end up with
  // 0644.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Installs the application `name`.app, which describes both uses of location.
void installDescribedApp(const std::string& name, const std::string& bundleId) {
  writePlist(plat::paths::map("/Applications/" + name + ".app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string(bundleId)},
                                {"GXLocationWhenInUseUsageDescription", Value::string("to show you on the map")},
                                {"GXLocationAlwaysUsageDescription", Value::string("to remind you")}}));
}

// Grants `entitlements` to this process (its uid and, when `executable` is
// not empty, that executable).
void grant(const std::map<std::string, bool>& entitlements, const std::string& executable, mode_t mode = 0644) {
  // The registry is rewritten whole with this single entry, so a call replaces what an earlier
  // call granted instead of adding to it. Entitlements that must hold together go into one map.
  ValueRef granted = Value::dictionary({});
  for (const auto& [name, value] : entitlements) granted->setEntry(name, Value::boolean(value));
  ValueRef entry = Value::dictionary({{"UID", Value::int64(getuid())}, {"Entitlements", granted}});
  if (!executable.empty()) entry->setEntry("Executable", Value::string(executable));
  ValueRef grants = Value::array();
  grants->append(entry);
  writePlist(plat::paths::map(plat::entitlements::kRegistryPath), Value::dictionary({{"Grants", grants}}), mode);
}

// Lets this process name the bundle it stands for, or takes every grant away.
void entitleToNameABundle(bool entitled) {
  if (entitled) {
    grant({{"com.zarvo.geofixd.effective_bundle", true}}, selfExecutable());
  } else {
    // Removing a file that does not exist is no error here, the call just returns false, so a test
    // may ask for the unentitled state without having granted anything first.
    std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
  }
}

MessagePtr message(const std::string& name, const GXNameValuePair& info = GXNameValuePair()) {
  return std::make_shared<GXConnectionMessage>(name, info);
}

// Each test gets the process-wide manager in SetUp, then usually connects a client, sends messages
// over the socket and waits with registerAndWait until they have been handled. Results are read
// from the log, from the inbox of received messages, or from the session and manager themselves
// through in() or ask(). The manager outlives the tests, so both ends of a test wait until no
// session is left. Cases that need no peer use unconnectedSession and call the session's methods
// directly.
class DaemonClientTest : public ::testing::Test {
 protected:
  // The shared_ptr is allocated and never deleted, so static destruction at exit does not release
  // the silo.
  static std::shared_ptr<GXSilo> silo() {
    // The vended manager's silo: services that subscribe by name (the
    // location controller) reach this same manager.
    static std::shared_ptr<GXSilo>& s = *new std::shared_ptr<GXSilo>(GXClientManagerAdapter::getSilo());
    return s;
  }
  // The cast is unchecked: it holds only as long as the adapter's silo is a GXDispatchSilo. The
  // queue is needed to build a GXConnection by hand in unconnectedSession.
  static std::shared_ptr<plat::SerialQueue> siloQueue() {
    return std::static_pointer_cast<GXDispatchSilo>(silo())->queue();
  }

  // Puts back the state that is shared by the whole process and that an earlier test may have
  // changed: the entitlement registry, the grace period and the location services preference. The
  // preference is written before the manager is asked to check its state.
  void SetUp() override {
    std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
    GXDaemonClient::setBackgroundGracePeriod(GXDaemonClient::kDefaultBackgroundGracePeriod);
    // The process's manager serves the registration channel and makes the
    // sessions.
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(true),
                                      "mobile"));
    // Vended first: made behind the vendor's back, the manager would be
    // made again by the vendor the first time a service asks for it by
    // name, from inside this silo while it is busy.
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
    // Plain sync is used because in() needs manager_ for its mutex, and manager_ is still null
    // until this block has run. Being synchronous, it also guarantees the pointer is set when the
    // test body starts.
    silo()->sync([&] {
      manager_ = GXClientManager::instanceForSilo(silo());
      manager_->checkLocationServicesEnabledState();
    });
    callerQueue_ = plat::SerialQueue::create("test.caller");
    // connect() takes the first session it finds in the manager, so one left over from an earlier
    // test would be mistaken for the new one.
    ASSERT_TRUE(waitForNoSessions());
  }

  // Tests that have already disconnected may pass through here again: resetting an empty client
  // does nothing, and the wait ends at once when there are no sessions.
  void TearDown() override {
    disconnect();
    GXDaemonClient::setBackgroundGracePeriod(GXDaemonClient::kDefaultBackgroundGracePeriod);
  }

  size_t sessionCount() {
    size_t n = 0;
    in([&] { n = manager_->clients().size(); });
    return n;
  }
  // A session disappears some time after its connection closes, when the silo gets round to it.
  // The count is therefore polled, and each poll enters the silo only briefly so that the pending
  // work can run in between.
  bool waitForNoSessions() { return plat::testing::eventually([&] { return sessionCount() == 0; }); }

  // Connects and waits for the manager's session of the connection.
  GXDaemonClient* connect() {
    // Each connection gets a new inbox, so a message still under way from an earlier connection
    // cannot be read as one of this connection's.
    inbox_ = std::make_shared<GXTestInbox<MessagePtr>>();
    client_ = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, callerQueue_,
                                                   kRegistration);
    // The handler holds its own reference to the inbox and does not reach through the fixture. A
    // late message then lands in the inbox of its own connection, even after inbox_ has been
    // replaced by another connect().
    auto inbox = inbox_;
    client_->setDefaultMessageHandler([inbox](MessagePtr m) { inbox->push(m); });
    GXDaemonClient* session = nullptr;
    // The result of the wait is not used: on a timeout session is still null, and callers assert
    // on that. Taking the first entry is right only because no other session exists when connect()
    // is called.
    plat::testing::eventually([&] {
      in([&] {
        if (!manager_->clients().empty()) session = manager_->clients().begin()->second.get();
      });
      return session != nullptr;
    });
    // The manager owns the session. The pointer is good until disconnect() and must not be used
    // after it; before that, its methods are called through in() or ask().
    return session;
  }
  // Dropping the client closes the connection, and the wait lasts until the manager has let go of
  // the session. After it a test can check what ends with the session, such as its in-use
  // assertions, or connect again and be given a new session.
  void disconnect() {
    client_.reset();
    EXPECT_TRUE(waitForNoSessions());
  }

  // A session on a connection that never reached anyone: its peer is unknown.
  std::unique_ptr<GXDaemonClient> unconnectedSession() {
    auto* connection = new GXConnection("com.zarvo.geofixd.nobody-listens", siloQueue());
    // The caller owns this session, unlike one returned by connect(). The tests create it, use it
    // and reset it inside in(), so its whole life is spent in the silo with the manager's mutex
    // held.
    auto session = std::make_unique<GXDaemonClient>(connection, manager_->mutex(), silo());
    session->setClientManager(manager_);
    return session;
  }

  // Success means only that the message was sent, not that the daemon has handled it. Follow it
  // with registerAndWait before looking at the log or at the session's state.
  void send(const std::string& name, const GXNameValuePair& info = GXNameValuePair()) {
    ASSERT_TRUE(client_->sendMessage(message(name, info), false));
  }

  // Sends a registration and waits for its reply: everything sent before it
  // has been handled by then.
  void registerAndWait(const GXNameValuePair& info = GXNameValuePair()) {
    // The messages of one connection are handled in order, so the reply proves that those before
    // it are done. It is a real registration with effects of its own: a test that cares about the
    // client's SDK or bundle passes the same info again.
    send(kRegistration, info);
    for (;;) {
      // Messages that arrive ahead of the reply are dropped here, so a test that wants to see them
      // has to read them before calling this. An empty result means that the wait ran out.
      auto m = inbox_->pop();
      ASSERT_TRUE(m) << "no registration reply";
      if ((*m)->getName() == kRegistration) return;
    }
  }

  // The next message named `name`, skipping others: one that is sent may
  // take as long as a loaded machine needs to arrive.
  MessagePtr nextNamed(const std::string& name) {
    // The limit applies to each message and not to the whole search: a skipped message starts the
    // wait again. Null is returned once the inbox has stayed empty for the full limit.
    while (auto m = inbox_->pop(plat::testing::kEventuallyLimit)) {
      if ((*m)->getName() == name) return *m;
    }
    return nullptr;
  }

  // Collects names until nothing has arrived for `wait`, so a call takes at least that long even
  // when the inbox is empty. Tests also call it just to drain the inbox before provoking the
  // message they want to see.
  std::vector<std::string> received(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    std::vector<std::string> names;
    while (auto m = inbox_->pop(wait)) names.push_back((*m)->getName());
    return names;
  }

  template <class F>
  void in(F f) {
    // The silo is entered first and the mutex taken inside it. The call returns after f has run,
    // so f may capture locals by reference and leave its results in them. An ASSERT inside f
    // leaves only f, not the test.
    GXClientManager* manager = manager_;
    silo()->sync([&] {
      GXMutexGuard guard(manager->mutex());
      f();
    });
  }

  // A value read from the session or the manager in their silo.
  template <class F>
  auto ask(F f) {
    // The return type is plain auto, so the caller receives a copy even when f yields a reference.
    // That is what lets a client name read here be used later, outside the silo.
    return valueInSiloLocked(*silo(), manager_->mutex(), f);
  }

  GXClientManager* manager_ = nullptr;
  std::shared_ptr<plat::SerialQueue> callerQueue_;
  std::unique_ptr<GXConnectionClient> client_;
  std::shared_ptr<GXTestInbox<MessagePtr>> inbox_ = std::make_shared<GXTestInbox<MessagePtr>>();
};

// Every name the session answers, with whether it waits for registration.
struct TableName {
  const char* name;
  bool gated;
};
// The names lack their common prefix kGXConnectionMessage, which the test adds when it sends them
// and when it searches the log.
const TableName kTable[] = {
    {"Registration", false}, {"AllowsLocationPrompts", false}, {"ShowLocationPrompt", false},
    {"Watchdog", false}, {"Purpose", true}, {"IsActuallyAWristkitExtension", true},
    {"ProxyForRemoteClient", true}, {"RequestAuthorization", true}, {"MarkAsHavingReceivedLocation", true},
    {"ActivityType", true}, {"MatchInfoEnabled", true}, {"PersistentMonitoringEnabled", true},
    {"RegisterAsLocationClient", true}, {"PausesLocationUpdatesAutomatically", true},
    {"AllowsBackgroundLocationUpdates", true}, {"Batch", true}, {"AllowsMapCorrection", true},
    {"RegionState", true}, {"InUseAssertion", true}, {"RegisterSpawndManagedClients", false},
    {"Location", true}, {"Heading", true}, {"RegionMonitoring", true}, {"Ranging", true},
    {"SignificantLocationChange", true}, {"SignificantLocationVisit", true}, {"VehicleHeading", true},
    {"VehicleSpeed", true}, {"MotionState", false}, {"MotionActivityUpdate", false},
    {"MotionActivityQuery", false}, {"MotionActivityAvailable", false}, {"ActivityAlarmStart", false},
    {"ActivityAlarmAvailable", false}, {"SidebandOverride", false}, {"MotionStateSim", false},
    {"StartStepCountAvailable", false}, {"StartStepCountUpdate", false}, {"StepCountQuery", false},
    {"StepCountRecordQuery", false}, {"StepCountReset", false}, {"FloorCountAvailable", false},
    {"PaceAndCadenceAPIAvailable", false}, {"SidebandSensorFusionEnable", false}, {"Gesture", false},
    {"Gmm", false}, {"GyroBiasEstimation", false}, {"OnBodyDetection", false},
    {"OnBodyDetectionParams", false}, {"KestrelmetryAvailable", false}, {"KestrelmetryUpdate", false},
    {"KestrelmetryQuery", false}, {"KestrelmetryGetUserProfile", false}, {"KestrelmetrySetUserProfile", false},
    {"KestrelmetrySetSession", false}, {"KestrelmetryCalibrationPromptsNeeded", false},
    {"KestrelmetryResetCalibration", false}, {"OdometerGpsAvailability", false}, {"StartOdometerUpdate", false},
    {"SedentaryTimerIsAvailable", false}, {"SedentaryTimerIsArmed", false}, {"SedentaryTimerStart", false},
    {"SedentaryTimerStop", false}, {"SedentaryTimerQuery", false}, {"SedentaryTimerAlarm", false},
    {"HasRunMiniCal", false}, {"StartMiniCal", false}, {"SetUrgentCalFlag", false}, {"SorrelData", false},
    {"VehicleConnectionMostRecent", false}, {"SensorRecorderAuthorized", false},
    {"SensorRecorderAccelAvailable", false}, {"SensorRecorderAccelGetMetaByID", false},
    {"SensorRecorderAccelGetMetaSinceID", false}, {"SensorRecorderAccelGetMetasByDateRange", false},
    {"SensorRecorderAccelGetDataByID", false}, {"SensorRecorderAccelRecordFor", false},
    {"DeviceHasOriginalCamera", false}, {"CameraVcmActuatorId", false}, {"CompassCalibrationData", false},
};
// A row lost or added by accident stops the build. Whoever changes the table on purpose changes
// this number too.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 80);

// The manager and its sessions run in their silo: a reading from another
// thread, even one that takes no lock, stops the process rather than race.
TEST_F(DaemonClientTest, ReadingsOutsideTheManagersSiloStopTheProcess) {
  // In this style a death test starts the test binary again and runs this test in the child up to
  // the statement that should die. A bare fork would copy only the calling thread, and the silo's
  // work runs on others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXClientManager* manager = manager_;
  const std::function<void()> readings[] = {
      [manager] { (void)manager->clients(); },
      [manager] { (void)manager->isLingerRequested(); },
      [manager] { (void)manager->isAirplaneMode(); },
      [manager] { (void)manager->inUseAssertionCount("com.example.app"); },
      [session] { (void)session->getClientName(); },
      [session] { (void)session->isRegistered(); },
      [session] { (void)session->getPid(); },
  };
  // The failed assertion aborts (this fixture's log goes to its file, not to
  // the standard error a death test reads).
  for (const auto& read : readings) EXPECT_EXIT(read(), ::testing::KilledBySignal(SIGABRT), "");
  // In the silo they answer.
  EXPECT_FALSE(ask([&] { return session->getClientName().executable; }).empty());
  // The aborts happened in child processes, so this process still has its one session, and the
  // pointers taken above are still good.
  EXPECT_EQ(ask([&] { return manager->clients().size(); }), 1u);
}

TEST_F(DaemonClientTest, AHugeMessageNameGrowsTheLogByAFewKilobytes) {
  ASSERT_NE(connect(), nullptr);
  // The known prefix has 20 characters, so the name is 1048576 + 20 = 1048596 bytes long, and the
  // record is expected to end its cut copy with "...(1048596 bytes)".
  const std::string huge = "kGXConnectionMessage" + std::string(size_t{1} << 20, 'x');
  GXLogCapture log;
  send(huge);
  registerAndWait();
  const std::string text = log.text();
  // The bound covers everything logged since the capture began, including the records of the
  // registration that follows, so the huge name has to be cut well below 4096 bytes.
  EXPECT_LT(text.size(), 4096u);
  EXPECT_THAT(text, HasSubstr("Got unhandled mesage of type kGXConnectionMessagexxxx"));
  EXPECT_THAT(text, HasSubstr("...(" + std::to_string(huge.size()) + " bytes)"));
}

// A reply the daemon never asked for names a frame the peer chose: its record
// is cut like any other text a peer controls.
TEST_F(DaemonClientTest, AStrayReplyWithAHugeNameIsLoggedCut) {
  const std::string huge = "Stray" + std::string(size_t{1} << 20, 'y');
  GXLogCapture log;
  auto names = std::make_shared<GXTestInbox<std::string>>();
  // A bare stream connection is used because it can send a reply with a serial of the test's
  // choosing. It never goes through client_, so the fixture does not know about it.
  auto peer = plat::ipc::StreamConnection::connect(GXClientManager::kRegistrationServiceName);
  peer->activate(callerQueue_, [names](plat::ipc::StreamConnection::Event& event) {
    if (event.type == plat::ipc::StreamConnection::Event::Type::kMessage) names->push(event.frame.name);
  });
  ASSERT_TRUE(peer->sendReply(999, huge, nullptr));
  // Frames are handled in order: the registration's answer comes after the
  // stray reply was dealt with.
  ASSERT_TRUE(peer->send(kRegistration, nullptr));
  std::optional<std::string> answer;
  // Skips whatever else the daemon sends. The loop ends either with the registration's answer or
  // with an empty optional after a timeout, which the assertion below reports.
  while ((answer = names->pop(plat::testing::kEventuallyLimit)) && *answer != kRegistration) {
  }
  ASSERT_TRUE(answer);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Dropped a frame from the peer, pid " + std::to_string(::getpid()) +
                              ": reply to unknown serial 999 (Strayyyy"));
  // The expected text above shows the start of the name, "Stray" and three more y's. This line
  // sets the upper bound: no run of 1024 y's may appear, out of the 1048576 that were sent.
  EXPECT_THAT(text, Not(HasSubstr(std::string(1024, 'y'))));
  // TearDown waits until no session is left but closes only client_, which this test never made.
  // Without the cancel this peer would keep its session open through that wait.
  peer->cancel();
}

// Bytes that are no frame end the peer's connection; the record says which
// peer it was.
TEST_F(DaemonClientTest, BytesThatAreNoFrameCloseTheConnectionWithTheirPeerNamed) {
  auto path = plat::ipc::StreamListener::socketPath(GXClientManager::kRegistrationServiceName);
  ASSERT_TRUE(path.ok()) << path.status().toString();
  GXLogCapture log;
  // A raw socket is needed to send bytes that have no frame around them; the connection classes
  // would add one.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the last byte is left out of the copy, so the path always ends with
  // a terminator.
  std::strncpy(address.sun_path, path->c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  auto clients = [&] { return ask([&] { return manager_->clients().size(); }); };
  // A successful connect says only that the kernel queued the connection. Waiting for the session
  // makes sure that the daemon has accepted it, so that the later drop to zero means it was
  // closed.
  ASSERT_TRUE(plat::testing::eventually([&] { return clients() == 1; }));
  const std::string junk(64, 'x');
  // With MSG_NOSIGNAL, a connection that the daemon has already closed makes send fail with an
  // error the assertion can report, instead of raising SIGPIPE and ending the test process.
  ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
  // The client goes after the closing was recorded.
  EXPECT_TRUE(plat::testing::eventually([&] { return clients() == 0; }));
  ::close(fd);
  EXPECT_THAT(log.text(),
              HasSubstr("Closed the connection of pid " + std::to_string(::getpid()) + ": bad frame magic"));
}

// A few hundred bytes that expand to 2^40 values when their shared
// references are followed: refused with the channel's invalid-data record.
TEST_F(DaemonClientTest, AnExpandingPayloadIsRefusedAsInvalidData) {
  ASSERT_NE(connect(), nullptr);
  // Builds the payload byte by byte: a header, the objects, a table of their offsets, then a
  // trailer. Objects 0 to 39 each refer twice to the next one and object 40 refers to nothing. The
  // number of paths doubles at each step, which gives 2^40 from only 41 objects.
  std::vector<uint8_t> bomb = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint8_t> offsets;
  // Offsets are stored in single bytes, which limits this count. With 41 objects the table starts
  // at 8 + 40 * 3 + 1 = 129, and the whole payload takes 129 + 41 + 32 = 202 bytes. The table's
  // start is 3 * count + 6, so it fits a byte up to 83 objects.
  constexpr uint8_t kObjects = 41;
  for (uint8_t i = 0; i + 1 < kObjects; ++i) {
    offsets.push_back(static_cast<uint8_t>(bomb.size()));
    bomb.insert(bomb.end(), {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
  }
  offsets.push_back(static_cast<uint8_t>(bomb.size()));
  bomb.push_back(0x09);
  const auto table = static_cast<uint8_t>(bomb.size());
  bomb.insert(bomb.end(), offsets.begin(), offsets.end());
  uint8_t trailer[32] = {};
  // These two bytes declare that offsets and object references are one byte wide, which has to
  // agree with how both were pushed above.
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = kObjects;
  trailer[31] = table;
  bomb.insert(bomb.end(), trailer, trailer + 32);

  // The frame is filled in by hand so that the prepared bytes travel as they are, without going
  // through the encoding of a GXNameValuePair.
  plat::ipc::Frame frame;
  frame.name = "kGXConnectionMessagePurpose";
  frame.hasInfo = true;
  frame.info = bomb;
  GXLogCapture log;
  // Purpose is one of the gated messages. Sent before a registration it would be ignored for that
  // reason, and the payload would not be what the log complains about.
  registerAndWait();
  ASSERT_TRUE(client_->sendMessage(std::make_shared<GXConnectionMessage>(frame, nullptr), false));
  registerAndWait();
  EXPECT_THAT(log.text(), HasSubstr("The received data object is invalid.\n"));
}

// Every record lives in one store that each start reads back whole.
TEST_F(DaemonClientTest, APurposeOverFourKilobytesIsRefused) {
  ASSERT_NE(connect(), nullptr);
  registerAndWait();
  // The sizes are the largest one accepted, the first one refused and one far beyond the limit.
  for (const size_t size : {size_t{4096}, size_t{4097}, size_t{1} << 20}) {
    SCOPED_TRACE(size);
    GXNameValuePair info;
    info.set("kGXConnectionMessagePurposeKey", std::string(size, 'p'));
    GXLogCapture log;
    send("kGXConnectionMessagePurpose", info);
    registerAndWait();
    const std::string text = log.text();
    // Comparing two booleans checks both directions: 4096 bytes must leave no refusal in the log,
    // while 4097 and 1048576 must each leave one that names the size. The log is captured anew for
    // each size, so an earlier refusal cannot count.
    EXPECT_EQ(text.find("Refusing a purpose of " + std::to_string(size) + " bytes") != std::string::npos,
              size > 4096);
  }
}

TEST_F(DaemonClientTest, GatedMessagesWaitForRegistrationWhichIsAnsweredThenStatus) {
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXLogCapture log;
  for (const TableName& row : kTable) {
    // Registration is left out because it would open the gate, and the rows sent after it would no
    // longer show whether they wait.
    if (std::string(row.name) != "Registration") send(std::string("kGXConnectionMessage") + row.name);
  }
  send("kGXConnectionMessageNoSuchThing");
  registerAndWait();
  // The status follows the registration reply.
  auto after = inbox_->pop(plat::testing::kEventuallyLimit);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)->getName(), "kGXConnectionMessageAuthorizationStatus");
  const std::string text = log.text();

  const std::string who = ask([&] { return session->getClientName().description(); });
  for (const TableName& row : kTable) {
    const std::string name = std::string("kGXConnectionMessage") + row.name;
    // The gate's record must appear for exactly the rows marked as gated. The record for unknown
    // names must appear for none of the table, and the newline in that search keeps
    // OnBodyDetection from matching OnBodyDetectionParams.
    const std::string gate = "DaemonClient for " + who + " received " + name +
                             " before kGXConnectionMessageRegistration. Ignore it...\n";
    EXPECT_EQ(text.find(gate) != std::string::npos, row.gated) << name;
    EXPECT_THAT(text, Not(HasSubstr("Got unhandled mesage of type " + name + "\n")));
  }
  EXPECT_THAT(text, HasSubstr("Got unhandled mesage of type kGXConnectionMessageNoSuchThing\n"));
  bool registered = false;
  in([&] { registered = session->isRegistered(); });
  EXPECT_TRUE(registered);

  // After registration the gated messages reach their handlers, and an
  // unknown name still gets no answer.
  GXLogCapture later;
  // The message carries no purpose on purpose: the complaint about the missing key can come only
  // from its handler, so it proves that the message got past the gate.
  send("kGXConnectionMessagePurpose");
  send("kGXConnectionMessageNoSuchThing");
  registerAndWait();
  const std::string laterText = later.text();
  EXPECT_THAT(laterText, Not(HasSubstr("received kGXConnectionMessagePurpose before")));
  EXPECT_THAT(laterText, HasSubstr("Couldn't get value for key kGXConnectionMessagePurposeKey\n"));
  for (const std::string& name : received()) EXPECT_NE(name, "kGXConnectionMessageNoSuchThing");
}

// The manager's verdicts reach a registered client as status messages; an
// unchanged verdict is applied again only for WhenInUse, whose mask depends on
// visibility and assertions.
TEST_F(DaemonClientTest, VerdictsOfTheManagerReachTheRegisteredClient) {
  // An entitled client registers as an installed application that describes
  // both uses.
  installDescribedApp("Verdict", "com.example.verdict");
  grant({{"com.zarvo.geofixd.effective_bundle", true}}, selfExecutable());
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXNameValuePair app;
  app.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.verdict"));
  registerAndWait(app);
  // The status that follows the reply is not one of the cases below.
  ASSERT_TRUE(nextNamed("kGXConnectionMessageAuthorizationStatus"));
  // Whatever else the registration caused is drained as well, so the statuses counted below come
  // from the verdicts set there.
  received();
  Name name;
  in([&] { name = session->getClientName(); });
  struct Case {
    int32_t status;
    int32_t result;
    int sent;  // status in the message; -1 none
  };
  // The rows build on each other and their order matters, since they run on one session. Row two
  // repeats the Always of row one and expects no message; row four repeats WhenInUse and expects
  // status 4 a second time.
  const Case cases[] = {
      {kGXClientAuthorizationStatusAuthorizedAlways, kGXClientRegistrationResultAllowedAlways, 3},
      {kGXClientAuthorizationStatusAuthorizedAlways, kGXClientRegistrationResultAllowedAlways, -1},
      {kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientRegistrationResultAllowedWhenInUse, 4},
      {kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientRegistrationResultAllowedWhenInUse, 4},
      {kGXClientAuthorizationStatusDenied, kGXClientRegistrationResultFailedUserDenied, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status);
    int32_t result = -1;
    in([&] {
      // The result is read in the same visit to the silo as the verdict is set, so the session
      // must have taken it over before the call returns, not in a later step.
      manager_->setClientAuthorization(name, c.status, "com.example.settings");
      result = session->getRegistrationResult();
    });
    EXPECT_EQ(result, c.result);
    // Gives -1 when the message has no readable pairs or no status key. No row expects -1 as a
    // sent status, so such a message fails the comparison.
    auto statusOf = [](const MessagePtr& m) {
      GXNameValuePair info;
      int status = -1;
      if (m->getNameValuePair(info)) info.get("kGXConnectionMessageStatusKey", status, -1);
      return status;
    };
    std::vector<int> statuses;
    // A status that is sent is waited for; any other must come right behind it.
    if (c.sent >= 0) {
      if (MessagePtr m = nextNamed("kGXConnectionMessageAuthorizationStatus")) statuses.push_back(statusOf(m));
    }
    while (auto m = inbox_->pop(std::chrono::milliseconds(300))) {
      if ((*m)->getName() == "kGXConnectionMessageAuthorizationStatus") statuses.push_back(statusOf(*m));
    }
    if (c.sent < 0) {
      EXPECT_TRUE(statuses.empty());
    } else {
      // Comparing the whole list also catches a status that was sent twice, because the loop above
      // keeps reading until the channel has been quiet for 300 ms.
      EXPECT_EQ(statuses, std::vector<int>{c.sent});
    }
  }
}

TEST_F(DaemonClientTest, RegistrationMaskFollowsSdkAndTheEffectiveBundleEntitlement) {
  struct Case {
    const char* what;
    bool entitled;
    bool namesBundle;
    uint32_t sdk;
    bool registered;
    uint64_t mask;
  };
  // The masks are bit sets. Without usage descriptions the older SDK gets 5 (1 + 4) and the newer
  // only 1; an application with both descriptions gets 7 (1 + 2 + 4). The refused registration
  // leaves the session unregistered with mask 0.
  const Case cases[] = {
      {"old sdk, no usage description", false, false, 0x70000, true, 5},
      {"new sdk, no usage description", false, false, 0x80000, true, 1},
      {"names a bundle without the entitlement", false, true, 0x80000, false, 0},
      {"names an installed app with both descriptions", true, true, 0x80000, true, 7},
  };
  installDescribedApp("Described", "com.example.described");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Done before connecting because a session keeps the entitlement answers it has received. Each
    // row gets its own session, so no answer carries over from the row before.
    entitleToNameABundle(c.entitled);
    GXDaemonClient* session = connect();
    ASSERT_NE(session, nullptr);
    GXNameValuePair info;
    info.set("kGXConnectionMessageClientSDKKey", c.sdk);
    if (c.namesBundle) info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.described"));
    registerAndWait(info);
    bool registered = false;
    // No row expects 99, so a mask that was never read cannot pass for a result.
    uint64_t mask = 99;
    in([&] {
      registered = session->isRegistered();
      mask = session->getAllowableAuthorizationMask();
    });
    EXPECT_EQ(registered, c.registered);
    EXPECT_EQ(mask, c.mask);
    if (c.namesBundle && c.entitled) {
      EXPECT_EQ(ask([&] { return session->getClientName().bundleId; }), "com.example.described");
    }
    disconnect();
  }
}

// Marking itself as having received location is for entitled clients, and
// records the one-shot use whatever the client's authorization.
TEST_F(DaemonClientTest, MarkingAsHavingReceivedLocationRecordsTheUseOfAnEntitledClientOnly) {
  installDescribedApp("Marked", "com.example.marked");
  for (bool entitled : {true, false}) {
    SCOPED_TRACE(entitled ? "entitled" : "not entitled");
    entitleToNameABundle(entitled);
    GXDaemonClient* session = connect();
    ASSERT_NE(session, nullptr);
    GXNameValuePair info;
    info.set("kGXConnectionMessageClientSDKKey", 0x70000u);
    if (entitled) info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.marked"));
    registerAndWait(info);
    const Name name = ask([&] { return session->getClientName(); });
    ASSERT_TRUE(ask([&] { return session->isRegistered(); }));
    // A condition for the test to mean anything: this client is not authorized for Always, and the
    // next line makes sure that its record has no stop time yet. A time found later can then only
    // stem from the mark.
    ASSERT_NE(ask([&] { return session->getRegistrationResult(); }), kGXClientRegistrationResultAllowedAlways);
    ASSERT_FALSE(ask([&] { return manager_->copyEntry(name.getClientKey()); }).hasKey("LocationTimeStopped"));
    send("kGXConnectionMessageMarkAsHavingReceivedLocation");
    registerAndWait(info);  // handled in order: the mark is done
    // Stays at -1 when the record has no such key, so `stopped > 0` holds only if a time was
    // really written.
    double stopped = -1;
    ask([&] { return manager_->copyEntry(name.getClientKey()); }).get("LocationTimeStopped", stopped, -1);
    EXPECT_EQ(stopped > 0, entitled) << stopped;
    disconnect();
  }
}

// Out of descriptors, the application's bundle cannot be read: that says
// nothing about the usage descriptions it holds, and the client's record,
// with its authorization, stays.
TEST_F(DaemonClientTest, ARegistrationThatCannotReadItsApplicationKeepsItsRecord) {
  installDescribedApp("Kept", "com.example.kept");
  grant({{"com.zarvo.geofixd.effective_bundle", true}}, selfExecutable());
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXNameValuePair info;
  info.set("kGXConnectionMessageClientSDKKey", 0x80000u);
  info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.kept"));
  registerAndWait(info);
  // The record is looked up by bundle identifier alone, with the executable and the bundle path
  // left empty.
  const Name name("", "com.example.kept", "");
  in([&] { manager_->setClientAuthorization(name, kGXClientAuthorizationStatusAuthorizedAlways, "com.example.settings"); });
  // The second pass leaves the bundle key out. The session took that bundle's name when it first
  // registered, so it then registers as the application itself, which is a separate case from
  // naming a bundle.
  for (bool masquerading : {true, false}) {
    SCOPED_TRACE(masquerading ? "names its bundle" : "is the application");
    GXNameValuePair again;
    again.set("kGXConnectionMessageClientSDKKey", 0x80000u);
    if (masquerading) again.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.kept"));
    in([&] {
      // The handler is called directly so that the shortage lasts exactly as long as the
      // registration. Sent over the channel, the message would be handled at some other moment,
      // and the connection itself would have to work without descriptors.
      ASSERT_TRUE(plat::testing::withNoFreeDescriptors(
          [&] { session->handleMessageRegistration(message(kRegistration, again)); }));
      GXNameValuePair entry = manager_->copyEntry(name.getClientKey());
      long long supported = 0;
      EXPECT_TRUE(entry.get("SupportedAuthorizationMask", supported, -1));
      // This is the mask from the first registration, when both descriptions could be read. Had
      // the failed read been taken for an application without descriptions, the mask would have
      // shrunk and the Always verdict checked below would no longer fit it.
      EXPECT_EQ(supported, 7);
      EXPECT_EQ(manager_->getClientStaticRegistrationResult(name), kGXClientRegistrationResultAllowedAlways);
    });
  }
}

// A registration refused for naming a bundle without the entitlement leaves
// the client's record alone: a client cannot wipe the authorization the
// user gave it (a denial, say) and so be asked about it again.
TEST_F(DaemonClientTest, ARefusedRegistrationKeepsTheClientsRecord) {
  std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  const Name name = ask([&] { return session->getClientName(); });
  // The denial is recorded under the client's own name, before the registration that tries to name
  // another bundle. It is stored as kGXAuthorizationMaskNever, the value looked for at the end.
  in([&] { manager_->setClientAuthorization(name, kGXClientAuthorizationStatusDenied, "com.example.settings"); });
  GXNameValuePair info;
  info.set("kGXConnectionMessageClientSDKKey", 0x80000u);
  info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.other"));
  registerAndWait(info);
  in([&] {
    EXPECT_FALSE(session->isRegistered());
    GXNameValuePair entry = manager_->copyEntry(name.getClientKey());
    long long authorization = 0;
    EXPECT_TRUE(entry.get("Authorization", authorization, -1));
    EXPECT_EQ(authorization, kGXAuthorizationMaskNever);
  });
  disconnect();
}

// A session whose peer is unknown shares the empty name with every other
// such session; it must never register under it.
TEST_F(DaemonClientTest, UnresolvedPeerNeverRegisters) {
  GXLogCapture log;
  std::unique_ptr<GXDaemonClient> session;
  in([&] {
    session = unconnectedSession();
    // Called directly because there is no peer that could send this message.
    session->handleMessageRegistration(message(kRegistration));
    EXPECT_FALSE(session->hasResolvedPeer());
    EXPECT_FALSE(session->isRegistered());
    EXPECT_EQ(session->getAllowableAuthorizationMask(), 0u);
    session.reset();
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Couldn't get information from PID"));
  EXPECT_THAT(text, HasSubstr("cannot register"));
}

TEST_F(DaemonClientTest, AuthorizationMaskByResultVisibilityAssertionAndExtension) {
  writePlist(plat::paths::map("/Applications/Host.app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.host")}}));
  // The widget's bundle lies in the PlugIns directory of the host application. Sessions given its
  // identifier below stand for an extension, as opposed to the nameless sessions of the other
  // rows.
  writePlist(plat::paths::map("/Applications/Host.app/PlugIns/Widget.appex/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.host.widget")}}));
  struct Case {
    int32_t result;
    bool extension;
    bool visible;
    bool inUse;
    uint64_t mask;
  };
  // Mask 52 is 4 + 16 + 32. It has the bits for location (16) and background location (32) but not
  // the one for circular regions (2), which only 255 includes here. An extension allowed Always
  // gets just 52, as much as a WhenInUse client that is visible or held in use.
  const Case cases[] = {
      {kGXClientRegistrationResultAllowedAlways, false, false, false, 255},
      {kGXClientRegistrationResultAllowedAlways, true, false, false, 52},
      {kGXClientRegistrationResultAllowedWhenInUse, false, false, false, 0},
      {kGXClientRegistrationResultAllowedWhenInUse, false, true, false, 52},
      {kGXClientRegistrationResultAllowedWhenInUse, false, false, true, 52},
      {kGXClientRegistrationResultFailedUserDenied, false, true, true, 0},
      {kGXClientRegistrationResultFailedUnavailable, false, true, false, 0},
      {kGXClientRegistrationResultRequiresAgent, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << c.result << " ext " << c.extension << " visible " << c.visible
                                    << " inUse " << c.inUse);
    in([&] {
      auto session = unconnectedSession();
      if (c.extension) session->setClientName(Name("", "com.example.host.widget", ""));
      if (c.visible) session->enteredForeground();
      session->setInUseAssertion(c.inUse);
      session->setRegistrationResult(c.result);
      EXPECT_EQ(session->getAuthorizationMask(), c.mask);
      EXPECT_EQ(session->isAuthorizedForService(kGXClientServiceTypeLocation), (c.mask & 16) != 0);
      EXPECT_EQ(session->isAuthorizedForService(kGXClientServiceTypeBackgroundLocation), (c.mask & 32) != 0);
      EXPECT_EQ(session->isAuthorizedForService(kGXClientServiceTypeCircular), (c.mask & 2) != 0);
      // What a location message needs depends on visibility alone: 16 when visible, 32 when not.
      // The row held in use but not visible therefore needs 32, which its mask of 52 covers.
      EXPECT_EQ(session->authorizationTypeForMessage("kGXConnectionMessageLocation"), c.visible ? 16u : 32u);
    });
  }
}

// Always-use is reported only when the needed types are covered because the
// client is Always authorized, and WhenInUse would not cover them.
TEST_F(DaemonClientTest, AlwaysUseIsNotedOnlyWhenWhenInUseWouldNotCover) {
  struct Case {
    int32_t result;
    bool visible;
    uint64_t needed;
    bool noted;
  };
  // Compare each need with what WhenInUse would give: 52 when visible, 0 when not. Row one needs
  // 16, which 52 contains, so nothing is noted. Row two needs 32 against 0, and row three needs 8,
  // which 52 lacks, so both are noted. Row four needs nothing, and the client in row five is not
  // allowed Always.
  const Case cases[] = {
      {kGXClientRegistrationResultAllowedAlways, true, 16, false},
      {kGXClientRegistrationResultAllowedAlways, false, 32, true},
      {kGXClientRegistrationResultAllowedAlways, true, 8, true},
      {kGXClientRegistrationResultAllowedAlways, true, 0, false},
      {kGXClientRegistrationResultAllowedWhenInUse, true, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << c.result << " visible " << c.visible << " needed " << c.needed);
    GXLogCapture log;
    in([&] {
      auto session = unconnectedSession();
      if (c.visible) session->enteredForeground();
      session->setRegistrationResult(c.result);
      session->noteAlwaysAuthorizationUse(c.needed);
    });
    EXPECT_EQ(log.text().find("Considering whether to mark client") != std::string::npos, c.noted);
  }
}

TEST_F(DaemonClientTest, VisibilityFollowsBackgroundAfterTheGracePeriod) {
  // Time moves only when the test advances this clock, so the grace period can be followed to the
  // hundredth of a second without sleeping.
  plat::ManualClock clock;
  GXDaemonClient::setBackgroundGracePeriod(0.2);
  std::unique_ptr<GXDaemonClient> session;
  in([&] {
    session = unconnectedSession();
    session->setRegistrationResult(kGXClientRegistrationResultAllowedWhenInUse);
    session->enteredForeground();
  });
  auto visible = [&] {
    bool v = false;
    in([&] { v = session->isVisible(); });
    return v;
  };
  auto mask = [&] {
    uint64_t m = 0;
    in([&] { m = session->getAuthorizationMask(); });
    return m;
  };
  ASSERT_TRUE(visible());
  EXPECT_EQ(mask(), 52u);

  // Back within the grace period: never invisible.
  {
    GXLogCapture log;
    in([&] { session->enteredBackground(); });
    in([&] { session->enteredForeground(); });
    // Twice the grace period: if returning to the foreground had left the timer armed, it would
    // have fired by now.
    clock.advance(0.4);
    EXPECT_TRUE(visible());
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("visible, was visible (belayed outstanding transition to invisible)\n"));
    EXPECT_THAT(text, Not(HasSubstr("is now unvisible")));
  }
  // A second background keeps the first entry time and re-arms the timer.
  {
    GXLogCapture log;
    // Counting from this report, the timer is first due at 0.2. The second report at 0.1 moves
    // that to 0.3, so at 0.25 the session is still visible, although the first deadline has
    // passed, and at 0.3 it no longer is.
    in([&] { session->enteredBackground(); });
    clock.advance(0.1);
    in([&] { session->enteredBackground(); });
    clock.advance(0.15);
    EXPECT_TRUE(visible()) << "the second report re-armed the grace period";
    clock.advance(0.05);
    // The clock has reached the deadline, but the change is carried out in the silo, so the test
    // waits for it instead of reading once.
    ASSERT_TRUE(GXTestRunLoopUntil([&] { return !visible(); }));
    EXPECT_EQ(mask(), 0u);
    // Starts as true so that the check for false below can succeed only if the session was really
    // asked.
    bool foreground = true;
    in([&] {
      foreground = session->isInForeground();
      session->enteredForeground();
    });
    EXPECT_FALSE(foreground);
    in([&] { foreground = session->isInForeground(); });
    EXPECT_TRUE(foreground);
    const std::string text = log.text();
    const std::string entered = "entered background at ";
    std::vector<std::string> times;
    // Cuts the time out of each "entered background" record, from behind the phrase to the end of
    // its line. Two equal texts show that the second report kept the time of the first.
    for (size_t at = text.find(entered); at != std::string::npos; at = text.find(entered, at + 1)) {
      const size_t begin = at + entered.size();
      times.push_back(text.substr(begin, text.find('\n', begin) - begin));
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0], times[1]);
    // Searching on from the first match shows that the change to invisible was logged once only,
    // so the timer that was replaced did not fire as well.
    const size_t first = text.find("is now unvisible\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("is now unvisible\n", first + 1), std::string::npos);
    EXPECT_THAT(text, HasSubstr("now visible, was unvisible\n"));
  }
  EXPECT_EQ(mask(), 52u);
  // The session must also be destroyed inside the silo, so it is not left for the unique_ptr to do
  // on the test's thread.
  in([&] { session.reset(); });
}

TEST_F(DaemonClientTest, EntitlementsComeFromThePinnedPeerAndSuccessfulAnswersAreCached) {
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  // Two answers come back: the return value says whether the registry could be consulted, and
  // `value` whether the entitlement is granted. A missing grant is a successful query with the
  // value false, unlike the failed query for the ignored registry.
  auto check = [&](const char* name, bool& value) {
    bool ok = false;
    in([&] { ok = session->checkEntitlement(name, value); });
    return ok;
  };
  bool value = false;
  // A registry others can write is ignored as a whole: the query fails and
  // nothing is cached.
  grant({{"com.zarvo.geofixd.usage_oracle", true}}, selfExecutable(), 0666);
  EXPECT_FALSE(check("com.zarvo.geofixd.usage_oracle", value));
  grant({{"com.zarvo.geofixd.usage_oracle", true}}, selfExecutable());
  EXPECT_TRUE(check("com.zarvo.geofixd.usage_oracle", value));
  EXPECT_TRUE(value);
  // A grant for another executable of the same uid is not this peer's.
  grant({{"com.zarvo.geofixd.prompt_behavior", true}}, "/usr/bin/someone-else");
  // Asks for a second entitlement because the answer for usage_oracle is already kept by the
  // session and would not show what the new registry says.
  EXPECT_TRUE(check("com.zarvo.geofixd.prompt_behavior", value));
  EXPECT_FALSE(value);
  // Answers last for the session.
  std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
  EXPECT_TRUE(check("com.zarvo.geofixd.usage_oracle", value));
  EXPECT_TRUE(value);
}

TEST_F(DaemonClientTest, InUseAssertionNeedsTheUsageOracleAndAllThreeKeys) {
  struct Case {
    const char* what;
    bool oracle;
    const char* bundleId;  // nullptr: key absent
    const char* reason;
    const char* log;
    const char* key;  // expected in-use key afterwards
  };
  const Case cases[] = {
      {"not entitled", false, "com.example.maps", "navigation", "GXIUA: Not entitled as usage oracle", ""},
      {"missing key", true, nullptr, "navigation", "malformed: lacking required argument", ""},
      {"no reason", true, "com.example.maps", "", "Assertion requested with no reason", ""},
      // Not taken as a bundle: the target would be the name unidentified processes share.
      {"identifier spelled as a client key", true, "com.zarvo.geofixd.executable-", "navigation",
       "Neither bundleIdentifier nor bundlePath specified", ""},
      {"taken", true, "com.example.maps", "navigation", "GXIUA: Taking InUseAssertion for", "com.example.maps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.oracle) {
      grant({{"com.zarvo.geofixd.usage_oracle", true}}, selfExecutable());
    } else {
      std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
    }
    // Connecting comes after the registry has been set up, since the session keeps the answers it
    // gets. The registration that follows is needed too, because InUseAssertion is a gated
    // message.
    GXDaemonClient* session = connect();
    ASSERT_NE(session, nullptr);
    registerAndWait();
    GXLogCapture log;
    GXNameValuePair info;
    if (c.bundleId) info.set("kGXConnectionMessageBundleIdentifierKey", std::string(c.bundleId));
    // The path is sent empty in every row, so the row with the missing key lacks the bundle
    // identifier and nothing else.
    info.set("kGXConnectionMessageBundlePathKey", std::string(""));
    info.set("kGXConnectionMessagePurposeKey", std::string(c.reason));
    send("kGXConnectionMessageInUseAssertion", info);
    registerAndWait();
    EXPECT_THAT(log.text(), HasSubstr(c.log));
    std::string key;
    size_t held = 0;
    in([&] {
      key = session->getInUseAssertionClientKey();
      held = manager_->inUseAssertionCount("com.example.maps");
    });
    EXPECT_EQ(key, c.key);
    // The manager's count must agree with the session: one assertion on the maps application when
    // the session reports a key, and none when the request was refused.
    EXPECT_EQ(held, key.empty() ? 0u : 1u);
    disconnect();
    // The assertion ends with the session that took it.
    in([&] { held = manager_->inUseAssertionCount("com.example.maps"); });
    EXPECT_EQ(held, 0u);
  }
}

TEST_F(DaemonClientTest, EveryInUseAssertionASessionTookEndsWithIt) {
  // A second assertion does not end the first; the session's end must end both.
  struct Case {
    const char* what;
    const char* second;  // target of the second assertion
    const char* reason;
  };
  const Case cases[] = {
      {"another application", "com.example.weather", "forecast"},
      {"the same one again", "com.example.maps", "navigation"},
  };
  grant({{"com.zarvo.geofixd.usage_oracle", true}}, selfExecutable());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(connect(), nullptr);
    registerAndWait();
    // Both messages go over the same connection, first for maps and then for the row's second
    // target, so a single session holds whatever they produce.
    for (auto [target, reason] : {std::pair<const char*, const char*>{"com.example.maps", "navigation"},
                                  {c.second, c.reason}}) {
      GXNameValuePair info;
      info.set("kGXConnectionMessageBundleIdentifierKey", std::string(target));
      info.set("kGXConnectionMessageBundlePathKey", std::string(""));
      info.set("kGXConnectionMessagePurposeKey", std::string(reason));
      send("kGXConnectionMessageInUseAssertion", info);
    }
    registerAndWait();
    size_t maps = 0, second = 0;
    in([&] {
      maps = manager_->inUseAssertionCount("com.example.maps");
      second = manager_->inUseAssertionCount(c.second);
    });
    // At least one, not exactly one: in the second row both targets are com.example.maps, and the
    // two counts then read the same set of assertions. What matters is that both are zero after
    // the disconnect.
    EXPECT_GE(maps, 1u);
    EXPECT_GE(second, 1u);
    disconnect();
    in([&] {
      maps = manager_->inUseAssertionCount("com.example.maps");
      second = manager_->inUseAssertionCount(c.second);
    });
    EXPECT_EQ(maps, 0u);
    EXPECT_EQ(second, 0u);
  }
}

TEST_F(DaemonClientTest, TheSameInUseAssertionTakenAgainIsHeldOnce) {
  // An oracle connected for months asserting per event: each message added an
  // entry to the session's list and the manager's, until the session ended.
  grant({{"com.zarvo.geofixd.usage_oracle", true}}, selfExecutable());
  ASSERT_NE(connect(), nullptr);
  registerAndWait();
  // Six messages with two different reasons for one application. Repeats of a reason already held
  // add nothing, so the count ends at 2: one for navigation and one for forecast.
  for (const char* reason : {"navigation", "navigation", "navigation", "forecast", "navigation", "forecast"}) {
    GXNameValuePair info;
    info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.maps"));
    info.set("kGXConnectionMessageBundlePathKey", std::string(""));
    info.set("kGXConnectionMessagePurposeKey", std::string(reason));
    send("kGXConnectionMessageInUseAssertion", info);
  }
  registerAndWait();
  size_t held = 0;
  in([&] { held = manager_->inUseAssertionCount("com.example.maps"); });
  EXPECT_EQ(held, 2u);
  disconnect();
  in([&] { held = manager_->inUseAssertionCount("com.example.maps"); });
  EXPECT_EQ(held, 0u);
}

TEST_F(DaemonClientTest, WatchdogWakeAndPromptFlagsOverTheChannel) {
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  // Each variable starts with the opposite of the expected value, so a check that never ran cannot
  // pass.
  bool first = false, second = true;
  in([&] {
    // Reading the flag clears it: the first call is true and the second false, until a Watchdog
    // message from the client sets it again.
    first = session->checkWatchdog();
    second = session->checkWatchdog();
  });
  EXPECT_TRUE(first) << "a new session counts as responsive once";
  EXPECT_FALSE(second);
  send("kGXConnectionMessageWatchdog");
  registerAndWait();
  in([&] { first = session->checkWatchdog(); });
  EXPECT_TRUE(first);

  // Wake messages reach only a client that asked for them.
  {
    GXLogCapture log;
    in([&] { session->wakeupDaemonClient("com.example.sleeper"); });
    EXPECT_THAT(log.text(), HasSubstr("is not interested in kGXConnectionMessageWakeClient\n"));
  }
  send("kGXConnectionMessageRegisterSpawndManagedClients");
  registerAndWait();
  // Empties the inbox, so that the next message popped is the wake and not something the
  // registrations left behind.
  received();
  in([&] { session->wakeupDaemonClient("com.example.sleeper"); });
  auto wake = inbox_->pop();
  ASSERT_TRUE(wake);
  EXPECT_EQ((*wake)->getName(), "kGXConnectionMessageWakeClient");
  GXNameValuePair info;
  ASSERT_TRUE((*wake)->getNameValuePair(info));
  std::string key;
  EXPECT_TRUE(info.get("kGXConnectionMessageClientNameKey", key, -1));
  EXPECT_EQ(key, "com.example.sleeper");

  // Prompt flags: without the entitlement nothing changes; with it, the
  // show flag is read and cleared once.
  GXNameValuePair on;
  on.set("kGXConnectionMessageEnabledKey", true);
  {
    GXLogCapture log;
    send("kGXConnectionMessageShowLocationPrompt", on);
    registerAndWait();
    EXPECT_THAT(log.text(), HasSubstr("does not have appropriate entitlement to change prompt behaviour"));
  }
  bool show = true;
  in([&] { show = session->getAndClearShowLocationPrompt(); });
  EXPECT_FALSE(show);
}

TEST_F(DaemonClientTest, PromptFlagsWithTheEntitlement) {
  grant({{"com.zarvo.geofixd.prompt_behavior", true}}, selfExecutable());
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXNameValuePair on;
  on.set("kGXConnectionMessageEnabledKey", true);
  GXNameValuePair off;
  off.set("kGXConnectionMessageEnabledKey", false);
  send("kGXConnectionMessageShowLocationPrompt", on);
  send("kGXConnectionMessageAllowsLocationPrompts", off);
  registerAndWait();
  // The flags that clear when read are read twice, and the second read must give false.
  // locationPromptsAllowed keeps its value and is read once.
  bool first = false, second = true, allowed = true, allowance = false, allowanceAgain = true;
  in([&] {
    first = session->getAndClearShowLocationPrompt();
    second = session->getAndClearShowLocationPrompt();
    allowed = session->locationPromptsAllowed();
    allowance = session->getAndClearEnablePromptAllowance();
    allowanceAgain = session->getAndClearEnablePromptAllowance();
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(allowed);
  EXPECT_TRUE(allowance);
  EXPECT_FALSE(allowanceAgain);
}

TEST_F(DaemonClientTest, UnauthorizedMessagesAreHeldBackUpToTheBound) {
  std::unique_ptr<GXDaemonClient> session;
  GXLogCapture log;
  in([&] {
    session = unconnectedSession();
    // The client wants the message, but this session was never authorized for location. Its
    // messages are therefore kept in the pending list instead of going out.
    session->modifySubscription("kGXConnectionMessageLocation", true);
    for (int i = 0; i < 300; ++i) {
      GXNameValuePair p;
      p.set("i", i);
      session->sendMessageWithPayload("kGXConnectionMessageLocation", p);
    }
    EXPECT_EQ(session->pendingMessageCount(), GXDaemonClient::kMaxPendingMessages);
    std::deque<GXDaemonClient::MessageRef> held = session->takePendingMessages_nl();
    ASSERT_EQ(held.size(), GXDaemonClient::kMaxPendingMessages);
    GXNameValuePair oldest;
    int i = -1;
    ASSERT_TRUE(held.front()->getNameValuePair(oldest));
    oldest.get("i", i, -1);
    // The payloads are numbered from 0 to 299 and the oldest are dropped first. With a bound of N
    // the first 300 - N are gone, so the one in front carries the number 300 - N.
    EXPECT_EQ(i, 300 - static_cast<int>(GXDaemonClient::kMaxPendingMessages));
    session.reset();
  });
  EXPECT_THAT(log.text(), HasSubstr("dropping the oldest"));
}

TEST_F(DaemonClientTest, MalformedAuthorizationRequestAndUndescribedUseAreRefused) {
  GXDaemonClient* session = connect();
  ASSERT_NE(session, nullptr);
  GXNameValuePair sdk;
  sdk.set("kGXConnectionMessageClientSDKKey", uint32_t{0x80000});
  registerAndWait(sdk);  // mask 1: describes neither use
  // Five requests follow. Three are malformed: one has no status, one has the word "four", and one
  // has a number too large for 32 bits. The other two can be read and are turned down for what
  // they ask.
  GXLogCapture log;
  send("kGXConnectionMessageRequestAuthorization");
  GXNameValuePair wrongType;
  wrongType.set("kGXConnectionMessageStatusKey", std::string("four"));
  send("kGXConnectionMessageRequestAuthorization", wrongType);
  // 2^32 + 4: wrapped to 32 bits it would read as WhenInUse.
  GXNameValuePair oversized;
  oversized.set("kGXConnectionMessageStatusKey", std::string("4294967300"));
  send("kGXConnectionMessageRequestAuthorization", oversized);
  GXNameValuePair whenInUse;
  // A decimal string is read as its number, so this request is well formed and means WhenInUse. It
  // is refused only because the client's mask is 1.
  whenInUse.set("kGXConnectionMessageStatusKey", std::string("4"));
  send("kGXConnectionMessageRequestAuthorization", whenInUse);
  GXNameValuePair bogus;
  bogus.set("kGXConnectionMessageStatusKey", 9);
  send("kGXConnectionMessageRequestAuthorization", bogus);
  // Registers with the same SDK again, so that waiting for the requests does not change the
  // client's mask.
  registerAndWait(sdk);
  const std::string text = log.text();
  const std::string who = ask([&] { return session->getClientName().description(); });
  size_t malformed = 0;
  for (size_t at = text.find("Malformed authorization request from"); at != std::string::npos;
       at = text.find("Malformed authorization request from", at + 1)) {
    ++malformed;
  }
  EXPECT_EQ(malformed, 3u);
  EXPECT_THAT(text, HasSubstr("Authorization value WhenInUse requested by '" + who +
                              "' ignored because not in its allowable mask (1)\n"));
  EXPECT_THAT(text, HasSubstr("Unrecognized authorization value (9) requested by"));
}

TEST_F(DaemonClientTest, SettingsAndBundleDeclarationsAreReadWhenTheSessionIsMade) {
  struct Case {
    int override;
    const char* log;
  };
  const Case cases[] = {
      {7, "PAUSE: Override AutoPause to None\n"},
      {2, "PAUSE: Override AutoPause to On for all clients\n"},
  };
  const std::string bundle = plat::paths::map("/System/Library/LocationBundles/Quiet.bundle");
  writePlist(bundle + "/Info.plist", Value::dictionary({{"GXDisableAuthorizationRequests", Value::boolean(true)}}));
  for (const Case& c : cases) {
    // Set before the session is made, and inside the log capture's reach only afterwards, because
    // the record looked for below is written while the session is being made.
    ASSERT_TRUE(GXDaemonSettings::instance()->set("AutoPauseOverride", c.override));
    GXLogCapture log;
    bool disabled = true;
    in([&] {
      auto session = unconnectedSession();
      disabled = session->isDisableAuthorizationRequests();
      // Naming the client makes the session look at that bundle's declarations: requests are not
      // disabled before this call and are disabled after it.
      session->setClientName(Name("", "", bundle));
      EXPECT_TRUE(session->isDisableAuthorizationRequests());
    });
    EXPECT_FALSE(disabled);
    EXPECT_THAT(log.text(), HasSubstr(c.log));
  }
  // The settings belong to the whole process, so the override is taken away again; otherwise the
  // sessions of later tests would read it too.
  GXDaemonSettings::instance()->remove("AutoPauseOverride", -1);
}

TEST_F(DaemonClientTest, RequestBookkeepingIsAnInvariant) {
  std::unique_ptr<GXDaemonClient> session;
  in([&] {
    session = unconnectedSession();
    // A request is set and taken back once, which leaves none pending. Taking one again, as the
    // first death check below does, breaks the rule and stops the process.
    session->setAuthorizationRequested(GXClientManager_Type::kAuthorizationRequestAlways);
    EXPECT_EQ(session->getAndClearAuthorizationRequested(), GXClientManager_Type::kAuthorizationRequestAlways);
  });
  GXDaemonClient* raw = session.get();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs through in(), with the silo entered and the lock held, so the only thing wrong is the
  // missing request. The next check enters the silo without the guard, which leaves the missing
  // lock as the only cause.
  EXPECT_DEATH(in([&] { raw->getAndClearAuthorizationRequested(); }), "");
  // The name is changed only under the session lock.
  EXPECT_DEATH(silo()->sync([&] { raw->setClientName(Name("/usr/bin/other", "", "")); }), "");
  // The deaths took place in child processes, so the session still exists here and is destroyed in
  // its silo like the others.
  in([&] { session.reset(); });
}

}  // namespace
