#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionSyncHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWUPPTestDevice.h"

namespace {

using M = RWUniversalPlaybackPositionMetadata;
using RWUPPTest::Device;
using RWUPPTest::episode;

class SyncHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
    RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
    bag_.setBaseURLForGETAll(sim_.url("/kvs/getall"));
    bag_.setBaseURLForPUTAll(sim_.url("/kvs/putall"));
  }
  void TearDown() override {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    plat::prefs::resetCacheForTesting();
  }

  struct Outcome {
    bool success = false;
    RWKeyValueStoreError::Ref error;
  };
  // One sync of the device; each starts with the clamps cleared (syncs of two devices follow at once).
  Outcome sync(const std::shared_ptr<Device>& device,
               const std::function<void(RWUniversalPlaybackPositionSyncHandler&)>& prepare = nullptr) {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    auto handler = RWUniversalPlaybackPositionSyncHandler::create(device, bag_);
    if (prepare) prepare(*handler);
    std::atomic<bool> done{false};
    Outcome out;
    handler->synchronizeWithCompletionHandler([&](bool success, const RWKeyValueStoreError::Ref& error) {
      out = {success, error};
      done = true;
    });
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return done.load(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return handler->kvsController()->isIdle(); },
                                            std::chrono::seconds(120)));
    return out;
  }

  // What the server holds, as a device that offers nothing sees it.
  std::map<std::string, M> serverRecords() {
    auto reader = std::make_shared<Device>();
    EXPECT_TRUE(sync(reader).success);
    return reader->committed;
  }

  size_t setRequests() const { return sim_.kvsReplies("/kvs/putall"); }

  // The next exchange with `path` is answered with this reply, as an XML property list.
  void answerOnce(const std::string& path, const plat::ValueRef& reply) {
    using plat::Value;
    std::vector<uint8_t> body;
    ASSERT_TRUE(plat::plist::encode(*reply, plat::plist::Format::Xml, body));
    auto fault = Value::dictionary({{"path", Value::string(path)},
                                    {"body", Value::string(std::string(body.begin(), body.end()))},
                                    {"contentType", Value::string("text/xml")}});
    std::string control;
    ASSERT_TRUE(plat::json::write(*Value::dictionary({{"faults", Value::array({fault})}}), control));
    sim_.control(control);
  }

  plat::testing::ScopedPlatformRoot root_;
  plat::testing::StoreSimulator sim_;
  RWUPPBagContext bag_;
};

TEST_F(SyncHandlerTest, TheNewerTimestampWinsAndNewItemsAreOnlyPulled) {
  auto b = std::make_shared<Device>();
  b->items = {episode(1, 90, 1), episode(2, 110, 2), episode(3, 100, 5), episode(4, 100, 4), episode(5, 50, 9)};
  auto first = sync(b);
  ASSERT_TRUE(first.success) << (first.error ? first.error->description() : "");
  EXPECT_TRUE(b->committed.empty());
  ASSERT_TRUE(b->committedVersion);

  auto a = std::make_shared<Device>();
  a->items = {episode(1, 100, 10), episode(2, 100, 20), episode(3, 100, 7), episode(4, 100, 4),
              episode(6, 300, 60, /*isNew=*/true)};
  auto second = sync(a);
  ASSERT_TRUE(second.success) << (second.error ? second.error->description() : "");
  // The server's newer 2 and the record only it has (5) reach the device; equal 4 and new 6 do not.
  std::vector<std::string> committed;
  for (const auto& [id, record] : a->committed) committed.push_back(id);
  EXPECT_EQ(committed, (std::vector<std::string>{"2", "5"}));
  EXPECT_EQ(a->committed["2"].bookmarkTime, 2);
  // The version of the GET since the last sync: five from B (100 to 104). A's own two pushes (105, 106) come
  // back with its next GET.
  EXPECT_EQ(a->committedVersion, "104");

  // The local newer 1 and the differing tie 3 were pushed; new 6 was not.
  auto server = serverRecords();
  EXPECT_EQ(server.size(), 5u);
  EXPECT_EQ(server["1"].bookmarkTime, 10);
  EXPECT_EQ(server["2"].bookmarkTime, 2);
  EXPECT_EQ(server["3"].bookmarkTime, 7);
  EXPECT_EQ(server["4"].bookmarkTime, 4);
  EXPECT_FALSE(server.count("6"));
}

