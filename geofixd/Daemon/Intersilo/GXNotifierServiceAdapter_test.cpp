// Notifications across silos, the way services use them: listeners in their
// own silos make clients of the vended service "GXTestNotifier" by name; the
// service publishes in its silo. The service's logic object is one per
// process, so each test clears what it uses and reads client numbers from the
// notifier instead of assuming them.
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestNotifier.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/Eventually.h"

namespace {

// Nothing here reads platform files on purpose, but the logger and the
// vendor's settings may: keep them under a private root.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

using GXTestNotifier_Type::kNotificationAlpha;
using GXTestNotifier_Type::kNotificationBeta;
using GXTestNotifier_Type::kNotificationGamma;
using Data = GXTestNotifier_Type::NotificationData;

// The same service where the device lacks it: the vendor hands out no proxy.
class GXTestAbsentNotifierAdapter : public GXTestNotifierAdapter {
 public:
  static bool isSupported() { return false; }
};
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXTestAbsentNotifierAdapter>("GXTestAbsentNotifierAdapter");
  registerTestNotifierClass();
}));

struct Received {
  int32_t first;
  int32_t notification;
  int32_t value;
  const void* address;
  bool inOwnSilo;
  bool tokenAlive;
};

// A listening service: its own silo, a client made there, and a record of
// what it was handed (written in its silo, read by the test).
struct Listener {
  explicit Listener(const char* name) : silo(GXDispatchSilo::create(name)) {}
  ~Listener() {
    if (client) silo->sync([&] { client.reset(); });
  }

  void connect() {
    silo->sync([&] { client = GXTestNotifier_Type::Client::create(&Listener::onNotification, this, silo); });
  }
  void inSilo(const std::function<void()>& f) { silo->sync(f); }
  std::vector<Received> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(received);
  }

  static void onNotification(int32_t first, const GXTestNotifier_Type::Notification& notification, const Data& data,
                             void* context) {
    auto* self = static_cast<Listener*>(context);
    if (self->hook) self->hook(data);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->received.push_back({first, notification, data.value, &data, self->silo->isInside(),
                              data.token && *data.token == 1});
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXTestNotifier_Type::Client> client;
  std::function<void(const Data&)> hook;
  std::mutex mutex;
  std::vector<Received> received;
};

class GXNotifierCrossSiloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXTestNotifier"));
    service = GXTestNotifierAdapter::getSilo();
    inService([](GXTestNotifier* n) {
      for (auto k : {kNotificationAlpha, kNotificationBeta, kNotificationGamma}) n->clearNotification(k);
      n->takeEvents();
    });
  }

  // Runs `f` with the logic object in the service's silo, through the vendor's
  // proxy as any other silo would.
  void inService(const std::function<void(GXTestNotifier*)>& f) {
    auto proxy = GXServiceVendor::proxyForService("GXTestNotifier");
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(proxy->syncget(&GXTestNotifierProtocol::syncgetDoSync, f));  // always false
  }
  void publish(GXTestNotifier_Type::Notification n, Data d, bool store = false) {
    inService([&](GXTestNotifier* notifier) { notifier->publish(n, d, store); });
  }
  // Registration and forget calls queued from `listeners`, then the
  // deliveries queued back, have all run.
  void settle(std::initializer_list<Listener*> listeners) {
    for (int round = 0; round < 2; ++round) {
      service->sync([] {});
      for (Listener* l : listeners) l->inSilo([] {});
    }
  }
  int count(GXTestNotifier_Type::Notification n) {
    int result = 0;
    inService([&](GXTestNotifier* notifier) { result = notifier->countClientsForNotifications(&n, 1); });
    return result;
  }

  std::shared_ptr<GXSilo> service;
};

TEST_F(GXNotifierCrossSiloTest, EachClientIsCalledInItsOwnSiloWithOneSharedCopy) {
  Listener one("GXNotifierListenerOne"), two("GXNotifierListenerTwo");
  one.connect();
  two.connect();
  one.inSilo([&] { one.client->registerForNotification(kNotificationAlpha); });
  two.inSilo([&] { two.client->registerForNotification(kNotificationAlpha); });
  settle({&one, &two});
  EXPECT_EQ(count(kNotificationAlpha), 2);

  std::weak_ptr<int> token;
  {
    auto t = std::make_shared<int>(1);
    token = t;
    publish(kNotificationAlpha, {21, "x", t});
  }
  settle({&one, &two});
  auto a = one.take(), b = two.take();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  for (const Received& r : {a[0], b[0]}) {
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.notification, kNotificationAlpha);
    EXPECT_EQ(r.value, 21);
    EXPECT_TRUE(r.inOwnSilo);
    EXPECT_TRUE(r.tokenAlive);
  }
  EXPECT_EQ(a[0].address, b[0].address);
  EXPECT_TRUE(token.expired());  // freed after the last delivery

  // Unregistering ends deliveries; destroying the client ends its registrations.
  one.inSilo([&] { one.client->unregisterForNotification(kNotificationAlpha); });
  two.inSilo([&] { two.client.reset(); });
  settle({&one, &two});
  EXPECT_EQ(count(kNotificationAlpha), 0);
  publish(kNotificationAlpha, {22, "", nullptr});
  settle({&one, &two});
  EXPECT_TRUE(one.take().empty());
  EXPECT_TRUE(two.take().empty());
}

