/*
 * Tests the settings screen that hosts a podcast's episode list under a header, along with the
 * header container and the abstract base screen. The fixture saves one podcast and one playlist to
 * a library and keeps just their uuids, so later steps look the objects up again. A helper takes a
 * screen by hand through traits, frame, appearance and layout, and the tests then read the
 * finished state. Rows arrive some time after the appearance, so tests that need them run the main
 * loop until the list fills.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSettingsUpcomingViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastDetailViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastHeaderContainerViewController.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using bw_testing::join;
using plat::image::Rect;
using plat::ui::SizeClass;
using Upcoming = BWPlaylistSettingsUpcomingViewController;
using PodcastList = BWPlaylistGroupByPodcastDetailViewController;

// Holds the uuids of the one playlist, its settings object and its podcast. They are plain strings
// copied out of the library, so they stay usable outside the context block that made the objects.
class BWPlaylistSettingsUpcomingViewControllerTest : public bw_testing::ScreenLibraryTest {
 protected:
  void SetUp() override {
    ScreenLibraryTest::SetUp();
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/feed.xml", "Show");
      // As i climbs from 0 to 3 the first number falls through 4000, 3000, 2000 and 1000, so the
      // two numeric arguments run in opposite directions and no two episodes share either value.
      for (int i = 0; i < 4; ++i) bw_testing::makeEpisode(*main, p, join({"E", std::to_string(i)}), 1000.0 * (4 - i), i);
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
      s.setTitle("Morning");
      s.setPodcasts({p});
      station = s.uuid();
      // The playlist has a single podcast, so the settings object at index 0 is the one that
      // belongs to it.
      settings = s.settings()[0].uuid();
      podcast = p.uuid();
      // A failed assertion returns from the lambda and not from SetUp, but gtest still records a
      // fatal failure and then skips the test body.
      ASSERT_TRUE(main->save().ok());
    });
  }
  // Plays the part of a window showing the screen. The forced style and the size class are set
  // before the frame, the appearance and the layout, so that the layout works from them. The size
  // is 1920 by 1080 for all callers, which leaves the size class and the forced style as the only
  // differences between tests.
  std::shared_ptr<Upcoming> show(SizeClass size, bool phone = false) {
    auto screen = plat::ui::ViewController::make<Upcoming>(settings);
    screen->setForcePhoneStyle(phone);
    plat::ui::TraitCollection traits = plat::ui::TraitCollection::main();
    traits.horizontalSizeClass = size;
    screen->transitionTo({1920, 1080}, traits, false);
    screen->view()->setFrame(Rect{{0, 0}, {1920, 1080}});
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  // Gives null when the hosted list is of another class, so a caller that depends on the type
  // asserts the result before using it.
  std::shared_ptr<PodcastList> listOf(Upcoming& screen) {
    return std::dynamic_pointer_cast<PodcastList>(screen.detailListViewController());
  }
  // Reads the expected rows from the settings object itself, in its own order. A comparison with
  // the list therefore checks the order as well as the contents.
  std::vector<std::string> settingsEpisodes() {
    std::vector<std::string> out;
    main->performAndWait([&] {
      for (const auto& e : BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*main, settings).episodes())
        out.push_back(e.uuid());
    });
    return out;
  }

  std::string station, settings, podcast;
};

// Counts regenerations across two appearances: show() causes the first, and the direct call on the
// list near the end causes the second. Row moves are refused both outside and inside editing,
// which is why the same check stands on either side of setEditing.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, EachAppearanceRegeneratesTheStationAndReadsThePodcastsRows) {
  auto screen = show(SizeClass::kRegular);
  EXPECT_EQ(screen->podcastUuid(), podcast);
  EXPECT_EQ(screen->playlistUuid(), station);
  EXPECT_TRUE(screen->subscribed());
  auto list = listOf(*screen);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->regenerations(), 1u);
  // The station had never been generated: its rows come with the regeneration.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !list->items().empty(); }));
  EXPECT_EQ(list->items(), settingsEpisodes());
  EXPECT_EQ(list->titleForSection(0), std::optional<std::string>("Upcoming Episodes"));
  EXPECT_EQ(list->emptyListMessage(), std::optional<std::string>(PodcastList::emptyGroupMessage()));
  EXPECT_FALSE(list->canMoveRow(list->tableView(), {0, 0}));
  list->setEditing(true, false);
  EXPECT_FALSE(list->canMoveRow(list->tableView(), {0, 0}));
  list->sendViewWillAppear(false);
  EXPECT_EQ(list->regenerations(), 2u);
  EXPECT_EQ(list->metricsName(), "PlaylistPodcastDetails");
}

// The header ends at a height of its own, different from the first layout constant, so the test
// reads that height and derives the list's frame from it. A header 200 high, for example, would
// leave the list at y 200 with a height of 880.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, TheWideHeaderIsLaidOutAt190ThenAtItsOwnHeightAboveTheList) {
  auto screen = show(SizeClass::kRegular);
  ASSERT_TRUE(screen->usePad());
  EXPECT_EQ(screen->imageSize().width, 160);
  auto& header = *screen->headerView();
  EXPECT_EQ(header.superview(), screen->view().get());
  const double h = header.frame().size.height;
  EXPECT_NE(h, BWDetailViewController::kWideHeaderFirstHeight);
  EXPECT_EQ(screen->detailListViewController()->view()->frame(), (Rect{{0, h}, {1920, 1080 - h}}));
  EXPECT_EQ(header.headerMode(), BWPodcastHeaderView::kFeedMode);
  EXPECT_FALSE(screen->detailHeaderHasDisclosureButton(header));
}

// The size class is regular here, as in the wide test, so the forced style alone accounts for the
// narrow result. The header then belongs to the table, and the list's view takes the full 1920 by
// 1080 with no strip cut off its top.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, TheForcedNarrowStylePutsTheHeaderInTheTable) {
  auto screen = show(SizeClass::kRegular, true);
  EXPECT_FALSE(screen->usePad());
  EXPECT_EQ(screen->imageSize().width, 75);
  auto& table = screen->detailListViewController()->tableView();
  EXPECT_EQ(table.tableHeaderView(), screen->headerView());
  EXPECT_EQ(screen->detailListViewController()->view()->frame(), (Rect{{0, 0}, {1920, 1080}}));
  EXPECT_TRUE(screen->detailHeaderHasDisclosureButton(*screen->headerView()));
}

// Goes into editing and out again, checking that the bar button, the hidden header, the disabled
// state and the autohide flag each return to their former value.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, EditingShowsTheDoneButtonAndDisablesTheCompactHeader) {
  auto screen = show(SizeClass::kCompact);
  auto list = listOf(*screen);
  // Rows 0 and 1 are selected further down, so the list has to be filled first.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !list->items().empty(); }));
  list->setEditing(true, false);
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), list->doneButtonItem());
  EXPECT_TRUE(screen->headerHidden());
  EXPECT_TRUE(screen->headerView()->isDisabled());
  EXPECT_FALSE(list->tableView().tableHeaderAutohides());
  // The selection count is the hosting screen's title.
  list->tableView().selectRow({0, 0}, false, plat::ui::TableViewScrollPosition::kNone);
  list->tableView().selectRow({0, 1}, false, plat::ui::TableViewScrollPosition::kNone);
  // Brings the title up to date after the two selections. The checks that follow need one another:
  // equality alone would also hold for two empty titles, and the last one shows that the text
  // differs from the list's ordinary title.
  list->updateMarkButtonsAndTitle();
  EXPECT_EQ(screen->navigationItem().title(), list->navigationItem().title());
  EXPECT_FALSE(screen->navigationItem().title().empty());
  EXPECT_NE(screen->navigationItem().title(), list->title());
  list->setEditing(false, false);
  EXPECT_EQ(screen->navigationItem().rightBarButtonItem(), list->editButtonItem());
  EXPECT_FALSE(screen->headerHidden());
  EXPECT_FALSE(screen->headerView()->isDisabled());
  EXPECT_TRUE(list->tableView().tableHeaderAutohides());
}

// An empty dictionary restores to null. With encoded state, both the settings uuid and the
// playlist uuid must come through the round trip.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, RestorationNeedsTheSettingsUuid) {
  EXPECT_FALSE(Upcoming::restore(plat::Value::dictionary()));
  auto screen = show(SizeClass::kRegular);
  plat::Value::Dict state;
  screen->encodeRestorableState(state);
  auto restored = Upcoming::restore(plat::Value::dictionary(state));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->settingsUuid(), settings);
  EXPECT_EQ(restored->playlistUuid(), station);
}

TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, ARestoredScreenRebuildsItsListFromTheSettingsUuid) {
  // The list's own class side: a plain, empty screen under the class's name.
  auto plain = PodcastList::restore(plat::Value::dictionary());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->playlistUuid().empty());
  EXPECT_FALSE(plain->settingsUuid());
  EXPECT_EQ(plain->restorationIdentifier(), "BWPlaylistGroupByPodcastDetailViewController");

  // The stack starts with a plain root controller, so pushing the screen makes it two deep, the
  // size expected after the restore.
  auto saved = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  saved->setRestorationIdentifier("Root");
  saved->pushViewController(show(SizeClass::kRegular), false);
  const plat::ValueRef tree = plat::ui::StateRestoration::encode(*saved);

  auto restored = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  // The receiving controller carries the same identifier as the saved one, and starts with its
  // root alone.
  restored->setRestorationIdentifier("Root");
  ASSERT_TRUE(plat::ui::StateRestoration::restoreFrom(*restored, tree).ok());
  ASSERT_EQ(restored->viewControllers().size(), 2u);
  auto* screen = dynamic_cast<Upcoming*>(restored->topViewController());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->settingsUuid(), settings);
  // One list, the configured one: the saved list was restored into it, not hosted beside it.
  std::vector<PodcastList*> lists;
  // Counts the children of the list's class instead of stopping at the first, since a second list
  // beside the configured one is what the test must rule out.
  for (const auto& child : screen->childViewControllers())
    if (auto* l = dynamic_cast<PodcastList*>(child.get())) lists.push_back(l);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->settingsUuid(), settings);
  EXPECT_EQ(lists[0]->playlistUuid(), station);
  EXPECT_EQ(lists[0]->restorationIdentifier(), "BWPlaylistGroupByPodcastDetailViewController");

  // A saved screen without its settings uuid comes back as nothing.
  plat::ValueRef broken = plat::ui::StateRestoration::encode(*saved);
  // Puts an integer where the settings uuid string belongs, in each saved child. The key is thus
  // present but of the wrong type, a different case from the empty dictionary used in the test
  // before.
  for (const plat::ValueRef& child : broken->entry("children")->elements())
    child->entry("state")->setEntry(Upcoming::kSettingsUuidKey, plat::Value::int64(1));
  auto empty = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  empty->setRestorationIdentifier("Root");
  ASSERT_TRUE(plat::ui::StateRestoration::restoreFrom(*empty, broken).ok());
  // The restore as a whole still reports success; just the screen is absent. A dynamic_cast of a
  // null pointer gives null too, so the check does not depend on what is left on top.
  EXPECT_EQ(dynamic_cast<Upcoming*>(empty->topViewController()), nullptr);
}

// Uses the container directly, with plain children. The header's height is read after layout, and
// the child must fill exactly the rest of the 768 points.
TEST_F(BWPlaylistSettingsUpcomingViewControllerTest, TheContainerPlacesItsChildUnderTheHeader) {
  auto container = plat::ui::ViewController::make<BWPodcastHeaderContainerViewController>(podcast);
  auto child = std::make_shared<plat::ui::ViewController>();
  container->setChildViewController(child);
  container->view()->setFrame(Rect{{0, 0}, {1024, 768}});
  container->view()->layoutIfNeeded();
  const Rect header = container->headerView()->frame();
  EXPECT_EQ(header.origin.y, 0);
  EXPECT_EQ(header.size.width, 1024);
  EXPECT_EQ(child->view()->frame(), (Rect{{0, header.size.height}, {1024, 768 - header.size.height}}));
  // A new child takes the old one's place.
  auto other = std::make_shared<plat::ui::ViewController>();
  container->setChildViewController(other);
  // The test still holds the old child, so it can see that both the view link and the controller
  // link were cut by the replacement.
  EXPECT_EQ(child->view()->superview(), nullptr);
  EXPECT_EQ(child->parentViewController(), nullptr);
  container->view()->layoutIfNeeded();
  EXPECT_EQ(other->view()->frame().origin.y, header.size.height);
}

// Uses TEST without the fixture, as no library is needed. EXPECT_DEATH runs the call in a child
// process and matches the text against its error output, so the test process itself survives.
TEST(BWDetailViewControllerDeathTest, TheBaseRaisesAsAnAbstractClass) {
  auto screen = std::make_shared<BWDetailViewController>();
  EXPECT_DEATH(screen->newListController(), "BWAbstractClass");
}

}  // namespace
