/*
 * Drives the editing controls through a fake screen that is both their view controller and their
 * owner. Button taps, the Done item and sheet answers go in through the toolkit, and the tests
 * read what reached the screen from its recorded lists. Sheet answers arrive on the main queue, so
 * the tests run that queue until the expected record appears.
 */
#include "podcasts/Source/Classes/View Controllers/BWListEditingControls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsObject.h"

namespace {

using plat::ui::IndexPath;

// A screen of plain values (no episodes), recording what the controls hand back.
class Screen : public plat::ui::ViewController, public BWListEditingControls::Owner {
 public:
  std::vector<IndexPath> editingSelection() override { return selection; }
  BWResultsObject editingObjectAtIndexPath(const IndexPath& p) override {
    // Wraps a plain string, so the result has no managed object and the selection questions take
    // their early false branches.
    return BWResultsObject(plat::Value::string("r" + std::to_string(p.row)));
  }
  void markButtonTapped() override { taps.push_back("mark"); }
  void saveButtonTapped() override { taps.push_back("save"); }
  void removeSelectedItems() override { taps.push_back("delete"); }
  void downloadAll() override { taps.push_back("download"); }
  void finishEditing() override { taps.push_back("done"); }
  void markSelectedItems(bool played) override { marked.push_back(played); }

  // Declared before the recorded lists, which is fine because the constructor only keeps
  // references. The empty braces leave externalCountsAsSaved false.
  BWListEditingControls controls{*this, *this, {}};
  std::vector<IndexPath> selection;
  std::vector<std::string> taps;
  std::vector<bool> marked;
};

class BWListEditingControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    rw_testing::useBuildTreeMainBundle();  // the string table
    screen = plat::ui::ViewController::make<Screen>();
  }
  size_t shownActions() {
    // Reads the last sheet in the list, the one presented most recently. The count includes
    // cancel.
    auto sheets = plat::ui::AlertCenter::shared().list();
    return sheets->elements().back()->entry("actions")->elements().size();
  }

  std::shared_ptr<Screen> screen;
};

TEST_F(BWListEditingControlsTest, ButtonsAndDoneHandTheirTapsToTheScreen) {
  auto& c = screen->controls;
  c.markButton()->sendActions(plat::ui::controlevent::kTouchUpInside);
  c.saveButton()->sendActions(plat::ui::controlevent::kTouchUpInside);
  c.deleteButton()->sendActions(plat::ui::controlevent::kTouchUpInside);
  c.downloadButton()->sendActions(plat::ui::controlevent::kTouchUpInside);
  EXPECT_TRUE(c.doneButtonItem()->perform());
  EXPECT_EQ(screen->taps, (std::vector<std::string>{"mark", "save", "delete", "download", "done"}));
  // The items wrap the same buttons, made once.
  EXPECT_EQ(c.markButtonItem()->customView(), c.markButton());
  EXPECT_EQ(c.toolbarHeader(), c.toolbarHeader());
  // Copies the pointer: a reference would follow the member and compare the new header with
  // itself.
  const auto first = c.toolbarHeader();
  EXPECT_NE(c.renewToolbarHeader(), first);
}

TEST_F(BWListEditingControlsTest, ASheetWithoutUnplayedOffersPlayedAndCancelOnly) {
  auto& c = screen->controls;
  // Values are neither episodes nor saved: nothing to save, nothing is video.
  screen->selection = {{0, 1}};
  EXPECT_FALSE(c.isEntireSelectionSaved());
  EXPECT_FALSE(c.isSelectedMediaTypeVideo());
  screen->selection.clear();
  // With nothing selected, no item is unsaved, so this is true; canSaveSelection(0) still refuses
  // because of its count test.
  EXPECT_TRUE(c.isEntireSelectionSaved());
  EXPECT_FALSE(c.canSaveSelection(0));

  c.presentMarkSheet("Played", std::nullopt);
  ASSERT_NE(c.markSheetId(), 0u);
  EXPECT_EQ(shownActions(), 2u);
  // Its cancel is the second action: answering it runs nothing (the
  // answers run in order on the main queue, so the next one shows it).
  c.dismissMarkSheet(1);
  // The id is already 0 here, before the main queue has run the sheet's handler.
  EXPECT_EQ(c.markSheetId(), 0u);

  c.presentMarkSheet("Played", std::nullopt);
  // Saved before answering, since the handler resets the controls' id to 0.
  const uint64_t id = c.markSheetId();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(id, 0).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !screen->marked.empty(); }));
  // A single true also shows that the earlier cancelled sheet marked nothing, as its answer was
  // queued first.
  EXPECT_EQ(screen->marked, (std::vector<bool>{true}));
  EXPECT_EQ(c.markSheetId(), 0u);

  // With unplayed: played, unplayed, cancel; the second marks unplayed.
  c.presentMarkSheet("Played", std::string("Unplayed"));
  EXPECT_EQ(shownActions(), 3u);
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(c.markSheetId(), 1).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return screen->marked.size() == 2; }));
  // The list keeps the first sheet's true, so index 1 of the three-action sheet added exactly one
  // false.
  EXPECT_EQ(screen->marked, (std::vector<bool>{true, false}));
}

}  // namespace
