// The monitors' notifier: registrations accepted for any value, names as
// decimal text, and deliveries to clients bound to the notifier object in
// its silo, with default or explicit data.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi_Type.h"

using namespace GXFenceMonitor_Type;

namespace {

// A sub-monitor stand-in: the notifier with a way to publish.
class Publisher : public GXFenceMonitorNotifier {
 public:
  using GXFenceMonitorNotifier::GXFenceMonitorNotifier;
  // Null data takes the delivery without data, where the client still receives a default
  // NotificationData. The mutex is held around both calls, just as GXFenceMonitorWifi holds it
  // when it publishes.
  void publish(GXFenceMonitor_Type::Notification n, const NotificationData* data) {
    GXMutexGuard guard(fMutex);
    if (data) {
      notifyClientsWithData(n, *data, false, -1, false);
    } else {
      notifyClientsWithoutData(n, false, -1);
    }
  }
};

// Entries with the same index in the two vectors belong to one delivery, since a single call
// appends to both. The tests read them inside the silo, where deliveries also run, so no lock is
// needed.
struct Received {
  std::vector<Notification> notifications;
  std::vector<NotificationData> data;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Received*>(context)->notifications.push_back(n);
    static_cast<Received*>(context)->data.push_back(d);
  }
};

class GXFenceMonitorNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXFenceMonitorNotifierTestSilo");
    // The notifier is built inside its own silo, and TearDown destroys it there as well.
    silo->sync([&] { notifier = std::make_unique<Publisher>("GXFenceMonitorCell", silo); });
  }
  void TearDown() override {
    silo->sync([&] {
      // Clients are bound to the notifier object, so they must go before it does.
      clients.clear();
      notifier.reset();
    });
  }
  // Registrations and deliveries inside the silo are later tasks of it.
  void settle() {
    // An empty sync returns only after the tasks queued ahead of it. One round is not enough when
    // such a task queues another, so three are run.
    for (int i = 0; i < 3; ++i) silo->sync([] {});
  }
  // Creates a client of the given type, with received as its context, and keeps it alive in
  // clients. Settling happens after the sync block because the registrations are later tasks of
  // the silo.
  template <typename ClientType>
  void listen(std::initializer_list<Notification> notifications) {
    silo->sync([&] {
      auto client = ClientType::create(notifier.get(), &Received::onNotification, &received, silo);
      for (Notification n : notifications) client->registerForNotification(n);
      clients.push_back(std::move(client));
    });
    settle();
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<Publisher> notifier;
  std::vector<std::unique_ptr<GXFenceMonitorNotifier::Client>> clients;
  Received received;
};

TEST_F(GXFenceMonitorNotifierTest, AnyRegistrationIsAcceptedAndNamesAreDecimal) {
  silo->sync([&] {
    const int32_t client = notifier->addClient(nullptr);
    // The list mixes notification values with 42 and -1 to show that acceptance does not depend on
    // the value.
    for (int32_t value : {0, 1, 3, 5, 6, 7, 42, -1}) {
      EXPECT_TRUE(notifier->registerForNotification(client, static_cast<Notification>(value))) << value;
      EXPECT_TRUE(notifier->unregisterForNotification(client, static_cast<Notification>(value))) << value;
    }
    EXPECT_EQ(notifier->notificationName(kNotificationMonitoringAvailable), "3");
    EXPECT_EQ(notifier->notificationName(kNotificationFenceDownloadRequest), "7");
    EXPECT_EQ(notifier->notificationName(static_cast<Notification>(-12)), "-12");
  });
}

TEST_F(GXFenceMonitorNotifierTest, TriggerWithDefaultDataCarriesTheDefaults) {
  listen<GXFenceMonitorCell_Type::Client>({kNotificationTriggerReceived, kNotificationDelayTriggerReceived});
  silo->sync([&] { notifier->publish(kNotificationTriggerReceived, nullptr); });
  settle();
  silo->sync([&] {
    // Comparing the whole vector also proves that nothing arrived for the second registered
    // notification. On failure the assertion leaves the lambda before data[0] is read.
    ASSERT_EQ(received.notifications, std::vector<Notification>{kNotificationTriggerReceived});
    const NotificationData& d = received.data[0];
    EXPECT_EQ(d.status, -1);
    EXPECT_FALSE(d.available);
    EXPECT_FALSE(d.cancelDelayedDeAssociationTrigger);
    // A latitude of 91 lies outside the range -90 to 90, so a default fence cannot pass for a real
    // place.
    EXPECT_EQ(d.fence.latitude, 91.0);
    EXPECT_EQ(d.fence.bundleId, "");
    EXPECT_EQ(d.location.suitability, 0xFFFF);
    EXPECT_EQ(d.location.horizontalAccuracy, -1);
    EXPECT_EQ(d.location.timestamp, -1);
  });
}

TEST_F(GXFenceMonitorNotifierTest, DownloadRequestCarriesItsFenceUnchanged) {
  listen<GXFenceMonitorWifi_Type::Client>({kNotificationFenceDownloadRequest});
  NotificationData data;
  data.fence = GXFenceManager_Type::Fence("com.example.app", "home", 37.3318, -122.0312, 200, 30);
  data.fence.onBehalfBundleId = "com.example.proxy";
  data.fence.lastDownloadTime = 12345;
  data.cancelDelayedDeAssociationTrigger = true;
  silo->sync([&] {
    notifier->publish(kNotificationFenceDownloadRequest, &data);
    notifier->publish(kNotificationTriggerReceived, &data);  // not registered for
  });
  settle();
  silo->sync([&] {
    // Two notifications were published with the same data; a size of 1 shows that the unregistered
    // one was filtered out.
    ASSERT_EQ(received.data.size(), 1u);
    const GXFenceManager_Type::Fence& f = received.data[0].fence;
    EXPECT_EQ(f, data.fence);
    EXPECT_EQ(f.description(), data.fence.description());
    EXPECT_TRUE(received.data[0].cancelDelayedDeAssociationTrigger);
  });
}

TEST_F(GXFenceMonitorNotifierTest, ClientsOfTheFenceMonitorItself) {
  // Replacing the notifier is possible here because no client has been bound to the first one yet.
  silo->sync([&] { notifier = std::make_unique<Publisher>("FenceMonitor", silo); });
  listen<GXFenceMonitor_Type::Client>({kNotificationFenceStatusChange});
  NotificationData data;
  data.status = GXFenceManager_Type::kFenceStatusInside;
  data.location.type = kGXLocationTypeWiFi;
  silo->sync([&] { notifier->publish(kNotificationFenceStatusChange, &data); });
  settle();
  silo->sync([&] {
    ASSERT_EQ(received.data.size(), 1u);
    EXPECT_EQ(received.data[0].status, GXFenceManager_Type::kFenceStatusInside);
    EXPECT_EQ(received.data[0].location.type, kGXLocationTypeWiFi);
  });
}

}  // namespace