// The first sync under another account than the one this device last synced for asks for the whole domain: the
// version it holds is that of the other account's sync.
TEST_F(SyncHandlerTest, TheFirstSyncUnderAnotherAccountAsksForEverything) {
  auto b = std::make_shared<Device>();
  b->items = {episode(3, 100, 30)};
  // The second sync's GET brings back the first's push: its version is the domain's past that write.
  ASSERT_TRUE(sync(b).success);
  b->lastSynced = b->committedVersion;
  ASSERT_TRUE(sync(b).success);
  ASSERT_TRUE(b->committedVersion);
  struct Case {
    const char* what;
    std::optional<std::string> lastAccount;
    bool getsEverything;
  } cases[] = {{"the same account", "1000001", false}, {"another account", "2000002", true}};
  for (const auto& c : cases) {
    RWPreferences::ledgerlyPreferences().setObject(plat::Value::string(*c.lastAccount), "QZKeyValueStore.LastDsid");
    auto a = std::make_shared<Device>();
    a->lastSynced = b->committedVersion;
    auto outcome = sync(a);
    ASSERT_TRUE(outcome.success) << c.what << ": " << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(a->committed.count("3"), c.getsEverything ? 1u : 0u) << c.what;
    if (c.getsEverything) {
      EXPECT_EQ(a->committed["3"].bookmarkTime, 30);
    }
    // Synced, the account is the one accepted.
    EXPECT_EQ(RWPreferences::ledgerlyPreferences().objectForKey("QZKeyValueStore.LastDsid")->str(), "1000001")
        << c.what;
  }
}

TEST_F(SyncHandlerTest, ASetMismatchResendsTheLocalWinnerAndCommitsTheServers) {
  auto b = std::make_shared<Device>();
  b->items = {episode(1, 50, 1), episode(2, 200, 2)};
  ASSERT_TRUE(sync(b).success);
  // A device that believes it has seen everything: its base versions are stale, the server answers 1198.
  auto a = std::make_shared<Device>();
  a->lastSynced = "9999";
  a->items = {episode(1, 100, 10), episode(2, 150, 20)};
  const size_t before = setRequests();
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  EXPECT_EQ(setRequests() - before, 2u);
  ASSERT_TRUE(a->committed.count("2"));
  EXPECT_EQ(a->committed["2"].bookmarkTime, 2);
  EXPECT_FALSE(a->committed.count("1"));
  auto server = serverRecords();
  EXPECT_EQ(server["1"].bookmarkTime, 10);
  // The record A lost to stays the server's.
  EXPECT_EQ(server["2"].bookmarkTime, 2);
  EXPECT_EQ(server["2"].timestamp, 200);
}

// A server record stamped more than a day ahead of this device's clock does not beat the listener's newer
// position, whether the GET or a SET mismatch brings it; one stamped within the day still wins. Nor is such a
// record committed to a device with no record of its own for the key (an episode unchanged since the last sync):
// there it would stamp the episode past every later position.
TEST_F(SyncHandlerTest, ARecordStampedFarAheadOfTheClockDoesNotWin) {
  struct Case {
    double ahead;
    bool localWins;
  };
  const Case cases[] = {{30 * 86400.0, true}, {4.0e9, true}, {3600.0, false}};
  int64_t id = 1;
  const std::optional<std::string> views[] = {std::nullopt, "9999"};
  for (const auto& lastSynced : views)
    for (const Case& c : cases) {
      const std::string key = std::to_string(id);
      const double now = plat::Clock::referenceNow();
      auto peer = std::make_shared<Device>();
      peer->items = {episode(id, now + c.ahead, 5)};
      ASSERT_TRUE(sync(peer).success);
      auto bystander = std::make_shared<Device>();
      ASSERT_TRUE(sync(bystander).success) << key;
      EXPECT_EQ(bystander->committed.count(key), c.localWins ? 0u : 1u) << key;
      auto me = std::make_shared<Device>();
      me->lastSynced = lastSynced;
      me->items = {episode(id, now, 1200)};
      ASSERT_TRUE(sync(me).success) << key;
      EXPECT_EQ(me->committed.count(key), c.localWins ? 0u : 1u) << key;
      EXPECT_EQ(serverRecords()[key].bookmarkTime, c.localWins ? 1200 : 5) << key;
      ++id;
    }
}

