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
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    ::testing::AddGlobalTestEnvironment(new GXTestServiceTable(&registerClientManagerServiceClasses));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

TEST(ClientManagerRegistrationTest, SessionsOfOneExecutableRegisterInLinearWork) {
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                    "mobile"));
  auto silo = GXDispatchSilo::create("GXClientManagerRegistrationTestSilo");
  GXClientManager* manager = nullptr;
  silo->sync([&] {
    manager = new GXClientManager(silo);
    manager->forgetAllClients();
  });
  std::atomic<size_t> publications{0};
  std::unique_ptr<GXClientManager_Type::Client> listener;
  silo->sync([&] {
    listener = GXClientManager_Type::Client::create(
        [&publications](int32_t, const GXClientManager_Type::Notification& n,
                        const GXClientManager_Type::NotificationData&, void*) {
          if (n == GXClientManager_Type::kNotificationAuthorization) ++publications;
        },
        nullptr, silo);
    listener->registerForNotification(GXClientManager_Type::kNotificationAuthorization);
  });

  auto queue = plat::SerialQueue::create("test.registration.clients");
  auto replies = std::make_shared<std::atomic<size_t>>(0);
  auto statuses = std::make_shared<std::atomic<size_t>>(0);
  std::vector<std::unique_ptr<GXConnectionClient>> clients;
  GXLogCapture log;
  // Small enough for a test; quadratic work would show as hundreds of
  // records more than the bounds below.
  constexpr size_t kSessions = 40;
  for (size_t i = 0; i < kSessions; ++i) {
    auto client = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, queue,
                                                       "kGXConnectionMessageRegistration");
    client->setHandlerForMessage("kGXConnectionMessageRegistration", [replies](auto) { ++*replies; });
    client->setHandlerForMessage("kGXConnectionMessageAuthorizationStatus", [statuses](auto) { ++*statuses; });
    client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", GXNameValuePair()),
                        true);
    ASSERT_TRUE(plat::testing::eventually([&] { return replies->load() == i + 1; }));
    clients.push_back(std::move(client));
  }
  // Every session hears its status; a round trip through the silo lets the
  // last ones out.
  ASSERT_TRUE(plat::testing::eventually([&] { return statuses->load() >= kSessions; }));
  silo->sync([] {});
  const std::string text = log.text();
  EXPECT_LE(count(text, "Authorization status for "), 3 * kSessions);
  EXPECT_LE(statuses->load(), 3 * kSessions);
  EXPECT_LE(publications.load(), 3u);

  clients.clear();
  silo->sync([&] {
    listener.reset();
    delete manager;
  });
}

// A registration that changes nothing about the key tells only the new
// session, unless a session told before has since come to hold another
// answer: then the key is told again and that session set right. A change
// that leaves a session's answer as it was is no such drift.
TEST(ClientManagerRegistrationTest, ASessionThatDriftedSinceItWasToldIsSetRightAtTheNextRegistration) {
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                    "mobile"));
  struct Case {
    const char* name;
    bool drift;
  };
  for (const Case& c : {Case{"foreground again", false}, Case{"told another result", true}}) {
    SCOPED_TRACE(c.name);
    auto silo = GXDispatchSilo::create("GXClientManagerDriftTestSilo");
    GXClientManager* manager = nullptr;
    silo->sync([&] {
      manager = new GXClientManager(silo);
      manager->forgetAllClients();
    });
    std::atomic<size_t> publications{0};
    std::unique_ptr<GXClientManager_Type::Client> listener;
    silo->sync([&] {
      listener = GXClientManager_Type::Client::create(
          [&publications](int32_t, const GXClientManager_Type::Notification& n,
                          const GXClientManager_Type::NotificationData&, void*) {
            if (n == GXClientManager_Type::kNotificationAuthorization) ++publications;
          },
          nullptr, silo);
      listener->registerForNotification(GXClientManager_Type::kNotificationAuthorization);
    });
    auto queue = plat::SerialQueue::create("test.registration.drift");
    auto replies = std::make_shared<std::atomic<size_t>>(0);
    std::vector<std::unique_ptr<GXConnectionClient>> clients;
    auto connect = [&] {
      auto client = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, queue,
                                                         "kGXConnectionMessageRegistration");
      client->setHandlerForMessage("kGXConnectionMessageRegistration", [replies](auto) { ++*replies; });
      const size_t before = replies->load();
      client->sendMessage(
          std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", GXNameValuePair()), true);
      ASSERT_TRUE(plat::testing::eventually([&] { return replies->load() == before + 1; }));
      clients.push_back(std::move(client));
    };
    for (int i = 0; i < 3; ++i) connect();
    silo->sync([] {});
    // Each session's answer, and the one the key gives.
    auto answers = [&] {
      return valueInSilo(*silo, [&] {
        GXMutexGuard guard(manager->mutex());
        std::vector<int32_t> out;
        for (const auto& [connection, session] : manager->clients()) out.push_back(session->getRegistrationResult());
        return out;
      });
    };
    const std::vector<int32_t> told = answers();
    ASSERT_EQ(told.size(), 3u);
    const int32_t keyResult = told.front();
    ASSERT_TRUE(plat::testing::eventually([&] { return publications.load() >= 1; }));
    silo->sync([] {});
    const size_t publishedBefore = publications.load();

    silo->sync([&] {
      GXMutexGuard guard(manager->mutex());
      GXDaemonClient* session = manager->clients().begin()->second.get();
      if (c.drift) {
        session->setRegistrationResult(keyResult == kGXClientRegistrationResultFailedUserDenied
                                           ? kGXClientRegistrationResultFailedBlacklisted
                                           : kGXClientRegistrationResultFailedUserDenied);
      } else {
        session->enteredForeground();
      }
    });
    connect();
    silo->sync([] {});
    EXPECT_EQ(answers(), std::vector<int32_t>(4, keyResult));
    if (c.drift) {
      EXPECT_TRUE(plat::testing::eventually([&] { return publications.load() == publishedBefore + 1; }));
    } else {
      silo->sync([] {});
      EXPECT_EQ(publications.load(), publishedBefore);
    }

    clients.clear();
    silo->sync([&] {
      listener.reset();
      delete manager;
    });
  }
}

}  // namespace
