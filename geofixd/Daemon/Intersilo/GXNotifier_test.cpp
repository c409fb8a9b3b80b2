// The notifier template on a fresh notifier per test, in its own silo: client
// numbering, registration bookkeeping and hooks, remembered data, the delivery
// loop, and real deliveries to clients made on the notifier object (which
// receive them as later tasks of the same silo).
#include "geofixd/Daemon/Intersilo/GXNotifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestNotifier.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Nothing here reads platform files on purpose, but the logger and the
// vendor's settings may: keep them under a private root.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerTestNotifierClass));

using GXTestNotifier_Type::kNotificationAlpha;
using GXTestNotifier_Type::kNotificationBeta;
using GXTestNotifier_Type::kNotificationGamma;
using GXTestNotifier_Type::kNotificationRequest;
using Data = GXTestNotifier_Type::NotificationData;
using Events = std::vector<std::string>;

// One delivery as the listener saw it. The address is kept only to compare identity, since the
// record may be freed after the callback; lockHeld and count are what the notifier answered during
// the callback.
struct Received {
  int32_t first;
  int32_t notification;
  int32_t value;
  std::string text;
  const void* address;
  bool lockHeld;
  int count;
};

// A listener in the notifier's silo; everything it touches runs there.
struct Listener {
  // Not owned: the fixture owns the notifier and ends the clients before it.
  GXTestNotifier* notifier = nullptr;
  std::vector<Received> received;
  std::unique_ptr<GXTestNotifier_Type::Client> client;

  static void onNotification(int32_t first, const GXTestNotifier_Type::Notification& notification, const Data& data,
                             void* context) {
    auto* self = static_cast<Listener*>(context);
    const GXTestNotifier_Type::Notification counted[] = {kNotificationAlpha};
    // Calls back into the notifier in the middle of a delivery, which works only if deliveries run
    // without its lock. The count is for alpha whatever notification arrived.
    self->received.push_back({first, notification, data.value, data.text, &data, self->notifier->lockHeldByCaller(),
                              self->notifier->countClientsForNotifications(counted, 1)});
  }
};

// The notifier is made, used and destroyed inside tasks of its silo; the test's own thread only
// queues those tasks through run and looks at results once they have finished.
class GXNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXNotifierTestSilo");
    run([&] { notifier = std::make_unique<GXTestNotifier>(silo); });
  }
  void TearDown() override {
    run([&] {
      // Clients go first, as they were made on the notifier object. A test may have reset either
      // pointer already, and resetting an empty one does nothing.
      for (auto& l : listeners) l->client.reset();
      notifier.reset();
    });
  }

  template <class F>
  void run(F f) {
    // Waits for f, so lambdas may capture the test's locals by reference and the test may read the
    // results right afterwards.
    silo->sync(f);
  }
  // Lets every task queued so far (and those they queue) run.
  void drain() {
    // Each empty task runs behind what is already queued. The first pass covers the queued tasks,
    // the second the tasks those queued, the third one level more: a registration, for example,
    // may queue a replay to its client.
    for (int i = 0; i < 3; ++i) run([] {});
  }
  Events events() {
    Events e;
    // Takes the log away as well as reading it, so each call shows only what happened since the
    // one before.
    run([&] { e = notifier->takeEvents(); });
    return e;
  }
  // A client made on the notifier object, in the notifier's silo.
  Listener* addListener() {
    // Each listener has its own allocation because its address becomes the client's callback
    // context; growing the vector moves the pointers but not the listeners.
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    l->notifier = notifier.get();
    run([&] {
      l->client = std::make_unique<GXTestNotifier_Type::Client>(notifier.get(), silo, &Listener::onNotification, l);
    });
    return l;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXTestNotifier> notifier;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXNotifierTest, ClientNumbersStartAtOneAndAreNeverReused) {
  run([&] {
    EXPECT_EQ(notifier->addClient(nullptr), 1);
    EXPECT_EQ(notifier->addClient(nullptr), 2);
    EXPECT_EQ(notifier->addClient(nullptr), 3);
    notifier->removeClient(3);
    notifier->removeClient(2);
    // Numbers 2 and 3 are free again, but the next one counts on from the last handed out, 3, and
    // not from the clients that are left.
    EXPECT_EQ(notifier->addClient(nullptr), 4);
    EXPECT_TRUE(notifier->registerForNotification(4, kNotificationAlpha));

    // After shutdown, changes are refused with -1 or false, and the count of registrations is 0
    // although client 4 is still registered for alpha.
    notifier->shutdown();
    EXPECT_EQ(notifier->addClient(nullptr), -1);
    EXPECT_FALSE(notifier->registerForNotification(1, kNotificationAlpha));
    EXPECT_FALSE(notifier->unregisterForNotification(4, kNotificationAlpha));
    const GXTestNotifier_Type::Notification list[] = {kNotificationAlpha};
    EXPECT_EQ(notifier->countClientsForNotifications(list, 1), 0);
    // Queries keep working on the state that was left.
    EXPECT_TRUE(notifier->clientRegistered(4, kNotificationAlpha));
    // Clients 1 and 4 are present here, and the count stays 2: after shutdown a removal changes
    // nothing.
    notifier->removeClient(4);
    EXPECT_EQ(notifier->clientCount(), 2u);
    notifier->listClients();
  });
}

