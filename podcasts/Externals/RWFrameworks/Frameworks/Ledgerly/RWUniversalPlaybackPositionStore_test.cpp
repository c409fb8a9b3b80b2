#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreURLBag.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWUPPTestDevice.h"

namespace {

using RWUPPTest::Device;
using RWUPPTest::episode;
using namespace std::chrono_literals;

class PlaybackPositionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::prefs::resetCacheForTesting();
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
    RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
    plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                          plat::Value::string(sim_.url("/bag.plist")), "mobile");
    device_->items = {episode(1, 100, 10)};
  }
  void TearDown() override {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    plat::prefs::resetCacheForTesting();
  }

  std::shared_ptr<RWUniversalPlaybackPositionStore> makeStore() {
    auto store = RWUniversalPlaybackPositionStore::create();
    store->setDataSource(device_);
    store->setBag(plat::StoreURLBag::create());
    return store;
  }
  void syncAndWait(RWUniversalPlaybackPositionStore& store) {
    std::atomic<int> done{0};
    store.synchronizeImmediatelyWithCompletionBlock([&] { ++done; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return done == 1; }, 120s));
  }
  size_t kvsReplies() const { return sim_.kvsReplies(); }

  plat::testing::ScopedPlatformRoot root_;
  plat::testing::StoreSimulator sim_;
  std::shared_ptr<Device> device_ = std::make_shared<Device>();
};

TEST_F(PlaybackPositionStoreTest, SyncsAskedTogetherJoinOneSync) {
  auto store = makeStore();
  store->setHasLocalChangesToSync(true);
  std::atomic<int> first{0}, second{0};
  store->synchronizeImmediatelyWithCompletionBlock([&] { ++first; });
  store->synchronizeImmediatelyWithCompletionBlock([&] { ++second; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first == 1 && second == 1; }, 120s));
  EXPECT_EQ(device_->begun, 1);
  // The GET since the last sync and the SET of the one episode.
  EXPECT_EQ(kvsReplies(), 2u);
  EXPECT_FALSE(store->lastSyncError());
  EXPECT_FALSE(store->hasLocalChangesToSync());
  // The next automatic sync is one refresh interval away.
  EXPECT_TRUE(store->refreshTimerActive());
  EXPECT_NEAR(store->dateToFireNextTimer() - plat::Clock::referenceNow(), store->autorefreshRate(), 5);
}

TEST_F(PlaybackPositionStoreTest, TheRefreshIntervalFollowsTheSettingAndTheBag) {
  struct Case {
    const char* what;
    std::optional<double> minutes;
    std::string bag;
    double interval;
  } cases[] = {
      {"the bag's interval", std::nullopt, R"({"bag": {"set": {"upp-polling-interval-secs": 600}}})", 600},
      // No positive number of minutes is no setting: a sync would follow each sync at once.
      {"negative minutes", -5, R"({"bag": {"set": {"upp-polling-interval-secs": 600}}})", 600},
      {"the setting over the bag", 15, R"({"bag": {"set": {"upp-polling-interval-secs": 600}}})", 900},
      {"30 minutes and no interval", 30, R"({"bag": {"omit": ["upp-polling-interval-secs"]}})", 1800},
      {"0 minutes", 0, R"({"bag": {"omit": ["upp-polling-interval-secs"]}})", 1800},
      {"minutes beyond a float", 1e300, R"({"bag": {"omit": ["upp-polling-interval-secs"]}})", 1800},
      {"minutes that are 0 as a float", 1e-300, R"({"bag": {"omit": ["upp-polling-interval-secs"]}})", 1800},
  };
  for (const auto& c : cases) {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    sim_.control(c.bag);
    RWPreferences::ledgerlyPreferences().setObject(c.minutes ? plat::Value::float64(*c.minutes) : nullptr,
                                                   "AutoSyncRateInMinutes");
    auto store = makeStore();
    syncAndWait(*store);
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return store->autorefreshRate() == c.interval; }, 60s))
        << c.what << ": " << store->autorefreshRate();
  }
}

TEST_F(PlaybackPositionStoreTest, NothingIsSentWhenTheBagSaysNoOrNobodyIsSignedIn) {
  sim_.control(R"({"bag": {"set": {"upp-disabled": true}}})");
  auto store = makeStore();
  store->setHasLocalChangesToSync(true);
  syncAndWait(*store);
  ASSERT_TRUE(store->lastSyncError());
  EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kKeyBagKillSwitch);
  EXPECT_TRUE(store->hasLocalChangesToSync());
  std::atomic<int> answered{0};
  std::atomic<bool> available{true};
  store->checkForAvailabilityWithCompletionBlock([&](bool a) {
    available = a;
    ++answered;
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answered == 1; }, 60s));
  EXPECT_FALSE(available);

  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  auto signedOut = makeStore();
  syncAndWait(*signedOut);
  ASSERT_TRUE(signedOut->lastSyncError());
  EXPECT_EQ(signedOut->lastSyncError()->code, RWKeyValueStoreError::kNoStoreAccount);
  EXPECT_EQ(kvsReplies(), 0u);
  EXPECT_EQ(device_->begun, 0);
}

