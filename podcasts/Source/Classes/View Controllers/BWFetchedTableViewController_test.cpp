/*
 * Drives several podcast list screens over a small library and checks what their tables do when
 * podcasts are added, renamed, deleted or refetched. The fixture saves into the main context, the
 * screens follow that save, and the tests read the outcome from the table's last batch
 * description, the cells on screen, or the delegate calls recorded by a host object. Small
 * subclasses count cell configurations and reloads or store a selection under a test key. A screen
 * has to go through `show`, or an equivalent appearance by hand, before its table holds rows.
 */
#include "podcasts/Source/Classes/View Controllers/BWFetchedTableViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/View Controllers/BWOTGAddPodcastViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/Classes/Views/BWOnOffTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastPlaylistCell.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

namespace {

using plat::objectgraph::Predicate;
using plat::ui::IndexPath;

// Rows titled with their podcast's title.
class TitlesScreen : public BWFetchedTableViewController {
 public:
  using BWFetchedTableViewController::BWFetchedTableViewController;
  // Counts each call, so a test can tell that a row was configured again even where its text
  // stayed the same. An empty object shows as "?", which would stand out in a title comparison.
  void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath&) override {
    ++configured;
    cell.textLabel()->setText(object ? object->stringValue("title") : "?");
  }
  int configured = 0;
};

// The selection stored under a key, found by uuid among the rows.
class StoringList : public BWOTGAddPodcastViewController {
 public:
  using BWOTGAddPodcastViewController::BWOTGAddPodcastViewController;
  std::string defaultsKey() const override { return "TestListSelectedUuid"; }
  // Names the base list's version explicitly, so whatever the direct parent does about restoring a
  // selection is not run for this class.
  void restoreSelection() override { BWBasePodcastListViewController::restoreSelection(); }
  // Writes the path only on a match, so an unknown uuid leaves the caller's value as it was. The
  // object ID parameter is not filled in.
  void getObjectIdAndIndexPath(plat::objectgraph::ObjectID*, std::optional<IndexPath>* path,
                               const std::string& uuid) override {
    const auto objects = fetchedObjects();
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i]->stringValue("uuid") == uuid) *path = IndexPath{0, int64_t(i)};
  }
};

// Counts the table's reloads (each asks the data source for its sections once).
class RefreshingList : public BWOTGAddPodcastViewController, public BWRefreshControlDelegate {
 public:
  using BWOTGAddPodcastViewController::BWOTGAddPodcastViewController;
  int64_t numberOfSections(plat::ui::TableView& table) override {
    ++reloads;
    return BWOTGAddPodcastViewController::numberOfSections(table);
  }
  void didEndRefreshing() override { ++ended; }
  int reloads = 0, ended = 0;
};

// One object plays both delegates and records the calls in order, so a test can compare whole
// vectors and catch a missing or repeated report.
struct Host : BWSourceListDelegate, BWPlaylistSelectPodcastListViewControllerSaveDelegate {
  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const IndexPath&) override {
    selected.push_back(uuid);
    // The chooser's set changes through this call: a tap reaches the delegate, which toggles the
    // uuid. For other lists the cast gives null and the tap is only recorded.
    if (auto* chooser = dynamic_cast<BWPlaylistSelectPodcastListViewController*>(&list)) chooser->togglePodcastUuid(uuid);
  }
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string& uuid) override {
    updated.push_back(uuid);
  }
  void saveNewPlaylists() override { ++saves; }
  std::vector<std::string> selected, updated;
  int saves = 0;
};

// Turns the last batch into strings such as "insertRow fade", in the order the table recorded
// them. The result is empty both when no batch has run and when a batch held no changes, so a test
// that must tell these apart looks at the description itself.
std::vector<std::string> batch(plat::ui::TableView& table) {
  std::vector<std::string> out;
  auto b = table.lastBatchDescription();
  if (!b || !b->entry("changes")) return out;
  for (const auto& c : b->entry("changes")->elements())
    out.push_back(c->entry("change")->str() + " " + c->entry("animation")->str());
  return out;
}

