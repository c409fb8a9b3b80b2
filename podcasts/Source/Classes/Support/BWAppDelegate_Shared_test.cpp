#include "podcasts/Source/Classes/Support/BWAppDelegate_Shared.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "platform/app/Application.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/DORovavAdiz/RWMetricsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

TEST(BWAppDelegateSharedTest, AnOpenedURLIsLoggedWithoutItsLoginOrQueryValues) {
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("open-url-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(file);
  plat::app::Application app;
  BWAppDelegate_Shared delegate;
  EXPECT_FALSE(delegate.openURL(app, "https://listener:hunter2@feeds.example/private.xml?auth=S3CRET", nullptr));
  std::string out;
  const bool logged = plat::testing::eventually([&] {
    std::ifstream in(file);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.find("application:openURL:options: ") != std::string::npos;  // each line is one write
  });
  logger.setAuxPath(saved);
  std::filesystem::remove(file);
  ASSERT_TRUE(logged);
  EXPECT_NE(out.find("feeds.example/private.xml"), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  EXPECT_EQ(out.find("S3CRET"), std::string::npos) << out;
}

// A podcast deleted by sync forgets its feed's metadata in memory only; the
// file must not keep it past the application leaving the screen, whether it
// resigns active or terminates from the foreground (no resign active then).
TEST(BWAppDelegateSharedTest, ResigningActiveOrTerminatingWritesTheSubscriptionMetadata) {
  const std::pair<const char*, void (BWAppDelegate_Shared::*)(plat::app::Application&)> ways[] = {
      {"resign active", &BWAppDelegate_Shared::willResignActive},
      {"terminate", &BWAppDelegate_Shared::willTerminate}};
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    bw_testing::LibraryRoot library;
    BWBaseFeedManager::resetForTesting();
    BWBaseFeedManager::setMetadataForPodcastUuid("kept", plat::Value::string("HASH"));
    BWBaseFeedManager::saveSubscriptionMetadata();
    BWBaseFeedManager::removeMetadataForPodcastUuid("kept");
    BWBaseFeedManager::setMetadataForPodcastUuid("added", plat::Value::string("NEW"));
    plat::app::Application app;
    BWAppDelegate_Shared delegate;
    (delegate.*leave)(app);
    BWBaseFeedManager::resetForTesting();  // read the file again
    EXPECT_FALSE(BWBaseFeedManager::metadataForPodcastUuid("kept"));
    auto added = BWBaseFeedManager::metadataForPodcastUuid("added");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->str(), "NEW");
    BWBaseFeedManager::resetForTesting();
  }
}

TEST(BWAppDelegateSharedTest, ABackgroundFetchIsTimedUntilItsOutcome) {
  bw_testing::LibraryRoot library;
  RWMetrics::setMetricsController(std::make_shared<RWMetricsController>("fetch"));
  RWMetrics::enable();
  plat::app::Application app;
  BWAppDelegate_Shared delegate;
  std::optional<plat::app::FetchResult> result;
  delegate.performFetch(app, [&](plat::app::FetchResult r) { result = r; });
  EXPECT_TRUE(RWMetrics::isTimerRunning("background_fetch"));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, plat::app::FetchResult::kNoData);  // nothing to update
  EXPECT_FALSE(RWMetrics::isTimerRunning("background_fetch"));
}

// The clamps' write waits two seconds on the main loop, which stops at
// termination: a networking block set just before the quit must still
// hold at the next launch.
TEST(BWAppDelegateSharedTest, TerminatingWritesTheClampsStillWaitingForTheirDelay) {
  bw_testing::LibraryRoot library;
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  clamps.setNetworkingBlocked();
  const char* key = RWKeyValueStoreClampsController::kPreferenceKey;
  ASSERT_EQ(RWPreferences::ledgerlyPreferences().objectForKey(key), nullptr);
  plat::app::Application app;
  BWAppDelegate_Shared delegate;
  delegate.willTerminate(app);
  plat::prefs::resetCacheForTesting();  // read the file again
  auto stored = RWPreferences::ledgerlyPreferences().objectForKey(key);
  ASSERT_TRUE(stored && stored->is(plat::Kind::Data));
  auto again = RWKeyValueStoreClampsController::fromArchive(stored->bytes());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->isNetworkingBlocked());
}

}  // namespace
