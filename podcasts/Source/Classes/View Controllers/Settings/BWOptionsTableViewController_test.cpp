/*
 * Tests the option picker on its own, with a small block standing in for the settings screen that
 * stores the chosen value. Each test builds a picker through show, taps rows through the table and
 * reads back the check marks, the reported rows and the header and footer texts.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Label.h"

namespace {

using plat::ui::TableViewCellAccessory;

class BWOptionsTableViewControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<BWOptionsTableViewController> show(uint64_t value, BWOptionsDescription::TextCallback footer = {},
                                                     BWOptionsDescription::TextCallback header = {}) {
    auto options = BWOptionsDescription::optionsWithLongTitles({"Ten", "Twenty", "Thirty"}, {"10", "20", "30"},
                                                               {10, 20, 30}, std::move(footer), std::move(header));
    // The member is replaced at each call, and the block below reads it when a row is tapped. With
    // several pickers in one test, only the latest may be tapped; an earlier one would change the
    // newer setting.
    option = BWSetting::optionSettingWithTitle("Count", "Pick", value, options, "count", {});
    auto picker = plat::ui::ViewController::make<BWOptionsTableViewController>(option);
    picker->setOptionSelectedBlock([this](uint64_t row) {
      rowsChosen.push_back(row);
      // The owner stores the value, as the settings screen does.
      option->setValue(BWSetting::number(option->options()->valueForIndex(row)));
    });
    picker->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    // The rows must be laid out before marks can read them, since it uses each returned cell
    // without a null check.
    picker->tableView().layoutIfNeeded();
    return picker;
  }
  std::vector<TableViewCellAccessory> marks(BWOptionsTableViewController& picker) {
    std::vector<TableViewCellAccessory> out;
    for (int64_t r = 0; r < 3; ++r) out.push_back(picker.tableView().cellForRow({0, r})->accessoryType());
    return out;
  }
  std::shared_ptr<BWOptionSetting> option;
  std::vector<uint64_t> rowsChosen;
};

TEST_F(BWOptionsTableViewControllerTest, TheCheckMarkFollowsTheValueAndAChoiceIsAlwaysReported) {
  // 25 is not among 10, 20 and 30, so the picker starts with no row checked and the first tap has
  // no old mark to clear.
  auto picker = show(25);
  EXPECT_EQ(picker->selectedIndex(), BWOptionsDescription::kNotFound);
  EXPECT_EQ(marks(*picker), std::vector<TableViewCellAccessory>(3, TableViewCellAccessory::kNone));
  picker->tableView().userSelectedRow({0, 1});
  EXPECT_EQ(marks(*picker), (std::vector<TableViewCellAccessory>{TableViewCellAccessory::kNone,
                                                                  TableViewCellAccessory::kCheckmark,
                                                                  TableViewCellAccessory::kNone}));
  // The second tap is on the row already checked. It is reported again, hence {1, 1}, and the mark
  // survives being cleared and set in one pass.
  picker->tableView().userSelectedRow({0, 1});
  EXPECT_EQ(rowsChosen, (std::vector<uint64_t>{1, 1}));
  EXPECT_EQ(marks(*picker)[1], TableViewCellAccessory::kCheckmark);
  // The picker deselects the row itself after each tap.
  EXPECT_FALSE(picker->tableView().indexPathForSelectedRow());
  EXPECT_EQ(picker->tableView().cellForRow({0, 2})->textLabel()->text(), "Thirty");
  EXPECT_EQ(picker->metricsName(), "Settings: Pick");
}

TEST_F(BWOptionsTableViewControllerTest, HeadersAndFootersComeFromTheCallbacksForTheCurrentValue) {
  // Without callbacks: no header, no footer, 16 points.
  auto plain = show(10);
  // A missing header callback becomes an empty title, while a missing footer callback gives no
  // view at all.
  EXPECT_EQ(plain->titleForHeader(plain->tableView(), 0), "");
  EXPECT_FALSE(plain->viewForFooter(plain->tableView(), 0));
  EXPECT_EQ(plain->heightForFooter(plain->tableView(), 0), 16.0);
  // An empty footer text: a footer view with an empty label, still 16 points.
  auto empty = show(10, [](uint64_t) { return std::string(); });
  auto footer = empty->viewForFooter(empty->tableView(), 0);
  ASSERT_TRUE(footer);
  EXPECT_EQ(static_cast<plat::ui::Label&>(*footer->subviews().front()).text(), "");
  EXPECT_EQ(empty->heightForFooter(empty->tableView(), 0), 16.0);
  // The header follows a choice at once; the footer is read again only on a reload.
  auto both = show(10, [](uint64_t v) { return "Footer " + std::to_string(v); },
                   [](uint64_t v) { return "Header " + std::to_string(v); });
  EXPECT_EQ(both->headerText(), "Header 10");
  // Only a lower bound is checked, because the measured text height depends on the font; 16 is the
  // padding added to it.
  EXPECT_GT(*both->heightForFooter(both->tableView(), 0), 16.0);
  // Kept from before the tap, so its label can show that a choice does not touch a footer already
  // made.
  auto shown = both->viewForFooter(both->tableView(), 0);
  both->tableView().userSelectedRow({0, 2});
  EXPECT_EQ(both->headerText(), "Header 30");
  EXPECT_EQ(static_cast<plat::ui::Label&>(*shown->subviews().front()).text(), "Footer 10");
  // The text is computed at the call from the stored 30, so it is ahead of the footer view above
  // until a reload.
  EXPECT_EQ(both->footerText(), "Footer 30");
}

}  // namespace
