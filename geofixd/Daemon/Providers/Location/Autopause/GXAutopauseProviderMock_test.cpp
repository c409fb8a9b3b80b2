/*
 * Drives the mock through a silo and checks what its clients receive, then checks which variant
 * the daemon setting selects. Work on the provider and its clients runs inside silo->sync, while
 * deliveries arrive later through callbacks, so the test thread polls a Listener until the
 * expected count appears.
 */
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderMock.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderDummy.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using Data = GXAutopauseProvider_Type::NotificationData;
using Client = GXAutopauseProvider_Type::Client;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Deliveries are added while the test thread reads, hence the lock around each access. at()
// returns a copy, which stays usable after the lock is released.
struct Listener {
  std::mutex mutex;
  std::vector<Data> received;
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
  Data at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return received.at(i);
  }
  // The lambda keeps a bare this, so the Listener must outlive each Client given the callback; the
  // first test declares its listeners before its clients.
  Client::Callback callback() {
    return [this](int32_t, const GXAutopauseProvider_Type::Notification&, const Data& data, void*) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(data);
    };
  }
};

plat::ValueRef state(plat::Value::Dict entries) { return plat::Value::dictionary(std::move(entries)); }

TEST(AutopauseProviderMockTest, PublishesDictionariesKeepsTheLastAndIgnoresOtherValues) {
  auto silo = GXDispatchSilo::create("AutopauseTestSilo");
  std::unique_ptr<GXAutopauseProviderMock> mock;
  Listener first, second;
  std::unique_ptr<Client> a, b;
  silo->sync([&] {
    mock = std::make_unique<GXAutopauseProviderMock>(silo);
    a = std::make_unique<Client>(mock.get(), silo, first.callback(), nullptr);
    a->registerForNotification(GXAutopauseProvider_Type::kNotificationPauseState);
  });
  silo->sync([&] { mock->setState(state({{"other", plat::Value::boolean(true)}})); });
  ASSERT_TRUE(plat::testing::eventually([&] { return first.count() == 1; }));
  EXPECT_TRUE(first.at(0).other);  // the missing entries read false
  EXPECT_FALSE(first.at(0).vehicularNavigation);
  EXPECT_FALSE(first.at(0).fitness);

  // An array publishes nothing: the next delivery is the next dictionary.
  silo->sync([&] {
    plat::ValueRef list = plat::Value::array();
    // The element makes the array non-empty, so it is refused for its kind and not for lack of
    // content.
    list->append(plat::Value::boolean(true));
    mock->setState(list);
    mock->setState(nullptr);
    mock->setState(state({{"fitness", plat::Value::boolean(true)}, {"other", plat::Value::int32(1)}}));
  });
  // Had the array or the null been published, its all-false data would sit at index 1 and the
  // fitness check below would fail.
  ASSERT_TRUE(plat::testing::eventually([&] { return first.count() == 2; }));
  EXPECT_TRUE(first.at(1).fitness);
  EXPECT_FALSE(first.at(1).other);  // not a boolean

  // A later client gets the kept state at once.
  silo->sync([&] {
    b = std::make_unique<Client>(mock.get(), silo, second.callback(), nullptr);
    b->registerForNotification(GXAutopauseProvider_Type::kNotificationPauseState);
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return second.count() == 1; }));
  // Only the second dictionary sets fitness, so this shows that the last state was kept and not
  // the first.
  EXPECT_TRUE(second.at(0).fitness);
  // The clients go first, while the provider they registered with still exists.
  silo->sync([&] {
    a.reset();
    b.reset();
    mock->shutdown();
  });
  // Deliveries already queued run before the provider goes.
  silo->sync([&] { mock.reset(); });
}

TEST(AutopauseProviderMockTest, TheSettingChoosesTheVariant) {
  auto silo = GXDispatchSilo::create("AutopauseChoiceSilo");
  for (bool mocked : {true, false}) {
    GXDaemonSettings::instance()->set("GXAutopauseProvider.Mock", mocked);
    silo->sync([&] {
      std::unique_ptr<GXAutopauseProvider> provider = GXAutopauseProvider::create(silo);
      EXPECT_EQ(dynamic_cast<GXAutopauseProviderMock*>(provider.get()) != nullptr, mocked);
      EXPECT_EQ(dynamic_cast<GXAutopauseProviderDummy*>(provider.get()) != nullptr, !mocked);
      EXPECT_EQ(provider->notificationName(GXAutopauseProvider_Type::kNotificationPauseState), "0");
    });
  }
  // The settings object is shared through instance(), so the key is removed to keep the last loop
  // value, false, from reaching later tests.
  GXDaemonSettings::instance()->remove("GXAutopauseProvider.Mock", -1);
}

}  // namespace
