// The bridge's logic on a private notifier in a private silo, fed by real
// system-wide notifications (posted in this process and by the gx-notify
// tool) and delivered through the main run loop: one observation per kind
// however many clients, withdrawal with the last client, the settings reload
// before clients are told, unknown values, and shutdown.
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXKernoteTestSupport.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using Kind = GXKernoteNotifier_Type::Notification;

// The daemon settings are one per process: one root for the whole run.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using gx_kernote_testing::postFromTool;
using gx_kernote_testing::writeDaemonPreferences;

bool runUntil(const std::function<bool()>& done) {
  return plat::testing::runMainUntil(done);
}

// Runs the main loop for a fixed time, for checks that nothing more arrives; an expected arrival
// is awaited with runUntil instead.
void settle() { plat::RunLoop::main().runFor(std::chrono::milliseconds(60)); }

// One client together with what it received. Its address is the client's context, so it must stay
// put while the client lives; the mutex is there because the callback runs in the silo while the
// test reads from the main thread.
struct Listener {
  std::unique_ptr<GXKernoteNotifier_Type::Client> client;
  std::mutex mutex;
  std::vector<int> received;
  // Read inside the callback: what the daemon settings hold at that moment.
  std::vector<int32_t> markers;

  static void onNotification(int32_t first, const Kind& kind, const GXNotifier_Type::NotificationData&,
                             void* context) {
    auto* self = static_cast<Listener*>(context);
    EXPECT_EQ(first, 0);
    // -1 stands for a marker missing from the settings, so it cannot be confused with the 1, 5 and
    // 6 that the reload test writes.
    int32_t marker = -1;
    GXDaemonSettings::instance()->get("GXKernoteTestMarker", marker, -1);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->received.push_back(static_cast<int>(kind));
    self->markers.push_back(marker);
  }
  std::vector<int> got() {
    std::lock_guard<std::mutex> guard(mutex);
    return received;
  }
};

// Builds the notifier directly, without the vendor, and puts its listeners in the same silo, as
// the client constructor taking a notifier requires. Everything that touches the notifier or a
// client goes through silo->sync.
class GXKernoteNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXKernoteNotifierTestSilo");
    silo->sync([&] { notifier = std::make_unique<GXKernoteNotifier>(silo); });
  }
  void TearDown() override {
    // Clients go first, and the drain lets their queued farewells reach a notifier that still
    // exists; only then is it destroyed, inside its silo. A test that has already reset the
    // notifier passes through here unharmed, since resetting an empty pointer does nothing.
    silo->sync([&] {
      for (auto& l : listeners) l->client.reset();
    });
    drain();
    silo->sync([&] { notifier.reset(); });
  }

  Listener* addListener(std::initializer_list<Kind> kinds) {
    // Held by pointer, so that growth of the vector does not move a Listener whose address a
    // client already holds.
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    silo->sync([&] {
      l->client = std::make_unique<GXKernoteNotifier_Type::Client>(notifier.get(), silo, &Listener::onNotification, l);
      for (Kind k : kinds) l->client->registerForNotification(k);
    });
    // Registrations are queued, not done, when the sync above returns; after the drain the
    // notifier has handled them and observed() can be trusted to show them.
    drain();
    return l;
  }
  // Each empty sync waits behind the tasks queued before it, and those may queue further ones, so
  // several rounds let a short chain of tasks run out.
  void drain() {
    for (int i = 0; i < 3; ++i) silo->sync([] {});
  }
  // {daemon settings, keep apps, nudge} observed.
  std::vector<bool> observed() {
    std::vector<bool> v;
    silo->sync([&] {
      v = {notifier->isRegisteredForDaemonSettings(), notifier->isRegisteredForKeepAppsUpToDate(),
           notifier->isRegisteredForSuggestedActionNudge()};
    });
    return v;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXKernoteNotifier> notifier;
  std::vector<std::unique_ptr<Listener>> listeners;
};

