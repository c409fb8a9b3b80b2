/*
 * Checks that the hook moves the floating header of an adopting table and leaves a plain table's
 * alone. Both tables get the same rows, size and scroll offset, so the 44-point difference between
 * their headers comes from the override.
 */
#include "podcasts/Source/Classes/Extensions/ObjectTableRowData.h"

#include <gtest/gtest.h>

#include "platform/ui/TableViewTestSupport.h"

namespace {

// Keeps its floating headers 44 points lower, below a pinned strip.
class ShiftingTable : public plat::ui::TableView, public BWTableViewRowDataDelegate {
 public:
  using TableView::TableView;
  plat::image::Rect adjustedVisibleRectForFloatingSectionHeaderInTableView(const plat::image::Rect& r,
                                                                           plat::ui::TableView&) override {
    plat::image::Rect out = r;
    out.origin.y += 44;
    return out;
  }
};

struct Titled : plat::ui::testing::ItemsSource {
  std::string titleForHeader(plat::ui::TableView&, int64_t s) override { return "Section " + std::to_string(s); }
};

TEST(ObjectTableRowDataTest, AnAdoptingTableShiftsItsFloatingHeaders) {
  ObjectTableRowData::load();
  // The second load must leave the result as it is: a shift applied twice would give 388, not 344.
  ObjectTableRowData::load();
  Titled rows;
  rows.sections = {std::vector<int>(30, 1)};
  auto shifting = std::make_shared<ShiftingTable>(plat::image::makeRect(0, 0, 320, 400));
  auto plain = std::make_shared<plat::ui::TableView>(plat::image::makeRect(0, 0, 320, 400));
  for (plat::ui::TableView* t : {static_cast<plat::ui::TableView*>(shifting.get()), plain.get()}) {
    t->setDataSource(&rows);
    t->setTableDelegate(&rows);
    t->layoutIfNeeded();
    // Scrolls into the one section of 30 rows, so its header floats at the top of the visible
    // rectangle: y = 300, or 300 + 44 = 344 when shifted.
    t->setContentOffset({0, 300});
    t->layoutIfNeeded();
  }
  EXPECT_EQ(shifting->headerViewForSection(0)->frame().origin.y, 344);
  EXPECT_EQ(plain->headerViewForSection(0)->frame().origin.y, 300);
}

}  // namespace
