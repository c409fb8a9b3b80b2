// Sessions of one executable registering one after another: each new one is
// told its own result, the ones before it are not told again, so the work
// (log records, status messages, publications) grows with the count, not its
// square.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXSiloValue.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

// A manager made in a silo of its own, a listener counting its authorization
// publications, and clients of one executable (this program) registering.
struct Rig {
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXClientManagerRegistrationTestSilo");
  GXClientManager* manager = nullptr;
  std::atomic<size_t> publications{0};
  std::unique_ptr<GXClientManager_Type::Client> listener;
  std::shared_ptr<plat::SerialQueue> queue = plat::SerialQueue::create("test.registration.clients");
  std::shared_ptr<std::atomic<size_t>> replies = std::make_shared<std::atomic<size_t>>(0);
  std::shared_ptr<std::atomic<size_t>> statuses = std::make_shared<std::atomic<size_t>>(0);
  std::vector<std::unique_ptr<GXConnectionClient>> clients;

  Rig() {
    EXPECT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0",
                                      plat::Value::boolean(true), "mobile"));
    silo->sync([&] {
      manager = new GXClientManager(silo);
      manager->forgetAllClients();
      listener = GXClientManager_Type::Client::create(
          [this](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData&,
                 void*) {
            if (n == GXClientManager_Type::kNotificationAuthorization) ++publications;
          },
          nullptr, silo);
      listener->registerForNotification(GXClientManager_Type::kNotificationAuthorization);
    });
  }
  ~Rig() {
    clients.clear();
    silo->sync([&] {
      listener.reset();
      delete manager;
    });
  }

  // One more client, once its registration is answered.
  bool connect() {
    auto client = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, queue,
                                                       "kGXConnectionMessageRegistration");
    client->setHandlerForMessage("kGXConnectionMessageRegistration", [replies = replies](auto) { ++*replies; });
    client->setHandlerForMessage("kGXConnectionMessageAuthorizationStatus",
                                 [statuses = statuses](auto) { ++*statuses; });
    const size_t before = replies->load();
    client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", GXNameValuePair()),
                        true);
    clients.push_back(std::move(client));
    return plat::testing::eventually([&] { return replies->load() == before + 1; });
  }

  // Each session's registration result, in connection order of the map.
  std::vector<int32_t> answers() {
    return valueInSiloLocked(*silo, manager->mutex(), [&] {
      std::vector<int32_t> out;
      for (const auto& [connection, session] : manager->clients()) out.push_back(session->getRegistrationResult());
      return out;
    });
  }
};

TEST(ClientManagerRegistrationTest, SessionsOfOneExecutableRegisterInLinearWork) {
  Rig rig;
  GXLogCapture log;
  // Small enough for a test; quadratic work would show as hundreds of
  // records more than the bounds below.
  constexpr size_t kSessions = 40;
  for (size_t i = 0; i < kSessions; ++i) ASSERT_TRUE(rig.connect());
  // Every session hears its status; a round trip through the silo lets the
  // last ones out.
  ASSERT_TRUE(plat::testing::eventually([&] { return rig.statuses->load() >= kSessions; }));
  rig.silo->sync([] {});
  const std::string text = log.text();
  EXPECT_LE(count(text, "Authorization status for "), 3 * kSessions);
  // Each registration is answered with its status, and nothing tells a
  // session whose key did not change again (the first may also hear the
  // key's first publication).
  EXPECT_LE(rig.statuses->load(), kSessions + 1);
  EXPECT_LE(rig.publications.load(), 3u);
}

// A registration that changes nothing about the key tells only the new
// session, unless a session told before has since come to hold another
// answer: then the key is told again and that session set right. A change
// that leaves a session's answer as it was is no such drift.
TEST(ClientManagerRegistrationTest, ASessionThatDriftedSinceItWasToldIsSetRightAtTheNextRegistration) {
  struct Case {
    const char* name;
    bool drift;
  };
  for (const Case& c : {Case{"foreground again", false}, Case{"told another result", true}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.connect());
    rig.silo->sync([] {});
    const std::vector<int32_t> told = rig.answers();
    ASSERT_EQ(told.size(), 3u);
    const int32_t keyResult = told.front();
    ASSERT_TRUE(plat::testing::eventually([&] { return rig.publications.load() >= 1; }));
    rig.silo->sync([] {});
    const size_t publishedBefore = rig.publications.load();

    rig.silo->sync([&] {
      GXMutexGuard guard(rig.manager->mutex());
      GXDaemonClient* session = rig.manager->clients().begin()->second.get();
      if (c.drift) {
        session->setRegistrationResult(keyResult == kGXClientRegistrationResultFailedUserDenied
                                           ? kGXClientRegistrationResultFailedBlacklisted
                                           : kGXClientRegistrationResultFailedUserDenied);
      } else {
        session->enteredForeground();
      }
    });
    ASSERT_TRUE(rig.connect());
    rig.silo->sync([] {});
    EXPECT_EQ(rig.answers(), std::vector<int32_t>(4, keyResult));
    if (c.drift) {
      EXPECT_TRUE(plat::testing::eventually([&] { return rig.publications.load() == publishedBefore + 1; }));
    } else {
      rig.silo->sync([] {});
      EXPECT_EQ(rig.publications.load(), publishedBefore);
    }
  }
}

}  // namespace
