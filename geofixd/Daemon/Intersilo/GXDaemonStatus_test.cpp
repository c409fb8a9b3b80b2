// The vended daemon status service, driven through the platform as the daemon
// meets it: power messages (plat::SystemPower), state words of system-wide
// notifications, the radio preferences file and a power-supply tree under a
// private root. Listeners are real clients in a silo of their own.
//
// The service is one per process, so each test leaves it as it found it
// (awake, no keep-alives, no requests).
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/clock/ManualClock.h"
#include "platform/netlink/NetworkReachability.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/power/PowerRegistry.h"
#include "platform/runloop/RunLoop.h"
#include "platform/sleep/SystemPower.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

// The Wi-Fi adapter is registered beside the status adapter because the expected maximum
// reachability in QueriesAnswerFromTheirState rests on a Wi-Fi interface.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Type = GXDaemonStatus_Type;

// Writes beside the target and renames over it, so whoever watches the path reads the old text or
// the complete new one, not a half-written file. The temporary file is in the same directory,
// which keeps the rename within one file system.
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string temporary = path + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename; otherwise the
    // target could appear with its text still in the buffer.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  fs::rename(temporary, path);
}

// Goes through paths::map so that the path lies under the private root and the host's own power
// supplies are not touched.
std::string supply(const std::string& name, const std::string& attribute) {
  return plat::paths::map("/sys/class/power_supply/" + name + "/" + attribute);
}

// What the device looks like before the service starts.
class TemporaryRoot : public plat::testing::PlatformRootEnvironment {
 protected:
  // The battery test builds on these values: 50 % and discharging, with external power off, must
  // give level 50.0, not connected, not charged. For the radio preferences just the directory is
  // made; the file appears when a test writes it.
  void prepare() override {
    fs::create_directories(fs::path(plat::paths::map(GXDaemonStatus::kRadioPreferencesPath)).parent_path());
    writeFile(supply("BAT0", "type"), "Battery\n");
    writeFile(supply("BAT0", "capacity"), "50\n");
    writeFile(supply("BAT0", "status"), "Discharging\n");
    writeFile(supply("AC", "type"), "Mains\n");
    writeFile(supply("AC", "online"), "0\n");
  }
};
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new TemporaryRoot);

// Waits by running the main loop instead of sleeping, because platform notifications arrive on the
// main thread and a blocked wait would hold them back.
bool pumpUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }

// Runs the block in the status silo and returns when it is done, so blocks may capture locals by
// reference. A fatal assertion inside the lambda leaves just the lambda; ran then stays false and
// fails the outer assertion too. It also catches a doSync that never called the block.
void inStatus(const std::function<void(GXDaemonStatus*)>& block) {
  bool ran = false;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    ASSERT_NE(status, nullptr);
    block(status);
    ran = true;
  });
  ASSERT_TRUE(ran);
}

// Holds its own copy of the data, since the callback receives it by reference and the tests look
// at it later from another thread.
struct Event {
  int32_t notification;
  Type::NotificationData data;
};

// A client of the vended service in its own silo.
class Listener {
 public:
  Listener() : silo_(GXDispatchSilo::create("GXDaemonStatusTestListener")) {
    // The client gets this as a raw context pointer, so the listener must stay at its address and
    // outlive the client.
    silo_->sync([&] { client_ = Type::Client::create(&Listener::onStatus, this, silo_); });
  }
  ~Listener() {
    // The client is destroyed in the silo its callbacks use, and sync waits for that, so the mutex
    // and the event list are still there for a callback that runs before it.
    silo_->sync([&] { client_.reset(); });
  }

  // A template because notifications and requests are registered in the same way but are different
  // enum types. It settles before returning, so a remembered value handed over at registration is
  // already counted when the caller looks.
  template <class N>
  void registerFor(N value) {
    silo_->sync([&] { client_->registerForNotification(value); });
    settle();
  }
  template <class N>
  void unregisterFor(N value) {
    silo_->sync([&] { client_->unregisterForNotification(value); });
    settle();
  }
  // Lets every call queued so far reach the service and its answers reach us.
  void settle() {
    // The order matters: handling the calls in the status silo is what queues the answers for this
    // silo, so this silo is passed second. The other way round, settle could return with an answer
    // still waiting.
    inStatus([](GXDaemonStatus*) {});
    silo_->sync([] {});
  }

