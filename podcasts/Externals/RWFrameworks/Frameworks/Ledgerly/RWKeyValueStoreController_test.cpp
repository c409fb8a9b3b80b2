#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/apps/AppLauncher.h"
#include "platform/clock/Clock.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreNetworkObserver.h"
#include "platform/store/StoreSignInPrompt.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZAlertKeyValueStoreErrorHandle.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZKeyValueStoreErrorHandler.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreRemoveKeysTransactionGroup.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

using Transaction = RWKeyValueStoreController::Transaction;

struct Recorder : QZKeyValueStoreControllerDelegate {
  std::vector<std::string> events;
  std::vector<RWKeyValueStoreError::Ref> errors;
  // Failures the delegate keeps for itself (answered true), as many as this.
  int keep = 0;
  // When set, failures it can handle go to the error handler.
  QZKeyValueStoreErrorHandler* handler = nullptr;
  // A transaction it refuses to have scheduled.
  Transaction refuse;
  bool shouldScheduleTransaction(RWKeyValueStoreController&, const Transaction& t) override { return t != refuse; }
  bool didFail(RWKeyValueStoreController& c, const Transaction&, const RWKeyValueStoreError::Ref& e) override {
    events.push_back("fail " + std::to_string(e->code));
    errors.push_back(e);
    if (handler && handler->canHandleError(*e)) {
      handler->handleError(e, c.shared_from_this(), nullptr);
      return true;
    }
    if (keep > 0) return keep-- > 0;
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

  // The one pending alert of the alert model, answered with `action` (and `texts`).
  void answerAlert(const std::string& title, size_t action, const std::vector<std::string>& texts = {}) {
    auto& alerts = plat::ui::AlertCenter::shared();
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return alerts.pendingCount() > 0; }, std::chrono::seconds(60)));
    auto list = alerts.list();
    auto alert = list->elements().back();
    EXPECT_EQ(alert->entry("title")->str(), title);
    int64_t id = 0;
    ASSERT_TRUE(alert->entry("id")->numberAs(id));
    ASSERT_TRUE(alerts.answer(static_cast<uint64_t>(id), action, texts).ok());
  }

  size_t replies() const { return sim_.kvsReplies(); }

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

// The user accepted syncing with the account signed in then: another account
// signed in within that minute is checked, and its mismatch reaches the
// delegate before anything is sent under it.
TEST_F(ControllerTest, AnAcceptanceCountsOnlyForTheAccountItWasGivenFor) {
  processor_->data["a"] = {'o', 'n', 'e'};
  controller_->scheduleSetTransaction({"a"}, processor_);
  waitFor(2);
  ASSERT_EQ(recorder_->events, (std::vector<std::string>{"fail -1001", "finish"}));
  ASSERT_TRUE(RWKeyValueStoreClampsController::sharedClampsController().hasUserRecentlyAcceptedSync());
  const size_t sent = replies();
  ASSERT_TRUE(plat::StoreAccountStore::signIn({2000002, "Other", "tok-b"}).ok());
  EXPECT_FALSE(RWKeyValueStoreClampsController::sharedClampsController().hasUserRecentlyAcceptedSync());
  recorder_->keep = 1;
  // A get: the repeat clamp would refuse a second set this soon.
  controller_->scheduleGetTransaction({"a"}, std::make_shared<RWKeyValueStoreTestProcessor>());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return recorder_->events.size() >= 3; }, std::chrono::seconds(60)));
  EXPECT_EQ(recorder_->events[2], "fail -1003");
  EXPECT_EQ(replies(), sent);
  controller_->resolveError(recorder_->errors.back(), RWKeyValueStoreController::kCancel);
  waitFor(4);
  EXPECT_EQ(recorder_->events[3], "cancel -1003");
  EXPECT_EQ(replies(), sent);
}

