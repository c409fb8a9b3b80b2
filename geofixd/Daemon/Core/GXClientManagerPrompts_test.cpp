// Authorization requests and the user's answers: a real manager with its
// registration channel, a real client connection of this process, real
// alert files answered through the alerts folder, a real "clients" store.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/alert/Alert.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/paireddevice/MessagingLink.h"
#include "platform/paireddevice/Registry.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using GXClientManager_Type::Name;
using plat::Value;
using plat::ValueRef;
using namespace std::chrono_literals;

// Settings and caches are read once per process: one root for the run.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

void writePlist(const std::string& path, const ValueRef& value) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, plat::plist::Format::Xml, bytes));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ClientManagerPromptsTest : public ::testing::Test {
 protected:
  template <class F>
  auto in(F f) {
    decltype(f()) out{};
    silo_->sync([&] { out = f(); });
    return out;
  }
  void SetUp() override {
    static int run = 0;
    tag_ = "p" + std::to_string(++run);
    GXClientManager::setPreferencesLauncher([this](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> guard(launchMutex_);
      launched_.push_back(argv);
    });
  }
  void TearDown() override {
    client_.reset();
    destroy();
    GXClientManager::setPreferencesLauncher(nullptr);
  }

  // An installed application whose display name and purposes are client
  // data: markup and format directives must come out as written.
  Name installApp(const std::string& label, const std::string& displayName = {}) {
    const std::string id = "com.example." + tag_ + label;
    writePlist(plat::paths::map("/Applications/" + tag_ + label + ".app/Info.plist"),
               Value::dictionary({{"BundleIdentifier", Value::string(id)},
                                  {"DisplayName", Value::string(displayName.empty()
                                                                    ? "Maps %s%n <b>" + label + "</b>"
                                                                    : displayName)},
                                  {"GXLocationWhenInUseUsageDescription", Value::string("while using %x")},
                                  {"GXLocationAlwaysUsageDescription", Value::string("all the time")}}));
    return Name("", id, "");
  }

  void make(bool locationServices) {
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0",
                                      Value::boolean(locationServices), "mobile"));
    destroy();
    silo_->sync([&] {
      manager_ = new GXClientManager(silo_);
      manager_->forgetAllClients();
    });
    ASSERT_EQ(in([&] { return manager_->locationServicesState(); }), locationServices ? 1 : 0);
  }
  void destroy() {
    if (!manager_) return;
    silo_->sync([&] {
      delete manager_;
      manager_ = nullptr;
    });
  }
  bool waitFor(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }

  // This process connects on the registration channel; its session then
  // stands for `name`.
  void connectAs(const Name& name) {
    client_ = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, callerQueue_,
                                                   "kGXConnectionMessageRegistration");
    client_->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
    ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->clients().size(); }) == 1; }));
    session_ = in([&] { return manager_->clients().begin()->second.get(); });
    rename(name);
  }
  void rename(const Name& name) {
    silo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      session_->setClientName(name);
    });
  }
  // For a table of cases on one session: connects as the first `name`,
  // renames the session for the next ones.
  void actAs(const Name& name) {
    if (client_) {
      rename(name);
    } else {
      connectAs(name);
    }
  }

  int32_t request(GXClientManager_Type::AuthorizationRequestType type) {
    return in([&] { return manager_->requestClientAuthorization(session_, type); });
  }
  bool pending(const Name& name) { return in([&] { return manager_->hasPendingPromptForClient(name); }); }
  long long integer(const Name& name, const char* key) {
    long long v = -1;
    in([&] { return manager_->copyEntry(name.getClientKey()); }).get(key, v, -1);
    return v;
  }
  bool boolean(const Name& name, const char* key, bool& value) {
    return in([&] { return manager_->copyEntry(name.getClientKey()); }).get(key, value, -1);
  }

  // The one alert on screen, answered with `response` as gx-alert would;
  // returns once the manager has taken the answer.
  void answer(unsigned long response, const std::function<bool()>& taken) {
    auto alerts = plat::alert::listPendingAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    std::string error;
    ASSERT_TRUE(plat::alert::writeAnswer(alerts[0].identifier, response, error)) << error;
    ASSERT_TRUE(waitFor(taken));
    // The alert is released on the run loop after the handler.
    ASSERT_TRUE(waitFor([] { return plat::alert::listPendingAlerts().empty(); }));
  }
  std::vector<std::vector<std::string>> launched() {
    std::lock_guard<std::mutex> guard(launchMutex_);
    return launched_;
  }

  std::string tag_;
  std::shared_ptr<plat::SerialQueue> callerQueue_ = plat::SerialQueue::create("test.client");
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXClientManagerPromptsTestSilo");
  GXClientManager* manager_ = nullptr;
  std::unique_ptr<GXConnectionClient> client_;
  GXDaemonClient* session_ = nullptr;
  std::mutex launchMutex_;
  std::vector<std::vector<std::string>> launched_;
};