  // Returns copies in order of arrival, so callers can index and keep them without the lock while
  // further events come in.
  std::vector<Event> received(int32_t notification) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const Event& e : events_) {
      if (e.notification == notification) out.push_back(e);
    }
    return out;
  }
  size_t count(int32_t notification) { return received(notification).size(); }
  // n is the total since the listener was made, not the number of new events; to wait for one
  // more, take the count before the action and pass that plus one.
  bool waitFor(int32_t notification, size_t n) {
    return pumpUntil([&] { return count(notification) >= n; });
  }

 private:
  static void onStatus(int32_t first, const Type::Notification& notification, const Type::NotificationData& data,
                       void* context) {
    EXPECT_EQ(first, 0);
    auto* self = static_cast<Listener*>(context);
    // Callbacks run in the listener's silo while the test thread reads the list, hence the lock.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back({notification, data});
  }

  std::shared_ptr<GXSilo> silo_;
  std::unique_ptr<Type::Client> client_;
  std::mutex mutex_;
  std::vector<Event> events_;
};

// Values published in one test can still be remembered in the next, which is why several tests
// take a count or a starting value first and compare against it.
class GXDaemonStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXDaemonStatus::kServiceName));
    // Acknowledgements are collected process-wide; clearing them lets each test compare the
    // complete list, not just its end.
    plat::SystemPower::shared().clearAcknowledgementsForTesting();
  }

  // Call the result inside statusSilo()->sync. A fetch replies before it returns, so a local
  // captured by reference holds the answer as soon as sync is back.
  static std::shared_ptr<GXDaemonStatusAdapter> adapter() {
    return std::dynamic_pointer_cast<GXDaemonStatusAdapter>(
        GXServiceVendor::getServiceWithName(GXDaemonStatus::kServiceName));
  }
  static std::shared_ptr<GXSilo> statusSilo() { return GXServiceVendor::getSiloForService(GXDaemonStatus::kServiceName); }

  // Tells that at least one transaction of this name is held, not how many.
  static bool transactionHeld(const std::string& name) {
    for (const auto& t : plat::power::heldTransactions()) {
      if (t.name == name) return true;
    }
    return false;
  }
  static std::vector<int64_t> acks() { return plat::SystemPower::shared().acknowledgements(); }

  // Posts a state word as the platform's notification tool does.
  static void postState(const char* name, uint64_t state) {
    auto& centre = plat::SystemNotificationCenter::shared();
    // The word is set before the post because observers read it when the notification reaches
    // them; posted first, they could still find the old value.
    ASSERT_TRUE(centre.setState(name, state));
    ASSERT_TRUE(centre.post(name));
  }
};

// Message 41 stays unacknowledged while keep-alives 0x10 and 0x20 are held, and the release of the
// last one acknowledges it. The test then follows the wake messages until the sleeping transaction
// is gone.
TEST_F(GXDaemonStatusTest, WillSleepWaitsForTheLastKeepAlive) {
  Listener listener;
  listener.registerFor(Type::kNotificationSleep);
  listener.registerFor(Type::kNotificationWake);

  inStatus([](GXDaemonStatus* s) {
    EXPECT_TRUE(s->registerPowerKeepAlive(true, 0x10, "first"));
    EXPECT_TRUE(s->registerPowerKeepAlive(true, 0x20, "second"));
    // The number identifies a keep-alive, not the text: 0x20 under another text leaves the count
    // at 2, and a single release of 0x20 is enough later on.
    EXPECT_TRUE(s->registerPowerKeepAlive(true, 0x20, "second again"));  // kept once
    EXPECT_EQ(s->keepAliveCount(), 2u);
    EXPECT_TRUE(s->holdsKeepAliveTransaction());
  });
  EXPECT_TRUE(transactionHeld("GXDaemonStatus.keepalive"));

  // The checks that follow do not wait, so they also require the message to have been handled by
  // the time deliver returns.
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillSleep, 41);
  EXPECT_TRUE(acks().empty());
  EXPECT_TRUE(transactionHeld("GXDaemonStatus.sleeping"));
  // Sleep is published although the acknowledgement is still held back, so clients hear of the
  // coming sleep before it is allowed.
  ASSERT_TRUE(listener.waitFor(Type::kNotificationSleep, 1));

  // "Can sleep?" is answered at once whatever is held.
  plat::SystemPower::shared().deliver(plat::SystemPower::kCanSleep, 40);
  // The list shows the order of acknowledging, not of delivery: 40 came after 41 but is answered
  // first, and 41 is still open.
  EXPECT_EQ(acks(), std::vector<int64_t>{40});

  inStatus([](GXDaemonStatus* s) {
    EXPECT_TRUE(s->isSleeping());
    EXPECT_FALSE(s->registerPowerKeepAlive(true, 0x30, "late"));  // refused while about to sleep
    EXPECT_EQ(s->keepAliveCount(), 2u);
    EXPECT_TRUE(s->registerPowerKeepAlive(false, 0x99, "unknown"));  // removes nothing
    EXPECT_TRUE(s->registerPowerKeepAlive(false, 0x10, "first"));
  });
  // One of the two keep-alives is left, so 41 must still be missing here.
  EXPECT_EQ(acks(), std::vector<int64_t>{40});
  EXPECT_TRUE(transactionHeld("GXDaemonStatus.keepalive"));

  // Taking out the last keep-alive does two things at once: it acknowledges the pending 41 and
  // ends the keep-alive transaction.
  inStatus([](GXDaemonStatus* s) { EXPECT_TRUE(s->registerPowerKeepAlive(false, 0x20, "second")); });
  EXPECT_EQ(acks(), (std::vector<int64_t>{40, 41}));
  EXPECT_FALSE(transactionHeld("GXDaemonStatus.keepalive"));
  inStatus([](GXDaemonStatus* s) {
    EXPECT_FALSE(s->holdsKeepAliveTransaction());
    // A release with nothing held answers false, whereas the unknown 0x99 answered true while two
    // others were held. The result therefore does not tell whether the number was found.
    EXPECT_FALSE(s->registerPowerKeepAlive(false, 0x20, "empty"));
    EXPECT_FALSE(s->holdsKeepAliveTransaction());
  });

  // Waking: Wake at "will power on", the transaction until "has powered on".
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillPowerOn, 42);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationWake, 1));
  // Between the two wake messages the service already counts as awake but keeps the transaction,
  // which covers the time until the system is fully up.
  inStatus([](GXDaemonStatus* s) {
    EXPECT_FALSE(s->isSleeping());
    EXPECT_TRUE(s->holdsSleepTransaction());
  });
  plat::SystemPower::shared().deliver(plat::SystemPower::kHasPoweredOn, 43);
  EXPECT_FALSE(transactionHeld("GXDaemonStatus.sleeping"));
  // The wake messages 42 and 43 ask for no acknowledgement, so the list is unchanged.
  EXPECT_EQ(acks(), (std::vector<int64_t>{40, 41}));
  listener.settle();
  // A single Wake shows that "has powered on" does not publish a second one after "will power on".
  EXPECT_EQ(listener.count(Type::kNotificationWake), 1u);
  EXPECT_EQ(listener.count(Type::kNotificationSleep), 1u);
}