// A reply to a request of the account signed in before holds that account's values: merged, they would be taken for
// the new account's, and the new account accepted without its check.
TEST_F(ControllerTest, AReplyArrivingUnderAnotherAccountIsNotMergedNorItsAccountAccepted) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  processor_->data["a"] = {'o', 'n', 'e'};
  controller_->scheduleSetTransaction({"a"}, processor_);
  waitFor(1);
  ASSERT_EQ(recorder_->events, (std::vector<std::string>{"finish"}));

  // The reply is held until another account has signed in, or the listener has signed out.
  struct Case {
    bool signOut;
    const char* code;
    std::optional<std::string> current;
  } cases[] = {{false, "-1003", "Other"}, {true, "-1002", std::nullopt}};
  // The requests for values the simulator has taken in, answered or not.
  auto gets = [&] {
    const std::string log = sim_.requests();
    const std::string get = R"("method": "POST", "path": "/kvs/getall")";
    size_t n = 0;
    for (size_t at = log.find(get); at != std::string::npos; at = log.find(get, at + 1)) ++n;
    return n;
  };
  size_t seen = 1;
  for (const auto& c : cases) {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
    sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 3}]})");
    const size_t asked = gets();
    const size_t answered = replies();
    auto reader = std::make_shared<RWKeyValueStoreTestProcessor>();
    recorder_->keep = 1;
    controller_->scheduleGetTransaction({"a"}, reader);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return gets() == asked + 1; }, std::chrono::seconds(60)))
        << ::testing::PrintToString(recorder_->events);
    ASSERT_TRUE((c.signOut ? plat::StoreAccountStore::signOut()
                           : plat::StoreAccountStore::signIn({2000002, "Other", "tok-b"}))
                    .ok());
    ASSERT_TRUE(
        plat::testing::runMainUntil([&] { return recorder_->events.size() >= seen + 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(recorder_->events[seen], std::string("fail ") + c.code) << c.code;
    EXPECT_EQ(recorder_->errors.back()->previousStoreAccount, c.signOut ? "1000001" : "Local Listener") << c.code;
    EXPECT_EQ(recorder_->errors.back()->currentStoreAccount, c.current) << c.code;
    EXPECT_EQ(replies(), answered + 1) << c.code;
    EXPECT_TRUE(reader->merges.empty()) << c.code;
    EXPECT_EQ(RWPreferences::ledgerlyPreferences().objectForKey("QZKeyValueStore.LastDsid")->str(), "1000001");
    controller_->resolveError(recorder_->errors.back(), RWKeyValueStoreController::kCancel);
    seen += 2;
    waitFor(seen);
    EXPECT_EQ(recorder_->events[seen - 1], std::string("cancel ") + c.code);
  }
}

// A transaction the controller cannot send (switched off, or with no address or domain to send it to) fails
// unsent, and does not hold up the one behind it.
TEST_F(ControllerTest, ATransactionWithNowhereToGoFailsUnsent) {
  struct Case {
    const char* what;
    std::string domain;
    bool withURL;
    bool enabled;
    const char* code;
  } cases[] = {
      {"switched off", "com.zarvo.podcasts", true, false, "-2006"},
      {"no address", "com.zarvo.podcasts", false, true, "-3001"},
      {"no domain", "", true, true, "-3002"},
  };
  for (const auto& c : cases) {
    auto recorder = std::make_shared<Recorder>();
    auto controller = RWKeyValueStoreController::create(c.domain, c.withURL ? sim_.url("/kvs/getall") : "",
                                                        c.withURL ? sim_.url("/kvs/putall") : "");
    controller->setDelegate(recorder);
    controller->setEnabled(c.enabled);
    controller->scheduleGetTransaction({"a"}, processor_);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !recorder->events.empty() && controller->isIdle(); },
                                            std::chrono::seconds(60)))
        << c.what;
    EXPECT_EQ(recorder->events.front(), std::string("fail ") + c.code) << c.what;
    EXPECT_EQ(replies(), 0u) << c.what;
  }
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
  // An invalid request: the generic code, told apart by its description.
  expectFailed(R"({"faults": [{"path": "/kvs/", "kvs": {"status": -2}}]})", "-1007");
  EXPECT_EQ(recorder_->errors.back()->localizedDescription.rfind("QZKeyValueStoreErrorValidation:", 0), 0u)
      << recorder_->errors.back()->localizedDescription;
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

  // HTTP 511: blocked, cancelled with the kill switch, disabled; whatever becomes of the answer's body.
  for (const char* fault : {R"({"faults": [{"path": "/kvs/", "status": 511}]})",
                            R"({"faults": [{"path": "/kvs/", "status": 511, "body": "<html>sign in</html>",
                                            "cut": true}]})"}) {
    clamps.clearNetworkingBlocked();
    controller_->setEnabled(true);
    expectCancelledAll(fault, "-2005");
    EXPECT_TRUE(clamps.isNetworkingBlocked()) << fault;
    EXPECT_FALSE(controller_->isEnabled()) << fault;
  }
  EXPECT_EQ(sim_.requests().find("tok-a"), std::string::npos);
}