// Lays the table out first, so that pending changes have their cells before they are read. Only
// rows on screen are included, which is enough for a handful of podcasts at full size.
std::vector<std::string> titles(plat::ui::TableView& table) {
  std::vector<std::string> out;
  table.layoutIfNeeded();
  for (const IndexPath& p : table.indexPathsForVisibleRows()) out.push_back(table.cellForRow(p)->textLabel()->text());
  return out;
}

class BWFetchedTableViewControllerTest : public ::testing::Test {
 protected:
  // Each test starts with Alpha, Beta and Gamma, each saved on its own. The expected orders and
  // row numbers below count on these three.
  void SetUp() override {
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    for (const char* t : {"Alpha", "Beta", "Gamma"}) add(t);
  }
  // Saves at once, so a screen already shown gets one round of changes per call. The title also
  // goes into the feed address, which keeps the addresses of different titles apart.
  BWPodcast add(const std::string& title) {
    BWPodcast p = BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/" + title + ".xml", title, "", "",
                                              std::nullopt, "", "");
    EXPECT_TRUE(main->save().ok());
    return p;
  }
  // Takes a screen through its first appearance in the usual order, with a frame set beforehand so
  // that the final layout has room to make cells. It always sets the full 1920 by 1080 frame; a
  // test that wants another size has to set it afterwards.
  template <typename T>
  std::shared_ptr<T> show(std::shared_ptr<T> screen) {
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->sendViewDidAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  // The null predicate lets every podcast in, and sorting by title makes the row order predictable
  // from the names.
  std::shared_ptr<TitlesScreen> titlesScreen(std::vector<plat::objectgraph::SortDescriptor> sorts = {{"title", true}}) {
    return plat::ui::ViewController::make<TitlesScreen>("BWPodcast", nullptr, std::move(sorts));
  }
  // Declared before the context pointer, so it is set up first and torn down last.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
};

TEST_F(BWFetchedTableViewControllerTest, ChangesArriveRowByRowWithoutAnimationUnlessUserDriven) {
  auto screen = show(titlesScreen());
  auto& table = screen->tableView();
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  add("Delta");
  // Exactly one change: Delta sorts between Beta and Gamma, and the rows around it are not
  // touched.
  EXPECT_EQ(batch(table), (std::vector<std::string>{"insertRow none"}));
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Gamma"}));
  // An update reconfigures the row on screen.
  auto objects = screen->fetchedObjects();
  // Compared with "greater than" below, because the number of times a row is configured is not
  // part of what is checked.
  const int before = screen->configured;
  // "Aleph" still sorts ahead of "Beta", so the podcast keeps row 0 and the save counts as an
  // update, not a move.
  BWPodcast(objects[0]).setTitle("Aleph");
  ASSERT_TRUE(main->save().ok());
  EXPECT_GT(screen->configured, before);
  // Nested: applied again only after the second false.
  screen->setChangeIsUserDriven(true);
  // The flag is counted: true, true, false leaves one request open, so changes are still held back
  // from the table.
  screen->setChangeIsUserDriven(true);
  screen->setChangeIsUserDriven(false);
  EXPECT_TRUE(screen->changeIsUserDriven());
  const auto last = table.lastBatchDescription();
  add("Epsilon");
  // An unchanged description means that Epsilon's save started no batch.
  EXPECT_EQ(table.lastBatchDescription(), last);
  screen->setChangeIsUserDriven(false);
  EXPECT_FALSE(screen->changeIsUserDriven());
  // Without this the table would still count 4 rows while the list holds 5. Zeta would then bring
  // the list to 6 with a single insert, and the batch would not add up.
  table.reloadData();  // what the user-driven change's maker does
  add("Zeta");
  EXPECT_EQ(batch(table), (std::vector<std::string>{"insertRow none"}));
}

