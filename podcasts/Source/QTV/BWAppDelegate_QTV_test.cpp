#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/app/Application.h"
#include "platform/clock/ManualClock.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/operations/OperationQueue.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"
#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

class BWAppDelegateQTVTest : public ::testing::Test {
 protected:
  void SetUp() override {
    metrics = std::make_shared<RWMetricsController>("qtv");
    RWMetrics::setMetricsController(metrics);
    RWMetrics::enable();
    token = plat::LocalNotificationCenter::shared().addObserver(
        BWPredicateManifest::kExplicitContentAllowedChangedNotification,
        [this](const std::string&, const plat::ValueRef&) { ++announced; });
  }
  void TearDown() override { plat::LocalNotificationCenter::shared().removeObserver(token); }
  // The records of `kind` ("timer-start", "timer-end") for the "app_resume" timer.
  size_t resumeTimer(const std::string& kind) {
    std::ifstream in(metrics->path());
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.find("\"" + kind + "\"") != std::string::npos && line.find("\"app_resume\"") != std::string::npos;
    return n;
  }

  // Launches with the sync gate open and the sync queue held (what is queued
  // stays where the test can see it), once the launch's activation has
  // started the controller and it has queued its own sync.
  BWSyncController& launchWithSyncHeld() {
    BWSyncController& sync = BWSyncController::sharedInstance();
    BWSyncController::Environment env = BWSyncController::defaultEnvironment();
    env.isReachable = [] { return true; };
    env.bagHasLoaded = [] { return true; };
    env.bagValueForKey = [](const std::string&) { return plat::ValueRef(); };
    env.activeAccountIdentifier = [] { return std::optional<std::string>("1000001"); };
    sync.setEnvironment(env);
    sync.queueForTesting()->setSuspended(true);
    plat::app::Application::setShared(&app);
    delegate = std::make_shared<BWAppDelegate_QTV>();
    app.setDelegate(delegate, "BWAppDelegate_QTV");
    EXPECT_TRUE(app.launch(nullptr).ok());
    // What the application controller does once the markup application
    // finished launching.
    delegate->setupAfterBecomingActive(app);
    EXPECT_TRUE(plat::testing::eventually([&] { return sync.isRunning() && sync.isSyncing(); }));
    return sync;
  }

  // The launch's activation of a delegate the test drives itself: the
  // application is active (launched without a delegate), the activation
  // comes, then the first after-activation set-up, which the application
  // controller runs once the markup application finished launching.
  void launchActivation(BWAppDelegate_QTV& delegate) {
    ASSERT_TRUE(app.launch(nullptr).ok());
    delegate.didBecomeActive(app);
    EXPECT_FALSE(delegate.hasSetupAfterBecomingActive());
    delegate.setupAfterBecomingActive(app);
    EXPECT_TRUE(delegate.hasSetupAfterBecomingActive());
  }

  bw_testing::LibraryRoot library;
  plat::app::Application app;
  std::shared_ptr<RWMetricsController> metrics;
  plat::LocalNotificationCenter::Token token = 0;
  int announced = 0;
  std::shared_ptr<BWAppDelegate_QTV> delegate;
};

TEST_F(BWAppDelegateQTVTest, AReturnIsTimedUntilActiveAndAChangedExplicitSettingIsAnnounced) {
  BWAppDelegate_QTV delegate;
  launchActivation(delegate);
  struct Case {
    int64_t atBackground, atForeground;
    int announced;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 1, 0}, Case{1, 0, 1}}) {
    SCOPED_TRACE(std::to_string(c.atBackground) + " then " + std::to_string(c.atForeground));
    BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, c.atBackground);
    delegate.didEnterBackground(app);
    BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, c.atForeground);
    const int before = announced;
    const size_t starts = resumeTimer("timer-start"), ends = resumeTimer("timer-end");
    delegate.willEnterForeground(app);
    EXPECT_EQ(announced - before, c.announced);
    EXPECT_EQ(resumeTimer("timer-start"), starts + 1);
    // Every return ends its own timer once active again, not only the first.
    delegate.didBecomeActive(app);
    EXPECT_EQ(resumeTimer("timer-end"), ends + 1);
  }
}

// Not only the launch's: every activation, two seconds on, removes the
// podcasts deleted meanwhile (with their episodes and downloads).
TEST_F(BWAppDelegateQTVTest, EveryActivationRemovesTheHiddenPodcasts) {
  using Ops = ManagedObjectContextBWAdditions;
  plat::ManualClock clock;
  BWLibrary::registerDefaults();
  auto ctx = BWDB::sharedInstance().importContext();
  std::string deleted;
  ctx->performAndWait([&] {
    BWPodcast d = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/d.xml", "D");
    // Not due: a feed update would end (and make the stations) in a later test.
    d.setDate("updatedDate", plat::Clock::referenceNow());
    deleted = d.uuid();
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
  });
  BWAppDelegate_QTV delegate;
  launchActivation(delegate);
  clock.advance(2.0);
  BWLibrary::sharedInstance().waitForBackgroundWorkForTesting();
  // Deleted while away.
  ctx->performAndWait([&] {
    BWPodcast::podcastForUuid(*ctx, deleted).setHidden(true);
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
  });
  delegate.didEnterBackground(app);
  delegate.willEnterForeground(app);
  delegate.didBecomeActive(app);
  clock.advance(2.0);
  BWLibrary::sharedInstance().waitForBackgroundWorkForTesting();
  ctx->performAndWait([&] { EXPECT_FALSE(BWPodcast::podcastForUuid(*ctx, deleted)); });
}