// The platform hands a power message to the callbacks it copied when the
// delivery began, so one may reach the service after its notifier has gone
// and another has been made: the message is handled by the running one.
TEST_F(GXDaemonStatusTest, PowerMessageOnItsWayReachesTheServiceMadeAgain) {
  auto& power = plat::SystemPower::shared();
  // Ahead of the notifier's registration, this one holds the delivery.
  GXServiceVendor::retireServiceWithName(GXDaemonStatus::kServiceName);
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  const auto holder = power.registerForMessages([&](plat::SystemPower::Message, int64_t identifier) {
    // Lets other messages pass, so that just the delivery of 77 is held up.
    if (identifier != 77) return;
    std::unique_lock<std::mutex> lock(mutex);
    holding = true;
    // The mutex is given up inside the wait, which is when the test thread can see holding and go
    // on to replace the service.
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  EXPECT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXDaemonStatus::kServiceName));
  // Passing through the status silo lets the start finish there, so the new notifier is
  // registered, behind the holder, before the message goes out.
  inStatus([](GXDaemonStatus*) {});

  // Delivered on a thread of its own because deliver blocks in the holder until released is set;
  // on the test thread that would never happen.
  std::thread platform([&] { power.deliver(plat::SystemPower::kCanSleep, 77); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Once the holder has been entered, the delivery has its copy of the callbacks, including that
    // of the notifier retired next. Retiring earlier would test nothing.
    changed.wait(lock, [&] { return holding; });
  }
  GXServiceVendor::retireServiceWithName(GXDaemonStatus::kServiceName);
  EXPECT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXDaemonStatus::kServiceName));
  inStatus([](GXDaemonStatus*) {});
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the mutex so that the holder cannot check the condition, miss the change and then
    // sleep through the notification.
    released = true;
  }
  changed.notify_all();
  // Joining first ends the delivery, so the acknowledgement list is final when it is compared.
  platform.join();
  // The holder refers to this test's local variables, so it must not stay registered after they
  // are gone.
  power.unregister(holder);

  // Exactly one entry: the message is neither lost with the old notifier nor acknowledged by both.
  EXPECT_EQ(acks(), std::vector<int64_t>{77});
}

