#include "podcasts/Source/Classes/Views/BWEpisodeCollectionViewCell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

namespace {

// The delete button's title comes from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

using plat::image::Color;

struct Told : BWEpisodeCollectionViewCellDelegate {
  std::vector<std::string> calls;
  void cellDidPressDelete(BWCollectionViewCell&) override { calls.push_back("delete"); }
  void cellDidPressMore(BWCollectionViewCell&) override { calls.push_back("more"); }
  void cellMoreButtonTapped(BWEpisodeCollectionViewCell&, plat::ui::Button&) override { calls.push_back("lockup"); }
  void cellDidChangeSize(BWEpisodeCollectionViewCell&) override { calls.push_back("size"); }
};

class BWEpisodeCollectionViewCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    BWLibrary::registerDefaults();
    ASSERT_TRUE(BWEpisodeLockup::mockEpisode());
    cell = plat::ui::View::make<BWEpisodeCollectionViewCell>(plat::image::makeRect(0, 0, 600, 120));
    cell->setEpisode(BWEpisodeLockup::mockEpisode());
    cell->setDelegate(&told);
    cell->layoutIfNeeded();
  }

  // The colour on screen now.
  static Color shown(const plat::ui::View& view) {
    return view.layer()->presentation(plat::ui::UIClock::now()).backgroundColor.value_or(Color{0, 0, 0, 0});
  }
  static Color model(const plat::ui::View& view) { return view.backgroundColor().value_or(Color{0, 0, 0, 0}); }
  BWEpisodeLockup& lockup() { return *cell->episodeLockup(); }

  bw_testing::LibraryRoot library;
  plat::ManualClock clock;
  Told told;
  std::shared_ptr<BWEpisodeCollectionViewCell> cell;
};

const Color kHighlighted = ColorBWAdditions::cellHighlightedColor();
const Color kClear{0, 0, 0, 0};

TEST_F(BWEpisodeCollectionViewCellTest, SelectionOutsideEditingFadesTheRoundedHighlightOverHalfASecond) {
  ASSERT_EQ(BWEpisodeCollectionViewCell::kSelectionFadeDuration, 0.5);
  // Selected: the lockup's model takes the highlight at once, the screen over 0.5 s.
  cell->setSelected(true);
  EXPECT_EQ(model(lockup()), kHighlighted);
  EXPECT_EQ(lockup().layer()->model().cornerRadius, BWEpisodeCollectionViewCell::kCornerRadius);
  EXPECT_EQ(cell->backgroundColor(), std::nullopt);
  EXPECT_EQ(cell->layer()->model().cornerRadius, 0);
  EXPECT_EQ(shown(lockup()), kClear);
  clock.advance(0.25);
  const double mid = shown(lockup()).alpha;
  EXPECT_GT(mid, 0.2);
  EXPECT_LT(mid, 0.8);
  clock.advance(0.24);
  EXPECT_LT(shown(lockup()).alpha, 1);
  clock.advance(0.02);
  EXPECT_EQ(shown(lockup()), kHighlighted);

  // Deselected: it fades out the same way.
  cell->setSelected(false);
  EXPECT_EQ(lockup().backgroundColor(), std::nullopt);
  EXPECT_EQ(lockup().layer()->model().cornerRadius, 0);
  EXPECT_EQ(shown(lockup()), kHighlighted);
  clock.advance(0.25);
  EXPECT_GT(shown(lockup()).alpha, 0.2);
  EXPECT_LT(shown(lockup()).alpha, 0.8);
  clock.advance(0.26);
  EXPECT_EQ(shown(lockup()), kClear);
}