// The test notifier logs its hooks as text ending in the notification's number: alpha is 0, beta
// 1, gamma 2. So "start 0" means that alpha got its first registration.
TEST_F(GXNotifierTest, HooksRunForTheFirstAndLastRegistrationOnly) {
  run([&] {
    int32_t a = notifier->addClient(nullptr);
    int32_t b = notifier->addClient(nullptr);
    EXPECT_TRUE(notifier->registerForNotification(a, kNotificationAlpha));
    EXPECT_TRUE(notifier->registerForNotification(b, kNotificationAlpha));
    EXPECT_TRUE(notifier->registerForNotification(a, kNotificationAlpha));  // again
    // Three successful registrations give one start: b is alpha's second client, and repeating a's
    // registration adds none.
    EXPECT_EQ(notifier->takeEvents(), (Events{"start 0"}));

    // Unregistering what is not registered still returns true; it is a request with nothing to do,
    // unlike the refusal after shutdown.
    EXPECT_TRUE(notifier->unregisterForNotification(a, kNotificationBeta));  // never registered
    EXPECT_TRUE(notifier->unregisterForNotification(99, kNotificationAlpha));  // no such client
    EXPECT_TRUE(notifier->unregisterForNotification(a, kNotificationAlpha));
    // Client b still holds alpha, so taking a away is not the last unregistration and stop has to
    // wait for b.
    EXPECT_EQ(notifier->takeEvents(), Events{});
    EXPECT_TRUE(notifier->unregisterForNotification(b, kNotificationAlpha));
    EXPECT_EQ(notifier->takeEvents(), (Events{"stop 0"}));

    // A registration of a number never handed out is refused.
    EXPECT_FALSE(notifier->registerForNotification(42, kNotificationAlpha));
    EXPECT_FALSE(notifier->clientRegistered(42, kNotificationAlpha));
  });
}

TEST_F(GXNotifierTest, RemovingAClientUnregistersEachNotificationInAscendingOrder) {
  run([&] {
    int32_t a = notifier->addClient(nullptr);
    int32_t b = notifier->addClient(nullptr);
    // Registered as gamma, alpha, beta on purpose: the stops below come as 0, 2, so they follow
    // the notification numbers and not the order of registration.
    for (auto n : {kNotificationGamma, kNotificationAlpha, kNotificationBeta}) notifier->registerForNotification(a, n);
    notifier->registerForNotification(b, kNotificationBeta);
    // Throws away the start events, leaving only what the removal logs.
    notifier->takeEvents();
    notifier->removeClient(a);
    // Beta keeps client b, so only alpha and gamma lose their last client.
    EXPECT_EQ(notifier->takeEvents(), (Events{"stop 0", "stop 2"}));
    EXPECT_FALSE(notifier->clientRegistered(a, kNotificationAlpha));
    EXPECT_TRUE(notifier->clientRegistered(b, kNotificationBeta));
    EXPECT_EQ(notifier->clientCount(), 1u);
  });
}