// With no keep-alive to wait for, message 7 is acknowledged during its own delivery, yet the
// service stays in the sleeping state until a later message ends it.
TEST_F(GXDaemonStatusTest, WillSleepWithoutKeepAlivesIsAcknowledgedAtOnce) {
  Listener listener;
  listener.registerFor(Type::kNotificationWake);
  EXPECT_FALSE(GXDaemonStatus::sleepAnnounced());
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillSleep, 7);
  EXPECT_EQ(acks(), std::vector<int64_t>{7});
  inStatus([](GXDaemonStatus* s) { EXPECT_TRUE(s->isSleeping()); });
  // Read from outside the silo, as the location controller does per fix.
  EXPECT_TRUE(GXDaemonStatus::sleepAnnounced());

  // The sleep is called off: Wake, and the transaction goes at once.
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillNotSleep, 8);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationWake, 1));
  EXPECT_FALSE(transactionHeld("GXDaemonStatus.sleeping"));
  EXPECT_FALSE(GXDaemonStatus::sleepAnnounced());
  inStatus([](GXDaemonStatus* s) {
    EXPECT_FALSE(s->isSleeping());
    // A registration is accepted again, unlike during the announced sleep. The release that
    // follows leaves no keep-alive behind for the next test.
    EXPECT_TRUE(s->registerPowerKeepAlive(true, 1, "after"));
    EXPECT_TRUE(s->registerPowerKeepAlive(false, 1, "after"));
  });
  // Calling the sleep off is not acknowledged: 8 does not appear.
  EXPECT_EQ(acks(), std::vector<int64_t>{7});
}

// "Recently woke" is measured on the clock every timer reads: a change 2 s
// after "will power on" carries it, one 3.5 s after does not.
TEST_F(GXDaemonStatusTest, RecentlyWokeLastsThreeSecondsOnTheDaemonsClock) {
  Listener listener;
  listener.registerFor(Type::kNotificationReachability);
  int32_t initial = 0;
  // The starting reachability depends on the routes of the machine running the test, so it is read
  // and not assumed.
  inStatus([&](GXDaemonStatus* s) { initial = s->getReachability(); });
  const uint32_t reachable = plat::NetworkReachability::kReachable;
  // The reverse of reachabilityForFlags: flags that bring back the starting value. Unavailable
  // gives 0, Small gives reachable plus WWAN, Large gives reachable alone.
  const uint32_t initialFlags = initial == Type::kReachabilityUnavailable ? 0u
                                : initial == Type::kReachabilitySmall
                                    ? reachable | plat::NetworkReachability::kIsWWAN
                                    : reachable;
  // These flags must lead to a different value, or no change would be published. From Large, 0
  // leads to Unavailable; from Unavailable or Small, reachable alone leads to Large.
  const uint32_t otherFlags = initial == Type::kReachabilityLarge ? 0u : reachable;
  // Registration may already have handed over a remembered value; before is thus also the index of
  // the first event caused below.
  const size_t before = listener.count(Type::kNotificationReachability);

  // Installed ahead of the wake messages so that the wake time and both changes are read from the
  // same clock, which moves just by the amounts given below.
  plat::ManualClock clock;
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillPowerOn, 90);
  plat::SystemPower::shared().deliver(plat::SystemPower::kHasPoweredOn, 91);
  clock.advance(2.0);
  inStatus([&](GXDaemonStatus* s) { s->onNetworkReachabilityNotification(nullptr, otherFlags); });
  // The steps add up: 2.0 + 1.5 = 3.5 s since "will power on", past the three-second limit, while
  // the first change came at 2.0 s.
  clock.advance(1.5);
  inStatus([&](GXDaemonStatus* s) { s->onNetworkReachabilityNotification(nullptr, initialFlags); });
  ASSERT_TRUE(listener.waitFor(Type::kNotificationReachability, before + 2));

  std::vector<Event> events = listener.received(Type::kNotificationReachability);
  const Type::ReachabilityChange& away = events[before].data.reachabilityChange;
  const Type::ReachabilityChange& back = events[before + 1].data.reachabilityChange;
  EXPECT_EQ(away.previous, initial);
  EXPECT_TRUE(away.recentlyWoke);
  EXPECT_FALSE(away.aboutToSleep);
  EXPECT_EQ(back.current, initial);
  EXPECT_FALSE(back.recentlyWoke);
}

