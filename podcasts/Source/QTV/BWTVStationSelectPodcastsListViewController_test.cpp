/*
 * Runs the chooser against a small library of three podcasts, hosted in the main screen's window
 * so that real cells are laid out and can be inspected. The tests drive it through the table's own
 * selection call or by calling save and toggleUuid directly, then compare cell state, the uuid set
 * and a counting delegate. Table rows are used throughout, with row 0 as the special row and
 * podcasts from row 1. A second fixture adds no podcasts and covers the empty list.
 */
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/QTV/BWTVSettingsPodcastTableViewCell.h"

namespace {

using plat::ui::IndexPath;

struct Saves : BWPlaylistSelectPodcastListViewControllerSaveDelegate {
  void saveNewPlaylists() override { ++count; }
  int count = 0;
};

using UuidSetInit = BWTVStationSelectPodcastsListViewController::UuidSet;

class ChooserTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    for (const char* t : {"Alpha", "Beta", "Gamma"})
      uuids.push_back(bw_testing::makePodcast(*main, std::string("http://127.0.0.1/") + t + ".xml", t).uuid());
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    window()->setRootViewController(std::make_shared<plat::ui::ViewController>());
  }
  void TearDown() override { window()->setRootViewController(nullptr); }
  static const std::shared_ptr<plat::ui::Window>& window() { return plat::ui::Screen::main().window(); }
  // The delegate, the set and the flag are handed over before the first call to view(), which
  // loads the screen, so the first layout already shows them. The chosen uuids are copied into a
  // new set, and each chooser opened here therefore has its own.
  std::shared_ptr<BWTVStationSelectPodcastsListViewController> open(bool all, UuidSetInit chosen) {
    auto chooser = plat::ui::ViewController::make<BWTVStationSelectPodcastsListViewController>();
    chooser->setSaveDelegate(saves);
    chooser->setPodcastUuids(std::make_shared<BWTVStationSelectPodcastsListViewController::UuidSet>(chosen));
    chooser->setAllPodcastsSelected(all);
    window()->rootViewController()->view()->addSubview(chooser->view());
    chooser->view()->layoutIfNeeded();
    return chooser;
  }
  BWTVSettingsPodcastTableViewCell* row(BWTVStationSelectPodcastsListViewController& c, int64_t r) {
    return dynamic_cast<BWTVSettingsPodcastTableViewCell*>(c.tableView().cellForRow({0, r}).get());
  }
  // The podcast a table row shows, in the library's order.
  static std::string uuidAt(BWTVStationSelectPodcastsListViewController& c, int64_t r) {
    // Table row 1 is fetched object 0. The lookup goes through the fetched list because uuids
    // holds creation order, which need not be the order shown. Row 0 has no podcast, and at()
    // would throw for it.
    return BWPodcast(c.frc()->fetchedObjects().at(size_t(r - 1))).uuid();
  }
  std::vector<std::string> uuids;
  std::shared_ptr<Saves> saves = std::make_shared<Saves>();
};

