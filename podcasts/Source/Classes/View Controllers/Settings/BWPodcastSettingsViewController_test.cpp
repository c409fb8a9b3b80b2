/*
 * Drives the podcast settings screen against a library that holds one podcast, mostly by calling
 * its write methods directly. Each write is checked by its traces: the value read back from the
 * library, the calls the delegate received and the sync controller's dirty flag. The two
 * application defaults are fixed before the screen is built, because the titles of the default
 * rows and the group footers are worked out from them. Where an effect arrives through the main
 * loop, as after an alert's answer or a changed default, the test polls for it instead of reading
 * at once.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

namespace {

// Turns each delegate call into one string, with std::to_string writing a bool as 0 or 1, so
// updateSort(true) leaves "sort 1". One shared list keeps the order between different kinds of
// call, so a single comparison covers order, count and the absence of anything else.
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
    // With these two defaults, a limit of 0 and deletion 1, the default rows read "Default (Off)"
    // and "Default (On)". Tests that check titles or footers rely on them.
    BWUserDefaults::setInteger("BWPodcastEpisodeLimitDefaultKey", 0);
    BWUserDefaults::setInteger("BWPodcastDeletePlayedEpisodesDefaultKey", 1);
    main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      BWPodcast p = BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/a.xml", "Alpha", "", "", std::nullopt,
                                                "", "");
      // An explicit limit rather than the default marker, so the screen opens on a value of the
      // podcast's own and shows "2 Most Recent".
      p.setInt64("episodeLimit", 2);
      // Only the uuid is kept; later steps fetch the podcast again inside the context's block.
      uuid = p.uuid();
      ASSERT_TRUE(main->save().ok());
    });
    // Cleared last, after the insert and the save, so that a raised flag in a test can only come
    // from the test's own steps.
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
  }
  // The screen takes the delegate as a weak pointer, so the fixture's recorder member is what
  // keeps it alive. Appearance and layout are run by hand because no window does it here.
  std::shared_ptr<BWPodcastSettingsViewController> show(const std::string& podcast) {
    auto screen = plat::ui::ViewController::make<BWPodcastSettingsViewController>(podcast, recorder);
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  // Fetches the podcast anew on each call, so it gives the value as it stands after the latest
  // write. The 64-bit result matters: the default marker comes back as 4294967295 and not as -1.
  int64_t stored(const char* key) {
    int64_t out = 0;
    main->performAndWait([&] { out = BWPodcast::podcastForUuid(*main, uuid).int64(key); });
    return out;
  }
  // Declared first and so destroyed last: the context and the recorder are released before the
  // library root goes.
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
  EXPECT_EQ(limit.headerCallback()(0), "Keep");
  const auto& deletion = *screen->deletePlayedEpisodesSetting()->options();
  // The values are in row order: the default marker first, then on (1), then off (0).
  EXPECT_EQ(deletion.valueSet(), (std::vector<uint64_t>{BWPodcastSettingsViewController::kDefaultMarker, 1, 0}));
  EXPECT_EQ(deletion.longTitles().front(), "Default (On)");
  EXPECT_EQ(deletion.footerCallback()(0), "Played episodes are kept on this device.");
  EXPECT_EQ(screen->refreshIntervalSetting()->options()->valueSet().size(), 6u);
  EXPECT_EQ(screen->limitUnplayedSetting()->currentShortTitle(), "2 Most Recent");
  EXPECT_EQ(screen->localSettingsGroup()->groupFooter(), "Episodes beyond the limit are hidden. Played episodes are deleted from this device.");
  // Following a default of 0, the footer starts with the deletion text.
  screen->updateEpisodeLimit(int64_t(BWPodcastSettingsViewController::kDefaultMarker));
  // The marker itself is stored, not the 0 it resolves to now, so the podcast goes on following
  // the default when that changes.
  EXPECT_EQ(stored("episodeLimit"), 4294967295);
  // Read straight after the write without running the main loop: updateEpisodeLimit must have
  // rebuilt the group before it returned. The sentence about the limit is gone because the limit
  // in force is now 0.
  EXPECT_EQ(screen->localSettingsGroup()->groupFooter(), "Played episodes are deleted from this device.");
  EXPECT_EQ(screen->syncedSettingsGroup()->groupFooter(), "New episodes of this podcast arrive as they are published.");
  EXPECT_EQ(screen->settingsController()->order(), (std::vector<std::string>{"syncedSettings", "localSettings"}));
}

TEST_F(BWPodcastSettingsViewControllerTest, EachWriteIsStoredAtOnceAndToldAsItsTableSays) {
  auto screen = show(uuid);
  screen->updatePlayOrder(false);
  screen->updatePlayOrder(true);
  screen->updateSort(true);
  EXPECT_TRUE(BWSyncController::sharedInstance().syncDirtyFlag());
  // Resetting the flag here splits the test in two: the play and sort order writes above belong to
  // the synced state and raise it, while the three writes below must leave it down.
  BWSyncController::sharedInstance().setSyncDirtyFlag(false);
  screen->updateIntervalSettingChanged(3);
  screen->updateEpisodeLimit(7);
  screen->updateNotifications(true);
  EXPECT_FALSE(BWSyncController::sharedInstance().syncDirtyFlag());
  // Four kinds of write give five entries, as play order was written twice; the update interval
  // has no delegate call, so it leaves no entry between "sort 1" and "limit 7".
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"play 0", "play 1", "sort 1", "limit 7", "notifications 1"}));
  EXPECT_EQ(stored("updateInterval"), 3);
  EXPECT_EQ(stored("episodeLimit"), 7);
  // The limit's number is a choice and not always a count of episodes: 2 reads "2 Most Recent",
  // but 7 reads "1 Week".
  EXPECT_EQ(screen->limitUnplayedSetting()->currentShortTitle(), "1 Week");
}

TEST_F(BWPodcastSettingsViewControllerTest, DeletionWithoutPlayedDownloadsStoresTheDefaultMarkerWithoutAnAlert) {
  auto screen = show(uuid);
  // The alert center is shared, so the test compares with the count found here and does not assume
  // that it is zero.
  const size_t alerts = plat::ui::AlertCenter::shared().pendingCount();
  // The app default is on: the default row resolves to 1, asks (nothing to ask about) and stores the marker.
  screen->updateDeletePlayedEpisodes(int64_t(BWPodcastSettingsViewController::kDefaultMarker));
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), alerts);
  EXPECT_EQ(stored("deletePlayedEpisodes"), 4294967295);
  screen->updateDeletePlayedEpisodes(0);
  EXPECT_EQ(stored("deletePlayedEpisodes"), 0);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delete 4294967295", "delete 0"}));
}

TEST_F(BWPodcastSettingsViewControllerTest, TurningDeletionOnWithPlayedDownloadsAsksAndSaveKeepsThem) {
  std::vector<std::string> episodes;
  main->performAndWait([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*main, uuid);
    // Starts with deletion off, so the stored 0 can be told from the 1 that is written after the
    // answer.
    p.setDeletePlayedEpisodes(0);
    // The file URL and the play state together make both episodes count as played downloads, which
    // gives the alert its "2 Played Downloads".
    for (int i = 0; i < 2; ++i) {
      BWEpisode e = BWEpisode::insertNewEpisode(*main);
      e.setPodcast(p);
      e.setGuid("g" + std::to_string(i));
      e.setEpisodeLevel(i);
      e.setAssetURL("file:///tmp/e" + std::to_string(i) + ".mp3");
      e.setPlayState(0, false, 9);
      episodes.push_back(e.uuid());
    }
    ASSERT_TRUE(main->save().ok());
  });
  auto screen = show(uuid);
  const size_t before = plat::ui::AlertCenter::shared().pendingCount();
  screen->updateDeletePlayedEpisodes(1);
  ASSERT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before + 1);
  // Nothing stored until the answer.
  EXPECT_EQ(stored("deletePlayedEpisodes"), 0);
  // The newly raised alert is the last in the list, after those that were already pending.
  const auto listed = plat::ui::AlertCenter::shared().list()->elements().back();
  EXPECT_EQ(listed->entry("title")->str(), "2 Played Downloads");
  const auto actions = listed->entry("actions")->elements();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]->entry("title")->str(), "Delete All");
  EXPECT_EQ(actions[1]->entry("title")->str(), "Save All");
  int64_t id = 0;
  listed->entry("id")->numberAs(id);
  // The second argument is the index of the chosen action: 1 picks "Save All", as the titles
  // checked above confirm.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(uint64_t(id), 1).ok());
  // The answer's completion, which does the write, may run later on the main loop, so the loop is
  // run until the value appears.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return stored("deletePlayedEpisodes") == 1; }));
  main->performAndWait([&] {
    for (const auto& e : episodes) EXPECT_TRUE(BWEpisode::episodeForUuid(*main, e).isSaved()) << e;
  });
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"delete 1"}));
}

TEST_F(BWPodcastSettingsViewControllerTest, AWriteForAMissingPodcastMarksNothingAndTellsNoOne) {
  auto screen = show("NO-SUCH-PODCAST");
  // For an unknown uuid the screen still builds its settings, with false and 0 as their values,
  // and the limit is not the default marker.
  EXPECT_FALSE(screen->subscribedSetting()->boolValue());
  EXPECT_EQ(screen->limitUnplayedSetting()->unsignedValue(), 0u);
  screen->updatePlayOrder(true);
  screen->updateSubscription(true);
  screen->updateEpisodeLimit(3);
  screen->updateDeletePlayedEpisodes(0);
  // All four writes above, synced and local alike, must end without a delegate call; the play
  // order and subscription writes would otherwise also have raised the sync flag.
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_FALSE(BWSyncController::sharedInstance().syncDirtyFlag());
  EXPECT_THROW(plat::ui::ViewController::make<BWPodcastSettingsViewController>(), BWLibraryException);
}

TEST_F(BWPodcastSettingsViewControllerTest, TheTVPodcastsScreenPushesThisScreenForAPodcast) {
  auto tv = std::make_shared<BWVIRazeviveAndStationsViewController>();
  auto nav = std::make_shared<plat::ui::NavigationController>(tv);
  nav->view();
  // The podcast object is fetched and handed over inside the context's block, so it is used on the
  // queue it belongs to.
  main->performAndWait([&] { tv->performShowSettingsForPodcast(BWPodcast::podcastForUuid(*main, uuid)); });
  auto* pushed = dynamic_cast<BWPodcastSettingsViewController*>(nav->topViewController());
  // The cast gives null when another class of screen is on top, so this stops the test before the
  // pointer is used.
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->uuid(), uuid);
}

TEST_F(BWPodcastSettingsViewControllerTest, AChangedDefaultLimitRetitlesTheDefaultRow) {
  auto screen = show(uuid);
  ASSERT_EQ(screen->limitUnplayedSetting()->options()->longTitles().front(), "Default (Off)");
  BWUserDefaults::setInteger("BWPodcastEpisodeLimitDefaultKey", 7);
  // Nothing is called on the screen: the change reaches it through its watch on the defaults. The
  // options are read again in each round because a refresh may replace them. The podcast's own
  // limit of 2 plays no part in this title.
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return screen->limitUnplayedSetting()->options()->longTitles().front() == "Default (1 Week)"; }));
  EXPECT_EQ(screen->limitUnplayedSetting()->options()->shortTitles().front(), "1 Week");
}

}  // namespace