// The watcher listens to the published notifications while the other two listeners hold the
// requests behind them, so its counts show exactly when a request set starts or ends.
TEST_F(GXDaemonStatusTest, RequestsPublishOnFirstAndLastRegistration) {
  Listener watcher;
  watcher.registerFor(Type::kNotificationLinger);
  watcher.registerFor(Type::kNotificationPenaltyFree);
  Listener a;
  Listener b;
  auto lingerCount = [] {
    // Starts at -1 so that a count that was never fetched cannot pass for 0.
    int n = -1;
    const Type::Notification requests[] = {static_cast<Type::Notification>(Type::kRequestLinger)};
    inStatus([&](GXDaemonStatus* s) { n = s->countClientsForNotifications(requests, 1); });
    return n;
  };

  EXPECT_EQ(lingerCount(), 0);
  a.registerFor(Type::kRequestLinger);
  // By now the request has been handled in the status silo; settling the watcher brings in what
  // that published for it.
  watcher.settle();
  EXPECT_EQ(watcher.count(Type::kNotificationLinger), 1u);
  EXPECT_EQ(lingerCount(), 1);

  // The number of requesters goes 1, 2, 1 and does not touch 0, so the watcher must see nothing
  // new although the client that asked first has left.
  b.registerFor(Type::kRequestLinger);
  a.unregisterFor(Type::kRequestLinger);
  watcher.settle();
  EXPECT_EQ(watcher.count(Type::kNotificationLinger), 1u);
  EXPECT_EQ(lingerCount(), 1);

  b.unregisterFor(Type::kRequestLinger);
  watcher.settle();
  // The second Linger event marks the end of the last request, just as the first marked the
  // beginning.
  EXPECT_EQ(watcher.count(Type::kNotificationLinger), 2u);
  EXPECT_EQ(lingerCount(), 0);
  // Nothing is ever published under the request's own value.
  EXPECT_EQ(a.count(Type::kRequestLinger) + b.count(Type::kRequestLinger), 0u);

  // PenaltyFree is remembered; Linger is not.
  a.registerFor(Type::kRequestPenaltyFree);
  watcher.settle();
  EXPECT_EQ(watcher.count(Type::kNotificationPenaltyFree), 1u);
  Listener late;
  late.registerFor(Type::kNotificationPenaltyFree);
  late.registerFor(Type::kNotificationLinger);
  EXPECT_EQ(late.count(Type::kNotificationPenaltyFree), 1u);
  EXPECT_EQ(late.count(Type::kNotificationLinger), 0u);
  // The end of the last request is published as well, and no request is left behind for the
  // following test.
  a.unregisterFor(Type::kRequestPenaltyFree);
  watcher.settle();
  EXPECT_EQ(watcher.count(Type::kNotificationPenaltyFree), 2u);
}

TEST_F(GXDaemonStatusTest, StateWordsPublishAsTheirNotificationsSay) {
  // One posted state word and the boolean it must become. Display is inverted (1 gives false, 0
  // gives true), while for the lock state any value but 0 counts as true, shown with 3. The
  // repeated battery saver row proves that an equal value is published again, unlike a thermal
  // level.
  struct Case {
    const char* name;
    Type::Notification notification;
    uint64_t state;
    bool expected;
  };
  const Case cases[] = {
      {GXDaemonStatus::kDisplayNotification, Type::kNotificationDisplay, 1, false},  // blanked: display off
      {GXDaemonStatus::kDisplayNotification, Type::kNotificationDisplay, 0, true},
      {GXDaemonStatus::kLockStateNotification, Type::kNotificationLockScreen, 3, true},
      {GXDaemonStatus::kLockStateNotification, Type::kNotificationLockScreen, 0, false},
      {GXDaemonStatus::kBatterySaverNotification, Type::kNotificationBatterySaverMode, 1, true},
      {GXDaemonStatus::kBatterySaverNotification, Type::kNotificationBatterySaverMode, 1, true},  // again
  };
  Listener listener;
  // Each of these notifications occurs in two rows and is registered twice, so the counts of 1
  // below also show that registering again does not replay the remembered value.
  for (const Case& c : cases) listener.registerFor(c.notification);
  // The values read at construction are remembered and handed over at once.
  EXPECT_EQ(listener.count(Type::kNotificationDisplay), 1u);
  EXPECT_TRUE(listener.received(Type::kNotificationDisplay)[0].data.boolean);
  EXPECT_EQ(listener.count(Type::kNotificationLockScreen), 1u);
  EXPECT_EQ(listener.count(Type::kNotificationBatterySaverMode), 1u);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.state));
    // Taken before the post, so the wait can be met just by an event that arrives afterwards, and
    // back() is then the one to check.
    const size_t before = listener.count(c.notification);
    postState(c.name, c.state);
    ASSERT_TRUE(listener.waitFor(c.notification, before + 1));
    EXPECT_EQ(listener.received(c.notification).back().data.boolean, c.expected);
  }
}