// A reply that is no property list fails its transaction with the unknown error, the reader's reason under it,
// and leaves one record of it (the reason, never the body).
TEST_F(ControllerTest, AReplyThatIsNoPropertyListFailsWithARecordOfIt) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file = root_.root() + "/controller.log";
  logger.setAuxPath(file);
  sim_.control(R"({"faults": [{"path": "/kvs/", "status": 200, "body": "<html>secret-page</html>",
                               "contentType": "text/html"}]})");
  controller_->scheduleGetTransaction({"a"}, processor_);
  waitFor(2);
  logger.setAuxPath(saved);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail -1", "cancel -1"}));
  ASSERT_TRUE(recorder_->errors.back()->underlyingError);
  EXPECT_NE(recorder_->errors.back()->underlyingError->localizedDescription.find("not a property list"),
            std::string::npos);
  EXPECT_TRUE(processor_->merges.empty());
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("the reply to a GET in domain com.zarvo.podcasts (24 bytes) is no property list"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secret-page"), std::string::npos) << log;
}

// A processor that asks for every mismatch to be sent again but never learns the server's version: the conflict
// never clears.
struct StaleProcessor : RWKeyValueStoreTestProcessor {
  void mergeData(RWKeyValueStoreTransaction&, const std::optional<Bytes>& value, const std::string& key,
                 const std::optional<std::string>& domainVersion, const std::optional<std::string>& version,
                 bool mismatch, FinishedBlock finished) override {
    merges.push_back({key, value, domainVersion, version, mismatch});
    finished(true);
  }
};

TEST_F(ControllerTest, AMismatchThatNeverClearsFailsAfterThreeResendsAndTheNextTransactionRuns) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  processor_->data["a"] = {'o', 'n', 'e'};
  controller_->scheduleSetTransaction({"a"}, processor_);
  waitFor(1);
  ASSERT_EQ(recorder_->events, (std::vector<std::string>{"finish"}));
  // Past the repeat clamp.
  RWKeyValueStoreClampsController::sharedClampsController().reset();
  auto stale = std::make_shared<StaleProcessor>();
  stale->data["a"] = {'t', 'w', 'o'};
  stale->versions["a"] = "99";
  const size_t before = replies();
  controller_->scheduleSetTransaction({"a"}, stale);
  auto reader = std::make_shared<RWKeyValueStoreTestProcessor>();
  controller_->scheduleGetTransaction({"a"}, reader);
  waitFor(4);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"finish", "fail -1", "cancel -1", "finish"}));
  // The first send and three more.
  EXPECT_EQ(replies() - before, 5u);
  EXPECT_EQ(stale->merges.size(), 4u);
  ASSERT_EQ(reader->merges.size(), 1u);
  EXPECT_EQ(reader->merges[0].data, (QZKeyValueStoreTransactionProcessing::Bytes{'o', 'n', 'e'}));
}