TEST_F(BWFetchedTableViewControllerTest, RefetchesAsTheirCasesAsk) {
  auto screen = titlesScreen();
  // Before the first appearance the values are only stored.
  screen->refetchWithPredicate(*Predicate::parse("title != 'Beta'"));
  // No results controller exists until the screen first appears, so the predicate has to be
  // remembered and used when one is made.
  EXPECT_FALSE(screen->frc());
  show(screen);
  auto& table = screen->tableView();
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Alpha", "Gamma"}));
  // The same list: an empty batch.
  screen->refetchWithPredicate(*Predicate::parse("title != 'Beta'"));
  // An empty result alone could also mean that no batch ran, hence the second check on the
  // description's own "empty" entry.
  EXPECT_TRUE(batch(table).empty());
  EXPECT_TRUE(table.lastBatchDescription()->entry("empty"));
  // Members change: inserts and deletes with the row animation, the cells configured again.
  screen->refetchWithPredicate(*Predicate::parse("title != 'Alpha'"));
  // From Alpha, Gamma to Beta, Gamma: Beta goes in and Alpha goes out, while Gamma stays and
  // appears in neither change.
  EXPECT_EQ(batch(table), (std::vector<std::string>{"insertRow fade", "deleteRow fade"}));
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Beta", "Gamma"}));
  // The same objects in another order: the sections reloaded with fade.
  screen->refetchWithSortDescriptors({{"title", false}}, true);
  EXPECT_EQ(batch(table), (std::vector<std::string>{"reloadSection fade"}));
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Gamma", "Beta"}));
  // The kind none reloads plainly.
  const auto last = table.lastBatchDescription();
  screen->setRowAnimation(plat::ui::TableViewRowAnimation::kNone);
  screen->refetchWithSortDescriptors({{"title", true}}, true);
  // Without an animation the new order arrives outside any batch, so the description is still that
  // of the fade before it.
  EXPECT_EQ(table.lastBatchDescription(), last);
  EXPECT_EQ(titles(table), (std::vector<std::string>{"Beta", "Gamma"}));
  // A changed section key path replaces every section.
  screen->setRowAnimation(plat::ui::TableViewRowAnimation::kFade);
  screen->setSectionNameKeyPath("title");
  auto old = screen->frc();
  // The null predicate lets Alpha back in. With one section per title, the single old section is
  // deleted and three are inserted, which makes the four changes expected below.
  screen->refetchWithPredicate(nullptr);
  EXPECT_NE(screen->frc(), old);
  EXPECT_EQ(batch(table), (std::vector<std::string>{"deleteSection fade", "insertSection fade", "insertSection fade",
                                                    "insertSection fade"}));
  EXPECT_EQ(table.numberOfSections(), 3);
}

TEST_F(BWFetchedTableViewControllerTest, TheSelectionIsKeptByUuidUnderTheSubclasssKey) {
  // The key lives in the shared defaults, so it is cleared here and again at the end; a leftover
  // uuid would otherwise decide which row is selected.
  BWUserDefaults::removeObject("TestListSelectedUuid");
  auto list = plat::ui::ViewController::make<StoringList>("BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(),
                                                          std::vector<plat::objectgraph::SortDescriptor>{{"title", true}});
  auto host = std::make_shared<Host>();
  list->setDelegate(host);
  auto nav = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  plat::ui::Screen::main().window()->setRootViewController(nav);
  // The stack now holds two screens, the plain root and the list, so a pop to the root shows as a
  // size of 1.
  nav->pushViewController(list, false);
  list->sendViewWillAppear(false);
  list->view()->layoutIfNeeded();
  // Nothing stored: the first row is selected and reported.
  const std::string alpha = list->fetchedObjects()[0]->stringValue("uuid");
  const std::string beta = list->fetchedObjects()[1]->stringValue("uuid");
  EXPECT_EQ(host->selected, (std::vector<std::string>{alpha}));
  EXPECT_EQ(BWUserDefaults::objectForKey("TestListSelectedUuid")->str(), alpha);
  // Chosen elsewhere: selected again.
  BWUserDefaults::setObject("TestListSelectedUuid", plat::Value::string(beta));
  // The change of the default is followed through the main loop, so the test runs it until the
  // selection has caught up.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->selectedUuid() == beta; }));
  EXPECT_EQ(list->tableView().indexPathForSelectedRow(), (IndexPath{0, 1}));
  // A change of the selected item is told; its deletion pops to the root.
  BWPodcast(list->fetchedObjects()[1]).setTitle("Beta 2");
  ASSERT_TRUE(main->save().ok());
  EXPECT_EQ(host->updated, (std::vector<std::string>{beta}));
  main->deleteObject(list->fetchedObjects()[1]);
  ASSERT_TRUE(main->save().ok());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Refreshing: two ons and one off leave the count as it was.
  const int64_t count = list->userDrivenCounter();
  list->setRefreshing(true);
  list->setRefreshing(true);
  EXPECT_EQ(list->userDrivenCounter(), count + 1);
  list->setRefreshing(false);
  EXPECT_EQ(list->userDrivenCounter(), count);
  // The main screen's window is shared between tests, so it must not keep this navigation stack.
  plat::ui::Screen::main().window()->setRootViewController(nullptr);
  BWUserDefaults::removeObject("TestListSelectedUuid");
}