TEST_F(GXDaemonStatusTest, ThermalPublishesOnlyChangedLevels) {
  Listener listener;
  listener.registerFor(Type::kNotificationThermal);
  listener.registerFor(Type::kNotificationDisplay);
  ASSERT_EQ(listener.count(Type::kNotificationThermal), 1u);  // remembered from construction
  const int32_t initial = listener.received(Type::kNotificationThermal)[0].data.integer;

  // Picks a level that differs from the current one, since an equal level would publish nothing
  // and the wait would fail: High leads to Medium, anything else to High.
  const int32_t level = initial == Type::kThermalLevelHigh ? Type::kThermalLevelMedium : Type::kThermalLevelHigh;
  postState(GXDaemonStatus::kThermalLevelNotification, level);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationThermal, 2));
  EXPECT_EQ(listener.received(Type::kNotificationThermal)[1].data.integer, level);

  // The same level again publishes nothing; a display post behind it marks
  // that the thermal post has been handled.
  const size_t displays = listener.count(Type::kNotificationDisplay);
  postState(GXDaemonStatus::kThermalLevelNotification, level);
  postState(GXDaemonStatus::kDisplayNotification, 0);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationDisplay, displays + 1));
  EXPECT_EQ(listener.count(Type::kNotificationThermal), 2u);
}

TEST_F(GXDaemonStatusTest, AirplaneModeIsNotRememberedButQueried) {
  Listener listener;
  listener.registerFor(Type::kNotificationAirplaneMode);
  // registerFor has settled, so a remembered value would have arrived by now.
  EXPECT_EQ(listener.count(Type::kNotificationAirplaneMode), 0u);

  postState(GXDaemonStatus::kAirplaneModeNotification, 1);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationAirplaneMode, 1));
  EXPECT_TRUE(listener.received(Type::kNotificationAirplaneMode)[0].data.boolean);
  inStatus([](GXDaemonStatus* s) {
    bool on = false;
    EXPECT_TRUE(s->getAirplaneMode(on));
    EXPECT_TRUE(on);
  });
  bool replied = false;
  statusSilo()->sync([&] { adapter()->fetchIsAirplaneModeEnabledWithReply([&](bool on) { replied = on; }); });
  EXPECT_TRUE(replied);

  Listener late;
  late.registerFor(Type::kNotificationAirplaneMode);
  EXPECT_EQ(late.count(Type::kNotificationAirplaneMode), 0u);

  // Besides turning airplane mode off again, this proves that the late listener was registered all
  // along: its count of 0 above was not due to a failed registration.
  postState(GXDaemonStatus::kAirplaneModeNotification, 0);
  ASSERT_TRUE(late.waitFor(Type::kNotificationAirplaneMode, 1));
  EXPECT_FALSE(late.received(Type::kNotificationAirplaneMode)[0].data.boolean);
}

TEST_F(GXDaemonStatusTest, TetheringCountIsRememberedForTheFetch) {
  // The -1 tells a reply that never came from a real count of 0.
  auto fetchCount = [] {
    int count = -1;
    statusSilo()->sync([&] { adapter()->fetchWirelessModemClientCountWithReply([&](int n) { count = n; }); });
    return count;
  };
  EXPECT_EQ(fetchCount(), 0);  // nothing published yet

  Listener listener;
  listener.registerFor(Type::kNotificationWirelessModem);
  postState(GXDaemonStatus::kTetheringNotification, 3);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationWirelessModem, 1));
  EXPECT_EQ(listener.received(Type::kNotificationWirelessModem)[0].data.integer, 3);
  EXPECT_EQ(fetchCount(), 3);

  // A count that is no 32-bit integer is not published; the display post
  // behind it marks that it has been handled.
  listener.registerFor(Type::kNotificationDisplay);
  // 1ull << 40 is 1099511627776, far above the largest 32-bit value 2147483647; cut down to 32
  // bits it would read as 0 and wrongly replace the 3.
  postState(GXDaemonStatus::kTetheringNotification, 1ull << 40);
  postState(GXDaemonStatus::kDisplayNotification, 0);
  // Two Display events are needed: the first is the remembered value from registering, the second
  // is the marker post.
  ASSERT_TRUE(listener.waitFor(Type::kNotificationDisplay, 2));
  EXPECT_EQ(listener.count(Type::kNotificationWirelessModem), 1u);
  EXPECT_EQ(fetchCount(), 3);
}

