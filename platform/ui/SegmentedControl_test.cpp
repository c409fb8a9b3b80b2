/*
 * Exercises the control in the shared main window, through focus moves, presses and touches as
 * well as direct calls. The fixture builds three segments and records the selected index at each
 * value-changed action in picks, which shows both that an action was sent and that the index was
 * already updated by then. Each test starts with a new control and an empty record; the window is
 * shared, so TearDown takes the control out again.
 */
#include "platform/ui/SegmentedControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControlSegment.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

ValueRef colorValue(const image::Color& c) {
  return Value::array({Value::float64(c.red), Value::float64(c.green), Value::float64(c.blue), Value::float64(c.alpha)});
}

class SegmentedControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Screen::main().window();
    control = View::make<SegmentedControl>(image::makeRect(100, 200, 0, 0));
    for (const char* t : {"Unplayed", "Feed", "Saved"}) control->insertSegmentWithTitle(t, control->numberOfSegments(), false);
    control->addTarget(this, "changed", [this](Control& c) {
      picks.push_back(static_cast<SegmentedControl&>(c).selectedSegmentIndex());
    }, controlevent::kValueChanged);
    // Sizing has to follow the inserts, since the fitting size of a control without segments is
    // zero.
    control->sizeToFit();
    window->addSubview(control);
    window->layoutIfNeeded();
  }
  void TearDown() override { control->removeFromSuperview(); }
  // Asks for a new choice of focus and runs it at once, so the returned view reflects the
  // control's present selection and enabled state.
  std::shared_ptr<View> focusAfterUpdate() {
    window->focusEngine().setNeedsFocusUpdate();
    window->focusEngine().updateFocusIfNeeded();
    return window->focusEngine().focusedView();
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < control->numberOfSegments(); ++i) out.push_back(control->titleForSegment(i));
    return out;
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<SegmentedControl> control;
  std::vector<int64_t> picks;
};