// One alert per request, none while it is up; each answer stores what it
// says. An alert that goes away unanswered stores nothing and leaves the
// session free to ask again (its request is no longer in flight).
TEST_F(ClientManagerPromptsTest, WhenInUseRequestShowsOneAlertAndStoresTheAnswer) {
  make(true);
  struct Case {
    const char* label;
    unsigned long response;
    long long storedMask;  // -1: nothing stored
  };
  const Case cases[] = {
      {"Allowed", plat::alert::kResponseOther, 2},
      {"Refused", plat::alert::kResponseAlternate, 1},
      {"Dismissed", plat::alert::kResponseCancel, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Name app = installApp(c.label);
    actAs(app);
    EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUnavailable);
    auto alerts = plat::alert::listPendingAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].options.header.find(std::string("Maps %s%n <b>") + c.label + "</b>"), std::string::npos)
        << alerts[0].options.header;
    EXPECT_EQ(alerts[0].options.message, "while using %x");
    EXPECT_TRUE(alerts[0].options.noDefaultButton);
    EXPECT_TRUE(alerts[0].options.pendingDuringSetup);
    EXPECT_FALSE(alerts[0].options.alternateButton.empty());
    EXPECT_FALSE(alerts[0].options.otherButton.empty());
    EXPECT_TRUE(pending(app));

    {
      GXLogCapture log;
      EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestAlways), kGXClientRegistrationResultFailedUnavailable);
      EXPECT_NE(log.text().find("authorization in progress"), std::string::npos);
    }
    EXPECT_EQ(plat::alert::listPendingAlerts().size(), 1u);

    answer(c.response, [&] { return !pending(app); });
    EXPECT_EQ(integer(app, "Authorization"), c.storedMask);
  }
  // The dismissed client asks again: a new alert, no "request in flight" abort.
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUnavailable);
  EXPECT_EQ(plat::alert::listPendingAlerts().size(), 1u);
  answer(plat::alert::kResponseOther, [&] { return !pending(installApp("Dismissed")); });
  EXPECT_EQ(integer(installApp("Dismissed"), "Authorization"), 2);
}

// A session that registers as another client while its alert is up: the
// answer is for the client the alert named, and only that client waits.
TEST_F(ClientManagerPromptsTest, AnAnswerGoesToTheClientTheAlertNamed) {
  make(true);
  const Name asked = installApp("Asked");
  const Name other = installApp("Other");
  connectAs(asked);
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUnavailable);
  ASSERT_EQ(plat::alert::listPendingAlerts().size(), 1u);
  rename(other);
  EXPECT_TRUE(pending(asked));
  EXPECT_FALSE(pending(other));
  // Its alert is still up: asking again as the other client shows nothing.
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUnavailable);
  EXPECT_EQ(plat::alert::listPendingAlerts().size(), 1u);
  answer(plat::alert::kResponseOther, [&] { return !pending(asked); });
  EXPECT_EQ(integer(asked, "Authorization"), 2);
  EXPECT_EQ(integer(other, "Authorization"), -1);
}