TEST_F(GXDaemonStatusTest, RestrictedPowerModeFollowsTheRadioPreferences) {
  Listener listener;
  listener.registerFor(Type::kNotificationRestrictedPowerMode);
  // The first event is the value remembered from construction, false because no preferences file
  // had been written then.
  ASSERT_EQ(listener.count(Type::kNotificationRestrictedPowerMode), 1u);
  EXPECT_FALSE(listener.received(Type::kNotificationRestrictedPowerMode)[0].data.boolean);

  // Replaces the whole preferences file with a binary property list holding this one key. A failed
  // assertion in here leaves just the lambda; the wait that follows then reports the missing
  // event.
  auto write = [](bool on) {
    plat::ValueRef root = plat::Value::dictionary();
    root->setEntry("LowPowerMode", plat::Value::boolean(on));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
    writeFile(plat::paths::map(GXDaemonStatus::kRadioPreferencesPath), std::string(bytes.begin(), bytes.end()));
  };
  write(true);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationRestrictedPowerMode, 2));
  EXPECT_TRUE(listener.received(Type::kNotificationRestrictedPowerMode)[1].data.boolean);
  inStatus([](GXDaemonStatus* s) { EXPECT_TRUE(s->isRestrictedPowerModeEnabled()); });

  // Every applied change publishes, also with the same value.
  write(true);
  ASSERT_TRUE(listener.waitFor(Type::kNotificationRestrictedPowerMode, 3));
  write(false);
  // Waits for the value and not for a count, so it holds however many publications the writes
  // cause. The list already has three events, so back() is valid.
  ASSERT_TRUE(pumpUntil([&] {
    auto r = listener.received(Type::kNotificationRestrictedPowerMode);
    return !r.back().data.boolean;
  }));
  inStatus([](GXDaemonStatus* s) { EXPECT_FALSE(s->isRestrictedPowerModeEnabled()); });
}

TEST_F(GXDaemonStatusTest, QueriesAnswerFromTheirState) {
  Listener listener;
  listener.registerFor(Type::kNotificationMigration);
  listener.registerFor(Type::kNotificationPushService);
  inStatus([](GXDaemonStatus* s) {
    // The name is the notification's number written as decimal text.
    EXPECT_EQ(s->notificationName(Type::kNotificationReachability), "6");
    // Starts as true, so the false below shows that the query wrote its answer; the returned true
    // says that the query worked, not that there is a connection.
    bool connected = true;
    EXPECT_TRUE(s->isPushServiceConnected(connected));
    EXPECT_FALSE(connected);  // no push service on this platform
    // The default Wi-Fi recording has an interface, so Wi-Fi makes it large.
    EXPECT_EQ(GXDaemonStatus::getMaxReachability(), Type::kReachabilityLarge);
    s->migrationPerformed();
  });
  listener.settle();
  EXPECT_EQ(listener.count(Type::kNotificationMigration), 1u);
  EXPECT_EQ(listener.count(Type::kNotificationPushService), 0u);  // not published at construction

  int reachability = -1;
  // Starts at -2 against -1 for the other variable, so two answers that never came could not
  // compare equal.
  int32_t current = -2;
  inStatus([&](GXDaemonStatus* s) { current = s->getReachability(); });
  statusSilo()->sync([&] { adapter()->fetchReachabilityWithReply([&](int r) { reachability = r; }); });
  EXPECT_EQ(reachability, current);

  EXPECT_EQ(GXDaemonStatus::reachabilityForFlags(0), Type::kReachabilityUnavailable);
  // WWAN says which kind of link it is, not that it works: without the reachable flag the result
  // stays Unavailable.
  EXPECT_EQ(GXDaemonStatus::reachabilityForFlags(plat::NetworkReachability::kIsWWAN), Type::kReachabilityUnavailable);
  EXPECT_EQ(GXDaemonStatus::reachabilityForFlags(plat::NetworkReachability::kReachable), Type::kReachabilityLarge);
  EXPECT_EQ(GXDaemonStatus::reachabilityForFlags(plat::NetworkReachability::kReachable |
                                                 plat::NetworkReachability::kIsWWAN),
            Type::kReachabilitySmall);
}

