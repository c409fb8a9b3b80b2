#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

struct Recorder : BWPodcastSettingsViewControllerDelegate {
  void podcastSettingsChangedSortAscending(BWPodcastSettingsViewController&, bool b) override {
    calls.push_back("sort " + std::to_string(b));
  }
  void podcastSettingsChangedPlaybackOrderAscending(BWPodcastSettingsViewController&, bool b) override {
    calls.push_back("play " + std::to_string(b));
  }
  void podcastSettingsChangedSubscribed(BWPodcastSettingsViewController&, bool b) override {
    calls.push_back("subscribed " + std::to_string(b));
  }
  void podcastSettingsChangedNotifications(BWPodcastSettingsViewController&, bool b) override {
    calls.push_back("notifications " + std::to_string(b));
  }
  void podcastSettingsChangedEpisodeLimit(BWPodcastSettingsViewController&, int64_t v) override {
    calls.push_back("limit " + std::to_string(v));
  }
  void podcastSettingsChangedDeletedPlayedEpisodes(BWPodcastSettingsViewController&, int64_t v) override {
    calls.push_back("delete " + std::to_string(v));
  }
  std::vector<std::string> calls;
};

class BWPodcastSettingsViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    BWUserDefaults::setInteger("BWPodcastEpisodeLimitDefaultKey", 0);
    BWUserDefaults::setInteger("BWPodcastDeletePlayedEpisodesDefaultKey", 1);
    main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      BWPodcast p = BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/a.xml", "Alpha", "", "", std::nullopt,
                                                "", "");
      p.setInt64("episodeLimit", 2);
      uuid = p.uuid();
      ASSERT_TRUE(main->save().ok());
    });
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
  }
  std::shared_ptr<BWPodcastSettingsViewController> show(const std::string& podcast) {
    auto screen = plat::ui::ViewController::make<BWPodcastSettingsViewController>(podcast, recorder);
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  int64_t stored(const char* key) {
    int64_t out = 0;
    main->performAndWait([&] { out = BWPodcast::podcastForUuid(*main, uuid).int64(key); });
    return out;
  }
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::string uuid;
};

TEST_F(BWPodcastSettingsViewControllerTest, DefaultRowsNameTheApplicationDefaultAndTheFooterFollowsTheLimit) {
  auto screen = show(uuid);
  const auto& limit = *screen->limitUnplayedSetting()->options();
  EXPECT_EQ(limit.valueSet().front(), BWPodcastSettingsViewController::kDefaultMarker);
  EXPECT_EQ(limit.longTitles().front(), "Default (Off)");
  EXPECT_EQ(limit.shortTitles().front(), "Off");
  EXPECT_EQ(limit.headerCallback()(0), "LIMIT_HEADER");
  const auto& deletion = *screen->deletePlayedEpisodesSetting()->options();
  EXPECT_EQ(deletion.valueSet(), (std::vector<uint64_t>{BWPodcastSettingsViewController::kDefaultMarker, 1, 0}));
  EXPECT_EQ(deletion.longTitles().front(), "Default (On)");
  EXPECT_EQ(deletion.footerCallback()(0), "DELETE_PLAYED_FOOTER_OFF");
  EXPECT_EQ(screen->refreshIntervalSetting()->options()->valueSet().size(), 6u);
  EXPECT_EQ(screen->limitUnplayedSetting()->currentShortTitle(), "2 Most Recent");
  EXPECT_EQ(screen->localSettingsGroup()->groupFooter(), "SETTINGS_FOOTER_LIMIT DELETE_PLAYED_FOOTER_ON");
  // Following a default of 0, the footer starts with the deletion text.
  screen->updateEpisodeLimit(int64_t(BWPodcastSettingsViewController::kDefaultMarker));
  EXPECT_EQ(stored("episodeLimit"), 4294967295);
  EXPECT_EQ(screen->localSettingsGroup()->groupFooter(), "DELETE_PLAYED_FOOTER_ON");
  EXPECT_EQ(screen->syncedSettingsGroup()->groupFooter(), "SUBSCRIBE_ENABLED_DESCRIPTION");
  EXPECT_EQ(screen->settingsController()->order(), (std::vector<std::string>{"syncedSettings", "localSettings"}));
}

TEST_F(BWPodcastSettingsViewControllerTest, EachWriteIsStoredAtOnceAndToldAsItsTableSays) {
  auto screen = show(uuid);
  screen->updatePlayOrder(false);
  screen->updatePlayOrder(true);
  screen->updateSort(true);
  EXPECT_TRUE(BWSyncController::sharedInstance().syncDirtyFlag());
  BWSyncController::sharedInstance().setSyncDirtyFlag(false);
  screen->updateIntervalSettingChanged(3);
  screen->updateEpisodeLimit(7);
  screen->updateNotifications(true);
  EXPECT_FALSE(BWSyncController::sharedInstance().syncDirtyFlag());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"play 0", "play 1", "sort 1", "limit 7", "notifications 1"}));
  EXPECT_EQ(stored("updateInterval"), 3);
  EXPECT_EQ(stored("episodeLimit"), 7);
  EXPECT_EQ(screen->limitUnplayedSetting()->currentShortTitle(), "1 Week");
}

TEST_F(BWPodcastSettingsViewControllerTest, DeletionWithoutPlayedDownloadsStoresTheDefaultMarkerWithoutAnAlert) {
  auto screen = show(uuid);
  const size_t alerts = plat::ui::AlertCenter::shared().pendingCount();
  // The app default is on: the default row resolves to 1, asks (nothing to ask about) and stores the marker.
  screen->updateDeletePlayedEpisodes(int64_t(BWPodcastSettingsViewController::kDefaultMarker));
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alerts);
  EXPECT_EQ(stored("deletePlayedEpisodes"), 4294967295);
  screen->updateDeletePlayedEpisodes(0);
  EXPECT_EQ(stored("deletePlayedEpisodes"), 0);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delete 4294967295", "delete 0"}));
}

TEST_F(BWPodcastSettingsViewControllerTest, AWriteForAMissingPodcastMarksNothingAndTellsNoOne) {
  auto screen = show("NO-SUCH-PODCAST");
  EXPECT_FALSE(screen->subscribedSetting()->boolValue());
  EXPECT_EQ(screen->limitUnplayedSetting()->unsignedValue(), 0u);
  screen->updatePlayOrder(true);
  screen->updateSubscription(true);
  screen->updateEpisodeLimit(3);
  screen->updateDeletePlayedEpisodes(0);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_FALSE(BWSyncController::sharedInstance().syncDirtyFlag());
  EXPECT_THROW(plat::ui::ViewController::make<BWPodcastSettingsViewController>(), BWLibraryException);
}

TEST_F(BWPodcastSettingsViewControllerTest, AChangedDefaultLimitRetitlesTheDefaultRow) {
  auto screen = show(uuid);
  ASSERT_EQ(screen->limitUnplayedSetting()->options()->longTitles().front(), "Default (Off)");
  BWUserDefaults::setInteger("BWPodcastEpisodeLimitDefaultKey", 7);
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return screen->limitUnplayedSetting()->options()->longTitles().front() == "Default (1 Week)"; }));
  EXPECT_EQ(screen->limitUnplayedSetting()->options()->shortTitles().front(), "1 Week");
}

}  // namespace