// A failed transaction retried goes through scheduling again; refused there (a back-off, the delegate), it ends,
// and the transactions waiting behind it run.
TEST_F(ControllerTest, ARetryRefusedAtSchedulingLetsTheTransactionsBehindItRun) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  const std::pair<bool, const char*> cases[] = {{true, "-2002"}, {false, "-4002"}};
  size_t seen = 0;
  for (const auto& [backOff, code] : cases) {
    clamps.reset();
    recorder_->refuse = nullptr;
    // The first fails and the delegate keeps the failure, so it stays current while the second waits behind it.
    sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"status": 1196}}]})");
    recorder_->keep = 1;
    auto first = controller_->scheduleGetTransaction({"a"}, processor_);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return recorder_->events.size() > seen; },
                                            std::chrono::seconds(60)));
    EXPECT_EQ(recorder_->events[seen], "fail -1");
    auto behind = std::make_shared<RWKeyValueStoreTestProcessor>();
    controller_->scheduleGetTransaction({"b", "c"}, behind);
    // Accepted before the refusal is set up.
    controller_->performBlockAndWait([] {});
    ASSERT_FALSE(controller_->isIdle());
    if (backOff)
      clamps.backOffForTimeInterval(100);
    else
      recorder_->refuse = first;
    controller_->resolveError(recorder_->errors.back(), RWKeyValueStoreController::kRetry);
    seen += 3;
    waitFor(seen);
    const std::vector<std::string> events(recorder_->events.end() - 2, recorder_->events.end());
    EXPECT_EQ(events, (std::vector<std::string>{std::string("fail ") + code, "finish"})) << code;
    EXPECT_TRUE(behind->merges.empty());
    EXPECT_EQ(behind->calls, (std::vector<std::string>{"will", "did"})) << code;
  }
  clamps.reset();
}

TEST_F(ControllerTest, RemoveKeysGroupLearnsEveryVersionThenRemovesWithThem) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  processor_->data = {{"a", {'1'}}, {"b", {'2'}}};
  controller_->scheduleSetTransaction({"a", "b"}, processor_);
  waitFor(1);
  // A stale version of "b" on this side: the removal meets a mismatch and goes out again.
  auto group = std::make_shared<RWKeyValueStoreRemoveKeysTransactionGroup>(std::vector<std::string>{});
  ASSERT_TRUE(group->scheduleNextTransactionInController(*controller_));
  EXPECT_EQ(group->currentTransaction()->label(), "GET-ALL");
  EXPECT_EQ(group->currentTransaction()->sinceDomainVersion(), "0");
  waitFor(2);
  auto items = group->itemsToRemove();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items["a"].description(), "key=a (v.100)");
  EXPECT_EQ(items["b"].version, "101");
  // Another client writes "b" meanwhile.
  auto other = std::make_shared<RWKeyValueStoreTestProcessor>();
  other->data["b"] = {'3'};
  other->versions["b"] = "101";
  RWKeyValueStoreClampsController::sharedClampsController().reset();
  controller_->scheduleSetTransaction({"b"}, other);
  waitFor(3);
  ASSERT_TRUE(group->scheduleNextTransactionInController(*controller_));
  EXPECT_EQ(group->currentTransaction()->label(), "REMOVE");
  waitFor(4);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"finish", "finish", "finish", "finish"}));
  EXPECT_FALSE(group->scheduleNextTransactionInController(*controller_));
  // Nothing is left in the domain.
  auto reader = std::make_shared<RWKeyValueStoreTestProcessor>();
  RWKeyValueStoreClampsController::sharedClampsController().reset();
  controller_->scheduleGetAllTransaction("0", reader);
  waitFor(5);
  EXPECT_TRUE(reader->merges.empty());
}

// A change that names no key has nothing to send: it finishes without a request, and the queue goes on.
TEST_F(ControllerTest, ASetOfNoKeysFinishesWithNothingSent) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  controller_->scheduleSetTransaction({}, processor_);
  waitFor(1);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"finish"}));
  EXPECT_EQ(replies(), 0u);
  EXPECT_TRUE(processor_->merges.empty());
  controller_->scheduleGetTransaction({"a"}, processor_);
  waitFor(2);
  EXPECT_EQ(recorder_->events.back(), "finish");
  EXPECT_EQ(replies(), 1u);
}