TEST_F(BWFetchedTableViewControllerTest, RefreshingEndsOnlyOnceTheDragAndItsDecelerationHaveEnded) {
  // Drag speed and deceleration are worked out from time, so the clock is moved by hand and the
  // motion is the same on every run.
  plat::ManualClock clock;
  // Together with the fixture's three this makes 11 rows, enough content for the drags below.
  for (const char* t : {"Kappa", "Lambda", "Mu", "Nu", "Omicron", "Pi", "Rho", "Sigma"}) add(t);
  auto list = plat::ui::ViewController::make<RefreshingList>(
      "BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(),
      std::vector<plat::objectgraph::SortDescriptor>{{"title", true}});
  // The screen is its own refresh delegate, so its `ended` counter records each end that is
  // announced.
  list->setRefreshDelegate(std::static_pointer_cast<RefreshingList>(list));
  // A window of its own, which the screen's focus engine leaves alone: moving
  // focus would scroll the table and replace the deceleration untold.
  plat::ui::Window window(plat::image::makeRect(0, 0, 1920, 1080));
  window.addSubview(list->view());
  show(list);
  // Shorter than its rows, so that a drag scrolls it.
  list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 150));
  list->view()->layoutIfNeeded();
  auto& table = list->tableView();
  ASSERT_GT(table.contentSize().height, 600);  // the drags stay inside the content
  auto touch = [&](plat::ui::Touch::Phase phase, double y) {
    window.sendTouch({phase, {960, y}, plat::ui::UIClock::now()});
  };
  // Moves the finger from 140 to 60 in four steps of 20 points, one per display frame, and leaves
  // it down. The caller decides whether it lifts at once, still moving, or after a pause.
  auto dragUp = [&] {
    touch(plat::ui::Touch::Phase::kBegan, 140);
    for (double y : {120, 100, 80, 60}) {
      clock.advance(plat::ui::DisplayLink::kFrameInterval);
      touch(plat::ui::Touch::Phase::kMoved, y);
    }
  };
  struct Case {
    const char* name;
    double holdBeforeRelease;  // seconds still before the finger lifts: no speed, no deceleration
  } cases[] = {{"fling", 0}, {"held", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves the table scrolled, so each case starts again from the top.
    table.setContentOffset({0, 0});
    dragUp();
    ASSERT_TRUE(table.isDragging());
    list->setRefreshing(true);
    const auto last = table.lastBatchDescription();
    add(std::string("Late ") + c.name);  // while refreshing, no row-by-row change
    EXPECT_EQ(table.lastBatchDescription(), last);
    // Taken before the refresh is asked to end, so that a reload made too early would also show in
    // the difference.
    const int reloads = list->reloads, ended = list->ended;
    // The late podcast is in the library by now but not in the table, so this is the old count;
    // the reload at the end makes it one more.
    const int64_t rows = table.numberOfRows(0);
    list->setRefreshing(false);  // asked for during the drag: waits
    EXPECT_TRUE(list->isRefreshing());
    if (c.holdBeforeRelease > 0) {
      clock.advance(c.holdBeforeRelease);
      // A second sample at the same height after a whole second brings the speed down to nothing,
      // so lifting the finger starts no deceleration.
      touch(plat::ui::Touch::Phase::kMoved, 60);
    }
    touch(plat::ui::Touch::Phase::kEnded, 60);
    if (c.holdBeforeRelease == 0) {
      ASSERT_TRUE(table.isDecelerating());
      EXPECT_TRUE(list->isRefreshing());  // the drag ended, its deceleration goes on
      EXPECT_EQ(list->ended, ended);
      // Ten seconds are far longer than the fling needs, so one layout pass is enough to bring the
      // motion to its end.
      clock.advance(10);
      table.setNeedsLayout();
      table.layoutIfNeeded();  // the pass that steps the motion
      EXPECT_FALSE(table.isDecelerating());
    }
    EXPECT_FALSE(list->isRefreshing());
    EXPECT_EQ(list->ended, ended + 1);
    // One reload, not one per held-back change or per scroll callback.
    EXPECT_EQ(list->reloads, reloads + 1);
    EXPECT_EQ(table.numberOfRows(0), rows + 1);
  }
  // Not dragging: the end is at once.
  list->setRefreshing(true);
  list->setRefreshing(false);
  EXPECT_FALSE(list->isRefreshing());
  // The window is local to this test, so the view is taken out before the window goes away.
  list->view()->removeFromSuperview();
}