TEST_F(GXNotifierCrossSiloTest, RememberedDataIsHandedToALaterRegistrant) {
  publish(kNotificationBeta, {5, "", nullptr}, true);
  Listener late("GXNotifierListenerLate");
  late.connect();
  late.inSilo([&] { late.client->registerForNotification(kNotificationBeta); });
  settle({&late});
  auto got = late.take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].value, 5);
  Data stored;
  inService([&](GXTestNotifier* n) {
    EXPECT_TRUE(n->getNotification(kNotificationBeta, stored));
    std::vector<std::string> events = n->takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].rfind("deliver ", 0), 0u);  // the replay comes before the start hook
    EXPECT_EQ(events[1], "start 1");
  });
}

TEST_F(GXNotifierCrossSiloTest, ABlockedListenerDoesNotHoldUpTheNotifierOrOthers) {
  Listener slow("GXNotifierListenerSlow"), quick("GXNotifierListenerQuick");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  bool first = true;
  slow.hook = [&](const Data&) {
    if (!first) return;
    first = false;
    entered.set_value();
    released.wait();
  };
  slow.connect();
  quick.connect();
  slow.inSilo([&] { slow.client->registerForNotification(kNotificationGamma); });
  quick.inSilo([&] { quick.client->registerForNotification(kNotificationGamma); });
  settle({&slow, &quick});

  publish(kNotificationGamma, {1, "", nullptr});
  entered.get_future().wait();  // the slow listener is now stuck in its callback
  publish(kNotificationGamma, {2, "", nullptr});  // returns: nothing waits for listeners
  quick.inSilo([] {});
  auto q = quick.take();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].value, 2);

  release.set_value();
  slow.inSilo([] {});
  auto s = slow.take();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].value, 1);  // in publication order
  EXPECT_EQ(s[1].value, 2);
}

TEST_F(GXNotifierCrossSiloTest, AListenerMayCallTheServiceSynchronouslyFromItsCallback) {
  Listener caller("GXNotifierListenerCaller");
  int seen = -1;
  bool lockHeld = true;
  caller.hook = [&](const Data&) {
    // Would deadlock (or stop the process) if the notifier were waiting for
    // this listener, or were still holding its lock in its silo.
    auto proxy = GXServiceVendor::proxyForService("GXTestNotifier");
    proxy->syncget(&GXTestNotifierProtocol::syncgetDoSync, [&](GXTestNotifier* n) {
      lockHeld = n->lockHeldByCaller();
      GXTestNotifier_Type::Notification k = kNotificationAlpha;
      seen = n->countClientsForNotifications(&k, 1);
    });
  };
  caller.connect();
  caller.inSilo([&] { caller.client->registerForNotification(kNotificationAlpha); });
  settle({&caller});
  auto done = std::async(std::launch::async, [&] {
    publish(kNotificationAlpha, {3, "", nullptr});
    settle({&caller});
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(caller.take().size(), 1u);
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(lockHeld);
}

TEST_F(GXNotifierCrossSiloTest, ALongPublicationReachesTheFirstClientsWhileTheWalkGoesOn) {
  // More clients than a walk keeps to its end, in one listening silo, each
  // recording its number.
  constexpr int kClients = 160;
  auto silo = GXDispatchSilo::create("GXNotifierListenerMany");
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::unique_ptr<GXTestNotifier_Type::Client>> clients;
  std::vector<int> numbers(kClients);
  silo->sync([&] {
    for (int i = 0; i < kClients; ++i) {
      numbers[static_cast<size_t>(i)] = i;
      clients.push_back(GXTestNotifier_Type::Client::create(
          [&](int32_t, const GXTestNotifier_Type::Notification&, const Data&, void* context) {
            EXPECT_TRUE(silo->isInside());
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(*static_cast<int*>(context));
          },
          &numbers[static_cast<size_t>(i)], silo));
      clients.back()->registerForNotification(kNotificationAlpha);
    }
  });
  for (int round = 0; round < 2; ++round) {
    service->sync([] {});
    silo->sync([] {});
  }
  ASSERT_EQ(count(kNotificationAlpha), kClients);

  // The walk stops at its last client until the listener has run the first
  // ones: held to the end of the walk, they never would. It stops at its
  // second client too, until the first has been served: the first is handed
  // over at once, so the listener starts while the walk goes on.
  int32_t last = 0;
  inService([&](GXTestNotifier* n) { last = n->lastClientId(); });
  bool servedDuringTheWalk = false;
  int walked = 0;
  bool firstServedAtOnce = false;
  inService([&](GXTestNotifier* n) {
    n->onDelivery = [&](int32_t client) {
      if (++walked == 2) {
        firstServedAtOnce = plat::testing::eventually([&] {
          std::lock_guard<std::mutex> lock(mutex);
          return !order.empty();
        });
      }
      if (client != last) return;
      servedDuringTheWalk = plat::testing::eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() >= 16;
      });
    };
  });
  publish(kNotificationAlpha, {8, "", nullptr});
  inService([](GXTestNotifier* n) { n->onDelivery = nullptr; });
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == static_cast<size_t>(kClients);
  }));
  EXPECT_TRUE(servedDuringTheWalk);
  EXPECT_TRUE(firstServedAtOnce);
  std::vector<int> expected(kClients);
  for (int i = 0; i < kClients; ++i) expected[static_cast<size_t>(i)] = i;
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, expected);  // each once, in ascending number
  }

  // A second publication comes after the first for every client.
  publish(kNotificationAlpha, {9, "", nullptr});
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == static_cast<size_t>(2 * kClients);
  }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::vector<int>(order.begin() + kClients, order.end()), expected);
  }
  silo->sync([&] { clients.clear(); });
  service->sync([] {});
  EXPECT_EQ(count(kNotificationAlpha), 0);
}