TEST_F(BWEpisodeCollectionViewCellTest, InEditingTheCellItselfTakesTheHighlightAtOnce) {
  cell->setEditing(true, false);
  EXPECT_TRUE(lockup().isEditing());
  cell->setSelected(true);
  EXPECT_EQ(model(*cell), kHighlighted);
  EXPECT_EQ(shown(*cell), kHighlighted);
  EXPECT_EQ(shown(lockup()), kHighlighted);
  EXPECT_EQ(cell->layer()->model().cornerRadius, BWEpisodeCollectionViewCell::kCornerRadius);
  EXPECT_EQ(lockup().layer()->model().cornerRadius, 0);

  // Highlighted but not selected in editing: nothing is marked.
  cell->setSelected(false);
  cell->setHighlighted(true);
  EXPECT_EQ(shown(*cell), kClear);
  EXPECT_EQ(shown(lockup()), kClear);

  // Leaving editing deselects without animation and shows the highlight on the lockup.
  cell->setSelected(true);
  cell->setEditing(false, true);
  EXPECT_FALSE(cell->isSelected());
  EXPECT_FALSE(lockup().isEditing());
  EXPECT_EQ(shown(*cell), kClear);
  EXPECT_EQ(shown(lockup()), kHighlighted);
  EXPECT_EQ(lockup().layer()->model().cornerRadius, BWEpisodeCollectionViewCell::kCornerRadius);
}

TEST_F(BWEpisodeCollectionViewCellTest, ASwipeRevealsOnlyDeleteAndTheOverlayFollowsItsStates) {
  // Only "Delete" is revealed, and the base cell's more action does nothing here.
  ASSERT_EQ(cell->actionButtonsContainer()->actionButtons().size(), 1u);
  const double deleteWidth = cell->deleteButton()->frame().size.width;
  ASSERT_GT(deleteWidth, 0);
  EXPECT_EQ(cell->targetXOffsetForExposedActions(), deleteWidth);
  cell->moreButtonTapped();
  EXPECT_TRUE(told.calls.empty());

  cell->setHighlighted(true);
  EXPECT_EQ(model(lockup()), kHighlighted);
  struct Step {
    const char* name;
    double offset;              // the drag's content offset
    std::optional<double> end;  // where the finger lets go, when it does
    uint64_t state;
    bool editing;
    Color lockup;
  };
  const Step steps[] = {
      // A drag begins: the row edits, and the highlight goes while actions show.
      {"dragging", 10, std::nullopt, 1, true, kClear},
      // Let go short of the threshold: closing, no longer editing, the highlight back.
      {"let go short", 10, 0.5 * deleteWidth, 3, false, kHighlighted},
      {"closed", 0, std::nullopt, 0, false, kHighlighted},
      {"dragging again", 20, std::nullopt, 1, true, kClear},
      {"let go past the threshold", 20, double(BWCollectionViewCell::kOpenThreshold) * deleteWidth, 1, true, kClear},
      {"open", deleteWidth, std::nullopt, 2, true, kClear},
  };
  for (const Step& s : steps) {
    cell->scrollView()->setContentOffset({s.offset, 0});
    if (s.end) {
      plat::image::Point target{*s.end, 0};
      cell->scrollViewWillEndDragging(*cell->scrollView(), {}, target);
    }
    EXPECT_EQ(cell->swipeState(), s.state) << s.name;
    EXPECT_EQ(cell->isEditing(), s.editing) << s.name;
    EXPECT_EQ(lockup().isEditing(), s.editing) << s.name;
    EXPECT_EQ(model(lockup()), s.lockup) << s.name;
    EXPECT_EQ(cell->backgroundColor(), std::nullopt) << s.name;
  }

  // Selected while the actions show: the update is animated and marks nothing (the actions are exposed).
  cell->setSelected(true);
  EXPECT_EQ(model(lockup()), kClear);
  EXPECT_EQ(model(*cell), kClear);

  // Delete tells the delegate; closing hands the row back.
  cell->deleteButtonTapped();
  EXPECT_EQ(told.calls, (std::vector<std::string>{"delete"}));
  cell->hideActionsAnimated(false);
  EXPECT_EQ(cell->swipeState(), 0u);
  EXPECT_FALSE(cell->isEditing());
  EXPECT_EQ(model(lockup()), kHighlighted);  // still highlighted
}

}  // namespace