// Always, and the one-time upgrade of a when-in-use client, which refusing
// leaves when in use and which is offered only once.
TEST_F(ClientManagerPromptsTest, AlwaysAndTheOneTimeUpgrade) {
  make(true);
  const Name app = installApp("Always");
  connectAs(app);
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestAlways), kGXClientRegistrationResultFailedUnavailable);
  ASSERT_EQ(plat::alert::listPendingAlerts().size(), 1u);
  EXPECT_EQ(plat::alert::listPendingAlerts()[0].options.message, "all the time");
  answer(plat::alert::kResponseOther, [&] { return !pending(app); });
  EXPECT_EQ(integer(app, "Authorization"), 4);

  const Name upgrader = installApp("Upgrade");
  rename(upgrader);
  silo_->sync([&] { manager_->setClientAuthorization(upgrader, kGXClientAuthorizationStatusAuthorizedWhenInUse, nullptr); });
  EXPECT_TRUE(in([&] { return manager_->consumeAuthorizationUpgrade(upgrader.getClientKey()); }));
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestUpgradeToAlways),
            kGXClientRegistrationResultAllowedWhenInUse);
  answer(plat::alert::kResponseAlternate, [&] { return !pending(upgrader); });
  EXPECT_EQ(integer(upgrader, "Authorization"), 2);
  EXPECT_FALSE(in([&] { return manager_->consumeAuthorizationUpgrade(upgrader.getClientKey()); }));
  bool available = true;
  ASSERT_TRUE(boolean(upgrader, "AuthorizationUpgradeAvailable", available));
  EXPECT_FALSE(available);
}

// Location services off: one alert per connection while the client has
// been shown fewer than two; its settings button opens the privacy page
// through the launcher, as one argument.
TEST_F(ClientManagerPromptsTest, LocationServicesOffOffersTheSettingsOncePerConnection) {
  make(false);
  const Name app = installApp("Off");
  connectAs(app);
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUserDenied);
  auto alerts = plat::alert::listPendingAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(alerts[0].options.noDefaultButton);
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUserDenied);
  EXPECT_EQ(plat::alert::listPendingAlerts().size(), 1u);

  answer(plat::alert::kResponseAlternate, [&] { return !pending(app); });
  EXPECT_EQ(integer(app, "PromptedSettings"), 1);
  ASSERT_TRUE(waitFor([&] { return !launched().empty(); }));
  EXPECT_EQ(launched()[0], std::vector<std::string>{"prefs:root=Privacy&path=LOCATION"});

  // The allowance of this connection is spent.
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUserDenied);
  EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
  EXPECT_FALSE(pending(app));
}

// A display name of any length reaches an alert cut, its length noted, so
// the alert stays one that can be listed and answered.
TEST_F(ClientManagerPromptsTest, ALongDisplayNameIsCutInTheAlert) {
  const std::string longName(size_t{1} << 20, 'M');
  for (const bool services : {true, false}) {
    SCOPED_TRACE(services ? "permission" : "location services off");
    make(services);
    const Name app = installApp(services ? "LongOn" : "LongOff", longName);
    connectAs(app);
    request(GXClientManager_Type::kAuthorizationRequestWhenInUse);
    auto alerts = plat::alert::listPendingAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_LT(alerts[0].options.header.size(), 2048u);
    EXPECT_NE(alerts[0].options.header.find(std::string(1024, 'M') + "...(1048576 bytes)"), std::string::npos);
    answer(plat::alert::kResponseCancel, [&] { return !pending(app); });
    client_.reset();
  }
}

