/*
 * Checks that the special row is served from the owner's blocks and that other rows reach the
 * hooks one row lower. A subclass records the paths its hooks receive, over a list of three saved
 * podcasts. The mapping functions are static and are tested separately, without a library or a
 * table.
 */
#include "podcasts/Source/Classes/View Controllers/BWSpecialIndexPathTableViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/TableViewCell.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"

namespace {

using plat::ui::IndexPath;

// Records what reaches the hooks, with the fetched index paths.
class Chooser : public BWSpecialIndexPathTableViewController {
 public:
  std::shared_ptr<plat::ui::TableViewCell> main_tableView_cellForRowAtIndexPath(plat::ui::TableView&,
                                                                                 const IndexPath& p) override {
    made.push_back(p);
    return std::make_shared<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, "podcast");
  }
  double main_tableView_heightForRowAtIndexPath(plat::ui::TableView&, const IndexPath& p) override {
    // The height carries the row number, so a test can tell from the answer which path arrived.
    return 80 + double(p.row);
  }
  void main_tableView_didSelectRowAtIndexPath(plat::ui::TableView&, const IndexPath& p) override {
    selected.push_back(p);
  }
  // The opposite of the base hook's answer, so a true for the special row cannot have come from
  // here.
  bool main_tableView_canFocusRowAtIndexPath(plat::ui::TableView&, const IndexPath&) override { return false; }
  void main_configureCell_forRowAtIndexPath(plat::ui::TableViewCell&, const IndexPath& p) override {
    configured.push_back(p);
  }
  std::vector<IndexPath> made, selected, configured;
};

class SpecialRowTest : public bw_testing::LibraryContextTest {};

TEST_F(SpecialRowTest, TheSpecialRowLeadsAndTheFetchedRowsReachTheHooksShiftedPastIt) {
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  for (const char* title : {"A", "B", "C"})
    bw_testing::makePodcast(*main, std::string("http://127.0.0.1/") + title + ".xml", title);
  ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
  request.sortDescriptors = BWLibrary::currentPodcastSortDescriptors();
  auto frc = plat::objectgraph::FetchedResultsController::create(request, main);
  // Fetched before the table first asks for its row count, which is read from fetchedObjects.
  ASSERT_TRUE(frc->performFetch().ok());

  auto chooser = plat::ui::ViewController::make<Chooser>();
  chooser->setFrc(frc);
  int specialChosen = 0;
  auto special = std::make_shared<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, "all");
  // Returns the same cell each time, so the test can compare pointers.
  chooser->setCellFor_specialPathBlock([special] { return special; });
  chooser->setDidSelect_specialPathBlock([&] { ++specialChosen; });
  chooser->setHeightForSpecialPath(66);
  auto& table = chooser->tableView();

  // Three podcasts and the special row.
  ASSERT_EQ(table.numberOfRows(0), 4);
  EXPECT_EQ(chooser->titleForHeader(table, 0), "Choose Podcasts");
  // Made, not yet shown: not configured.
  EXPECT_EQ(chooser->cellForRow(table, {0, 0}), special);
  // Called directly, not by the table, so no willDisplayCell follows. Table row 3 is fetched row
  // 2, the last podcast.
  chooser->cellForRow(table, {0, 3});
  // A single entry also proves that the special row did not go through the hook.
  EXPECT_EQ(chooser->made, (std::vector<IndexPath>{IndexPath{0, 2}}));
  EXPECT_TRUE(chooser->configured.empty());
  // Shown: each fetched row configured with its fetched path, the special one not.
  table.layoutIfNeeded();
  // Table rows 1 to 3 arrive as fetched rows 0 to 2, once each and in order.
  EXPECT_EQ(chooser->configured, (std::vector<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));

  EXPECT_EQ(chooser->heightForRow(table, {0, 0}), 66);
  // Table row 2 is fetched row 1, and 80 + 1 = 81.
  EXPECT_EQ(chooser->heightForRow(table, {0, 2}), 81);
  table.userSelectedRow({0, 2});
  EXPECT_EQ(chooser->selected, (std::vector<IndexPath>{IndexPath{0, 1}}));
  table.userSelectedRow({0, 0});
  EXPECT_EQ(specialChosen, 1);
  // Still the one earlier entry: choosing the special row ran its block and not the hook.
  EXPECT_EQ(chooser->selected.size(), 1u);
  // The special row takes focus whatever the others answer.
  EXPECT_TRUE(table.canFocusRow({0, 0}));
  EXPECT_FALSE(table.canFocusRow({0, 1}));
}

TEST(SpecialRowMapping, OnlySectionZeroIsShifted) {
  using C = BWSpecialIndexPathTableViewController;
  EXPECT_EQ(C::translateIndexPath({0, 0}), (IndexPath{0, 1}));
  EXPECT_EQ(C::offsetIndexPath({0, 1}), (IndexPath{0, 0}));
  // Row 7 goes to 8 and back, so the two functions undo each other.
  EXPECT_EQ(C::offsetIndexPath(C::translateIndexPath({0, 7})), (IndexPath{0, 7}));
  // No special row there: row 0 of another section is never fetched row -1.
  EXPECT_EQ(C::offsetIndexPath({1, 0}), (IndexPath{1, 0}));
  EXPECT_EQ(C::translateIndexPath({1, 0}), (IndexPath{1, 0}));
}

}  // namespace
