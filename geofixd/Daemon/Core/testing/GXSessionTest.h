// A channel test fixture for client sessions: a GXConnectionServer in the
// vended client manager's silo makes real sessions, a GXConnectionClient in
// the test process receives what they send; entitlements come from a real
// registry file for this process's uid and executable. Include it once per
// test binary (its helpers live in an unnamed namespace).
//
//   class MyTest : public GXSessionTest {};
//   TEST_F(MyTest, X) { GXDaemonClient* s = connect(kGXClientRegistrationResultAllowedAlways); in([&] {...}); }
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Core/testing/GXEntitlementGrant.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXSiloValue.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/power/PowerRegistry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using MessagePtr = std::shared_ptr<GXConnectionMessage>;
using plat::Value;
using plat::ValueRef;

[[maybe_unused]] GXNameValuePair locationRequest(double accuracy, double distance = -1, bool reduction = false) {
  GXNameValuePair info;
  info.set("kGXConnectionMessageSubscribeKey", true);
  info.set("kGXConnectionMessageDesiredAccuracyKey", accuracy);
  info.set("kGXConnectionMessageDistanceFilterKey", distance);
  info.set("kGXConnectionMessageDynamicAccuracyReductionKey", reduction);
  return info;
}

[[maybe_unused]] GXClientLocation fix(double latitude, double timestamp) {
  GXClientLocation location;
  location.coordinate = {latitude, -122.0};
  location.horizontalAccuracy = 5;
  location.timestamp = timestamp;
  location.type = kGXLocationTypeGPS;
  return location;
}

[[maybe_unused]] GXLocationProvider_Type::NotificationData single(double latitude, double timestamp) {
  GXLocationProvider_Type::NotificationData data;
  data.location = fix(latitude, timestamp);
  return data;
}

// The records of a received location message, and its count.
[[maybe_unused]] std::vector<GXClientLocation> records(const MessagePtr& message, int& count) {
  GXNameValuePair payload;
  EXPECT_TRUE(message->getNameValuePair(payload));
  const char* bytes = nullptr;
  unsigned int length = 0;
  std::vector<GXClientLocation> out;
  EXPECT_TRUE(payload.get("Locations", bytes, length, -1));
  EXPECT_TRUE(GXClientLocationsFromBytes(reinterpret_cast<const uint8_t*>(bytes), length, out));
  count = -1;
  EXPECT_TRUE(payload.get("LocationCount", count, -1));
  return out;
}

[[maybe_unused]] bool transactionHeld(const std::string& name) {
  for (const auto& t : plat::power::heldTransactions()) {
    if (t.name == name) return true;
  }
  return false;
}

class GXSessionTest : public ::testing::Test {
 protected:
  // The channel of this test binary's sessions.
  virtual const char* service() const { return "com.zarvo.geofixd.session-test"; }

  static std::shared_ptr<GXSilo> silo() {
    // The vended manager's silo: services that subscribe by name (the
    // location controller) reach this same manager.
    static std::shared_ptr<GXSilo>& s = *new std::shared_ptr<GXSilo>(GXClientManagerAdapter::getSilo());
    return s;
  }

  void SetUp() override {
    std::filesystem::remove(plat::paths::map(plat::entitlements::kRegistryPath));
    // Vended first: made behind the vendor's back, the manager would be
    // made again by the vendor the first time a service asks for it by
    // name, from inside this silo while it is busy.
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
    silo()->sync([&] { manager_ = GXClientManager::instanceForSilo(silo()); });
    auto sessions = sessions_;
    auto made = made_;
    GXClientManager* manager = manager_;
    server_ = std::make_unique<GXConnectionServer>(
        service(), std::static_pointer_cast<GXDispatchSilo>(silo())->queue(),
        [sessions, made, manager](GXConnection* c) {
          GXMutexGuard guard(manager->mutex());
          auto session = std::make_unique<GXDaemonClient>(c, manager->mutex(), silo());
          session->setClientManager(manager);
          sessions->push_back(std::move(session));
          ++*made;
        },
        [sessions, manager](GXConnection* c) {
          GXMutexGuard guard(manager->mutex());
          for (auto it = sessions->begin(); it != sessions->end(); ++it) {
            if ((*it)->getConnection() == c) {
              sessions->erase(it);
              return;
            }
          }
        });
    ASSERT_TRUE(server_->isListening());
    callerQueue_ = plat::SerialQueue::create("test.caller");
  }

  void TearDown() override {
    client_.reset();
    server_.reset();
    auto sessions = sessions_;
    GXClientManager* manager = manager_;
    silo()->sync([sessions, manager] {
      GXMutexGuard guard(manager->mutex());
      sessions->clear();
    });
    GXDaemonClient::setSpectatingTimeout(2.0);
  }

  // A new client and its session, with `result` applied.
  GXDaemonClient* connect(int32_t result) {
    client_ = std::make_unique<GXConnectionClient>(service(), callerQueue_, "kGXConnectionMessageRegistration");
    inbox_ = std::make_shared<GXTestInbox<MessagePtr>>();
    auto inbox = inbox_;
    client_->setDefaultMessageHandler([inbox](MessagePtr m) { inbox->push(m); });
    client_->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
    // The newest session is the last one made; an older one may still be
    // on its way out.
    GXDaemonClient* session = nullptr;
    plat::testing::eventually([&] {
      in([&] { session = *made_ > seen_ ? sessions_->back().get() : nullptr; });
      return session != nullptr;
    });
    in([&] { seen_ = *made_; });
    if (session) in([&] { session->setRegistrationResult(result); });
    return session;
  }

  template <class F>
  void in(F f) {
    GXClientManager* manager = manager_;
    silo()->sync([&] {
      GXMutexGuard guard(manager->mutex());
      f();
    });
  }

  // A value read from the session in its silo.
  template <class F>
  auto ask(F f) {
    return valueInSiloLocked(*silo(), manager_->mutex(), f);
  }

  // The next received message of `name`, skipping others.
  MessagePtr next(const std::string& name, std::chrono::milliseconds wait = plat::testing::kEventuallyLimit) {
    while (auto m = inbox_->pop(wait)) {
      if ((*m)->getName() == name) return *m;
    }
    return nullptr;
  }

  GXClientManager* manager_ = nullptr;
  std::shared_ptr<std::vector<std::unique_ptr<GXDaemonClient>>> sessions_ =
      std::make_shared<std::vector<std::unique_ptr<GXDaemonClient>>>();
  std::unique_ptr<GXConnectionServer> server_;
  std::shared_ptr<plat::SerialQueue> callerQueue_;
  std::unique_ptr<GXConnectionClient> client_;
  std::shared_ptr<GXTestInbox<MessagePtr>> inbox_;
  std::shared_ptr<int> made_ = std::make_shared<int>(0);
  int seen_ = 0;
};

}  // namespace
