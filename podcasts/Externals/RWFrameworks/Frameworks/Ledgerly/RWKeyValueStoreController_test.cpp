#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"

namespace {

using Transaction = RWKeyValueStoreController::Transaction;

struct Recorder : QZKeyValueStoreControllerDelegate {
  std::vector<std::string> events;
  std::vector<RWKeyValueStoreError::Ref> errors;
  bool didFail(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref& e) override {
    events.push_back("fail " + std::to_string(e->code));
    errors.push_back(e);
    return false;
  }
  void didCancel(RWKeyValueStoreController&, const Transaction&, const RWKeyValueStoreError::Ref& e) override {
    events.push_back("cancel " + std::to_string(e->code));
  }
  void didFinish(RWKeyValueStoreController&, const Transaction&) override { events.push_back("finish"); }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
    controller_ = RWKeyValueStoreController::create("com.zarvo.podcasts", sim_.url("/kvs/getall"),
                                                    sim_.url("/kvs/putall"));
    controller_->setDelegate(recorder_);
    controller_->setRequestTimeoutSeconds(5);
  }
  void TearDown() override {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    plat::prefs::resetCacheForTesting();
  }

  // Runs the main loop until the delegate has heard `count` events and the controller is idle.
  void waitFor(size_t count) {
    ASSERT_TRUE(plat::testing::runMainUntil(
        [&] { return recorder_->events.size() >= count && controller_->isIdle(); }, std::chrono::seconds(60)))
        << ::testing::PrintToString(recorder_->events);
  }

  size_t replies() const {
    const std::string log = sim_.requests();
    size_t n = 0;
    for (size_t at = log.find("\"reply\""); at != std::string::npos; at = log.find("\"reply\"", at + 1)) ++n;
    return n;
  }

  plat::testing::ScopedPlatformRoot root_;
  plat::testing::StoreSimulator sim_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<RWKeyValueStoreTestProcessor> processor_ = std::make_shared<RWKeyValueStoreTestProcessor>();
  std::shared_ptr<RWKeyValueStoreController> controller_;
};

TEST_F(ControllerTest, SetThenGetMergesThroughTheProcessorAndAcceptsTheAccount) {
  // First exchange: nothing accepted yet, so the default resolution retries as accepted by the user.
  processor_->data["a"] = {'o', 'n', 'e'};
  processor_->data["b"] = {'t', 'w', 'o'};
  controller_->scheduleSetTransaction({"a", "b"}, processor_);
  waitFor(2);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail -1001", "finish"}));
  EXPECT_EQ(processor_->versions["a"], "100");
  EXPECT_EQ(processor_->versions["b"], "101");
  auto& prefs = RWPreferences::ledgerlyPreferences();
  EXPECT_EQ(prefs.objectForKey("QZKeyValueStore.LastDsid")->str(), "1000001");
  EXPECT_EQ(prefs.objectForKey("QZKeyValueStore.LastDsidText")->str(), "Local Listener");

  auto reader = std::make_shared<RWKeyValueStoreTestProcessor>();
  controller_->scheduleGetTransaction({"a", "b", "zz"}, reader);
  waitFor(3);
  ASSERT_EQ(reader->merges.size(), 2u);
  EXPECT_EQ(reader->merges[0].data, (QZKeyValueStoreTransactionProcessing::Bytes{'o', 'n', 'e'}));
  EXPECT_EQ(reader->merges[1].version, "101");

  // A stale base: 1198 merges the current entry, the SET goes out again with it and is accepted.
  auto writer = std::make_shared<RWKeyValueStoreTestProcessor>();
  writer->data["a"] = {'n', 'e', 'w'};
  writer->versions["a"] = "99";
  writer->resend["a"] = true;
  controller_->scheduleSetTransaction({"a"}, writer);
  waitFor(4);
  EXPECT_EQ(recorder_->events.back(), "finish");
  ASSERT_EQ(writer->merges.size(), 2u);
  EXPECT_TRUE(writer->merges[0].mismatch);
  EXPECT_EQ(writer->versions["a"], "102");

  // The repeat clamp refuses the same kind within five seconds, with nothing sent.
  const size_t before = replies();
  controller_->scheduleSetTransaction({"a"}, writer);
  waitFor(5);
  EXPECT_EQ(recorder_->events.back(), "fail -2002");
  EXPECT_EQ(replies(), before);

  // Signed in as another account (the user's acceptance of the first exchange has run out): the
  // mismatch, resolved by default as accepted.
  RWKeyValueStoreClampsController::sharedClampsController().clearUserAcceptedSyncTimestamp();
  ASSERT_TRUE(plat::StoreAccountStore::signIn({2000002, "Other", "tok-b"}).ok());
  controller_->scheduleGetAllTransaction("0", reader);
  waitFor(7);
  EXPECT_EQ(recorder_->events[5], "fail -1003");
  EXPECT_EQ(recorder_->errors.back()->previousStoreAccount, "Local Listener");
  EXPECT_EQ(recorder_->errors.back()->currentStoreAccount, "Other");
  EXPECT_EQ(recorder_->events[6], "finish");
  EXPECT_EQ(prefs.objectForKey("QZKeyValueStore.LastDsid")->str(), "2000002");
}