// The trial reprompt: "settings" opens the client's own page (its key is an
// argument, never shell text) and ends the trial as "continue" would.
TEST_F(ClientManagerPromptsTest, TrialRepromptSettingsEndsTheTrial) {
  make(true);
  const Name app = installApp("Trial");
  silo_->sync([&] {
    manager_->setClientAuthorization(app, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
    GXMutexGuard guard(manager_->mutex());
    manager_->markAlwaysAuthorizationUsedForClient(app);
    EXPECT_EQ(manager_->presentTrialRepromptAlert(app), GXClientManager::RepromptAlertResult::kShown);
  });
  ASSERT_TRUE(in([&] { return manager_->repromptPromptee().has_value(); }));
  answer(plat::alert::kResponseAlternate, [&] { return !in([&] { return manager_->repromptPromptee().has_value(); }); });
  bool needsReprompt = true;
  ASSERT_TRUE(boolean(app, "TrialPeriodNeedsReprompt", needsReprompt));
  EXPECT_FALSE(needsReprompt);
  EXPECT_EQ(integer(app, "TrialPeriodBegin"), -1);
  EXPECT_EQ(integer(app, "Authorization"), 4);
  ASSERT_TRUE(waitFor([&] { return !launched().empty(); }));
  EXPECT_EQ(launched()[0], std::vector<std::string>{"prefs:root=Privacy&path=LOCATION#" + app.getClientKey()});
}

// The application was removed while its reprompt was on screen: the answer
// brings back no record, so the application installed again starts afresh
// and its next "always" has a trial of its own.
TEST_F(ClientManagerPromptsTest, TrialRepromptAnswerAfterTheClientWasForgottenKeepsNoRecord) {
  make(true);
  const Name app = installApp("Forgotten");
  silo_->sync([&] {
    manager_->setClientAuthorization(app, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
    GXMutexGuard guard(manager_->mutex());
    manager_->markAlwaysAuthorizationUsedForClient(app);
    EXPECT_EQ(manager_->presentTrialRepromptAlert(app), GXClientManager::RepromptAlertResult::kShown);
    manager_->forgetClient(app.getClientKey());
  });
  answer(plat::alert::kResponseOther, [&] { return !in([&] { return manager_->repromptPromptee().has_value(); }); });
  EXPECT_TRUE(in([&] { return manager_->copyEntry(app.getClientKey()).isEmpty(); }));
  silo_->sync([&] { manager_->setClientAuthorization(app, kGXClientAuthorizationStatusAuthorizedAlways, nullptr); });
  EXPECT_GT(integer(app, "TrialPeriodBegin"), 0);
}

// The reprompt walk over the store: an "always" client three days into a
// trial that needs a reprompt gets the alert, which stays on screen until
// the person answers; the answer ends the trial and frees the next walk.
TEST_F(ClientManagerPromptsTest, TrialRepromptWalkShowsTheAlertUntilAnswered) {
  make(true);
  const Name app = installApp("Walk");
  silo_->sync([&] {
    manager_->setClientAuthorization(app, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
    GXMutexGuard guard(manager_->mutex());
    manager_->markAlwaysAuthorizationUsedForClient(app);
    GXNameValuePair entry = manager_->copyEntry(app.getClientKey());
    entry.set("TrialPeriodBegin", GXCommonGetCurrentReferenceTime() - 259200 - 10);
    manager_->clientsStore().set(app.getClientKey(), entry);
  });
  ASSERT_TRUE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  ASSERT_TRUE(in([&] { return manager_->repromptPromptee().has_value(); }));
  EXPECT_EQ(in([&] { return manager_->repromptPromptee()->getClientKey(); }), app.getClientKey());
  // Still pending once the walk and the run loop have moved on.
  plat::RunLoop::main().runFor(50ms);
  ASSERT_EQ(plat::alert::listPendingAlerts().size(), 1u);
  // "Continue", the alert's other button.
  answer(plat::alert::kResponseOther, [&] { return !in([&] { return manager_->repromptPromptee().has_value(); }); });
  bool needsReprompt = true;
  ASSERT_TRUE(boolean(app, "TrialPeriodNeedsReprompt", needsReprompt));
  EXPECT_FALSE(needsReprompt);
  EXPECT_EQ(integer(app, "TrialPeriodBegin"), -1);
  EXPECT_EQ(integer(app, "Authorization"), 4);
  EXPECT_TRUE(launched().empty());
  // Nobody is eligible any more.
  EXPECT_FALSE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
}

// A trial begun ahead of now, the clock set back since: a small step keeps
// the trial, one beyond the trial period ends it, instead of waiting for the
// clock to catch up.
TEST_F(ClientManagerPromptsTest, TrialRepromptWalkAfterTheClockIsSetBack) {
  plat::ManualClock clock;
  make(true);
  const Name app = installApp("SetBack");
  silo_->sync([&] {
    manager_->setClientAuthorization(app, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
    GXMutexGuard guard(manager_->mutex());
    manager_->markAlwaysAuthorizationUsedForClient(app);
  });
  // Just begun: not yet.
  EXPECT_FALSE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  clock.stepReference(-3600);
  EXPECT_FALSE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  clock.stepReference(-4 * 86400.0);
  ASSERT_TRUE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  EXPECT_EQ(in([&] { return manager_->repromptPromptee()->getClientKey(); }), app.getClientKey());
  answer(plat::alert::kResponseOther, [&] { return !in([&] { return manager_->repromptPromptee().has_value(); }); });
  destroy();
}

// A session that claims to stand for a remote client and goes away while its
// alert is up: the alert goes first, then the session is looked at as a
// remote client with no prompt left.
TEST_F(ClientManagerPromptsTest, DisconnectOfARemoteProxyLooksAtItAfterTheAlertIsGone) {
  make(true);
  const Name app = installApp("Remote");
  writePlist(plat::paths::map(plat::entitlements::kRegistryPath),
             Value::dictionary({{"Grants", Value::array({Value::dictionary(
                                               {{"UID", Value::int64(getuid())},
                                                {"Entitlements", Value::dictionary({{"com.zarvo.geofixd.effective_bundle",
                                                                                     Value::boolean(true)}})}})})}}));
  connectAs(app);
  GXNameValuePair enabled;
  enabled.set("kGXConnectionMessageEnabledKey", true);
  silo_->sync([&] {
    session_->handleMessageProxyForRemoteClient(
        std::make_shared<GXConnectionMessage>("kGXConnectionMessageProxyForRemoteClient", enabled));
  });
  ASSERT_TRUE(in([&] { return session_->isRemoteClientProxy(); }));
  request(GXClientManager_Type::kAuthorizationRequestWhenInUse);
  ASSERT_TRUE(pending(app));
  GXLogCapture log;
  client_.reset();
  ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->clients().empty(); }); }));
  const std::string text = log.text();
  EXPECT_NE(text.find("canceling notification for " + app.description()), std::string::npos);
  EXPECT_NE(text.find("PROMPTSYNC: Found a client that appears remote, but they aren't in fPromptClients, client, " +
                      app.getClientKey()),
            std::string::npos);
  ASSERT_TRUE(waitFor([] { return plat::alert::listPendingAlerts().empty(); }));
  std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
}