TEST_F(BWFetchedTableViewControllerTest, AListWithoutCellsStopsAsAnAbstractMethod) {
  auto list = plat::ui::ViewController::make<BWBasePodcastListViewController>("BWPodcast");
  // The statement runs in a child process, so stopping there does not end the test run. The text
  // has to appear in what the child writes to its error output.
  EXPECT_DEATH(show(list), "BWAbstractMethod");
}

TEST_F(BWFetchedTableViewControllerTest, TheChooserTogglesDisablesAndKeepsItsMargins) {
  auto chooser = plat::ui::ViewController::make<BWPlaylistSelectPodcastListViewController>(
      "BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors());
  auto host = std::make_shared<Host>();
  chooser->setDelegate(host);
  auto container = std::make_shared<plat::ui::View>(plat::image::makeRect(0, 0, 1920, 1080));
  container->addSubview(chooser->view());
  show(chooser);
  container->layoutIfNeeded();
  // `show` gave the view the full width, so the container's layout must have narrowed it again:
  // 1920 less 90 on each side is 1740.
  EXPECT_EQ(chooser->view()->frame(), plat::image::makeRect(90, 0, 1740, 1080));
  auto& table = chooser->tableView();
  auto header = std::dynamic_pointer_cast<BWPodcastPlaylistSheetHeaderView>(table.tableHeaderView());
  ASSERT_TRUE(header);
  // Looks the cell up afresh on each call, since a reload may put another cell in the same row.
  auto row = [&](int64_t r) { return std::dynamic_pointer_cast<BWPodcastPlaylistCell>(table.cellForRow({0, r})); };
  // Two taps leave the set and the mark as they were.
  table.userSelectedRow({0, 0});
  ASSERT_TRUE(chooser->podcastUuids());
  EXPECT_EQ(chooser->podcastUuids()->size(), 1u);
  EXPECT_TRUE(row(0)->isAdded());
  // The mark, not the table's selection, shows that a podcast is chosen, so the tapped row is
  // deselected again.
  EXPECT_FALSE(table.indexPathForSelectedRow());
  table.userSelectedRow({0, 0});
  EXPECT_TRUE(chooser->podcastUuids()->empty());
  EXPECT_FALSE(row(0)->isAdded());
  // The switch on: all chosen, every row disabled; off: all still chosen, enabled.
  header->setOn(true);
  EXPECT_TRUE(chooser->allPodcastsSelected());
  EXPECT_EQ(chooser->podcastUuids()->size(), 3u);
  table.layoutIfNeeded();
  for (int64_t r = 0; r < 3; ++r) {
    EXPECT_TRUE(row(r)->disabledView());
    EXPECT_FALSE(row(r)->isUserInteractionEnabled());
    EXPECT_TRUE(row(r)->isAdded());
  }
  header->setOn(false);
  table.layoutIfNeeded();
  // Switching off only enables the rows again; it does not bring back the choice from before the
  // switch was turned on.
  EXPECT_EQ(chooser->podcastUuids()->size(), 3u);
  for (int64_t r = 0; r < 3; ++r) EXPECT_FALSE(row(r)->disabledView());
  // Without a save delegate the sheet goes away quietly; with one it is told once.
  chooser->sendViewWillDisappear(false);
  chooser->sendViewDidDisappear(false);
  chooser->setSaveDelegate(host);
  // The sheet has to appear again before it can disappear a second time, this time with a save
  // delegate in place.
  chooser->sendViewWillAppear(false);
  chooser->sendViewWillDisappear(false);
  EXPECT_EQ(host->saves, 1);
}

TEST_F(BWFetchedTableViewControllerTest, AddToStationRowsAreReportedAndLeftDeselected) {
  BWUserDefaults::removeObject("TestListSelectedUuid");
  auto list = show(plat::ui::ViewController::make<BWOTGAddPodcastViewController>(
      "BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors()));
  EXPECT_EQ(list->metricsName(), "AddToOTG");
  // Unlike the storing list above, this one does not select its first row on appearing.
  EXPECT_FALSE(list->tableView().indexPathForSelectedRow());
  list->tableView().userSelectedRow({0, 1});  // no delegate: nothing happens
  auto host = std::make_shared<Host>();
  list->setDelegate(host);
  list->tableView().userSelectedRow({0, 2});
  // Holds only the tap on row 2, which also shows that the earlier tap without a delegate was not
  // kept and delivered later.
  EXPECT_EQ(host->selected, (std::vector<std::string>{list->fetchedObjects()[2]->stringValue("uuid")}));
  EXPECT_FALSE(list->tableView().indexPathForSelectedRow());
  EXPECT_FALSE(list->storedUuid());
}

// A podcast's counts are worked out after the save that changes them, so a
// row is configured again when they change, with no change to the podcast.
TEST_F(BWFetchedTableViewControllerTest, ARowFollowsItsPodcastsCountsWithoutAChangeOfThePodcast) {
  const BWPodcast podcast = add("Delta");
  BWEpisode episode = bw_testing::makeEpisode(*main, podcast, "D1", plat::Clock::referenceNow(), 0);
  // Starts as played, so the row first reads zero and the later change to unplayed has a visible
  // effect.
  episode.setPlayState(BWEpisode::kPlayed, true, 2);
  ASSERT_TRUE(main->save().ok());
  auto& derived = BWPodcastDerivedPropertyObserver::sharedInstance();
  derived.start();
  // Waits for the first count, so the list is made when the podcast's numbers are already known.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return derived.countOfFeedEpisodesForPodcast(podcast.uuid()) == 1; }));
  auto list = show(plat::ui::ViewController::make<BWOTGAddPodcastViewController>(
      "BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors()));
  // Finds the row by uuid, because the current sort order decides where Delta stands. It gives "no
  // row" when the podcast is not listed or its cell is not on screen, so a wait on it goes on
  // instead of failing on a null cell.
  const auto detail = [&] {
    list->tableView().layoutIfNeeded();
    const auto objects = list->fetchedObjects();
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->stringValue("uuid") != podcast.uuid()) continue;
      auto cell = std::dynamic_pointer_cast<BWPodcastTableViewCell>(list->tableView().cellForRow({0, int64_t(i)}));
      if (cell) return cell->podcastDetailView()->sourceDetailLabel()->text();
    }
    return std::string("no row");
  };
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return detail() == "0 unplayed episodes"; })) << detail();
  // Only the episode is changed and saved, so a new text in the row must come from the
  // recalculated count.
  episode.setPlayState(BWEpisode::kUnplayed, true, 2);
  ASSERT_TRUE(main->save().ok());
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return detail() == "1 unplayed episode"; })) << detail();
}

}  // namespace
