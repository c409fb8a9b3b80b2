/*
 * Drives a station's layout container through its public calls on a real navigation stack, over a
 * library holding one podcast, three episodes and one grouped station. Each test builds the
 * container with make(), puts it on the stack with show(), changes the station through inStation()
 * and then calls the container as its settings or its child list would. The results are read back
 * from the child controllers, the navigation item, the library and the playlist sync flag.
 * Presentations, pops and cross-fades finish on the main loop, so their end is awaited with
 * runMainUntil.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"

namespace {

using Container = BWPlaylistLayoutViewController;
using Ops = ManagedObjectContextBWAdditions;

class BWPlaylistLayoutViewControllerTest : public ::testing::Test {
 protected:
  // A fatal failure here, such as a save that does not go through, keeps the test body from
  // running, so the tests can count on the station being there.
  void SetUp() override {
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      podcast = bw_testing::makePodcast(*main, "http://127.0.0.1:9/feed.xml", "Show");
      // The fourth argument falls as i grows: E0 gets 3000, E1 2000 and E2 1000. The episode added
      // later with 5000 is therefore above them all.
      for (int i = 0; i < 3; ++i) bw_testing::makeEpisode(*main, podcast, "E" + std::to_string(i), 1000.0 * (3 - i), 0);
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
      s.setTitle("Morning");
      s.setUngroupedList(false);
      s.setPodcasts({podcast});
      // Only the uuid is kept. Tests look the station up again each time, which also lets them ask
      // for one that has been deleted.
      station = s.uuid();
    }));
    // Cleared after the save, so a test that finds the flag set knows it was set after the fixture
    // was built.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  void TearDown() override {
    // The main screen's window outlives the test, so it must let go of the stack before the
    // fixture's members are destroyed.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    // The clock setting is static and would otherwise carry over into other tests in the same
    // process.
    plat::ui::UIClock::setInstant(false);
  }
  std::shared_ptr<Container> make() {
    std::shared_ptr<Container> c;
    // The station is looked up and handed to the constructor inside the context's block; only the
    // finished controller leaves it.
    main->performAndWait(
        [&] { c = plat::ui::ViewController::make<Container>(BWPlaylist::playlistForUuid(*main, station)); });
    return c;
  }
  // On a navigation stack over another screen, as the stations list pushes it.
  void show(const std::shared_ptr<Container>& container) {
    // The plain controller at the bottom gives the stack a depth of two once the container is
    // pushed, so a pop shows as a depth of one.
    nav = std::make_shared<plat::ui::NavigationController>(plat::ui::ViewController::make<plat::ui::ViewController>());
    plat::ui::Screen::main().window()->setRootViewController(nav);
    nav->pushViewController(container, false);
    container->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    container->view()->layoutIfNeeded();
  }
  // The raw pointer owns nothing and is null when no settings are shown. Tests fetch it again
  // after each presentation instead of keeping it.
  BWPlaylistSettingsViewController* presentedSettings(Container& c) { return c.presentedSettings().get(); }
  // Changes the station and saves in one step. A failed assertion returns from this helper only,
  // so the calling test is marked as failed but goes on.
  template <typename F>
  void inStation(F f) {
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { f(BWPlaylist::playlistForUuid(*main, station)); }));
  }

  // Declared first, so it is built before the context, the stack and the podcast handle and
  // destroyed after them.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<plat::ui::NavigationController> nav;
  BWPodcast podcast;
  std::string station;
};

TEST_F(BWPlaylistLayoutViewControllerTest, ANewStationOpensItsSettingsOnceWithoutAnimation) {
  auto container = make();
  EXPECT_TRUE(container->showsPodcastImage());
  EXPECT_TRUE(container->editable());
  EXPECT_EQ(container->title(), "Morning");
  // Has to be set before show(), because showing the container is what uses the flag up.
  container->setNewPlaylist(true);
  show(container);
  // Already cleared by the first showing, which is what keeps the settings from opening by
  // themselves a second time.
  EXPECT_FALSE(container->newPlaylist());
  auto* settings = presentedSettings(*container);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->playlistUuid(), station);
  EXPECT_EQ(settings->title(), RWLocalization::string("Station Settings"));
  ASSERT_TRUE(nav->presentedViewController());
  EXPECT_EQ(nav->presentedViewController()->modalPresentationStyle(), plat::ui::ModalPresentationStyle::kPopover);
  // The popover shows full screen here: the done item closes it.
  auto done = settings->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->title(), RWLocalization::string("Done Playlist"));
  // The popover is anchored to the grouped list's own settings item. The cast down holds because
  // the fixture's station is not ungrouped.
  EXPECT_EQ(container->popoverSourceItem(),
            std::static_pointer_cast<BWPlaylistGroupByPodcastListViewController>(
                std::static_pointer_cast<plat::ui::ViewController>(container->displayingViewController()))
                ->settingsButtonItem());
  container->settingsDonePressed();
  // The first settings must be gone before the child's block runs, so that the ones checked below
  // can only come from that block.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !nav->presentedViewController(); }));

  // Later, the child's block opens them user driven, and only the adapted
  // styles get the done item.
  auto* protocol = dynamic_cast<BWPlaylistLayoutControllerProtocol*>(container->displayingViewController().get());
  ASSERT_TRUE(protocol);
  protocol->settingsBlock()(*container->displayingViewController());
  ASSERT_TRUE(presentedSettings(*container));
  EXPECT_FALSE(presentedSettings(*container)->appearanceSelectedPath());
  // The expected values alternate, so each step has to add or remove the item. A done item left
  // over from the form sheet, for example, would fail the page sheet step.
  for (auto [style, item] : std::vector<std::pair<plat::ui::ModalPresentationStyle, bool>>{
           {plat::ui::ModalPresentationStyle::kPopover, false},
           {plat::ui::ModalPresentationStyle::kFormSheet, true},
           {plat::ui::ModalPresentationStyle::kPageSheet, false},
           {plat::ui::ModalPresentationStyle::kFullScreen, true}}) {
    container->presentationWillPresentWithAdaptiveStyle(style);
    EXPECT_EQ(bool(presentedSettings(*container)->navigationItem().rightBarButtonItem()), item) << int(style);
  }
}

TEST_F(BWPlaylistLayoutViewControllerTest, ToTheFlatListTheGeneratorRunsFirstAndTheListsCrossFade) {
  auto container = make();
  show(container);
  auto grouped = container->displayingViewController();
  ASSERT_TRUE(dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(grouped.get()));
  // The podcast has three episodes but the station starts with none, so whatever is found later
  // was put there by the generator.
  main->performAndWait([&] { EXPECT_TRUE(BWPlaylist::playlistForUuid(*main, station).episodes().empty()); });
  // Collects the uuids in the station's order, so comparing two results catches a changed order as
  // well as a changed choice.
  auto episodes = [&] {
    std::vector<std::string> out;
    main->performAndWait([&] {
      for (const auto& e : BWPlaylist::playlistForUuid(*main, station).episodes()) out.push_back(e.uuid());
    });
    return out;
  };

  // Serves only as the sender of the layout call; it is never presented.
  auto settings = plat::ui::ViewController::make<BWPlaylistSettingsViewController>(station);
  // The station is saved before the container is told, and the argument agrees with the saved
  // flag: true with true here, false with false on the way back.
  inStation([](BWPlaylist s) { s.setUngroupedList(true); });
  container->playlistSettingsDidChangeLayout(*settings, true);
  // Read with no turn of the main loop in between, so the episodes must be in the library by the
  // time the call returns.
  const auto generated = episodes();
  EXPECT_FALSE(generated.empty());
  auto flat = container->displayingViewController();
  ASSERT_TRUE(dynamic_cast<BWPlaylistEpisodeListViewController*>(flat.get()));
  // The flat list already counts as the displayed one while the fade is still running; the old
  // list is dropped only at its end.
  EXPECT_TRUE(container->isTransitioning());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !container->isTransitioning(); }));
  EXPECT_EQ(container->childViewControllers(), std::vector<plat::ui::ViewControllerRef>{flat});
  EXPECT_FALSE(grouped->view()->superview());
  EXPECT_EQ(flat->view()->alpha(), 1);

  // Back to grouped: no regeneration.
  inStation([&](BWPlaylist s) {
    // The switch and a new episode go into one save. Without something new to take in, a second
    // generator run could give the same list and pass unnoticed.
    s.setUngroupedList(false);
    bw_testing::makeEpisode(*main, podcast, "Newer", 5000, 0);
  });
  container->playlistSettingsDidChangeLayout(*settings, false);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !container->isTransitioning(); }));
  EXPECT_TRUE(dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(container->displayingViewController().get()));
  EXPECT_EQ(episodes(), generated);  // the newer episode is not taken in
}

TEST_F(BWPlaylistLayoutViewControllerTest, DeletionSavesThenMarksAndHidesABuiltInStation) {
  struct Case {
    bool builtIn;
    bool kept;  // hidden rather than deleted
  };
  // The built-in case has to come first: it leaves the station in the library, hidden, for the
  // next round to use. The second case removes it for good.
  for (const Case& c : std::vector<Case>{{true, true}, {false, false}}) {
    inStation([&](BWPlaylist s) {
      s.setIsBuiltIn(c.builtIn);
      // Undoes the hiding done by the round before.
      s.setHidden(false);
    });
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
    auto container = make();
    show(container);
    container->showSettings(nullptr);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return presentedSettings(*container) != nullptr; }));
    // Calls the block that the container gave its settings, so the deletion takes the route it
    // takes from the settings screen.
    presentedSettings(*container)->deletePlaylistBlock()();
    // Checked straight after the block, so the flag and the emptied uuid do not depend on the pop
    // or the dismissal awaited below.
    EXPECT_TRUE(BWUserDefaults::boolForKey("BWLibraryPlaylistSyncIsDirty"));
    EXPECT_TRUE(container->playlistUuid().empty());
    main->performAndWait([&] {
      BWPlaylist s = BWPlaylist::playlistForUuid(*main, station);
      EXPECT_EQ(bool(s), c.kept);
      if (s) {
        EXPECT_TRUE(s.hidden());
      }
    });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return nav->viewControllers().size() == 1; }));
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !nav->presentedViewController(); }));
    // Already gone: nothing in the library, the flag all the same.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
    container->deletePlaylist();
    EXPECT_TRUE(BWUserDefaults::boolForKey("BWLibraryPlaylistSyncIsDirty"));
  }
}

TEST_F(BWPlaylistLayoutViewControllerTest, EditingHidesTheBackButtonAndRestorationKeepsTheUuid) {
  auto container = make();
  show(container);
  EXPECT_EQ(container->navigationItem().rightBarButtonItem(), container->editButtonItem());
  EXPECT_TRUE(container->navigationItem().leftItemsSupplementBackButton());
  container->setEditing(true, false);
  EXPECT_TRUE(container->navigationItem().hidesBackButton());
  EXPECT_TRUE(container->displayingViewController()->isEditing());
  // A child that offers no editing items counts as an empty list, so the container must then show
  // no left items.
  EXPECT_EQ(container->navigationItem().leftBarButtonItems(),
            container->displayingViewController()->leftEditingItems().value_or(std::vector<plat::ui::BarButtonItemRef>{}));
  // The child's own editing reaches the container once.
  container->viewControllerDidChangeEditing(*container->displayingViewController(), false, false);
  EXPECT_FALSE(container->isEditing());
  EXPECT_FALSE(container->navigationItem().hidesBackButton());
  container->setEditButtonEnabled(false);
  EXPECT_FALSE(container->editButtonItem()->isEnabled());
  // Compares addresses: the container hands out the child's own table, not a scroll view of its
  // own.
  EXPECT_EQ(container->contentScrollView(), &container->displayingViewController()->tableView());
  auto* grouped = dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(container->displayingViewController().get());
  ASSERT_TRUE(grouped);
  EXPECT_EQ(container->previewActionItems().size(), grouped->previewActionItems().size());

  plat::Value::Dict state;
  container->encodeRestorableState(state);
  EXPECT_EQ(state[Container::kPlaylistUuidKey]->str(), station);
  // Only the uuid travels in the state. The station still exists with the title "Morning", so the
  // empty title and the missing edit right show that restoring does not copy them from it.
  auto restored = Container::restore(plat::Value::dictionary(state));
  EXPECT_EQ(restored->playlistUuid(), station);
  EXPECT_TRUE(restored->title().empty());
  EXPECT_FALSE(restored->editable());
  EXPECT_EQ(restored->restorationIdentifier(), Container::kRestorationIdentifier);
  // A uuid that names no station: the grouped list, no titles.
  restored->setPlaylistUuid("gone");
  EXPECT_TRUE(dynamic_cast<BWPlaylistGroupByPodcastListViewController*>(restored->displayingViewController().get()));
  EXPECT_TRUE(restored->title().empty());
}

}  // namespace
