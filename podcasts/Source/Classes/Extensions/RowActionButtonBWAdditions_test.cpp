/*
 * Builds a button from a row action, installs it, opens the row's actions in a table and checks
 * that the button has the action's look and is the view shown beside the row.
 */
#include "podcasts/Source/Classes/Extensions/RowActionButtonBWAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/TableViewTestSupport.h"

namespace {

// Offers the same single action for each row; `more` must be set before the table asks for it.
struct WithMore : plat::ui::testing::ItemsSource {
  std::shared_ptr<plat::ui::TableViewRowAction> more;
  std::optional<std::vector<std::shared_ptr<plat::ui::TableViewRowAction>>> trailingActionsForRow(
      plat::ui::TableView&, const plat::ui::IndexPath&) override {
    return std::vector<std::shared_ptr<plat::ui::TableViewRowAction>>{more};
  }
};

TEST(RowActionButtonBWAdditionsTest, TheButtonShowsTheActionsTitleOnItsColour) {
  WithMore rows;
  rows.sections = {{1, 2}};
  rows.more = plat::ui::TableViewRowAction::make(plat::ui::TableViewRowAction::Style::kNormal, "More", {});
  rows.more->backgroundColor = plat::image::Color{0.2, 0.4, 0.9, 1};
  rows.more->backgroundEffect = "light";
  auto button = RowActionButtonBWAdditions::createDefaultButtonForAction(*rows.more);
  rows.more->setButton(button);
  auto table = std::make_shared<plat::ui::TableView>(plat::image::makeRect(0, 0, 320, 400));
  table->setDataSource(&rows);
  table->setTableDelegate(&rows);
  table->openActions({0, 0});
  table->layoutIfNeeded();
  EXPECT_EQ(button->style(), 0);
  EXPECT_EQ(button->currentTitle(), "More");
  EXPECT_EQ(button->backgroundColor(), rows.more->backgroundColor);
  EXPECT_EQ(button->backgroundEffect(), "light");
  // The table is in no window, so the superview chain shows the attachment. The ASSERT stops the
  // test before the next line could follow a null superview.
  ASSERT_TRUE(button->window() == nullptr && button->superview());
  EXPECT_EQ(button->superview()->superview(), table.get());  // shown beside the row
  // The open row moves left by its button's width: a 70-point button puts the cell at x = -70.
  EXPECT_EQ(table->cellForRow({0, 0})->frame().origin.x, -button->frame().size.width);
}

}  // namespace