// A bag that cannot be had says nothing of where to sync: the sync ends on that, nothing sent, the changes kept.
TEST_F(PlaybackPositionStoreTest, NothingIsSentWithoutTheBag) {
  sim_.control(R"({"faults": [{"path": "/bag.plist", "status": 500, "count": 10}]})");
  auto store = makeStore();
  store->setHasLocalChangesToSync(true);
  syncAndWait(*store);
  ASSERT_TRUE(store->lastSyncError());
  EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kKeyBagLoadFailure);
  EXPECT_TRUE(store->hasLocalChangesToSync());
  EXPECT_EQ(kvsReplies(), 0u);
  EXPECT_EQ(device_->begun, 0);
}

// The answer comes on a queue of its own, so whoever asked may ask the store again from it.
TEST_F(PlaybackPositionStoreTest, TheAvailabilityAnswerMayCallTheStore) {
  auto store = makeStore();
  std::atomic<int> answered{0};
  std::atomic<bool> available{false};
  store->checkForAvailabilityWithCompletionBlock([&](bool a) {
    available = a;
    store->setHasLocalChangesToSync(true);
    ++answered;
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return answered == 1; }, 60s));
  EXPECT_TRUE(available);
  EXPECT_TRUE(store->hasLocalChangesToSync());
}

// A sync whose exchange outlasts the store's limit ends as timed out: the exchange is called off, the device's
// transaction cancelled and nothing committed; those waiting hear of it, the changes stay to sync, the timer is armed.
TEST_F(PlaybackPositionStoreTest, ASyncThatOutlastsItsLimitEndsTimedOut) {
  plat::ManualClock clock;
  sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 120}]})");
  auto store = makeStore();
  store->setHasLocalChangesToSync(true);
  std::atomic<int> done{0};
  store->synchronizeImmediatelyWithCompletionBlock([&] { ++done; });
  // The limit runs from the moment the device is asked for its positions; it passes once the exchange is out.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return device_->begun == 1; }, 60s));
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return sim_.requests().find(R"("path": "/kvs/getall")") != std::string::npos; }, 60s));
  clock.advance(RWUniversalPlaybackPositionStore::kTaskTimeoutSeconds);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return done == 1; }, 60s));
  ASSERT_TRUE(store->lastSyncError());
  EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kTimeout);
  EXPECT_EQ(device_->cancels, 1);
  EXPECT_FALSE(device_->committedVersion);
  EXPECT_TRUE(store->hasLocalChangesToSync());
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return store->refreshTimerActive(); }, 60s));
}

// The system taking back the app's background time calls the sync off as it stands: nothing committed, the changes
// kept, the next sync armed.
TEST_F(PlaybackPositionStoreTest, ASyncWhoseBackgroundTimeExpiresIsCalledOff) {
  plat::app::Application app;
  plat::app::Application::setShared(&app);
  sim_.control(R"({"faults": [{"path": "/kvs/", "delay": 120}]})");
  auto store = makeStore();
  store->setHasLocalChangesToSync(true);
  std::atomic<int> done{0};
  store->synchronizeImmediatelyWithCompletionBlock([&] { ++done; });
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return sim_.requests().find(R"("path": "/kvs/getall")") != std::string::npos; }, 60s));
  EXPECT_GE(app.expireBackgroundTasks(), 1u);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return done == 1; }, 60s));
  ASSERT_TRUE(store->lastSyncError());
  EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kCancelled);
  EXPECT_EQ(device_->cancels, 1);
  EXPECT_FALSE(device_->committedVersion);
  EXPECT_TRUE(store->hasLocalChangesToSync());
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return store->refreshTimerActive(); }, 60s));
  store.reset();
  plat::app::Application::setShared(nullptr);
}