TEST_F(GXNotifierTest, RememberedDataReachesALaterRegistrantBeforeTheStartHook) {
  run([&] {
    notifier->publish(kNotificationAlpha, {7, "seven", nullptr}, true);  // nobody registered: stored
    Data out;
    EXPECT_TRUE(notifier->getNotification(kNotificationAlpha, out));
    EXPECT_EQ(out.value, 7);

    int32_t a = notifier->addClient(nullptr);
    notifier->takeEvents();
    notifier->registerForNotification(a, kNotificationAlpha);
    // "deliver 1 0" is client 1 getting notification 0. The replay comes before the start hook and
    // logs no prepare, unlike a publication to all clients.
    EXPECT_EQ(notifier->takeEvents(), (Events{"deliver 1 0", "start 0"}));
    notifier->registerForNotification(a, kNotificationAlpha);  // again: no replay, no hook
    EXPECT_EQ(notifier->takeEvents(), Events{});

    // Not remembered: discards what was stored, so a later registrant gets nothing.
    notifier->publish(kNotificationAlpha, {8, "eight", nullptr}, false);
    EXPECT_FALSE(notifier->getNotification(kNotificationAlpha, out));
    EXPECT_EQ(out.value, 7);  // untouched
    notifier->takeEvents();
    int32_t b = notifier->addClient(nullptr);
    notifier->registerForNotification(b, kNotificationAlpha);
    // Neither event is due: the stored 7 was discarded by the publication of 8, and alpha already
    // has client a, so b is not its first.
    EXPECT_EQ(notifier->takeEvents(), Events{});

    // The record outlives its clients, with its stored data.
    notifier->setNotification(kNotificationBeta, {3, "three", nullptr});
    notifier->removeClient(a);
    notifier->removeClient(b);
    int32_t c = notifier->addClient(nullptr);
    notifier->takeEvents();
    notifier->registerForNotification(c, kNotificationBeta);
    // c is client 3 because a and b used 1 and 2. It gets the stored beta data, then causes the
    // start as beta's first client.
    EXPECT_EQ(notifier->takeEvents(), (Events{"deliver 3 1", "start 1"}));
    notifier->clearNotification(kNotificationBeta);
    EXPECT_FALSE(notifier->getNotification(kNotificationBeta, out));
  });
}

TEST_F(GXNotifierTest, CountsRegistrationsOfTheListedNotifications) {
  run([&] {
    int32_t a = notifier->addClient(nullptr);
    int32_t b = notifier->addClient(nullptr);
    notifier->registerForNotification(a, kNotificationRequest);
    notifier->registerForNotification(b, kNotificationRequest);
    notifier->registerForNotification(a, kNotificationBeta);
    struct Case {
      std::vector<GXTestNotifier_Type::Notification> list;
      int count;
    };
    // Counts registrations, not distinct clients: request has a and b, beta has a again, so the
    // two together give 3.
    const Case cases[] = {
        {{kNotificationRequest}, 2},
        {{kNotificationRequest, kNotificationBeta}, 3},
        {{kNotificationRequest, kNotificationRequest}, 4},  // listed twice, counted twice
        {{kNotificationGamma}, 0},                          // no record
        {{}, 0},
    };
    for (const Case& c : cases) {
      // data() of an empty vector may be null, so a length of 0 has to be enough to keep the list
      // from being read.
      EXPECT_EQ(notifier->countClientsForNotifications(c.list.data(), static_cast<int>(c.list.size())), c.count);
    }
  });
}

// After 2^31 - 1 clients the number went past the top of its range (undefined;
// in practice onto the negative numbers, -1 among them, then onto the live
// clients of the notifier's first days).
TEST_F(GXNotifierTest, NumbersPastTheTopGoOnFromOneOverTheLiveClients) {
  run([&] {
    const int32_t first = notifier->addClient(nullptr);
    const int32_t second = notifier->addClient(nullptr);
    notifier->registerForNotification(first, kNotificationAlpha);
    // Puts the counter one below the top, so the next client takes the greatest int32_t and the
    // one after it has to start over.
    notifier->setLastClientId(INT32_MAX - 1);
    EXPECT_EQ(notifier->addClient(nullptr), INT32_MAX);
    notifier->removeClient(second);
    // Counting goes on from 1, which the first client still holds, so it is passed over. The freed
    // 2 comes next, then 3.
    EXPECT_EQ(notifier->addClient(nullptr), second);
    EXPECT_EQ(notifier->addClient(nullptr), second + 1);
    // The live clients are 1, 2, 3 and the one with the greatest number.
    EXPECT_EQ(notifier->clientCount(), 4u);
    notifier->takeEvents();
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false);
    // Only client 1 is served: its registration survived the restart, and the new client 2 has
    // none of its own.
    EXPECT_EQ(notifier->takeEvents(), (Events{"prepare 0", "deliver 1 0"}));
  });
}