// Two seconds after an activation the automatic stations are made again,
// though nothing marked them: one left behind its podcast's newest episode
// takes it in.
TEST_F(BWAppDelegateQTVTest, AnActivationMakesTheAutomaticStationsAgain) {
  using Ops = ManagedObjectContextBWAdditions;
  plat::ManualClock clock;
  BWLibrary::registerDefaults();
  auto ctx = BWDB::sharedInstance().importContext();
  std::string station, episode;
  ctx->performAndWait([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feeds/s.xml", "S");
    // Just updated: no feed update runs, whose end would make the stations too.
    p.setDate("updatedDate", plat::Clock::referenceNow());
    episode = bw_testing::makeEpisode(*ctx, p, "Newest", plat::Clock::referenceNow() - 60, 0).uuid();
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setAutomatic(true);
    s.setPodcasts({p});
    // Made before the episode came: nothing asks for it to be made again.
    s.setNeedsUpdate(false);
    for (const auto& settings : s.settings()) settings.setNeedsUpdate(false);
    s.defaultSettings().setNeedsUpdate(false);
    station = s.uuid();
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
  });
  BWAppDelegate_QTV delegate;
  launchActivation(delegate);
  clock.advance(2.0);
  // The main queue runs here: the delayed work starts from it.
  EXPECT_TRUE(plat::testing::runMainUntil([&] {
    bool holds = false;
    ctx->performAndWait([&] {
      BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, station);
      ctx->refreshObject(s.object(), true);
      for (const auto& e : s.episodes()) holds = holds || e.uuid() == episode;
    });
    return holds;
  }));
  BWLibrary::sharedInstance().waitForBackgroundWorkForTesting();
}

// Back from the background, sync catches up once the application is active:
// queued while it was not yet, its operations took a background task, held in
// the foreground until they all ended.
TEST_F(BWAppDelegateQTVTest, AReturnSyncsOnceActiveWithoutABackgroundTask) {
  BWSyncController& sync = launchWithSyncHeld();
  sync.queueForTesting()->cancelAllOperations();
  sync.queueForTesting()->setSuspended(false);
  ASSERT_TRUE(plat::testing::eventually([&] { return !sync.isSyncing(); }));
  sync.queueForTesting()->setSuspended(true);

  ASSERT_TRUE(app.enterBackground().ok());
  ASSERT_TRUE(app.enterForeground().ok());
  EXPECT_TRUE(plat::testing::eventually([&] { return sync.queueContainsOperationType(BWSyncController::kSubscriptions); }));
  EXPECT_FALSE(sync.holdsBackgroundTask());
  EXPECT_TRUE(app.backgroundTaskNames().empty());
  sync.resetForTesting();
  plat::app::Application::setShared(nullptr);
}

// Away while sync's last operation is finishing: that operation, leaving the
// queue, is nothing the application must stay up for. Counted, it took a
// background task that nothing ended once the queue was empty.
TEST_F(BWAppDelegateQTVTest, GoingAwayAsTheLastSyncEndsLeavesNoBackgroundTask) {
  BWSyncController& sync = launchWithSyncHeld();
  // Going away with operations queued: held while they run.
  ASSERT_TRUE(app.enterBackground().ok());
  ASSERT_TRUE(plat::testing::eventually([&] { return sync.holdsBackgroundTask(); }));
  // The delegate's look at the queue comes as the last operation finishes.
  std::atomic<bool> looked{false};
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWTimedOperation::kFinishedNotification, [&](const std::string&, const plat::ValueRef&) {
        if (sync.queueForTesting()->operationCount() == 1 && !looked.exchange(true))
          sync.applicationDidEnterBackground();
      });
  sync.queueForTesting()->cancelAllOperations();
  sync.queueForTesting()->setSuspended(false);
  EXPECT_TRUE(plat::testing::eventually([&] { return !sync.isSyncing(); }));
  plat::LocalNotificationCenter::shared().removeObserver(token);
  EXPECT_TRUE(looked);
  EXPECT_FALSE(sync.holdsBackgroundTask());
  EXPECT_TRUE(app.backgroundTaskNames().empty()) << ::testing::PrintToString(app.backgroundTaskNames());
  sync.resetForTesting();
  plat::app::Application::setShared(nullptr);
}

}  // namespace
