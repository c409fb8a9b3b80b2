// The fitness-tracking switch from the real consent registry file and the
// system-wide change notification, as clients in the service's silo hear it.
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
namespace Type = GXFitnessTrackingNotifier_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

struct Heard {
  int32_t notification;
  bool enabled;
  bool paired;
  bool operator==(const Heard& o) const {
    return notification == o.notification && enabled == o.enabled && paired == o.paired;
  }
};

class FitnessTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXFitnessTrackingNotifierTestSilo");
    silo->sync([&] { notifier = std::make_unique<GXFitnessTrackingNotifier>(silo); });
  }
  void TearDown() override {
    silo->sync([&] {
      clients.clear();
      notifier.reset();
    });
  }

  // A client of `notification`, bound to the notifier in its silo.
  void listen(Type::Notification notification) {
    silo->sync([&] {
      auto client = std::make_unique<Type::Client>(
          notifier.get(), silo,
          [](int32_t, const Type::Notification& n, const Type::NotificationData& d, void* context) {
            auto* self = static_cast<FitnessTrackingTest*>(context);
            std::lock_guard<std::mutex> guard(self->lock);
            self->heard.push_back({static_cast<int32_t>(n), d.enabled, d.paired});
          },
          this);
      client->registerForNotification(notification);
      clients.push_back(std::move(client));
    });
    settle();
  }
  void settle() {
    silo->sync([] {});
    silo->sync([] {});
  }
  std::vector<Heard> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(heard, {});
  }
  // As gx-consent does: the file, then the post; the observer runs on the
  // main loop and waits for the silo.
  void switchMotion(bool on) {
    ASSERT_TRUE(registry.setMotionEnabled(on).ok());
    ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(plat::consent::kAccessChangedNotification));
    ASSERT_TRUE(plat::testing::runMainUntil([&] {
      bool now = !on;
      silo->sync([&] { now = notifier->getFitnessTrackingEnabled(); });
      return now == on;
    }));
    settle();
  }

  plat::consent::ConsentRegistry registry{plat::consent::ConsentRegistry::defaultPath()};
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXFitnessTrackingNotifier> notifier;
  std::vector<std::unique_ptr<Type::Client>> clients;
  std::mutex lock;
  std::vector<Heard> heard;
};

TEST_F(FitnessTrackingTest, TheMotionSwitchIsPublishedAsItChanges) {
  // No registry file: tracking is on; the first client of "on" hears it at
  // once, the first of "off" hears nothing (its registration publishes the
  // state again, to "on").
  listen(Type::kNotificationFitnessTrackingEnabled);
  EXPECT_THAT(taken(), ::testing::ElementsAre(Heard{0, true, true}));
  listen(Type::kNotificationFitnessTrackingDisabled);
  EXPECT_THAT(taken(), ::testing::ElementsAre(Heard{0, true, true}));

  switchMotion(false);
  EXPECT_THAT(taken(), ::testing::ElementsAre(Heard{1, false, true}));
  switchMotion(true);
  EXPECT_THAT(taken(), ::testing::ElementsAre(Heard{0, true, true}));

  // A later client of "off" gets the kept state of its notification.
  listen(Type::kNotificationFitnessTrackingDisabled);
  EXPECT_THAT(taken(), ::testing::ElementsAre(Heard{1, false, true}));
}

TEST_F(FitnessTrackingTest, TheFirstClientOfOnHearsNothingWhileTrackingIsOff) {
  ASSERT_TRUE(registry.setMotionEnabled(false).ok());
  silo->sync([&] { notifier->onFitnessTrackingSettingChanged(); });
  listen(Type::kNotificationFitnessTrackingEnabled);
  EXPECT_TRUE(taken().empty());
  ASSERT_TRUE(registry.setMotionEnabled(true).ok());
}

TEST_F(FitnessTrackingTest, OtherNotificationsAreRefused) {
  GXLogCapture log;
  listen(static_cast<Type::Notification>(2));
  EXPECT_TRUE(taken().empty());
  EXPECT_THAT(log.text(), HasSubstr("GXFitnessTrackingNotifier::Invalid notification: 2"));
}

}  // namespace