TEST_F(GXNotifierTest, PublicationToOneClientReachesItOnlyWhenRegistered) {
  run([&] {
    int32_t a = notifier->addClient(nullptr);
    int32_t b = notifier->addClient(nullptr);
    notifier->registerForNotification(a, kNotificationAlpha);
    notifier->registerForNotification(b, kNotificationBeta);
    notifier->takeEvents();
    // The last argument names a single client. Being a client is not enough; it must be registered
    // for this very notification, otherwise nothing is delivered and no hook runs.
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false, b);   // b is registered for beta only
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false, 77);  // no such client
    EXPECT_EQ(notifier->takeEvents(), Events{});
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false, a);
    // A publication to one client logs only its delivery; the prepare hook shows up in the
    // publication to all just below.
    EXPECT_EQ(notifier->takeEvents(), (Events{"deliver 1 0"}));
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false);
    EXPECT_EQ(notifier->takeEvents(), (Events{"prepare 0", "deliver 1 0"}));
  });
}

TEST_F(GXNotifierTest, DeliveryLoopFollowsRegistrationsChangedByHooks) {
  run([&] {
    int32_t a = notifier->addClient(nullptr);
    int32_t b = notifier->addClient(nullptr);
    int32_t c = notifier->addClient(nullptr);
    for (int32_t id : {a, b, c}) notifier->registerForNotification(id, kNotificationAlpha);
    notifier->takeEvents();
    // While serving a: a new client (greater number) registers and c goes.
    notifier->onDelivery = [&](int32_t client) {
      // Acts for the first client only. As the loop also serves clients added meanwhile, acting
      // for each one would keep adding another.
      if (client != a) return;
      int32_t d = notifier->addClient(nullptr);
      notifier->registerForNotification(d, kNotificationAlpha);
      notifier->removeClient(c);
    };
    notifier->publish(kNotificationAlpha, {1, "", nullptr}, false);
    // The loop follows the registrations as they stand, not a copy made at the start: client 3 is
    // removed before its turn and is left out, while client 4, added during the first delivery, is
    // served last.
    EXPECT_EQ(notifier->takeEvents(), (Events{"prepare 0", "deliver 1 0", "deliver 2 0", "deliver 4 0"}));
    // The hook refers to locals of this task, so it must be gone before they are.
    notifier->onDelivery = nullptr;
  });
}

// Covers the positions where a change can upset the loop: behind the current client, at the
// current client and right after it.
TEST_F(GXNotifierTest, DeliveryLoopStepsOnOrResumesAfterWhatHooksChanged) {
  enum Change { kAddsOne, kRemovesItself, kRemovesTheNext };
  for (Change change : {kAddsOne, kRemovesItself, kRemovesTheNext}) {
    SCOPED_TRACE(change);
    run([&] {
      // One notifier serves all three rounds and its numbers keep rising: 1 to 3 and the added 4,
      // then 5 to 7, then 8 to 10. The expected events are therefore built from the numbers handed
      // out.
      int32_t a = notifier->addClient(nullptr);
      int32_t b = notifier->addClient(nullptr);
      int32_t c = notifier->addClient(nullptr);
      int32_t added = -1;
      for (int32_t id : {a, b, c}) notifier->registerForNotification(id, kNotificationAlpha);
      notifier->takeEvents();
      notifier->onDelivery = [&](int32_t client) {
        if (client != a) return;
        if (change == kAddsOne) {
          added = notifier->addClient(nullptr);
          notifier->registerForNotification(added, kNotificationAlpha);
        }
        if (change == kRemovesItself) notifier->removeClient(a);
        if (change == kRemovesTheNext) notifier->removeClient(b);
      };
      notifier->publish(kNotificationAlpha, {1, "", nullptr}, false);
      const auto deliver = [](int32_t id) {
        std::string event("deliver ");
        event += std::to_string(id);
        event += " 0";
        return event;
      };
      // Client a is expected in every round, even where it removes itself, because its delivery is
      // already under way. Only b, removed before its turn, drops out.
      Events expected{"prepare 0", deliver(a)};
      if (change != kRemovesTheNext) expected.push_back(deliver(b));
      expected.push_back(deliver(c));
      if (change == kAddsOne) expected.push_back(deliver(added));
      EXPECT_EQ(notifier->takeEvents(), expected);
      notifier->onDelivery = nullptr;
      const int32_t gone = change == kRemovesItself ? a : change == kRemovesTheNext ? b : -1;
      // Removes whoever is left, so the next round starts with nobody on alpha. The test for a
      // positive number skips added where it is still -1, and gone skips the client that the hook
      // already removed.
      for (int32_t id : {a, b, c, added}) {
        if (id > 0 && id != gone) notifier->removeClient(id);
      }
      notifier->takeEvents();
    });
  }
}