// One transaction is called off, whether it waits or is the one in flight: it is reported cancelled, nothing of it
// is merged, and the one behind it runs.
TEST_F(ControllerTest, ACancelledTransactionEndsAloneAndTheNextRuns) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 30}]})");
  auto held = std::make_shared<RWKeyValueStoreTestProcessor>();
  auto waiting = std::make_shared<RWKeyValueStoreTestProcessor>();
  // As many keys as differ, so that no repeat clamp refuses one.
  auto inFlight = controller_->scheduleGetTransaction({"a"}, held);
  auto queued = controller_->scheduleGetTransaction({"a", "b"}, waiting);
  controller_->scheduleGetTransaction({"a", "b", "c"}, processor_);
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return sim_.requests().find(R"("path": "/kvs/getall")") != std::string::npos; },
      std::chrono::seconds(60)));
  controller_->cancelScheduledTransaction(queued);
  controller_->cancelScheduledTransaction(inFlight);
  waitFor(3);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail -4001", "fail -4001", "finish"}));
  EXPECT_TRUE(held->merges.empty());
  EXPECT_TRUE(waiting->merges.empty());
  EXPECT_EQ(processor_->calls.front(), "will");
}

TEST_F(ControllerTest, NetworkingBlockedAtSendEndsTheTransactionWithNothingSent) {
  // The account check fails and the delegate keeps the failure: the transaction stays current.
  recorder_->keep = 1;
  controller_->scheduleGetTransaction({"a"}, processor_);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !recorder_->events.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(recorder_->events[0], "fail -1001");
  EXPECT_FALSE(controller_->isIdle());
  // Blocked after it was accepted: the retry cannot go out and ends it rather than stall the queue.
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  clamps.setNetworkingBlocked();
  controller_->resolveError(recorder_->errors[0], RWKeyValueStoreController::kRetry);
  waitFor(3);
  EXPECT_EQ(recorder_->events[1], "fail -2004");
  EXPECT_EQ(recorder_->events[2], "cancel -2004");
  EXPECT_EQ(replies(), 0u);
  // A change of the network type ends the block.
  plat::StoreNetworkObserver::shared().noteNetworkType(plat::StoreNetworkObserver::shared().networkType() ==
                                                               plat::StoreNetworkObserver::kCellular
                                                           ? plat::StoreNetworkObserver::kBroad
                                                           : plat::StoreNetworkObserver::kCellular);
  // Read on the controller's queue, which clears the block.
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] {
        bool blocked = true;
        controller_->performBlockAndWait([&] { blocked = clamps.isNetworkingBlocked(); });
        return !blocked;
      },
      std::chrono::seconds(60)));
}

TEST_F(ControllerTest, CancelAllWithACodeReportsEveryTransactionAndHoldsATaskWhileInFlight) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 30}]})");
  controller_->scheduleGetTransaction({"a"}, processor_);
  controller_->scheduleGetTransaction({"b", "c"}, processor_);
  // While the first is on the wire the process holds a background task.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return controller_->backgroundTaskAssertion() != nullptr; },
                                          std::chrono::seconds(60)));
  auto held = plat::apps::processAssertions();
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.back().name.rfind("com.zarvo.ledgerly-", 0), 0u) << held.back().name;
  EXPECT_NE(held.back().name.find("_beginBackgroundTask]"), std::string::npos);
  controller_->cancelAllTransactionsCancelCode(RWKeyValueStoreError::kTimeout);
  waitFor(2);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail -4003", "fail -4003"}));
  EXPECT_EQ(recorder_->errors[0]->localizedDescription, "Error Code = QZKeyValueStoreErrorTimeout (-4003)");
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return !controller_->backgroundTaskAssertion() && plat::apps::processAssertions().empty(); },
      std::chrono::seconds(60)));
}

// A processor that notes each request built for it.
struct AskedProcessor : RWKeyValueStoreTestProcessor {
  int asked = 0;
  std::optional<std::string> versionForGetTransaction(RWKeyValueStoreTransaction& t, const std::string& key) override {
    ++asked;
    return RWKeyValueStoreTestProcessor::versionForGetTransaction(t, key);
  }
};