// A watch client's prompt is shown here through a provider that connects as
// its proxy; once the user has answered, the provider is let go, so one is
// not kept for every client the watch ever asked about.
TEST_F(ClientManagerPromptsTest, AnsweredRemotePromptReleasesItsProvider) {
  make(true);
  const Name app = installApp("Watch");
  writePlist(plat::paths::map(plat::entitlements::kRegistryPath),
             Value::dictionary({{"Grants", Value::array({Value::dictionary(
                                               {{"UID", Value::int64(getuid())},
                                                {"Entitlements", Value::dictionary({{"com.zarvo.geofixd.effective_bundle",
                                                                                     Value::boolean(true)}})}})})}}));
  auto link = plat::paireddevice::MessagingLink::createPair();
  plat::paireddevice::Registry registry;
  auto providers = [&] { return in([&] { return manager_->usageSync()->promptProviderCount(); }); };
  silo_->sync([&] {
    manager_->setUsageSync(std::make_unique<GXClientManagerUsageSyncManager>(
        *manager_, silo_, GXClientManagerUsageSyncManager::Role::Companion, link.second, &registry));
    manager_->usageSync()->requestAuthorizationForRemoteClientWithKey(
        app.getClientKey(), kGXClientAuthorizationStatusAuthorizedWhenInUse, false);
  });
  EXPECT_EQ(providers(), 1u);
  ASSERT_TRUE(waitFor([&] { return pending(app); }));
  answer(plat::alert::kResponseOther, [&] { return providers() == 0; });
  EXPECT_EQ(integer(app, "Authorization"), 2);
  // The proxy's connection ends with its provider.
  ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->clients().empty(); }); }));
  silo_->sync([&] { manager_->setUsageSync(nullptr); });
  std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
}

// A client that goes away takes its alert with it; a late answer finds nothing.
TEST_F(ClientManagerPromptsTest, DisconnectWithdrawsTheAlert) {
  make(true);
  const Name app = installApp("Gone");
  connectAs(app);
  EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUnavailable);
  auto alerts = plat::alert::listPendingAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  client_.reset();
  ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->clients().empty(); }); }));
  EXPECT_FALSE(pending(app));
  ASSERT_TRUE(waitFor([] { return plat::alert::listPendingAlerts().empty(); }));
  std::string error;
  EXPECT_FALSE(plat::alert::writeAnswer(alerts[0].identifier, plat::alert::kResponseOther, error));
  EXPECT_EQ(integer(app, "Authorization"), -1);
}