TEST_F(GXNotifierTest, ClientsAreCalledLaterInTheSiloWithoutTheLock) {
  Listener* one = addListener();
  Listener* two = addListener();
  run([&] {
    one->client->registerForNotification(kNotificationAlpha);
    two->client->registerForNotification(kNotificationAlpha);
  });
  std::weak_ptr<int> token;
  // The registrations were queued by the task before, so they run ahead of this one and no drain
  // is needed.
  run([&] {
    auto t = std::make_shared<int>(5);
    // Watches the lifetime of the published data: once this task ends, only copies inside the
    // publication hold t, so the token expires when the last of them is freed.
    token = t;
    notifier->publish(kNotificationAlpha, {11, "eleven", t}, false);
    // Queued, not called: nothing has run yet.
    EXPECT_TRUE(one->received.empty());
    EXPECT_TRUE(two->received.empty());
  });
  drain();
  ASSERT_EQ(one->received.size(), 1u);
  ASSERT_EQ(two->received.size(), 1u);
  for (Listener* l : {one, two}) {
    const Received& r = l->received[0];
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.notification, kNotificationAlpha);
    EXPECT_EQ(r.value, 11);
    EXPECT_EQ(r.text, "eleven");
    EXPECT_FALSE(r.lockHeld);
    // Both clients are counted from inside the callback.
    EXPECT_EQ(r.count, 2);  // the listener may call the notifier again
  }
  // One copy, shared by both deliveries, freed after the last of them.
  EXPECT_EQ(one->received[0].address, two->received[0].address);
  EXPECT_TRUE(token.expired());
}

// A listener that keeps what it receives through a Receiver.
struct PublicationListener : GXTestNotifier_Type::Client::Receiver {
  // Holding the publication keeps it alive after the delivery, so two different ones cannot end up
  // at the same address and comparing pointers proves identity.
  struct Got {
    int32_t notification;
    std::shared_ptr<GXNotifierData> publication;
  };
  std::vector<Got> received;
  std::unique_ptr<GXTestNotifier_Type::Client> client;
  void onPublication(const GXTestNotifier_Type::Notification& notification,
                     const std::shared_ptr<GXNotifierData>& publication) override {
    received.push_back({notification, publication});
  }
};

// A client with a receiver gets each publication itself, the same object for
// every client of it, and nothing through its callback; clients registered
// for another notification between them are passed over.
TEST_F(GXNotifierTest, AReceiverTakesEachPublicationItselfInPlaceOfTheCallback) {
  PublicationListener one, two;
  auto withReceiver = [&](PublicationListener& p) {
    run([&] {
      // The context is null although the callback would use it as a Listener: if the client called
      // it in spite of the receiver, the test would crash.
      p.client =
          std::make_unique<GXTestNotifier_Type::Client>(notifier.get(), silo, &Listener::onNotification, nullptr);
      p.client->setReceiver(&p);
    });
  };
  withReceiver(one);
  Listener* other = addListener();
  withReceiver(two);
  Listener* callbackToo = addListener();
  // Registering in this order numbers the clients 1 to 4, with the beta client between the two
  // receivers.
  run([&] {
    one.client->registerForNotification(kNotificationAlpha);
    other->client->registerForNotification(kNotificationBeta);
    two.client->registerForNotification(kNotificationAlpha);
    callbackToo->client->registerForNotification(kNotificationAlpha);
  });
  drain();
  run([&] {
    notifier->publish(kNotificationAlpha, {1, "one", nullptr}, false);
    notifier->publish(kNotificationAlpha, {2, "two", nullptr}, false);
  });
  drain();
  ASSERT_EQ(one.received.size(), 2u);
  ASSERT_EQ(two.received.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(one.received[i].notification, kNotificationAlpha);
    EXPECT_EQ(one.received[i].publication, two.received[i].publication);
    EXPECT_EQ(static_cast<const Data*>(one.received[i].publication->data())->value, static_cast<int32_t>(i + 1));
  }
  // Two publications of one notification are separate objects; sharing goes no further than the
  // clients of a single publication.
  EXPECT_NE(one.received[0].publication, one.received[1].publication);
  ASSERT_EQ(callbackToo->received.size(), 2u);
  EXPECT_EQ(callbackToo->received[1].value, 2);
  EXPECT_TRUE(other->received.empty());
  run([&] {
    // These clients are not among the fixture's listeners, so TearDown does not end them. They
    // have to go here, in the silo, before the locals that receive their publications.
    one.client.reset();
    two.client.reset();
  });
}