TEST_F(GXNotifierCrossSiloTest, ClientsWhoseOwnerOrSiloHasGoneAreNotCalled) {
  // Owner gone before its registration even ran: registered, then forgotten.
  Listener brief("GXNotifierListenerBrief");
  brief.connect();
  brief.inSilo([&] {
    brief.client->registerForNotification(kNotificationBeta);
    brief.client.reset();
  });
  settle({&brief});
  EXPECT_EQ(count(kNotificationBeta), 0);

  // Silo gone while the client object still exists.
  auto orphanSilo = GXDispatchSilo::create("GXNotifierListenerOrphan");
  std::unique_ptr<GXTestNotifier_Type::Client> orphan;
  std::atomic<int> calls{0};
  orphanSilo->sync([&] {
    orphan = GXTestNotifier_Type::Client::create(
        [&](int32_t, const GXTestNotifier_Type::Notification&, const Data&, void*) { ++calls; }, nullptr,
        orphanSilo);
    orphan->registerForNotification(kNotificationBeta);
  });
  service->sync([] {});
  std::weak_ptr<GXSilo> watch = orphanSilo;
  orphanSilo.reset();
  // The silo's queue may finish its last task before it goes.
  ASSERT_TRUE(plat::testing::eventually([&] { return watch.expired(); }));
  EXPECT_EQ(count(kNotificationBeta), 1);
  publish(kNotificationBeta, {1, "", nullptr});
  service->sync([] {});
  EXPECT_EQ(calls.load(), 0);
  orphan.reset();  // forget still reaches the service
  service->sync([] {});
  EXPECT_EQ(count(kNotificationBeta), 0);
}

// Clients of one silo take a publication in one task; one that an earlier
// client's callback destroys in that task is not called, the others are.
TEST_F(GXNotifierCrossSiloTest, AClientDestroyedByAnotherDuringADeliveryIsNotCalled) {
  auto silo = GXDispatchSilo::create("GXNotifierListenerShared");
  std::unique_ptr<GXTestNotifier_Type::Client> clients[3];
  std::atomic<int> calls[3] = {0, 0, 0};
  silo->sync([&] {
    for (int i = 0; i < 3; ++i) {
      clients[i] = GXTestNotifier_Type::Client::create(
          [&, i](int32_t, const GXTestNotifier_Type::Notification&, const Data&, void*) {
            ++calls[i];
            if (i == 0) clients[1].reset();
          },
          nullptr, silo);
      clients[i]->registerForNotification(kNotificationGamma);
    }
  });
  service->sync([] {});
  ASSERT_EQ(count(kNotificationGamma), 3);
  publish(kNotificationGamma, {1, "", nullptr});
  silo->sync([] {});
  service->sync([] {});  // the destroyed client's forget
  EXPECT_EQ(calls[0].load(), 1);
  EXPECT_EQ(calls[1].load(), 0);
  EXPECT_EQ(calls[2].load(), 1);
  EXPECT_EQ(count(kNotificationGamma), 2);
  silo->sync([&] {
    for (auto& c : clients) c.reset();
  });
  service->sync([] {});
  EXPECT_EQ(count(kNotificationGamma), 0);
}

TEST_F(GXNotifierCrossSiloTest, AClientOfAServiceTheDeviceLacksDoesNothing) {
  auto silo = GXDispatchSilo::create("GXNotifierListenerAbsent");
  int calls = 0;
  silo->sync([&] {
    GXTestNotifier_Type::Client client(
        "GXTestAbsentNotifier", silo,
        [&](int32_t, const GXTestNotifier_Type::Notification&, const Data&, void*) { ++calls; }, nullptr);
    client.registerForNotification(kNotificationAlpha);
    client.unregisterForNotification(kNotificationAlpha);
  });  // and its forget does nothing either
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXTestAbsentNotifier"));
}

}  // namespace