// The server refuses a whole SET for one stale key: the key it did not answer was not written either, so the set goes
// out again with it (and without the key lost to the server).
TEST_F(SyncHandlerTest, ASetRefusedForOneKeyIsSentAgainWithTheOthers) {
  auto b = std::make_shared<Device>();
  b->items = {episode(2, 200, 2)};
  ASSERT_TRUE(sync(b).success);
  auto a = std::make_shared<Device>();
  a->lastSynced = "9999";
  a->items = {episode(2, 150, 20), episode(3, 300, 33)};
  const size_t before = setRequests();
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  EXPECT_EQ(setRequests() - before, 2u);
  ASSERT_TRUE(a->committed.count("2"));
  EXPECT_EQ(a->committed["2"].bookmarkTime, 2);
  auto server = serverRecords();
  ASSERT_TRUE(server.count("3"));
  EXPECT_EQ(server["3"].bookmarkTime, 33);
  EXPECT_EQ(server["2"].bookmarkTime, 2);
}

// A value this client cannot read (a later payload version of another client) under one key of a SET: the server
// refuses the whole SET while that key's base version is stale, so the set goes out again without it, and the others
// are written; the value it cannot read stays as it is.
TEST_F(SyncHandlerTest, ASetRefusedForAKeyWhoseValueCannotBeReadGoesOnWithTheOthers) {
  struct Finished : QZKeyValueStoreControllerDelegate {
    std::atomic<bool> done{false};
    void didFinish(RWKeyValueStoreController&, const Transaction&) override { done = true; }
  };
  auto finished = std::make_shared<Finished>();
  auto controller =
      RWKeyValueStoreController::create(bag_.domain(), sim_.url("/kvs/getall"), sim_.url("/kvs/putall"));
  controller->setDelegate(finished);
  auto later = plat::Value::dictionary({{"pver", plat::Value::int64(1)},
                                        {"tstm", plat::Value::float64(500)},
                                        {"bktm", plat::Value::float64(9)}});
  auto writer = std::make_shared<RWKeyValueStoreTestProcessor>();
  ASSERT_TRUE(plat::plist::encode(*later, plat::plist::Format::Binary, writer->data["2"]));
  controller->scheduleSetTransaction({"2"}, writer);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return finished->done.load(); }, std::chrono::seconds(120)));

  auto a = std::make_shared<Device>();
  a->lastSynced = "9999";
  a->items = {episode(2, 150, 20), episode(3, 300, 33)};
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  EXPECT_FALSE(a->committed.count("2"));
  auto server = serverRecords();
  ASSERT_TRUE(server.count("3"));
  EXPECT_EQ(server["3"].bookmarkTime, 33);
  EXPECT_FALSE(server.count("2"));
}