TEST_F(GXNotifierTest, RegistrationInformationTravelsWithTheRegistration) {
  Listener* picky = addListener();
  Listener* plain = addListener();
  run([&] {
    // The number is the least value this client wants: with 5, the 3 published below is held back
    // and the 9 goes through. The plain client gets both.
    picky->client->registerForNotification(kNotificationBeta, GXTestNotifier_Type::RegInfo{5});
    plain->client->registerForNotification(kNotificationBeta);  // default: minimum 0
  });
  run([&] {
    notifier->publish(kNotificationBeta, {3, "", nullptr}, false);
    notifier->publish(kNotificationBeta, {9, "", nullptr}, false);
  });
  drain();
  ASSERT_EQ(picky->received.size(), 1u);
  EXPECT_EQ(picky->received[0].value, 9);
  ASSERT_EQ(plain->received.size(), 2u);
  EXPECT_EQ(plain->received[0].value, 3);  // in publication order
  EXPECT_EQ(plain->received[1].value, 9);
  // Registering again replaces the information.
  run([&] { picky->client->registerForNotification(kNotificationBeta, GXTestNotifier_Type::RegInfo{0}); });
  run([&] { notifier->publish(kNotificationBeta, {1, "", nullptr}, false); });
  drain();
  // With the minimum now 0 the value 1 passes too, making two with the earlier 9. Had the 5 still
  // applied, the size would have stayed 1.
  EXPECT_EQ(picky->received.size(), 2u);
}

// A client that ends itself from its callback once it sees `last`.
struct Quitter {
  int32_t last = 0;
  std::vector<int32_t> got;
  std::unique_ptr<GXTestNotifier_Type::Client> client;
  static void onNotification(int32_t, const GXTestNotifier_Type::Notification&, const Data& data, void* context) {
    auto* self = static_cast<Quitter*>(context);
    self->got.push_back(data.value);
    // Destroys the client while its own callback is running. The Quitter itself belongs to the
    // test and stays valid; items of the list still waiting for this client must be dropped.
    if (data.value == self->last) self->client.reset();
  }
};