// An account service and its application are denied together: either one
// asking while the other is denied is denied at once, without an alert.
TEST_F(ClientManagerPromptsTest, ACoupledServiceOrApplicationIsDeniedWhileItsPartnerIsDenied) {
  make(true);
  const Name service("", "", plat::paths::map("/System/Library/Accounts/ChirperAccounts.bundle"));
  const Name application("", "com.zarvo.chirper", "");
  const struct {
    const char* what;
    Name denied, asking;
  } cases[] = {{"service denied", service, application}, {"application denied", application, service}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    silo_->sync([&] { manager_->forgetAllClients(); });
    silo_->sync([&] { manager_->setClientAuthorization(c.denied, kGXClientAuthorizationStatusDenied, nullptr); });
    ASSERT_EQ(in([&] { return manager_->getClientStaticRegistrationResult(c.denied); }),
              kGXClientRegistrationResultFailedUserDenied);
    actAs(c.asking);
    EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), kGXClientRegistrationResultFailedUserDenied);
    EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
    EXPECT_FALSE(pending(c.asking));
    EXPECT_EQ(in([&] { return manager_->getClientStaticRegistrationResult(c.asking); }),
              kGXClientRegistrationResultFailedUserDenied);
  }
}

// Restrictions freeze the settings: an authorized client keeps what it has,
// any other is denied, and nobody is asked.
TEST_F(ClientManagerPromptsTest, FrozenSettingsKeepAnAuthorizationAndDenyTheRestWithoutAnAlert) {
  make(true);
  const struct {
    const char* label;
    int32_t stored;  // -1: nothing stored
    int32_t result, status;
  } cases[] = {
      {"FrozenAlways", kGXClientAuthorizationStatusAuthorizedAlways, kGXClientRegistrationResultAllowedAlways,
       kGXClientAuthorizationStatusAuthorizedAlways},
      {"FrozenInUse", kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientRegistrationResultAllowedWhenInUse,
       kGXClientAuthorizationStatusAuthorizedWhenInUse},
      {"FrozenNew", -1, kGXClientRegistrationResultFailedUserDenied, kGXClientAuthorizationStatusRestricted},
  };
  for (const auto& c : cases) {
    if (c.stored >= 0) {
      silo_->sync([&] { manager_->setClientAuthorization(installApp(c.label), c.stored, nullptr); });
    }
  }
  auto restrict = [&](bool on) {
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.homeboard", "HBParentalControlsEnabled", Value::boolean(on), "mobile"));
    ValueRef capabilities = Value::array();
    capabilities->append(Value::string("location"));
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.homeboard", "HBParentalControlsCapabilities", capabilities, "mobile"));
    silo_->sync([&] { manager_->checkRestrictions(true); });
  };
  restrict(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Name app = installApp(c.label);
    actAs(app);
    EXPECT_EQ(request(GXClientManager_Type::kAuthorizationRequestWhenInUse), c.result);
    EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
    EXPECT_FALSE(pending(app));
    EXPECT_EQ(in([&] { return manager_->registrationResultToAuthorizationStatus(c.result); }), c.status);
  }
  restrict(false);
}

// Requests that have no alert of their own while location services are on
// show nothing and return the stored result.
TEST_F(ClientManagerPromptsTest, OnDemandAndEnableRequestsShowNothingWhileLocationServicesAreOn) {
  make(true);
  const Name app = installApp("NoAlert");
  connectAs(app);
  for (auto type : {GXClientManager_Type::kAuthorizationRequestOnDemand,
                    GXClientManager_Type::kAuthorizationRequestEnableLocationServices}) {
    SCOPED_TRACE(static_cast<int>(type));
    EXPECT_EQ(request(type), kGXClientRegistrationResultFailedUnavailable);
    EXPECT_TRUE(plat::alert::listPendingAlerts().empty());
    EXPECT_FALSE(pending(app));
  }
}