TEST_F(SyncHandlerTest, FailuresCommitNothingAndCancelTheDataSource) {
  auto a = std::make_shared<Device>();
  a->items = {episode(1, 100, 10)};
  // A reply slower than the handler's limit.
  sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 5}]})");
  auto slow = sync(a, [](RWUniversalPlaybackPositionSyncHandler& h) { h.setTransactionTimeoutSeconds(1); });
  EXPECT_FALSE(slow.success);
  ASSERT_TRUE(slow.error);
  EXPECT_EQ(slow.error->code, RWKeyValueStoreError::kTimeout);
  EXPECT_EQ(a->cancels, 1);
  EXPECT_FALSE(a->committedVersion);

  // A server error.
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"status": -3}}]})");
  auto broken = sync(a);
  EXPECT_FALSE(broken.success);
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->code, RWKeyValueStoreError::kGeneric);
  EXPECT_EQ(a->cancels, 2);

  // Cancelled before it starts.
  auto cancelled = sync(a, [](RWUniversalPlaybackPositionSyncHandler& h) { h.cancel(); });
  EXPECT_FALSE(cancelled.success);
  EXPECT_EQ(a->cancels, 3);
  EXPECT_FALSE(a->committedVersion);

  // Refused by the clamps (the service's back-off, a repeat within five seconds): the refusal ends the sync, rather
  // than a wait for a transaction that never entered the queue.
  auto refused = sync(a, [](RWUniversalPlaybackPositionSyncHandler&) {
    RWKeyValueStoreClampsController::sharedClampsController().backOffForTimeInterval(600);
  });
  EXPECT_FALSE(refused.success);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, RWKeyValueStoreError::kServerClamp);
  EXPECT_EQ(a->cancels, 4);
  EXPECT_FALSE(a->committedVersion);

  // The store no longer knows the listener's session, and this sync may not ask to sign in: it ends on that,
  // with nothing sent again.
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"unknown-token": true}}]})");
  const size_t gets = sim_.kvsReplies("/kvs/getall");
  auto expired = sync(a);
  EXPECT_FALSE(expired.success);
  ASSERT_TRUE(expired.error);
  EXPECT_EQ(expired.error->code, RWKeyValueStoreError::kStoreAccountSessionExpired);
  EXPECT_EQ(a->cancels, 5);
  EXPECT_FALSE(a->committedVersion);
  EXPECT_EQ(sim_.kvsReplies("/kvs/getall"), gets + 1);
  EXPECT_EQ(setRequests(), 0u);
}

// A server entry without a usable key names no episode: it is skipped, not committed under an empty identifier
// (which the library would match to every episode that has none).
// Another account signs in once this device's positions were read: the
// retry of the account check must not write them into that account.
TEST_F(SyncHandlerTest, PositionsReadBeforeAnotherAccountSignedInAreNotSent) {
  struct SwitchingDevice : Device {
    Context_ beginTransactionWithItemsToSyncEnumerationBlock(const ItemBlock& block) override {
      auto context = Device::beginTransactionWithItemsToSyncEnumerationBlock(block);
      EXPECT_TRUE(plat::StoreAccountStore::signIn({1000002, "Other Listener", "tok-b"}).ok());
      return context;
    }
  };
  auto device = std::make_shared<SwitchingDevice>();
  device->items = {episode(1, 100, 10)};
  Outcome out = sync(device);
  EXPECT_FALSE(out.success);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, RWKeyValueStoreError::kStoreAccountMismatch);
  EXPECT_EQ(sim_.kvsReplies(), 0u) << sim_.requests();
  EXPECT_TRUE(device->committed.empty());
  EXPECT_EQ(device->cancels, 1);
}

// The store lets a sync run and makes its handler; another account signs in before the sync begins on the handler's
// queue. Its positions are still the previous account's: they must not go to the account now signed in.
TEST_F(SyncHandlerTest, ASyncLetRunForOneAccountSendsNothingWhenAnotherSignsInBeforeItBegins) {
  auto device = std::make_shared<Device>();
  device->items = {episode(1, 100, 10)};
  Outcome out = sync(device, [](RWUniversalPlaybackPositionSyncHandler&) {
    EXPECT_TRUE(plat::StoreAccountStore::signIn({1000002, "Other Listener", "tok-b"}).ok());
  });
  EXPECT_FALSE(out.success);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, RWKeyValueStoreError::kStoreAccountMismatch);
  EXPECT_EQ(sim_.kvsReplies(), 0u) << sim_.requests();
  EXPECT_TRUE(device->committed.empty());
  EXPECT_FALSE(device->committedVersion);
}