// A list: each item passes the hooks as a publication of its own would, in
// the same order; each client then gets the items it passed, in order, the
// same object per item for every client; a client that ends itself midway
// gets nothing more, and the items are freed after the last delivery.
TEST_F(GXNotifierTest, AListGivesEachClientItsItemsInOrderThroughTheSameHooks) {
  Listener* picky = addListener();
  Listener* plain = addListener();
  Quitter quitter;
  // The middle value of the list 3, 9, 7, so one item is left over when the client ends itself.
  quitter.last = 9;
  run([&] {
    quitter.client =
        std::make_unique<GXTestNotifier_Type::Client>(notifier.get(), silo, &Quitter::onNotification, &quitter);
    // The order of these registrations makes picky client 1, plain client 2 and the quitter client
    // 3, the numbers expected in the events below.
    picky->client->registerForNotification(kNotificationBeta, GXTestNotifier_Type::RegInfo{5});
    plain->client->registerForNotification(kNotificationBeta);
    quitter.client->registerForNotification(kNotificationBeta);
  });
  drain();
  events();
  std::weak_ptr<int> token;
  run([&] {
    auto t = std::make_shared<int>(1);
    token = t;
    // The first and last items hold t, and the last is the one the quitter never gets. The token
    // can expire only if that item is freed as well.
    std::vector<Data> items{{3, "a", t}, {9, "b", nullptr}, {7, "c", t}};
    // The notify call is made with the notifier's mutex held by the caller. The guard ends with
    // this task, before the deliveries it queued can run.
    GXMutexGuard guard(notifier->mutex());
    notifier->notifyClientsWithDataList(kNotificationBeta, std::move(items));
    EXPECT_TRUE(plain->received.empty());
  });
  const std::string beta = std::to_string(kNotificationBeta);
  const std::string prepare = "prepare " + beta;
  auto deliver = [&](int id) { return "deliver " + std::to_string(id) + " " + beta; };
  // The hooks run item by item. For 3, client 1 is refused because its minimum is 5; 9 and 7 pass
  // for all three. Client 3 is still logged for the last item, since it ends itself only later,
  // during its delivery.
  EXPECT_EQ(events(), (Events{prepare, deliver(2), deliver(3), prepare, deliver(1), deliver(2), deliver(3), prepare,
                              deliver(1), deliver(2), deliver(3)}));
  drain();
  ASSERT_EQ(picky->received.size(), 2u);
  EXPECT_EQ(picky->received[0].value, 9);
  EXPECT_EQ(picky->received[1].value, 7);
  ASSERT_EQ(plain->received.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plain->received[i].value, (std::vector<int32_t>{3, 9, 7})[i]);
    EXPECT_FALSE(plain->received[i].lockHeld);
  }
  EXPECT_EQ(plain->received[1].text, "b");
  // Both are the item 9: the first one picky gets and the second one plain gets, at one address.
  EXPECT_EQ(picky->received[0].address, plain->received[1].address);
  EXPECT_NE(plain->received[0].address, plain->received[1].address);
  EXPECT_EQ(quitter.got, (std::vector<int32_t>{3, 9}));
  EXPECT_TRUE(token.expired());

  // Nobody registered: nothing is made or called.
  run([&] {
    std::vector<Data> items{{1, "x", nullptr}};
    GXMutexGuard guard(notifier->mutex());
    // Gamma has no clients, so not even the prepare hook runs.
    notifier->notifyClientsWithDataList(kNotificationGamma, std::move(items));
  });
  EXPECT_TRUE(events().empty());
}

TEST_F(GXNotifierTest, TwoClientsOfOneListenerAreTwoClientsAndForgetSeparately) {
  Listener* first = addListener();
  Listener* second = addListener();
  run([&] {
    // Any first call from a client gives it a number, even an unregistration with nothing to undo.
    // That is why the second listener ends up as client 1.
    second->client->unregisterForNotification(kNotificationAlpha);  // first contact, still a client
    first->client->registerForNotification(kNotificationAlpha);
    second->client->registerForNotification(kNotificationAlpha);
  });
  drain();
  run([&] {
    // Numbers follow first contact: `second` is 1, `first` is 2.
    EXPECT_EQ(notifier->lastClientId(), 2);
    EXPECT_TRUE(notifier->clientRegistered(1, kNotificationAlpha));
    EXPECT_TRUE(notifier->clientRegistered(2, kNotificationAlpha));
    // The forget is queued, so its effect can be checked only after the drain.
    first->client.reset();  // sends forget
  });
  drain();
  run([&] {
    EXPECT_EQ(notifier->clientCount(), 1u);
    EXPECT_TRUE(notifier->clientRegistered(1, kNotificationAlpha));
    EXPECT_FALSE(notifier->clientRegistered(2, kNotificationAlpha));  // forgotten
    notifier->publish(kNotificationAlpha, {4, "", nullptr}, false);
  });
  drain();
  EXPECT_TRUE(first->received.empty());
  EXPECT_EQ(second->received.size(), 1u);
}

TEST_F(GXNotifierTest, AClientDestroyedBeforeItsRegistrationRanIsRegisteredThenForgotten) {
  Listener* gone = addListener();
  run([&] {
    notifier->setNotification(kNotificationGamma, {6, "", nullptr});
    // The registration and the forget are both queued from this task, so the client object is gone
    // before either runs. Their order still holds: client 1 is registered, with replay and start,
    // and then forgotten, which logs the stop.
    gone->client->registerForNotification(kNotificationGamma);
    gone->client.reset();
  });
  drain();
  EXPECT_EQ(events(), (Events{"deliver 1 2", "start 2", "stop 2"}));
  EXPECT_TRUE(gone->received.empty());  // the replay was dropped
  run([&] { EXPECT_EQ(notifier->clientCount(), 0u); });
}

