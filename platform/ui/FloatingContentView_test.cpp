/*
 * Checks the lift container on its own and inside a table row. The first three tests build a view
 * directly, change its control state and read back the background, frame and shadow it settled on,
 * with no window or clock involved. The last one goes through the main screen's window: a table is
 * laid out, the focus engine picks a row, a press direction passes focus on, and the row's
 * container is read after each step.
 */
#include "platform/ui/FloatingContentView.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/ui/Control.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewTestSupport.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

using image::Color;

// One view is walked through the cases in turn, so each case also starts from the look the one
// before it left behind.
TEST(FloatingContentViewTest, EachStateShowsItsColourOrItsFlagsOrTheNormalOne) {
  FloatingContentView v(image::makeRect(0, 0, 200, 100));
  const Color normal{0, 0, 0, 0.1}, focused{1, 1, 1, 1}, selected{1, 1, 1, 0.2};
  v.setBackgroundColorForState(normal, controlstate::kNormal);
  v.setBackgroundColorForState(focused, controlstate::kFocused);
  v.setBackgroundColorForState(selected, controlstate::kSelected);
  const struct {
    unsigned state;
    Color shown;
  } cases[] = {
      {controlstate::kNormal, normal},
      {controlstate::kHighlighted, normal},  // no colour of its own
      {controlstate::kSelected, selected},
      {controlstate::kFocused, focused},
      {controlstate::kFocused | controlstate::kSelected, focused},  // focused first
      {controlstate::kSelected | controlstate::kHighlighted, selected},
  };
  for (const auto& c : cases) {
    v.setControlState(c.state);
    EXPECT_EQ(v.backgroundColor(), c.shown) << c.state;
  }
  // Taking the colour away must bring the fallback back: selected has no entry left and no other
  // flag is set, so the normal colour shows.
  v.setBackgroundColorForState(std::nullopt, controlstate::kSelected);
  v.setControlState(controlstate::kSelected);
  EXPECT_EQ(v.backgroundColor(), normal);
  EXPECT_FALSE(v.backgroundColorForState(controlstate::kSelected));
}

TEST(FloatingContentViewTest, FocusedItGrowsByItsIncreaseAndCastsItsShadow) {
  FloatingContentView v(image::makeRect(0, 0, 200, 100));
  v.setFocusedSizeIncrease(40);
  v.setShadow({10, 0.5, 8});
  v.setControlState(controlstate::kFocused);
  // An increase of 40 on a width of 200 is a factor of 240 / 200 = 1.2, so the height of 100
  // becomes 120 and the left edge moves out by 40 / 2 = 20.
  EXPECT_DOUBLE_EQ(v.frame().size.width, 240);
  EXPECT_DOUBLE_EQ(v.frame().size.height, 120);
  EXPECT_DOUBLE_EQ(v.frame().origin.x, -20);  // about its centre
  EXPECT_DOUBLE_EQ(v.layer()->model().shadowOpacity, 0.5);
  EXPECT_EQ(v.layer()->model().shadowOffset, (image::Size{0, 8}));
  v.setControlState(controlstate::kNormal);
  // The whole frame is compared, so any growth left over from the focused state would show here.
  EXPECT_EQ(v.frame(), image::makeRect(0, 0, 200, 100));
  EXPECT_DOUBLE_EQ(v.layer()->model().shadowOpacity, 0);
  EXPECT_FALSE(v.canBecomeFocused());
}

// Unfocused it shows its unfocused shadow; a subclass's outline, grown by
// the shadow's expansion, shapes both.
TEST(FloatingContentViewTest, TheUnfocusedShadowAndTheOutlineOfASubclass) {
  struct Round : FloatingContentView {
    using FloatingContentView::FloatingContentView;
    LayerPathRef shadowPathForSize(image::Size size, double) const override {
      // Half the width as corner radius turns the outline of a square view into a circle; at 100 x
      // 100 that is 50.
      return std::make_shared<const LayerPath>(LayerPath{{{0, 0}, size}, size.width / 2});
    }
  };
  Round v(image::makeRect(0, 0, 100, 100));
  v.setShadow({10, 0.4, 10, {6, 4}});
  v.setUnfocusedShadow({10, 0.1, 0, {0, 0}});
  const auto& p = v.layer()->model();
  EXPECT_DOUBLE_EQ(p.shadowOpacity, 0.1);
  EXPECT_EQ(p.shadowOffset, (image::Size{0, 0}));
  ASSERT_TRUE(p.shadowPath);
  EXPECT_EQ(p.shadowPath->rect, image::makeRect(0, 0, 100, 100));
  EXPECT_EQ(p.shadowPath->cornerRadius, 50);
  v.setControlState(controlstate::kFocused);
  EXPECT_DOUBLE_EQ(v.layer()->model().shadowOpacity, 0.4);
  EXPECT_EQ(v.layer()->model().shadowOffset, (image::Size{0, 10}));
  // The expansion of 6 x 4 is shared by opposite sides: the origin moves by -3 and -2, and the
  // size becomes 106 x 104.
  EXPECT_EQ(v.layer()->model().shadowPath->rect, image::makeRect(-3, -2, 106, 104));
  // Without an outline of its own the shadow follows the content.
  FloatingContentView plain(image::makeRect(0, 0, 100, 100));
  plain.setControlState(controlstate::kFocused);
  EXPECT_FALSE(plain.layer()->model().shadowPath);
}

// A table row makes its lift container when it first takes focus, behind
// its content, and the container follows focus and selection.
TEST(FloatingContentViewTest, ATableRowLiftsWhileFocused) {
  ManualClock clock;
  // Declared before the table, which is handed plain pointers to it, so that it is destroyed after
  // the table.
  testing::ItemsSource source;
  source.sections = {{0, 1, 2}};
  auto table = std::make_shared<TableView>(image::makeRect(0, 0, 600, 400));
  table->setDataSource(&source);
  table->setTableDelegate(&source);
  Screen::main().window()->addSubview(table);
  table->layoutIfNeeded();
  auto first = table->cellForRow({0, 0});
  auto second = table->cellForRow({0, 1});
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(second->floatingView());
  auto& engine = Screen::main().window()->focusEngine();
  engine.setNeedsFocusUpdate();
  engine.updateFocusIfNeeded();
  ASSERT_EQ(engine.focusedView(), first);
  ASSERT_TRUE(first->floatingView());
  const auto& subs = first->subviews();
  const auto at = [&](const ViewRef& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
  // Neighbouring indices prove that the container lies directly behind the content view, not
  // merely somewhere below it.
  EXPECT_EQ(at(first->floatingView()) + 1, at(first->contentView()));
  EXPECT_EQ(first->floatingView()->controlState(), controlstate::kFocused);
  EXPECT_EQ(first->floatingView()->backgroundColor(), (Color{1, 1, 1, 1}));
  engine.move(Direction::kDown);
  // One second is well past the coordinator's 0.2 seconds, so the animations of the move are over.
  clock.advance(1);
  ASSERT_EQ(engine.focusedView(), second);
  EXPECT_EQ(first->floatingView()->controlState(), controlstate::kNormal);
  EXPECT_FALSE(first->floatingView()->backgroundColor());
  // The container stays; selection shows in its state.
  const auto kept = first->floatingView();
  first->setSelected(true, false);
  EXPECT_EQ(first->floatingView(), kept);
  EXPECT_EQ(kept->controlState(), controlstate::kSelected);
  // The window belongs to the main screen and outlives this test, so the table has to leave it
  // while its source still exists.
  table->removeFromSuperview();
}

}  // namespace
}  // namespace plat::ui