TEST_F(SyncHandlerTest, PositionsReadBeforeAnotherAccountSignedInAreNotCommitted) {
  auto b = std::make_shared<Device>();
  b->items = {episode(1, 100, 10)};
  ASSERT_TRUE(sync(b).success);

  // The handler hears of its transactions through this, which signs another account in as the GET since the last
  // sync, the last exchange of a device that offers nothing, ends.
  struct Switching : QZKeyValueStoreControllerDelegate {
    std::weak_ptr<RWUniversalPlaybackPositionSyncHandler> handler;
    bool didFail(RWKeyValueStoreController& c, const Transaction& t, const RWKeyValueStoreError::Ref& e) override {
      auto h = handler.lock();
      return h && h->didFail(c, t, e);
    }
    void didCancel(RWKeyValueStoreController& c, const Transaction& t, const RWKeyValueStoreError::Ref& e) override {
      if (auto h = handler.lock()) h->didCancel(c, t, e);
    }
    void didFinish(RWKeyValueStoreController& c, const Transaction& t) override {
      if (t->type() == RWKeyValueStoreTransaction::kGet && t->keys().empty()) {
        EXPECT_TRUE(plat::StoreAccountStore::signIn({1000002, "Other Listener", "tok-b"}).ok());
      }
      if (auto h = handler.lock()) h->didFinish(c, t);
    }
  };
  auto switching = std::make_shared<Switching>();
  auto a = std::make_shared<Device>();
  Outcome out = sync(a, [&](RWUniversalPlaybackPositionSyncHandler& handler) {
    switching->handler = handler.shared_from_this();
    handler.kvsController()->setDelegate(switching);
  });
  EXPECT_FALSE(out.success);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, RWKeyValueStoreError::kStoreAccountMismatch);
  // Committed, the previous account's domain version would have the next sync ask the new account only for what
  // came after it.
  EXPECT_TRUE(a->committed.empty());
  EXPECT_FALSE(a->committedVersion);
  EXPECT_EQ(a->cancels, 1);
}

TEST_F(SyncHandlerTest, AServerEntryWithoutAKeyIsNotCommitted) {
  using plat::Value;
  M record;
  record.timestamp = 100;
  record.bookmarkTime = 42;
  auto value = Value::data(*QZDataAdditions::QZDataByDeflatingWithGZip(record.keyValueStorePayload()));
  auto withKey = [&](plat::ValueRef key) {
    auto entry = Value::dictionary({{"version", Value::string("101")}, {"value", value}});
    if (key) entry->setEntry("key", key);
    return entry;
  };
  auto reply = Value::dictionary(
      {{"status", Value::int64(0)},
       {"domain-version", Value::string("120")},
       {"values", Value::array({withKey(nullptr), withKey(Value::string("")), withKey(Value::array()),
                                withKey(Value::string("7"))})}});
  answerOnce("/kvs/getall", reply);

  auto a = std::make_shared<Device>();
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  EXPECT_EQ(a->committedVersion, "120");
  ASSERT_EQ(a->committed.size(), 1u);
  EXPECT_EQ(a->committed.begin()->first, "7");
  EXPECT_EQ(a->committed.begin()->second.bookmarkTime, 42);
}

// A SET refused with the server's entries, one of them for a key this device did not send and stamped far ahead
// of the clock: the entry for the sent key is taken, the far one is not committed (no more than after a GET), while
// one of another key with a believable stamp is.
TEST_F(SyncHandlerTest, ASetMismatchDoesNotCommitAFarAheadRecordThisDeviceHasNone) {
  using plat::Value;
  const double now = plat::Clock::referenceNow();
  auto entry = [](const std::string& key, double timestamp, double bookmark) {
    M record;
    record.timestamp = timestamp;
    record.bookmarkTime = bookmark;
    return Value::dictionary(
        {{"key", Value::string(key)},
         {"version", Value::string("101")},
         {"value", Value::data(*QZDataAdditions::QZDataByDeflatingWithGZip(record.keyValueStorePayload()))}});
  };
  auto reply = Value::dictionary({{"status", Value::int64(1198)},
                                  {"domain-version", Value::string("130")},
                                  {"values", Value::array({entry("1", now - 10, 5), entry("9", now + 30 * 86400.0, 7),
                                                           entry("8", now - 50, 9)})}});
  answerOnce("/kvs/putall", reply);

  auto a = std::make_shared<Device>();
  a->items = {episode(1, now - 100, 10)};
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  ASSERT_TRUE(a->committed.count("1"));
  EXPECT_EQ(a->committed["1"].bookmarkTime, 5);
  EXPECT_FALSE(a->committed.count("9"));
  ASSERT_TRUE(a->committed.count("8"));
  EXPECT_EQ(a->committed["8"].bookmarkTime, 9);
  // The GET's version (the empty domain's), not the refusal's.
  EXPECT_EQ(a->committedVersion, "99");
}