TEST_F(GXNotifierTest, NotificationsWithoutDataDeliverTheDefaultRecord) {
  Listener* l = addListener();
  run([&] { l->client->registerForNotification(kNotificationAlpha); });
  // The callback takes its data by reference, so a record has to exist even here; a default one is
  // delivered, with value 0.
  run([&] { notifier->publishWithoutData(kNotificationAlpha, true); });
  drain();
  ASSERT_EQ(l->received.size(), 1u);
  EXPECT_EQ(l->received[0].value, 0);
  EXPECT_EQ(l->received[0].text, "");
}

TEST_F(GXNotifierTest, OwnServiceAdapterIsMadeOnceAndInvalidatedWithTheNotifier) {
  Listener* l = addListener();
  run([&] { l->client->registerForNotification(kNotificationAlpha); });
  std::shared_ptr<GXNotifierServiceAdapter> adapter;
  run([&] {
    adapter = notifier->serviceAdapter();
    // A second request returns the same adapter, so there is one client map for the notifier.
    EXPECT_EQ(notifier->serviceAdapter(), adapter);
    EXPECT_TRUE(adapter->valid());
    EXPECT_EQ(adapter->notifier(), notifier.get());
    const std::string description = adapter->debugDescription();
    // The service's own description comes first, then the client map.
    EXPECT_NE(description.find("\nSilo: GXDispatchSilo: GXNotifierTestSilo\nInbound: <GXIntersiloInterface: "),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("Name: GXNotifierServiceProtocol\n"), std::string::npos) << description;
    EXPECT_NE(description.find("\nOutbound: <GXIntersiloInterface: "), std::string::npos) << description;
    EXPECT_NE(description.find("\nClientIntegerMap: (\n0x"), std::string::npos) << description;
    // The one registered client stands in the map with number 1.
    EXPECT_NE(description.find(" = 1\n)\n"), std::string::npos) << description;

    // The service's end shuts its notifier down: no new client numbers.
    adapter->endService();
    // The same refusal as after a direct shutdown.
    EXPECT_EQ(notifier->addClient(nullptr), -1);
    notifier->listClients();
    l->client.reset();
    // The test still holds the adapter, so it outlives its notifier. It must then be invalid and
    // have let go of the pointer, which would otherwise dangle.
    notifier.reset();
    EXPECT_FALSE(adapter->valid());
    EXPECT_EQ(adapter->notifier(), nullptr);
    adapter.reset();
  });
}

TEST(GXNotifierDeathTest, PublishingWithoutTheLockStops) {
  // This style starts the test program anew for the child. A plain fork would copy only the
  // calling thread and leave the silo without any threads it runs on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto silo = GXDispatchSilo::create("GXNotifierDeathSilo");
  EXPECT_DEATH(silo->sync([&] {
    GXTestNotifier notifier(silo);
    // Called without holding the notifier's mutex, which must stop the process and not just fail.
    notifier.notifyClientsWithoutData(kNotificationAlpha, false, -1);
  }),
               "");
}

TEST(GXNotifierDeathTest, AClientAdapterNeedsAClient) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Stops at creation, before a delivery could reach for the missing client.
  EXPECT_DEATH(GXNotifierClientAdapter::create(nullptr), "");
}

TEST(GXNotifierDeathTest, AdaptedNotifierIsSetOnlyOnceAndOnlyWhileValid) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto silo = GXDispatchSilo::create("GXNotifierDeathSilo");
  EXPECT_DEATH(silo->sync([&] {
    GXTestNotifier notifier(silo);
    auto adapter = notifier.serviceAdapter();
    // serviceAdapter has already set the notifier, and a second call stops even with the same
    // pointer.
    adapter->setAdaptedNotifier(&notifier);  // the same notifier again
  }),
               "");
  EXPECT_DEATH(silo->sync([&] {
    GXTestNotifier notifier(silo);
    // A new adapter is not valid until setValid(true), so this stops although no notifier was set
    // before.
    auto adapter = GXNotifierServiceAdapter::create(silo);
    adapter->setAdaptedNotifier(&notifier);  // never made valid
  }),
               "");
  // Nothing is ignored.
  silo->sync([&] {
    auto adapter = GXNotifierServiceAdapter::create(silo);
    adapter->setValid(true);
    // The adapter is valid and has no notifier yet, so neither of the two stops above can apply;
    // null passes without effect.
    adapter->setAdaptedNotifier(nullptr);
    EXPECT_EQ(adapter->notifier(), nullptr);
  });
}

}  // namespace
