/*
 * Checks the row walks against small tables described by a list of row counts, one per section.
 * The fixture acts as both data source and delegate, so a test decides which rows exist and which
 * refuse focus. Expected paths are written row first, the reverse of the order in which IndexPath
 * is built.
 */
#include "podcasts/Source/Classes/Extensions/TableViewBWAdditions.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui/TableViewTestSupport.h"

namespace {

using plat::ui::IndexPath;
using T = TableViewBWAdditions;

// Rows of a section (by number) may refuse focus.
struct Rows : plat::ui::testing::ItemsSource {
  std::set<IndexPath> refused;
  // Read at each call, so refused may be filled before or after the table is made.
  std::optional<bool> canFocusRow(plat::ui::TableView&, const IndexPath& ip) override { return !refused.count(ip); }
};

class TableViewBWAdditionsTest : public ::testing::Test {
 protected:
  // Builds a fresh table for each call and lays it out, so that visible rows can be asked for. A
  // reference to the earlier table must not be used afterwards.
  void use(std::vector<int> counts) {
    rows.sections.clear();
    int item = 0;
    for (int n : counts) {
      rows.sections.emplace_back();
      for (int i = 0; i < n; ++i) rows.sections.back().push_back(item++);
    }
    table = std::make_shared<plat::ui::TableView>(plat::image::makeRect(0, 0, 320, 400));
    table->setDataSource(&rows);
    table->setTableDelegate(&rows);
    table->layoutIfNeeded();
  }
  // Declared before table so that it is destroyed after it, since the table is given a pointer to
  // it.
  Rows rows;
  std::shared_ptr<plat::ui::TableView> table;
};

// Paths written row first, then section.
IndexPath rs(int64_t row, int64_t section) { return IndexPath{section, row}; }

TEST_F(TableViewBWAdditionsTest, RowsBeforeAndAfterCrossEmptySections) {
  use({3, 0, 2});
  auto& t = *table;
  EXPECT_EQ(T::indexPathForRowAfterIndexPath(t, rs(2, 0)), rs(0, 2));
  EXPECT_EQ(T::indexPathForRowBeforeIndexPath(t, rs(0, 2)), rs(2, 0));
  EXPECT_EQ(T::indexPathForRowBeforeIndexPath(t, rs(0, 0)), std::nullopt);
  EXPECT_EQ(T::indexPathForRowAfterIndexPath(t, rs(1, 2)), std::nullopt);
  EXPECT_EQ(T::indexPathForRowAfterIndexPath(t, std::nullopt), rs(0, 0));
  EXPECT_EQ(T::indexPathForFirstRow(t), rs(0, 0));
  EXPECT_EQ(T::indexPathForLastRow(t), rs(1, 2));
  EXPECT_EQ(T::indexPathForFirstRowInSection(t, 1), std::nullopt);
  EXPECT_EQ(T::indexPathForLastRowInSection(t, 0), rs(2, 0));
  EXPECT_FALSE(T::hasRowsInSectionAtIndex(t, 1));
  EXPECT_FALSE(T::hasRowAtIndexPath(t, rs(-1, 0)));
  EXPECT_FALSE(T::hasRowAtIndexPath(t, std::nullopt));
  // The delegate would not refuse this row; it fails because row 3 is one past the end of a
  // section of 3.
  EXPECT_FALSE(T::canFocusRowAtIndexPath(t, rs(3, 0)));
  // The reference t ends with the replaced table, so the checks below go through *table.
  use({});
  EXPECT_EQ(T::indexPathForRowAfterIndexPath(*table, std::nullopt), std::nullopt);
  EXPECT_EQ(T::indexPathForLastRow(*table), std::nullopt);
}

TEST_F(TableViewBWAdditionsTest, FocusableWalksSkipRefusingSections) {
  // All of section 1 refuses, and so does the very first row.
  rows.refused = {rs(0, 1), rs(1, 1), rs(0, 0)};
  use({2, 2, 2});
  auto& t = *table;
  EXPECT_EQ(T::indexPathForFocusableRowAfterIndexPath(t, rs(1, 0)), rs(0, 2));
  EXPECT_EQ(T::indexPathForFocusableRowBeforeIndexPath(t, rs(0, 2)), rs(1, 0));
  // Only the refusing row 0 lies before this path.
  EXPECT_EQ(T::indexPathForFocusableRowBeforeIndexPath(t, rs(1, 0)), std::nullopt);
  EXPECT_EQ(T::indexPathForFirstFocusableRow(t), rs(1, 0));
  EXPECT_EQ(T::indexPathForFocusableRowAfterIndexPath(t, rs(0, 3)), std::nullopt);
}

TEST_F(TableViewBWAdditionsTest, TheClosestRowPrefersItsSectionThenWhatShowsThenTheNearer) {
  use({5, 3});
  // The focused (5, 0) was deleted: section 0 now has 5 rows.
  EXPECT_EQ(T::indexPathForClosestFocusableRowToIndexPath(*table, rs(5, 0)), rs(4, 0));
  EXPECT_EQ(T::indexPathForClosestRowToIndexPath(*table, rs(2, 1)), rs(2, 1));
  // Both candidates in other sections: the visible one wins, even when farther.
  use({20, 0, 1, 20});
  // Taking 44 as the row height, the view spans 440 to 840: row 19 of section 0 starts at 836 and
  // shows, while section 2 starts at 880.
  table->setContentOffset({0, 44 * 10});
  table->layoutIfNeeded();
  EXPECT_EQ(T::indexPathForClosestRowToIndexPath(*table, rs(0, 1)), rs(19, 0)) << "(0, 2) is off screen";
  // Now the top edge is at 880, just where row 19 ends and section 2 begins.
  table->setContentOffset({0, 44 * 20});
  table->layoutIfNeeded();
  EXPECT_EQ(T::indexPathForClosestRowToIndexPath(*table, rs(0, 1)), rs(0, 2)) << "(19, 0) is off screen";
  // Both visible: the fewer rows away.
  use({2, 0, 3});
  // The empty section adds nothing to either distance, so the row before is 1 away, the row after
  // 0.
  EXPECT_EQ(T::indexPathForClosestRowToIndexPath(*table, rs(0, 1)), rs(0, 2));
}

TEST_F(TableViewBWAdditionsTest, RowsBetweenCountTheSameEitherWay) {
  use({3, 4, 2});
  // Two rows from section 0 (3 - 1), four from section 1 and none from section 2, as the end is
  // row 0.
  EXPECT_EQ(T::numberOfRowsFromIndexPathToFromIndexPath(*table, rs(1, 0), rs(0, 2)), 6u);
  EXPECT_EQ(T::numberOfRowsFromIndexPathToFromIndexPath(*table, rs(0, 2), rs(1, 0)), 6u);
  EXPECT_EQ(T::numberOfRowsFromIndexPathToFromIndexPath(*table, rs(1, 1), rs(3, 1)), 2u);
  EXPECT_EQ(T::numberOfRowsFromIndexPathToFromIndexPath(*table, rs(1, 1), rs(1, 1)), 0u);
  EXPECT_EQ(T::numberOfRowsFromIndexPathToFromIndexPath(*table, std::nullopt, rs(3, 1)), 3u);
  EXPECT_EQ(T::distanceFromIndexPathToIndexPath(*table, rs(1, 0), rs(0, 2)), (IndexPath{2, 6}));
  EXPECT_EQ(T::distanceFromIndexPathToIndexPath(*table, rs(1, 0), std::nullopt), std::nullopt);
}

}  // namespace
