// The vended bridge: made by the vendor by name, reached through proxies,
// followed by the logger. A post of "com.zarvo.geofixd/Prefs" from another
// process makes the daemon settings re-read and the logger apply the new
// levels, live, while the main run loop runs.
#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXKernoteTestSupport.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using Kind = GXKernoteNotifier_Type::Notification;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using gx_kernote_testing::postFromTool;
using gx_kernote_testing::writeDaemonPreferences;

bool runUntil(const std::function<bool()>& done) {
  return plat::testing::runMainUntil(done);
}

// The flag belongs to the notifier's silo, so it is read there through doSync. While the service
// is unavailable the block does not run and the answer stays false, so runUntil simply goes on
// polling.
bool daemonSettingsObserved() {
  bool observed = false;
  GXKernoteNotifier::doSync([&](GXKernoteNotifier* n) { observed = n && n->isRegisteredForDaemonSettings(); });
  return observed;
}

TEST(GXKernoteNotifierAdapter, LoggerFollowsLevelsPostedFromAnotherProcess) {
  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(-1)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  GXLog* log = GXLog::instance();
  log->setSettings(GXDaemonSettings::instance());
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogInfo));
  // The logger's client registers asynchronously; posts before the
  // observation exists are not for it.
  ASSERT_TRUE(runUntil(daemonSettingsObserved));

  // This changes only the file: the settings object in this process keeps the values it read
  // before, until something calls synchronize on it.
  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(kGXLogInfo)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  // Nothing changes until the notification arrives.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(30));
  // Still off after 30 ms of run loop, which shows that the change below comes from the
  // notification and not from the logger watching the file.
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogInfo));

  postFromTool("com.zarvo.geofixd/Prefs");
  ASSERT_TRUE(runUntil([] { return GXLogIsEnabled("Generic", kGXLogInfo); }));
  // -5 differs from the default of -1 passed to get, so a variable left untouched could not be
  // taken for a default.
  int32_t level = -5;
  EXPECT_TRUE(GXDaemonSettings::instance()->get("LogFileLevel", level, -1));
  EXPECT_EQ(level, kGXLogInfo);

  // And back down again.
  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(kGXLogError)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  postFromTool("com.zarvo.geofixd/Prefs");
  // Warning is tested rather than Info, because Info would also be off at a file level of warning;
  // this holds only once the lower level, error, has been applied.
  ASSERT_TRUE(runUntil([] { return !GXLogIsEnabled("Generic", kGXLogWarning); }));

  // The logger is one per process, so the settings lent to it here are taken back before another
  // test runs.
  log->setSettings(nullptr);
}

// Filled in the listener's silo and read from the main thread, hence the mutex. The client keeps a
// bare pointer to it as context, so it must outlive that client.
struct Listener {
  std::mutex mutex;
  std::vector<int> received;
  static void onNotification(int32_t, const Kind& kind, const GXNotifier_Type::NotificationData&, void* context) {
    auto* self = static_cast<Listener*>(context);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->received.push_back(static_cast<int>(kind));
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return received.size();
  }
};

TEST(GXKernoteNotifierAdapter, VendedServiceDeliversUntilItIsRetired) {
  EXPECT_EQ(GXKernoteNotifierAdapter::getSilo()->identifier(), "GXKernoteNotifierSilo");
  EXPECT_EQ(GXKernoteNotifierAdapter::getSilo(), GXKernoteNotifierAdapter::getSilo());
  EXPECT_TRUE(GXServiceVendor::isServiceEnabled("GXKernoteNotifier"));

  auto silo = GXDispatchSilo::create("GXKernoteListenerSilo");
  std::unique_ptr<GXKernoteNotifier_Type::Client> client;
  // A client of `to` for the nudge, in once the running notifier has seen it.
  const auto subscribe = [&](Listener& to) {
    // A client must be made in the silo its callback runs in, so both creation and registration go
    // through sync.
    silo->sync([&] {
      client = GXKernoteNotifier_Type::Client::create(&Listener::onNotification, &to, silo);
      ASSERT_TRUE(client);
      client->registerForNotification(GXKernoteNotifier_Type::SuggestedActionNudge);
    });
    // Registration is only queued when the sync returns. A post made before the observation is in
    // place would be lost, so wait until the notifier reports it.
    ASSERT_TRUE(runUntil([] {
      bool observed = false;
      GXKernoteNotifier::doSync([&](GXKernoteNotifier* n) { observed = n && n->isRegisteredForSuggestedActionNudge(); });
      return observed;
    }));
  };
  Listener listener;
  // A fatal assertion inside the lambda returns from the lambda alone; the wrapper makes it end
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(subscribe(listener));

  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  ASSERT_TRUE(runUntil([&] { return listener.count() == 1; }));

  // Kept only to show that a notifier was running. Retiring the service destroys the object, so
  // the pointer must not be followed afterwards.
  GXKernoteNotifier* first = nullptr;
  GXKernoteNotifier::doSync([&](GXKernoteNotifier* n) { first = n; });
  ASSERT_NE(first, nullptr);
  GXServiceVendor::retireServiceWithName("GXKernoteNotifier");
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXKernoteNotifier"));
  EXPECT_EQ(GXKernoteNotifier::instance(GXKernoteNotifierAdapter::getSilo()), nullptr);
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  // That nothing arrives cannot be polled for, so the run loop gets 60 ms to bring a callback in.
  // The empty syncs then wait behind whatever was queued in the listener's silo, so a stray
  // delivery would be counted before the check.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(60));
  for (int i = 0; i < 3; ++i) silo->sync([] {});
  EXPECT_EQ(listener.count(), 1u);
  // The client's destructor has to run in its silo, even though the service it was bound to has
  // gone.
  silo->sync([&] { client.reset(); });

  // Started again, the service has a new notifier that takes clients and
  // delivers (the retired one was shut down and destroyed in its silo).
  Listener again;
  ASSERT_NO_FATAL_FAILURE(subscribe(again));
  // Only checked for null: the new notifier may lie at the old one's address, so comparing it with
  // `first` would prove nothing.
  EXPECT_NE(GXKernoteNotifier::instance(GXKernoteNotifierAdapter::getSilo()), nullptr);
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  ASSERT_TRUE(runUntil([&] { return again.count() == 1; }));
  // The first listener's client was destroyed before the restart, so its count stays at the one
  // delivery from before retirement.
  EXPECT_EQ(listener.count(), 1u);
  silo->sync([&] { client.reset(); });
}

}  // namespace