// Another device writes a position after this device's GET since its last sync and before its SET. The SET's reply
// carries the domain's version past that write, for a key this device did not send: committed, its next GET since
// that version would never bring the other device's position.
TEST_F(SyncHandlerTest, AWriteOfAnotherDeviceBetweenThisDevicesGetAndSetStillReachesIt) {
  using plat::Value;
  auto b = std::make_shared<Device>();
  b->items = {episode(1, 50, 1), episode(2, 50, 2)};
  ASSERT_TRUE(sync(b).success);
  const std::optional<std::string> seen = b->committedVersion;
  ASSERT_TRUE(seen);

  // B moves on in episode 2 once A's GET has been answered (as it stood before that write).
  b->lastSynced = seen;
  b->items = {episode(2, 100, 20)};
  ASSERT_TRUE(sync(b).success);
  answerOnce("/kvs/getall", Value::dictionary({{"status", Value::int64(0)},
                                               {"domain-version", Value::string(*seen)},
                                               {"values", Value::array()}}));
  // A played on in episode 1: it is pushed.
  auto a = std::make_shared<Device>();
  a->lastSynced = seen;
  a->items = {episode(1, 100, 10)};
  auto first = sync(a);
  ASSERT_TRUE(first.success) << (first.error ? first.error->description() : "");
  EXPECT_EQ(serverRecords()["1"].bookmarkTime, 10);

  // A's next sync brings B's place in episode 2.
  a->lastSynced = a->committedVersion;
  a->items.clear();
  a->committed.clear();
  auto second = sync(a);
  ASSERT_TRUE(second.success) << (second.error ? second.error->description() : "");
  ASSERT_TRUE(a->committed.count("2"));
  EXPECT_EQ(a->committed["2"].bookmarkTime, 20);
}

TEST_F(SyncHandlerTest, ANewItemsRecordWrittenBetweenItsGetAndTheGetSinceIsCommitted) {
  using plat::Value;
  auto b = std::make_shared<Device>();
  b->items = {episode(7, 400, 40)};
  ASSERT_TRUE(sync(b).success);

  // A's GET of its new item is answered as the server stood before B's write; the GET since brings that write.
  answerOnce("/kvs/getall", Value::dictionary({{"status", Value::int64(0)},
                                               {"domain-version", Value::string("99")},
                                               {"values", Value::array()}}));
  auto a = std::make_shared<Device>();
  a->items = {episode(7, 300, 30, /*isNew=*/true)};
  auto outcome = sync(a);
  ASSERT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
  ASSERT_TRUE(a->committed.count("7"));
  EXPECT_EQ(a->committed["7"].bookmarkTime, 40);
  EXPECT_EQ(setRequests(), 1u);
  EXPECT_EQ(serverRecords()["7"].bookmarkTime, 40);
}

TEST_F(SyncHandlerTest, AReplyWithoutADomainVersionCommitsTheLastOneAgain) {
  std::mutex logMutex;
  std::string logged;
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    std::lock_guard lock(logMutex);
    logged += std::string(text);
  });
  auto a = std::make_shared<Device>();
  a->lastSynced = "42";
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"no-domain-version": true}}]})");
  auto outcome = sync(a);
  plat::syslog::setObserverForTesting(nullptr);
  ASSERT_TRUE(outcome.success);
  EXPECT_EQ(a->committedVersion, "42");
  std::lock_guard lock(logMutex);
  EXPECT_NE(logged.find("[Ledgerly] ERROR: expected to get a domainVersion in server response"), std::string::npos);
}

}  // namespace