TEST_F(ControllerTest, AReplyThatCancelsEveryTransactionStartsNoneOfThoseBehindIt) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  const std::pair<const char*, const char*> cases[] = {
      {R"({"faults": [{"path": "/kvs/", "delay": 2, "kvs": {"status": 1197, "retry-seconds": 30}}]})", "-2002"},
      {R"({"faults": [{"path": "/kvs/", "delay": 2, "kvs": {"status": 1101}}]})", "-2005"},
  };
  size_t seen = 0;
  for (const auto& [fault, code] : cases) {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    sim_.control(fault);
    const size_t before = replies();
    // The first is on the wire (its answer delayed) while the two others wait; each its own kind.
    std::vector<std::shared_ptr<AskedProcessor>> processors;
    for (size_t keys = 1; keys <= 3; ++keys) {
      processors.push_back(std::make_shared<AskedProcessor>());
      controller_->scheduleGetTransaction(std::vector<std::string>(keys, "k"), processors.back());
    }
    seen += 3;
    waitFor(seen);
    const std::vector<std::string> events(recorder_->events.end() - 3, recorder_->events.end());
    EXPECT_EQ(events, std::vector<std::string>(3, std::string("fail ") + code)) << fault;
    // Cancelling the first must not build (and send) the next one's request.
    EXPECT_EQ(processors[1]->asked + processors[2]->asked, 0) << fault;
    EXPECT_EQ(replies() - before, 1u) << fault;
  }
  EXPECT_EQ(recorder_->events.size(), seen);
}

TEST_F(ControllerTest, ChangingADefaultURLClearsTheClamps) {
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  clamps.backOffForTimeInterval(100);
  controller_->setDefaultSetURL(controller_->defaultSetURL());
  EXPECT_GT(clamps.backOffUntil, 0);
  controller_->setDefaultSetURL(sim_.url("/kvs/putall?other"));
  EXPECT_EQ(clamps.backOffUntil, 0);
  clamps.backOffForTimeInterval(100);
  controller_->setDefaultGetURL(sim_.url("/kvs/getall?other"));
  EXPECT_EQ(clamps.backOffUntil, 0);
  clamps.backOffForTimeInterval(100);
  controller_->setDefaultDomain("com.zarvo.upp");
  EXPECT_EQ(clamps.backOffUntil, 0);
}

TEST_F(ControllerTest, AuthenticationAfterAcceptanceAsksToSignInAndACancelBacksOff) {
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  // The user accepted syncing just now: a -4 sends again with authentication, behind the sign-in prompt.
  clamps.setUserAcceptedSyncTimestamp();
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"unknown-token": true}}]})");
  processor_->data["a"] = {'1'};
  controller_->scheduleSetTransaction({"a"}, processor_);
  answerAlert(plat::StoreSignInPrompt::kTitle, 1, {"tok-fresh"});
  waitFor(1);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"finish"}));
  EXPECT_EQ(plat::StoreAccountStore::defaultStore().activeAccount()->token, "tok-fresh");
  EXPECT_EQ(processor_->versions["a"], "100");
  const std::string log = sim_.requests();
  EXPECT_EQ(log.find("tok-fresh"), std::string::npos);

  // Cancelled: the sign-in back-off of 300 s, then new transactions are refused.
  clamps.setUserAcceptedSyncTimestamp();
  sim_.control(R"({"faults": [{"path": "/kvs/", "kvs": {"unknown-token": true}}]})");
  controller_->scheduleGetTransaction({"a"}, processor_);
  answerAlert(plat::StoreSignInPrompt::kTitle, 0);
  waitFor(3);
  EXPECT_EQ(recorder_->events[1], "fail -1005");
  EXPECT_NEAR(clamps.userCancelledSignInBackOffUntil - plat::Clock::referenceNow(), 300, 30);
  controller_->scheduleGetTransaction({"b"}, processor_);
  waitFor(4);
  EXPECT_EQ(recorder_->events.back(), "fail -2003");
}