// Follows one kind from no clients to two and back to none. The flag goes up with the first client
// and comes down only with the last.
TEST_F(GXKernoteNotifierTest, OneObservationPerKindWhateverTheNumberOfClients) {
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));
  Listener* a = addListener({GXKernoteNotifier_Type::DaemonSettings});
  Listener* b = addListener({GXKernoteNotifier_Type::DaemonSettings});
  EXPECT_EQ(observed(), (std::vector<bool>{true, false, false}));

  // A second add is refused and leaves the one observation.
  silo->sync([&] { notifier->registerForDaemonSettings(true); });
  postFromTool(GXKernoteNotifier::kDaemonSettingsNotification);
  ASSERT_TRUE(runUntil([&] { return a->got().size() == 1 && b->got().size() == 1; }));
  // Had the refused add left a second observation, each listener would get a second 0. The first
  // arrival alone cannot show that, so extra time is given before the lists are compared.
  settle();
  EXPECT_EQ(a->got(), std::vector<int>{0});
  EXPECT_EQ(b->got(), std::vector<int>{0});

  silo->sync([&] { a->client->unregisterForNotification(GXKernoteNotifier_Type::DaemonSettings); });
  drain();
  EXPECT_EQ(observed(), (std::vector<bool>{true, false, false}));
  // This empties the kind's registrations, which makes the template call
  // unregisterForNotificationInternal; the earlier unregistration left one client and so did not.
  silo->sync([&] { b->client->unregisterForNotification(GXKernoteNotifier_Type::DaemonSettings); });
  drain();
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));
  // Withdrawing what is not there changes nothing.
  silo->sync([&] { notifier->registerForDaemonSettings(false); });
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));

  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(GXKernoteNotifier::kDaemonSettingsNotification));
  settle();
  // The total of 2 is one delivery each from the first post; the post after withdrawal adds none.
  EXPECT_EQ(a->got().size() + b->got().size(), 2u);
}

TEST_F(GXKernoteNotifierTest, EachKindReachesOnlyItsClients) {
  Listener* settings = addListener({GXKernoteNotifier_Type::DaemonSettings});
  Listener* apps = addListener({GXKernoteNotifier_Type::KeepAppsUpToDate});
  // Registers for kind 2 before kind 1, yet receives {1, 2} below: the order follows the posts,
  // not the registrations.
  Listener* nudge = addListener({GXKernoteNotifier_Type::SuggestedActionNudge, GXKernoteNotifier_Type::KeepAppsUpToDate});
  EXPECT_EQ(observed(), (std::vector<bool>{true, true, true}));

  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kKeepAppsUpToDateNotification));
  ASSERT_TRUE(runUntil([&] { return apps->got().size() == 1 && nudge->got().size() == 1; }));
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  ASSERT_TRUE(runUntil([&] { return nudge->got().size() == 2; }));
  // Time for a wrongly routed delivery to show up before the lists are checked.
  settle();
  EXPECT_TRUE(settings->got().empty());
  EXPECT_EQ(apps->got(), std::vector<int>{1});
  EXPECT_EQ(nudge->got(), (std::vector<int>{1, 2}));
}

TEST_F(GXKernoteNotifierTest, RemovingTheLastClientWithdrawsAllItsKinds) {
  Listener* both = addListener({GXKernoteNotifier_Type::DaemonSettings, GXKernoteNotifier_Type::SuggestedActionNudge});
  Listener* other = addListener({GXKernoteNotifier_Type::KeepAppsUpToDate});
  EXPECT_EQ(observed(), (std::vector<bool>{true, true, true}));
  // Destroying a client ends its registrations one by one. Kinds 0 and 2 had no other client and
  // are withdrawn, while kind 1 is kept by the other listener.
  silo->sync([&] { both->client.reset(); });
  drain();
  EXPECT_EQ(observed(), (std::vector<bool>{false, true, false}));
  (void)other;
}

TEST_F(GXKernoteNotifierTest, SettingsAreReloadedBeforeAnyClientIsTold) {
  writeDaemonPreferences({{"GXKernoteTestMarker", plat::Value::int32(1)}});
  // Loads marker 1 into the process's settings first, so a client told before the reload would
  // record 1 instead of 5.
  ASSERT_TRUE(GXDaemonSettings::instance()->synchronize());
  Listener* l = addListener({GXKernoteNotifier_Type::DaemonSettings});

  writeDaemonPreferences({{"GXKernoteTestMarker", plat::Value::int32(5)}});
  postFromTool(GXKernoteNotifier::kDaemonSettingsNotification);
  ASSERT_TRUE(runUntil([&] { return l->got().size() == 1; }));

  // The platform's profile-list change reloads the same way.
  writeDaemonPreferences({{"GXKernoteTestMarker", plat::Value::int32(6)}});
  // The second system-wide name behind the same kind: the listener gets DaemonSettings again, this
  // time with marker 6.
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(plat::kProfileListChangedNotification));
  ASSERT_TRUE(runUntil([&] { return l->got().size() == 2; }));
  // markers has no locking accessor, so the lock is taken here. got() must not be called while it
  // is held, because std::mutex is not recursive.
  std::lock_guard<std::mutex> guard(l->mutex);
  EXPECT_EQ(l->markers, (std::vector<int32_t>{5, 6}));
}