// A client's own request: when in use asks once; always while allowed when
// in use is the one-time upgrade; a request the client already holds, one
// already offered or one while another is in flight shows nothing.
TEST_F(ClientManagerPromptsTest, AClientsOwnRequestBecomesTheAlertItsStateCallsFor) {
  make(true);
  const Name app = installApp("Own");
  // Registered as the application, which the entitlement allows: the usage
  // descriptions of its bundle decide what it may ask for.
  ValueRef grants = Value::array();
  grants->append(Value::dictionary(
      {{"UID", Value::int64(getuid())},
       {"Entitlements", Value::dictionary({{"com.zarvo.geofixd.effective_bundle", Value::boolean(true)}})}}));
  writePlist(plat::paths::map("/etc/entitlements.plist"), Value::dictionary({{"Grants", grants}}));
  connectAs(Name());
  GXNameValuePair registration;
  registration.set("kGXConnectionMessageBundleIdentifierKey", app.bundleId);
  silo_->sync([&] {
    session_->handleMessageRegistration(
        std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", registration));
  });
  std::filesystem::remove(plat::paths::map("/etc/entitlements.plist"));
  ASSERT_EQ(in([&] { return session_->getClientName().getClientKey(); }), app.getClientKey());
  auto ask = [&](int32_t status) {
    silo_->sync([&] { session_->requestAuthorization(status); });
  };
  auto result = [&] {
    return in([&] {
      GXMutexGuard guard(manager_->mutex());
      return session_->getRegistrationResult();
    });
  };
  ask(kGXClientAuthorizationStatusAuthorizedWhenInUse);
  auto alerts = plat::alert::listPendingAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].options.message, "while using %x");
  const std::string dontAllow = alerts[0].options.alternateButton;
  {
    GXLogCapture log;
    ask(kGXClientAuthorizationStatusAuthorizedAlways);
    EXPECT_NE(log.text().find("already in flight"), std::string::npos);
  }
  answer(plat::alert::kResponseOther, [&] { return !pending(app); });
  ASSERT_TRUE(waitFor([&] { return result() == kGXClientRegistrationResultAllowedWhenInUse; }));

  ask(kGXClientAuthorizationStatusAuthorizedAlways);
  alerts = plat::alert::listPendingAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].options.message, "all the time");
  EXPECT_NE(alerts[0].options.alternateButton, dontAllow);  // the upgrade's own cancel
  answer(plat::alert::kResponseAlternate, [&] { return !pending(app); });
  EXPECT_EQ(integer(app, "Authorization"), 2);

  for (int32_t status : {kGXClientAuthorizationStatusAuthorizedAlways, kGXClientAuthorizationStatusAuthorizedWhenInUse}) {
    ask(status);
    EXPECT_TRUE(plat::alert::listPendingAlerts().empty()) << status;
    EXPECT_FALSE(pending(app)) << status;
  }
  EXPECT_EQ(integer(app, "Authorization"), 2);
}

TEST_F(ClientManagerPromptsTest, RegistrationResultsToStatuses) {
  make(true);
  const std::pair<int32_t, int32_t> cases[] = {
      {kGXClientRegistrationResultAllowedAlways, kGXClientAuthorizationStatusAuthorizedAlways},
      {kGXClientRegistrationResultAllowedWhenInUse, kGXClientAuthorizationStatusAuthorizedWhenInUse},
      {kGXClientRegistrationResultFailedUserDenied, kGXClientAuthorizationStatusDenied},
      {kGXClientRegistrationResultFailedBlacklisted, kGXClientAuthorizationStatusRestricted},
      {kGXClientRegistrationResultFailedUnavailable, kGXClientAuthorizationStatusNotDetermined},
      {kGXClientRegistrationResultRequiresAgent, kGXClientAuthorizationStatusNotDetermined},
      {kGXClientRegistrationResultMissing, kGXClientAuthorizationStatusDenied},
      {7, kGXClientAuthorizationStatusNotDetermined},
  };
  for (const auto& [result, status] : cases) {
    EXPECT_EQ(in([&, result = result] { return manager_->registrationResultToAuthorizationStatus(result); }), status)
        << result;
  }
  make(false);
  EXPECT_EQ(in([&] { return manager_->registrationResultToAuthorizationStatus(kGXClientRegistrationResultAllowedAlways); }),
            kGXClientAuthorizationStatusDenied);
}

}  // namespace