TEST_F(ControllerTest, ErrorHandlerAsksAboutTheAccountAndResolvesByTheAnswer) {
  auto handler = QZKeyValueStoreErrorHandler::initWithGenericHandles();
  EXPECT_EQ(handler->allHandles().size(), 4u);
  EXPECT_FALSE(handler->canHandleError(*RWKeyValueStoreError::storeGenericError(nullptr, nullptr)));
  recorder_->handler = handler.get();
  // No account accepted yet: the first-launch alert; accepting retries as accepted by the user.
  controller_->scheduleGetTransaction({"a"}, processor_);
  answerAlert("BOOKMARK_SYNC_ALERT_TITLE", 1);
  waitFor(2);
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"fail -1001", "finish"}));

  // Another account: the mismatch alert names both; declining cancels every transaction.
  RWKeyValueStoreClampsController::sharedClampsController().reset();
  ASSERT_TRUE(plat::StoreAccountStore::signIn({2000002, "Other", "tok-b"}).ok());
  controller_->scheduleGetTransaction({"a"}, processor_);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return plat::ui::AlertCenter::shared().pendingCount() > 0; },
                                          std::chrono::seconds(60)));
  auto alert = plat::ui::AlertCenter::shared().list()->elements().back();
  EXPECT_EQ(alert->entry("message")->str(), "Local Listener / Other");
  answerAlert("BOOKMARK_SYNC_ALERT_TITLE", 0);
  waitFor(4);
  EXPECT_EQ(recorder_->events[2], "fail -1003");
  EXPECT_EQ(recorder_->events[3], "cancel -1003");
  EXPECT_EQ(replies(), 1u);
}

TEST(ErrorHandleTest, MismatchMessageWithoutAccountTextsIsTheAlternative) {
  auto handle = std::static_pointer_cast<QZAlertKeyValueStoreErrorHandle>(
      QZKeyValueStoreErrorHandler::storeAccountMismatchHandle());
  handle->userInfo()[QZKeyValueStoreErrorHandle::kAltMessageKey] = "alternative";
  auto bare = RWKeyValueStoreError::storeAccountMismatchError(std::nullopt, std::nullopt, nullptr, nullptr);
  auto filled = RWKeyValueStoreError::storeAccountMismatchError("A", "B", nullptr, nullptr);
  auto other = RWKeyValueStoreError::noStoreAccountError(nullptr, nullptr);
  const std::pair<RWKeyValueStoreError::Ref, std::string> cases[] = {
      {bare, "alternative"}, {filled, "A / B"}, {other, "%@ / %@"}};
  for (const auto& [error, message] : cases) {
    // The handle reads its error only while handling: give it one without a controller.
    handle->handleError(error, nullptr);
    EXPECT_EQ(handle->message(), message) << error->code;
    plat::ui::AlertCenter::shared().answer(handle->alertId(), 0).ignoreError();
  }
}

TEST(ErrorHandleTest, EachAlertAnswersTheFailureItWasShownFor) {
  // Both controllers fail with -1001 on a first launch, and the generic handler has one handle for that code:
  // the second failure reaches the handle while the first alert is still up.
  auto handler = QZKeyValueStoreErrorHandler::initWithGenericHandles();
  auto first = RWKeyValueStoreError::noStoreAccountError(nullptr, nullptr);
  auto second = RWKeyValueStoreError::noStoreAccountError(nullptr, nullptr);
  std::vector<std::pair<RWKeyValueStoreError::Ref, bool>> heard;
  auto listen = [&](const RWKeyValueStoreError::Ref& error) {
    return [&heard, error](QZKeyValueStoreErrorHandle&, bool accepted) { heard.emplace_back(error, accepted); };
  };
  auto handle = std::static_pointer_cast<QZAlertKeyValueStoreErrorHandle>(
      handler->handleForErrorDomain(RWKeyValueStoreError::kDomain, RWKeyValueStoreError::kNoStoreAccount));
  handler->handleError(first, nullptr, listen(first));
  const uint64_t firstAlert = handle->alertId();
  handler->handleError(second, nullptr, listen(second));
  const uint64_t secondAlert = handle->alertId();
  ASSERT_NE(firstAlert, secondAlert);

  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(firstAlert, 0).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.size() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(heard[0].first.get(), first.get());
  EXPECT_FALSE(heard[0].second);
  // The alert still up keeps its failure.
  EXPECT_EQ(handle->error().get(), second.get());
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(secondAlert, 1).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard.size() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(heard[1].first.get(), second.get());
  EXPECT_TRUE(heard[1].second);
  EXPECT_EQ(handle->error(), nullptr);
}

}  // namespace
