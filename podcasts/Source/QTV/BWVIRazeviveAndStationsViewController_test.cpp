/*
 * Exercises the settings and delete actions on a test library, first with identifiers that match
 * nothing and then with a saved podcast and station. Results are read from the navigation stack
 * and the database. The order matters: the station's settings are opened while it still exists,
 * and it is deleted afterwards.
 */
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"
#include "podcasts/Source/QTV/BWTVEpisodeDescriptionViewController.h"

namespace {

TEST(BWVIRazeviveAndStationsViewControllerTest, PerformCallsActOnlyOnWhatTheLibraryHas) {
  bw_testing::LibraryRoot library;
  plat::ui::UIClock::setInstant(true);
  BWLibrary::registerDefaults();
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  std::string podcast, station;
  // The objects are created and saved inside the context's own block; only their uuids, as plain
  // strings, are carried out of it.
  main->performAndWait([&] {
    podcast = BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/a.xml", "Alpha", "", "", std::nullopt, "", "")
                  .uuid();
    station = BWPlaylist::insertNewPlaylist(*main).uuid();
    ASSERT_TRUE(main->save().ok());
  });
  auto root = std::make_shared<plat::ui::ViewController>();
  auto nav = std::make_shared<plat::ui::NavigationController>(root);
  // Gives the shared application controller a stack that the test can inspect for pushed screens.
  BWTVApplicationController::shared().setRootViewController(nav);
  // Covers both kinds of miss: an empty identifier and one that no object has.
  for (const std::string& none : {std::string(), std::string("NO-SUCH-UUID")}) {
    BWVIRazeviveAndStationsViewController::performShowSettingsForPodcast(none);
    BWVIRazeviveAndStationsViewController::performShowSettingsForStation(none);
    BWVIRazeviveAndStationsViewController::performDeleteStation(none);
    BWVIRazeviveAndStationsViewController::performDeletePodcast(none);
  }
  // The root is still on top, so neither miss pushed a settings screen.
  EXPECT_EQ(nav->topViewController(), root.get());
  BWVIRazeviveAndStationsViewController::performShowSettingsForPodcast(podcast);
  EXPECT_STREQ(nav->topViewController()->className(), "BWPodcastSettingsViewController");
  BWVIRazeviveAndStationsViewController::performShowSettingsForStation(station);
  // This screen lands above the podcast's settings, which are not popped in between.
  EXPECT_STREQ(nav->topViewController()->className(), "BWPlaylistSettingsViewController");
  BWVIRazeviveAndStationsViewController::performDeleteStation(station);
  main->performAndWait([&] { EXPECT_FALSE(BWPlaylist::playlistForUuid(*main, station)); });
  // An unknown episode's description is empty.
  auto description = plat::ui::ViewController::make<BWTVEpisodeDescriptionViewController>("NO-SUCH-EPISODE");
  EXPECT_EQ(description->episodeDescription(), "");
  EXPECT_TRUE(description->view());
  // The application controller is shared, so the test's stack is taken off it again.
  BWTVApplicationController::shared().setRootViewController(nullptr);
  plat::ui::UIClock::setInstant(false);
}

}  // namespace