// A sync called off while the device is still handing over its positions, before any exchange, ends with the
// reason it was called off, never as a failure without one; no exchange goes out.
TEST_F(PlaybackPositionStoreTest, ASyncCalledOffBeforeItsFirstExchangeEndsWithTheReason) {
  // The device holds its answer until the test lets it go.
  struct HeldDevice : Device {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    Context_ beginTransactionWithItemsToSyncEnumerationBlock(const ItemBlock& block) override {
      auto context = Device::beginTransactionWithItemsToSyncEnumerationBlock(block);
      std::unique_lock lock(gate);
      opened.wait(lock, [&] { return open; });
      return context;
    }
    void release() {
      std::lock_guard lock(gate);
      open = true;
      opened.notify_all();
    }
  };
  struct Case {
    const char* what;
    bool timeOut;
    int64_t code;
  } cases[] = {
      {"the limit passed", true, RWKeyValueStoreError::kTimeout},
      {"the background time expired", false, RWKeyValueStoreError::kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ManualClock clock;
    plat::app::Application app;
    plat::app::Application::setShared(&app);
    auto held = std::make_shared<HeldDevice>();
    held->items = {episode(1, 100, 10)};
    auto store = RWUniversalPlaybackPositionStore::create();
    store->setDataSource(held);
    store->setBag(plat::StoreURLBag::create());
    store->setHasLocalChangesToSync(true);
    std::atomic<int> done{0};
    store->synchronizeImmediatelyWithCompletionBlock([&] { ++done; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return held->begun == 1; }, 60s));
    const size_t repliesBefore = kvsReplies();
    if (c.timeOut)
      clock.advance(RWUniversalPlaybackPositionStore::kTaskTimeoutSeconds);
    else
      EXPECT_GE(app.expireBackgroundTasks(), 1u);
    // Both post the call-off to the store's queue, which this reading waits behind.
    (void)store->refreshTimerActive();
    held->release();
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return done == 1; }, 60s));
    ASSERT_TRUE(store->lastSyncError());
    EXPECT_EQ(store->lastSyncError()->code, c.code);
    EXPECT_EQ(held->cancels, 1);
    EXPECT_FALSE(held->committedVersion);
    EXPECT_TRUE(store->hasLocalChangesToSync());
    EXPECT_EQ(sim_.requests().find("/kvs/"), std::string::npos);
    EXPECT_EQ(kvsReplies(), repliesBefore);
    store.reset();
    plat::app::Application::setShared(nullptr);
  }
}

TEST_F(PlaybackPositionStoreTest, ActivityMovesTheRefreshTimer) {
  plat::ManualClock clock;
  auto store = makeStore();
  const double start = plat::Clock::referenceNow();
  EXPECT_NEAR(store->dateToFireNextTimer() - start, 1800, 5);
  store->resignActive();
  EXPECT_FALSE(store->refreshTimerActive());
  store->becomeActive();
  EXPECT_TRUE(store->refreshTimerActive());
  EXPECT_NEAR(store->dateToFireNextTimer() - plat::Clock::referenceNow(), 2, 1);
  clock.advance(1.5);
  EXPECT_EQ(device_->begun, 0);
  // The automatic sync 2 s later.
  clock.advance(0.5);
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return device_->begun == 1 && kvsReplies() == 2; }, 120s));
}

// Leaving the app sends the changes it holds, and only then; the refresh timer waits while nobody is signed in.
TEST_F(PlaybackPositionStoreTest, LeavingSendsLocalChangesAndASignOutHoldsTheTimer) {
  plat::ManualClock clock;
  auto store = makeStore();
  store->resignActive();
  store->becomeActive();
  EXPECT_EQ(device_->begun, 0);
  store->setHasLocalChangesToSync(true);
  store->resignActive();
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return kvsReplies() == 2 && !store->hasLocalChangesToSync(); }, 120s));
  EXPECT_EQ(device_->begun, 1);

  // The account service tells of each change of account (as a watched account file does).
  auto accountsChanged = [] { plat::LocalNotificationCenter::shared().post(plat::kStoreAccountsChangedNotification); };
  store->becomeActive();
  ASSERT_TRUE(plat::StoreAccountStore::signOut().ok());
  accountsChanged();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !store->refreshTimerActive(); }, 60s));
  clock.advance(store->dateToFireNextTimer() - plat::Clock::referenceNow());
  ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
  accountsChanged();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return store->refreshTimerActive(); }, 60s));
  // Resumed past its date, it fires at once.
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return device_->begun == 2; }, 120s));
  EXPECT_EQ(device_->begun, 2);
}

TEST_F(PlaybackPositionStoreTest, EachAutomaticSyncLeavesNoTimerInTheMainLoop) {
  plat::ManualClock clock;
  // Each automatic sync ends at the bag's word, and the next one is armed.
  sim_.control(R"({"bag": {"set": {"upp-disabled": true}}})");
  auto store = makeStore();
  size_t held = 0;
  for (int i = 0; i < 20; ++i) {
    const double due = store->dateToFireNextTimer();
    clock.advance(due - plat::Clock::referenceNow());
    // The bag's new interval may arm the timer again before the sync has ended.
    ASSERT_TRUE(plat::testing::runMainUntil(
        [&] { return store->refreshTimerActive() && store->dateToFireNextTimer() > due && store->lastSyncError(); },
        60s))
        << i;
    ASSERT_TRUE(store->lastSyncError());
    EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kKeyBagKillSwitch);
    const size_t count = plat::RunLoop::main().timerCountForTesting();
    if (i == 0) held = count;
    EXPECT_LE(count, held) << i;
  }
}

}  // namespace