TEST_F(GXKernoteNotifierTest, UnknownValuesAreRefusedAndNamesAreDecimal) {
  silo->sync([&] {
    // 3 is the first value past the last kind. The enum has a fixed underlying type, so the cast
    // is well defined and the value arrives unchanged.
    EXPECT_FALSE(notifier->registerForNotificationInternal(static_cast<Kind>(3)));
    EXPECT_FALSE(notifier->unregisterForNotificationInternal(static_cast<Kind>(3)));
    EXPECT_EQ(notifier->notificationName(GXKernoteNotifier_Type::KeepAppsUpToDate), "1");
    EXPECT_EQ(notifier->notificationName(static_cast<Kind>(3)), "3");
  });
  // The template does not look at the hook's result, so this client stays on record for value 3;
  // what matters is that no observation comes of it.
  addListener({static_cast<Kind>(3)});
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));
}

TEST_F(GXKernoteNotifierTest, AfterShutdownNothingReachesClients) {
  Listener* l = addListener({GXKernoteNotifier_Type::DaemonSettings, GXKernoteNotifier_Type::KeepAppsUpToDate,
                             GXKernoteNotifier_Type::SuggestedActionNudge});
  EXPECT_EQ(observed(), (std::vector<bool>{true, true, true}));
  // Only shut down, not destroyed: the notifier and its client both stay alive, so silence
  // afterwards is due to the shutdown itself. The observations are withdrawn within this call,
  // although no client has left.
  silo->sync([&] { notifier->shutdown(); });
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));

  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kDaemonSettingsNotification));
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kKeepAppsUpToDateNotification));
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  // The order matters: the main loop must first run any callbacks, which could queue deliveries in
  // the silo, and only then does draining the silo bring those to light.
  settle();
  drain();
  EXPECT_TRUE(l->got().empty());
  // Registrations after shutdown are ignored.
  addListener({GXKernoteNotifier_Type::DaemonSettings});
  EXPECT_EQ(observed(), (std::vector<bool>{false, false, false}));
}

// The main thread's waiter for a sync it makes: calls `onWait` once the
// task is queued, then waits for it like any sync.
class WaiterThatTells : public plat::DispatchQueue::ThreadWaiter {
 public:
  explicit WaiterThatTells(std::function<void()> onWait) : onWait_(std::move(onWait)) {}
  void waitUntil(const std::function<bool()>& done) override {
    // Emptied before it is called, so it runs for the first wait only. It has to come before the
    // waiting starts: here it opens the gate that blocks the silo, and without that the sync would
    // never finish.
    if (onWait_) std::exchange(onWait_, nullptr)();
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested under the mutex that wake also takes, so a wake cannot slip in
    // between the test and going to sleep.
    woken_.wait(lock, done);
    // Counted once the wait is over, so a value above 0 means that a sync has run to its end.
    ++waits;
  }
  void wake() override {
    std::lock_guard<std::mutex> guard(mutex_);
    woken_.notify_all();
  }
  std::atomic<int> waits{0};

 private:
  std::function<void()> onWait_;
  std::mutex mutex_;
  std::condition_variable woken_;
};

// Puts the notifier's destruction in the silo's queue ahead of the callback's own task. The
// callback carries a weak pointer, so its task finds no notifier and does nothing.
TEST_F(GXKernoteNotifierTest, ANotificationOnItsWayFindsNoDestroyedNotifier) {
  silo->sync([&] { notifier->registerForDaemonSettings(true); });
  // The silo is busy, and its owner retires the notifier next; the
  // notification's callback then waits for the silo behind the destruction.
  std::promise<void> gate;
  // Setting a promise twice throws, and open is called both by the waiter and at the end of the
  // test; the flag lets only the first call through.
  std::atomic<bool> opened{false};
  auto open = [&] {
    if (!opened.exchange(true)) gate.set_value();
  };
  // Holds the silo until the gate opens. The destruction queued next is second in line, and the
  // sync made by the callback comes third.
  silo->async([waiting = gate.get_future().share()] { waiting.wait(); });
  silo->async([&] { notifier.reset(); });
  WaiterThatTells waiter(open);
  // Installed after the last sync of the preparation, because an earlier one would have used up
  // onWait and opened the gate too soon.
  plat::DispatchQueue::setThreadWaiter(&waiter);
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(GXKernoteNotifier::kDaemonSettingsNotification));
  const bool delivered = runUntil([&] { return waiter.waits.load() > 0; });
  // Removed before the waiter goes out of scope and before the sync below, which would otherwise
  // use it.
  plat::DispatchQueue::setThreadWaiter(nullptr);
  // If the callback never came, the gate is still shut; opening it here keeps the syncs below and
  // in TearDown from waiting forever.
  open();
  EXPECT_TRUE(delivered);
  silo->sync([&] { EXPECT_EQ(notifier, nullptr); });
}

}  // namespace
