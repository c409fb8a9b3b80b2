// The client manager follows the carrier bundle: each new carrier's settings
// re-read "LocationServicesAvailable", over the vended carrier settings and
// telephony service and the telephony stand-in. Its own executable: it runs
// the process's vended services.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

namespace tel = plat::telephony;

// As the carrier's installer leaves the bundle: written behind the store.
void writeCarrierBundle(bool available) {
  const std::string path = plat::prefs::filePath("com.zarvo.carrier", "mobile");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  // ASSERT_TRUE returns from the function it stands in, which must return void. That is why this
  // helper reports failures through the test framework and not through a result.
  ASSERT_TRUE(plat::plist::encode(
      *plat::Value::dictionary({{"LocationServicesAvailable", plat::Value::boolean(available)}}),
      plat::plist::Format::Binary, bytes));
  // The file is replaced in one step, so a reader meets either the old settings or the new ones,
  // not half a plist.
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

// Collects what the client's handler is told. The handler appends while the test thread polls, so
// both vectors are touched only under the mutex.
struct Listener {
  std::mutex mutex;
  std::vector<int32_t> states;
  std::vector<bool> restrictions;
  int32_t lastState() {
    std::lock_guard<std::mutex> guard(mutex);
    // -1 means that no status has arrived yet.
    return states.empty() ? -1 : states.back();
  }
  // Returns a copy taken under the lock, so the caller can compare it after the lock is released.
  std::vector<bool> restricted() {
    std::lock_guard<std::mutex> guard(mutex);
    return restrictions;
  }
};

TEST(ClientManagerCarrierTest, EachCarrierChangeRereadsLocationServicesAvailable) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  ASSERT_TRUE(GXTelephonyServiceAdapter::getSilo());
  writeCarrierBundle(true);
  // Both settings are in place before the manager is made, so it starts unfrozen and the first
  // step is a real change.
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                    "mobile"));
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXClientManagerCarrierTestSilo");
  GXClientManager* manager = nullptr;
  Listener listener;
  // Declared after the listener, so it is destroyed first: its handler holds a reference to the
  // listener.
  std::unique_ptr<GXClientManager_Type::Client> client;
  // The block runs in the silo and sync waits for it, so capturing locals by reference holds and
  // both pointers are set afterwards.
  silo->sync([&] {
    manager = new GXClientManager(silo);
    client = GXClientManager_Type::Client::create(
        [&listener](int32_t, const GXClientManager_Type::Notification& n,
                    const GXClientManager_Type::NotificationData& d, void*) {
          std::lock_guard<std::mutex> guard(listener.mutex);
          if (n == GXClientManager_Type::kNotificationLocationServicesStatus) listener.states.push_back(d.locationServicesState);
          if (n == GXClientManager_Type::kNotificationRestrictions) listener.restrictions.push_back(d.restricted);
        },
        nullptr, silo);
    client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
    client->registerForNotification(GXClientManager_Type::kNotificationRestrictions);
  });
  auto frozen = [&] {
    bool out = false;
    silo->sync([&] { out = manager->areSettingsFrozenByRestrictions(); });
    return out;
  };
  ASSERT_FALSE(frozen());

  // The carrier takes location services away, then gives them back. Until the
  // chain of registrations reaches the stand-in a post may go unheard, so it
  // is repeated until the manager answers.
  struct Step {
    // `restrictions` is the whole history expected so far, not the latest value: {true} after the
    // first step, {true, false} after the second. A repeated notice would give {true, true} and
    // the step would not match.
    bool available;
    int32_t state;
    std::vector<bool> restrictions;
  };
  const Step steps[] = {{false, kGXLocationServicesUnavailable, {true}},
                        {true, kGXLocationServicesEnabled, {true, false}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.available);
    writeCarrierBundle(step.available);
    ASSERT_TRUE(plat::testing::eventually([&] {
      // Looks before posting, so nothing more is posted once the expected state is seen. The
      // status is compared by its last value only, so repeats of it are tolerated.
      if (listener.lastState() == step.state && listener.restricted() == step.restrictions) return true;
      tel::TelephonyServer::shared().post(GXTelephonyService::kCarrierBundleChangedNotification, nullptr);
      return false;
    }));
    // Asks the manager itself, besides what it announced: unavailable services must read as frozen
    // settings.
    EXPECT_EQ(frozen(), !step.available);
  }

  silo->sync([&] {
    // The client goes before its manager, both inside the silo they were made in.
    client.reset();
    delete manager;
  });
  tel::TelephonyServer::shared().stop();
}

}  // namespace