TEST_F(ChooserTest, AllPodcastsDimsEveryRowTakesItsFocusAndKeepsTheChoiceForLater) {
  auto chooser = open(false, {});
  // Writing straight into the shared set bypasses the row update that a selection makes, so the
  // reload and layout below are needed before the cells are read.
  chooser->podcastUuids()->insert(uuidAt(*chooser, 2));
  chooser->tableView().reloadData();
  chooser->tableView().layoutIfNeeded();
  auto& table = chooser->tableView();
  // Three podcasts plus the special row.
  ASSERT_EQ(table.numberOfRows(0), 4);
  EXPECT_EQ(chooser->heightForRow(table, {0, 0}), 66);
  EXPECT_EQ(chooser->heightForRow(table, {0, 1}), 90);
  EXPECT_EQ(table.cellForRow({0, 0})->detailTextLabel()->text(), "Off");
  for (int64_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(row(*chooser, r));
    EXPECT_EQ(row(*chooser, r)->on(), r == 2);
    EXPECT_FALSE(row(*chooser, r)->dim());
    EXPECT_TRUE(table.canFocusRow({0, r}));
  }
  // On: every row dimmed, shown on and out of the focus.
  table.userSelectedRow({0, 0});
  // Selecting the special row reloads the table; laying it out here brings the new cells in before
  // they are examined.
  table.layoutIfNeeded();
  EXPECT_TRUE(chooser->allPodcastsSelected());
  EXPECT_EQ(table.cellForRow({0, 0})->detailTextLabel()->text(), "On");
  for (int64_t r = 1; r <= 3; ++r) {
    EXPECT_TRUE(row(*chooser, r)->dim() && row(*chooser, r)->on());
    EXPECT_FALSE(table.canFocusRow({0, r}));
  }
  EXPECT_TRUE(table.canFocusRow({0, 0}));
  // Off again: the individual choice is back.
  table.userSelectedRow({0, 0});
  table.layoutIfNeeded();
  EXPECT_EQ(*chooser->podcastUuids(), UuidSetInit{uuidAt(*chooser, 2)});
  for (int64_t r = 1; r <= 3; ++r) EXPECT_EQ(row(*chooser, r)->on(), r == 2);
}

TEST_F(ChooserTest, ARowSelectedTwiceLeavesTheSetAsItWasWithoutAReload) {
  auto chooser = open(false, {});
  auto& table = chooser->tableView();
  // Kept across both selections: finding the same pointer again afterwards shows that the cell was
  // not replaced, as a reload could do.
  auto* shown = row(*chooser, 1);
  ASSERT_TRUE(shown);
  table.userSelectedRow({0, 1});
  EXPECT_EQ(row(*chooser, 1), shown);  // the same row, changed in place
  EXPECT_TRUE(shown->on());
  EXPECT_EQ(*chooser->podcastUuids(), UuidSetInit{uuidAt(*chooser, 1)});
  table.userSelectedRow({0, 1});
  EXPECT_FALSE(shown->on());
  EXPECT_TRUE(chooser->podcastUuids()->empty());
  // toggleUuid makes the set when there is none.
  chooser->setPodcastUuids(nullptr);
  EXPECT_TRUE(chooser->toggleUuid(uuids[2]));
  EXPECT_FALSE(chooser->toggleUuid(uuids[2]));
}

TEST_F(ChooserTest, SavingWithAllPodcastsTakesEveryCurrentPodcastThenTellsTheDelegate) {
  // Starts with one chosen uuid of three, so finding all three after the save shows that the set
  // was rebuilt from the library and not merely kept.
  auto chooser = open(true, {uuids[0]});
  chooser->save();
  EXPECT_EQ(*chooser->podcastUuids(), (UuidSetInit{uuids.begin(), uuids.end()}));
  EXPECT_EQ(saves->count, 1);
  // No delegate: nothing is told, nothing breaks.
  chooser->setSaveDelegate({});
  chooser->save();
  EXPECT_EQ(saves->count, 1);
}

class EmptyChooserTest : public bw_testing::LibraryContextTest {};

TEST_F(EmptyChooserTest, AnEmptyLibraryShowsTheSpecialRowAlone) {
  rw_testing::useBuildTreeMainBundle();
  auto chooser = plat::ui::ViewController::make<BWTVStationSelectPodcastsListViewController>();
  // Called for its effect: asking for the view loads it, which runs the fetch.
  chooser->view();
  // An empty result is not a failure; both leave one row, and only this flag tells them apart.
  EXPECT_FALSE(chooser->fetchFailed());
  EXPECT_EQ(chooser->tableView().numberOfRows(0), 1);
  EXPECT_EQ(chooser->titleForHeader(chooser->tableView(), 0), "Choose Podcasts");
}

}  // namespace