// Runs last among the battery cases (gtest keeps file order): the observation
// starts with the first Battery client and then lives on.
TEST_F(GXDaemonStatusTest, BatteryFollowsThePowerSupplyTree) {
  // Starts as true so that the false below must come from the reply.
  bool connected = true;
  statusSilo()->sync([&] { adapter()->fetchIsBatteryConnectedWithReply([&](bool c) { connected = c; }); });
  EXPECT_FALSE(connected);  // nothing remembered yet

  Listener listener;
  // The observation starts on the main silo, so the first event comes while the wait below runs
  // the main loop, not during this registration.
  listener.registerFor(Type::kNotificationBattery);
  // The first update always publishes (the stored level is -1).
  ASSERT_TRUE(listener.waitFor(Type::kNotificationBattery, 1));
  Type::Battery first = listener.received(Type::kNotificationBattery)[0].data.battery;
  EXPECT_DOUBLE_EQ(first.level, 50.0);
  EXPECT_FALSE(first.connected);
  EXPECT_FALSE(first.charged);

  // Waits until the service itself holds the given raw capacity. This shows that an update was
  // handled even when it publishes nothing, which a count of events could not.
  auto propertiesHold = [](int32_t capacity) {
    return pumpUntil([&] {
      plat::ValueRef properties;
      inStatus([&](GXDaemonStatus* s) { s->copyBatteryProperties(properties); });
      int32_t current = -1;
      return properties && properties->entry("CurrentCapacity") &&
             properties->entry("CurrentCapacity")->numberAs(current) && current == capacity;
    });
  };

  // 50.9 % is not different enough; 51.0 % is.
  fs::remove(supply("BAT0", "capacity"));
  // With the percentage file gone the level comes from the charge files: 509 / 1000 is 50.9, just
  // 0.9 away from the published 50.0, while 510 / 1000 is 51.0 and a full point away.
  writeFile(supply("BAT0", "charge_full"), "1000\n");
  writeFile(supply("BAT0", "charge_now"), "509\n");
  ASSERT_TRUE(propertiesHold(509));
  // Settling after the service has taken in 509 makes the unchanged count meaningful; checked
  // earlier, it could pass because the update had not arrived.
  listener.settle();
  EXPECT_EQ(listener.count(Type::kNotificationBattery), 1u);
  writeFile(supply("BAT0", "charge_now"), "510\n");
  ASSERT_TRUE(listener.waitFor(Type::kNotificationBattery, 2));
  EXPECT_DOUBLE_EQ(listener.received(Type::kNotificationBattery)[1].data.battery.level, 51.0);

  // External power alone publishes, with the previous connected state.
  writeFile(supply("AC", "online"), "1\n");
  // Only the AC supply changed, so the event also shows that the followed battery's update takes
  // in external power.
  ASSERT_TRUE(listener.waitFor(Type::kNotificationBattery, 3));
  Type::Battery plugged = listener.received(Type::kNotificationBattery)[2].data.battery;
  EXPECT_TRUE(plugged.connected);
  EXPECT_FALSE(plugged.wasConnected);
  statusSilo()->sync([&] { adapter()->fetchIsBatteryConnectedWithReply([&](bool c) { connected = c; }); });
  EXPECT_TRUE(connected);

  // Levels from odd capacities, straight into the handler, once the tree's
  // events have all been handled.
  plat::RunLoop::main().runFor(50ms);
  // Raw capacities and the percentage they must give. With a maximum of 0 nothing can be divided
  // and 50 stands as it is; 150 of 100 is capped at 100; -5 is raised to 0; 30 of 60 is 50.
  struct Case {
    int32_t current;
    int32_t maximum;
    double level;
  };
  const Case cases[] = {{50, 0, 50.0}, {150, 100, 100.0}, {-5, 100, 0.0}, {30, 60, 50.0}};
  bool flip = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.maximum));
    // The tree left charged at false, so the rows use true, false, true, false and each differs
    // from the one before.
    flip = !flip;  // a change of the charged flag makes every case publish
    plat::ValueRef properties = plat::Value::dictionary();
    properties->setEntry("CurrentCapacity", plat::Value::int32(c.current));
    properties->setEntry("MaxCapacity", plat::Value::int32(c.maximum));
    properties->setEntry("ExternalConnected", plat::Value::boolean(true));
    properties->setEntry("FullyCharged", plat::Value::boolean(flip));
    Type::NotificationData data;
    inStatus([&](GXDaemonStatus* s) {
      s->onBatteryNotification(properties);
      // Read in the same block as the handler call, so no other update can get in between and
      // replace the remembered value.
      EXPECT_TRUE(s->getNotification(Type::kNotificationBattery, data));
    });
    EXPECT_DOUBLE_EQ(data.battery.level, c.level);
    EXPECT_EQ(data.battery.charged, flip);
  }

  // Without a capacity or the connected state nothing is published.
  listener.settle();
  const size_t before = listener.count(Type::kNotificationBattery);
  // Both capacities are given and would mean 10 %, far from the last level of 50; just
  // ExternalConnected is absent, so the silence must come from that.
  plat::ValueRef partial = plat::Value::dictionary();
  partial->setEntry("CurrentCapacity", plat::Value::int32(10));
  partial->setEntry("MaxCapacity", plat::Value::int32(100));
  inStatus([&](GXDaemonStatus* s) { s->onBatteryNotification(partial); });
  listener.settle();
  EXPECT_EQ(listener.count(Type::kNotificationBattery), before);

  // Losing the last Battery client leaves the observation running.
  listener.unregisterFor(Type::kNotificationBattery);
  // unregisterFor has settled, so the service has already dealt with the client's leaving when the
  // flag is read.
  inStatus([](GXDaemonStatus* s) { EXPECT_TRUE(s->isRegisteredForBatteryStatus()); });
}

}  // namespace