TEST_F(ControllerTest, StatusesAndBrokenExchangesEndTheTransaction) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  size_t seen = 0;
  size_t keys = 0;
  // A failure the delegate leaves to the default resolution: reported failed, then cancelled.
  auto expectFailed = [&](const std::string& fault, const std::string& code) {
    if (!fault.empty()) sim_.control(fault);
    controller_->scheduleGetTransaction(std::vector<std::string>(++keys, "k"), processor_);
    seen += 2;
    waitFor(seen);
    EXPECT_EQ(recorder_->events[seen - 2], "fail " + code) << fault;
    EXPECT_EQ(recorder_->events[seen - 1], "cancel " + code) << fault;
    EXPECT_TRUE(processor_->merges.empty()) << fault;
  };
  // A clamp that cancels every transaction: one failure report.
  auto expectCancelledAll = [&](const std::string& fault, const std::string& code) {
    sim_.control(fault);
    controller_->scheduleGetTransaction(std::vector<std::string>(++keys, "k"), processor_);
    waitFor(++seen);
    EXPECT_EQ(recorder_->events.back(), "fail " + code) << fault;
  };
  expectFailed(R"({"faults": [{"path": "/kvs/", "kvs": {"status": -3}}]})", "-1007");
  expectFailed(R"({"faults": [{"path": "/kvs/", "kvs": {"status": 1196}}]})", "-1");
  expectFailed(R"({"faults": [{"path": "/kvs/", "drop": true}]})", "-1");
  expectFailed(R"({"faults": [{"path": "/kvs/", "cut": true}]})", "-1");
  expectFailed(R"({"faults": [{"path": "/kvs/", "delay": 8}]})", "-1");
  expectFailed(R"({"faults": [{"path": "/kvs/", "status": 500}]})", "-1");
  // An unknown token: the session-expired failure, retried by default as accepted by the user.
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"unknown-token": true}}]})");
  controller_->scheduleGetTransaction(std::vector<std::string>(++keys, "k"), processor_);
  seen += 2;
  waitFor(seen);
  EXPECT_EQ(recorder_->events[seen - 2], "fail -1004");
  EXPECT_EQ(recorder_->events[seen - 1], "finish");

  // 1197 with retry-seconds backs off in memory.
  expectCancelledAll(R"({"faults": [{"path": "/kvs/", "kvs": {"status": 1197, "retry-seconds": 30}}]})", "-2002");
  EXPECT_EQ(recorder_->errors.back()->retrySeconds, 30u);
  EXPECT_GT(clamps.backOffUntil, 0);
  clamps.clearBackOff();

  // 1101 blocks networking for a year; a new transaction is then refused with the networking-blocked error.
  expectCancelledAll(R"({"faults": [{"path": "/kvs/", "kvs": {"status": 1101}}]})", "-2005");
  EXPECT_TRUE(clamps.isNetworkingBlocked());
  controller_->scheduleGetTransaction({"blocked"}, processor_);
  waitFor(++seen);
  EXPECT_EQ(recorder_->events.back(), "fail -2004");
  clamps.clearNetworkingBlocked();

  // HTTP 511: blocked, cancelled with the kill switch, disabled.
  expectCancelledAll(R"({"faults": [{"path": "/kvs/", "status": 511}]})", "-2005");
  EXPECT_TRUE(clamps.isNetworkingBlocked());
  EXPECT_FALSE(controller_->isEnabled());
  EXPECT_EQ(sim_.requests().find("tok-a"), std::string::npos);
}

}  // namespace