TEST_F(SegmentedControlTest, SegmentsShareTheFittedWidthAndKeepTheirSelectionThroughEdits) {
  EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  const image::Size fit = control->sizeThatFits({1e9, 1e9});
  EXPECT_EQ(control->frame().size, fit);
  EXPECT_EQ(fit.height, SegmentedControl::kSegmentHeight);
  const double widest = control->segments()[0]->titleSize().width;  // "Unplayed"
  // The expectation is built from the measured title, so it does not depend on exact font metrics;
  // it does rely on "Unplayed" being the widest of the three.
  EXPECT_EQ(fit.width, 3 * std::max(SegmentedControl::kMinimumSegmentWidth,
                                    std::ceil(widest) + 2 * SegmentedControl::kSegmentPadding));
  // A narrower width caps the fitting width.
  EXPECT_EQ(control->sizeThatFits({200, 1e9}).width, 200);
  // Frames are compared exactly, so the width is divided before it is multiplied, as in
  // layoutSubviews; the other order could differ in the last bit.
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(control->segments()[i]->frame(), image::makeRect(fit.width / 3 * double(i), 0, fit.width / 3, fit.height));

  // Index changes in code: out of range is none; the selection follows its segment through edits.
  const struct {
    int64_t set;
    int64_t selected;
  } sets[] = {{1, 1}, {3, SegmentedControl::kNoSegment}, {-5, SegmentedControl::kNoSegment}, {2, 2}};
  // With three segments the last valid index is 2, so 3 is the first one out of range. The rows
  // run in order on one control, and the final 2 leaves "Saved" selected for the edits below.
  for (const auto& s : sets) {
    control->setSelectedSegmentIndex(s.set);
    EXPECT_EQ(control->selectedSegmentIndex(), s.selected) << s.set;
  }
  control->insertSegmentWithTitle("Downloads", 0, false);
  EXPECT_EQ(control->selectedSegmentIndex(), 3);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Downloads", "Unplayed", "Feed", "Saved"}));
  control->removeSegmentAtIndex(1, false);
  EXPECT_EQ(control->selectedSegmentIndex(), 2);
  control->setTitle("Everything", 1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Downloads", "Everything", "Saved"}));
  EXPECT_TRUE(control->segments()[2]->isSelected());
  control->removeSegmentAtIndex(2, false);
  EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  EXPECT_TRUE(picks.empty());  // nothing set in code sends an action

  // A segment kept after its control is gone reaches nothing.
  std::shared_ptr<SegmentedControlSegment> kept;
  {
    auto other = View::make<SegmentedControl>();
    other->insertSegmentWithTitle("Alone", 0, false);
    // This reference keeps the segment alive past the end of the scope, where the control is
    // destroyed and its destructor clears the segment's pointer back to it.
    kept = other->segments()[0];
  }
  EXPECT_FALSE(kept->canBecomeFocused());
  EXPECT_FALSE(kept->pressEnded({Press::Type::kSelect}));
  EXPECT_EQ(kept->title(), "Alone");
}

TEST_F(SegmentedControlTest, FocusMovesAlongTheSegmentsAndAPickSendsValueChangedEvenWhenSelected) {
  control->setSelectedSegmentIndex(1);
  EXPECT_FALSE(FocusEngine::isFocusable(*control));
  // The control prefers its selected segment.
  EXPECT_EQ(FocusEngine::preferredFocusedView(control), control->segments()[1]);
  ASSERT_EQ(focusAfterUpdate(), control->segments()[1]);
  auto& engine = window->focusEngine();

  const struct {
    Press press;
    int64_t focused, selected;
    std::vector<int64_t> picks;
  } steps[] = {
      {{Press::Type::kSelect}, 1, 1, {1}},           // the selected one again: still told
      {{Press::Type::kRight}, 2, 1, {1}},            // focus alone selects nothing
      {{Press::Type::kSelect, true}, 2, 1, {1}},     // a long press is no pick
      {{Press::Type::kSelect}, 2, 2, {1, 2}},
      {{Press::Type::kLeft}, 1, 2, {1, 2}},
      {{Press::Type::kLeft}, 0, 2, {1, 2}},
      {{Press::Type::kSelect}, 0, 0, {1, 2, 0}},
  };
  // Each row gives a press, then the expected focus, selection and whole pick history so far. The
  // rows build on one another, so their order matters.
  for (const auto& s : steps) {
    window->sendPress(s.press);
    ASSERT_EQ(engine.focusedView(), control->segments()[size_t(s.focused)]) << Press::name(s.press.type);
    EXPECT_EQ(control->selectedSegmentIndex(), s.selected);
    EXPECT_EQ(picks, s.picks);
  }
  // A tap picks too.
  const image::Rect third = control->segments()[2]->frame();
  // The touch point is in the window's coordinates, so the segment's offset is added to the
  // control's; 10 points further in lies within the segment.
  const image::Point at{control->frame().origin.x + third.origin.x + 10, control->frame().origin.y + 10};
  window->sendTouch({Touch::Phase::kBegan, at});
  window->sendTouch({Touch::Phase::kEnded, at});
  EXPECT_EQ(picks, (std::vector<int64_t>{1, 2, 0, 2}));

  // Disabled, no segment takes the focus and a press picks nothing.
  control->setEnabled(false);
  EXPECT_NE(focusAfterUpdate(), control->segments()[0]);
  for (const auto& s : control->segments()) EXPECT_FALSE(FocusEngine::isFocusable(*s));
  // Called directly, past the focus and press checks, to show that segmentPicked tests the enabled
  // state itself.
  control->segmentPicked(*control->segments()[0]);
  EXPECT_EQ(picks.size(), 4u);
  control->setEnabled(true);
  EXPECT_EQ(focusAfterUpdate(), control->segments()[2]);
}

TEST_F(SegmentedControlTest, TitleColoursComeFromTheStateAttributesAndTheDumpNamesTheSegments) {
  // Both colours are white and differ in alpha alone, so the comparisons below tell which state's
  // attributes were used.
  const image::Color normal{1, 1, 1, 0.4}, selected{1, 1, 1, 1};
  control->setTitleTextAttributes({{kColorAttribute, colorValue(normal)}}, controlstate::kNormal);
  control->setTitleTextAttributes({{kColorAttribute, colorValue(selected)}}, controlstate::kSelected);
  control->setSelectedSegmentIndex(2);
  ASSERT_EQ(focusAfterUpdate(), control->segments()[2]);
  // Focused: dark on the white capsule; selected, unfocused: the selected colour; the rest the normal one.
  EXPECT_EQ(control->segments()[2]->titleLabel()->textColor(), (image::Color{0, 0, 0, 1}));
  EXPECT_EQ(control->segments()[2]->backgroundColor(), (image::Color{1, 1, 1, 1}));
  EXPECT_EQ(control->segments()[0]->titleLabel()->textColor(), normal);
  // One move must restyle both ends: segment 2 loses the focus and takes the selected colour,
  // segment 1 gains it and turns dark.
  ASSERT_TRUE(window->focusEngine().move(Direction::kLeft));
  EXPECT_EQ(control->segments()[2]->titleLabel()->textColor(), selected);
  EXPECT_EQ(control->segments()[1]->titleLabel()->textColor(), (image::Color{0, 0, 0, 1}));
  // A focused colour of its own wins over the capsule's dark text.
  control->setTitleTextAttributes({{kColorAttribute, colorValue({0.2, 0.2, 0.2, 1})}}, controlstate::kFocused);
  EXPECT_EQ(control->segments()[1]->titleLabel()->textColor(), (image::Color{0.2, 0.2, 0.2, 1}));
  // A font set for the normal state is every segment's.
  const Font big = Font::preferred(TextStyle::kTitle3);
  // The colour is passed again because a call replaces the state's whole attribute set; with the
  // font alone, the normal colour would be lost.
  control->setTitleTextAttributes({{kColorAttribute, colorValue(normal)}, {text::kFontAttributeName, big.toValue()}},
                                  controlstate::kNormal);
  EXPECT_EQ(control->segments()[0]->titleLabel()->font(), big);

  auto dump = Screen::main().dump()->entry("window");
  // Searches depth first by class name, so the test does not depend on where in the window the
  // control sits. Null means it was not found.
  std::function<ValueRef(const ValueRef&)> findControl = [&](const ValueRef& v) -> ValueRef {
    if (v->entry("class")->str() == "SegmentedControl") return v;
    if (auto subs = v->entry("subviews"))
      for (const auto& s : subs->elements())
        if (auto f = findControl(s)) return f;
    return nullptr;
  };
  ValueRef d = findControl(dump);
  ASSERT_TRUE(d);
  int64_t selectedIndex = -1;
  ASSERT_TRUE(d->entry("selectedSegmentIndex")->numberAs(selectedIndex));
  EXPECT_EQ(selectedIndex, 2);
  int64_t state = -1;
  ASSERT_TRUE(d->entry("state")->numberAs(state));
  // The focus lies on a segment and not on the control, so the control's own state stays normal.
  EXPECT_EQ(state, int64_t(controlstate::kNormal));
  ASSERT_EQ(d->entry("segments")->elements().size(), 3u);
  EXPECT_EQ(d->entry("segments")->elements()[1]->str(), "Feed");
  const auto& segs = d->entry("subviews")->elements();
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[2]->entry("title")->str(), "Saved");
  // Selection and focus are reported separately: segment 2 is still selected while segment 1 has
  // held the focus since the move left.
  EXPECT_TRUE(segs[2]->entry("selected")->boolValue());
  EXPECT_TRUE(segs[1]->entry("focused") && segs[1]->entry("focused")->boolValue());
  EXPECT_EQ(segs[2]->entry("accessibilityLabel")->str(), "Saved");
}

}  // namespace
}  // namespace plat::ui
