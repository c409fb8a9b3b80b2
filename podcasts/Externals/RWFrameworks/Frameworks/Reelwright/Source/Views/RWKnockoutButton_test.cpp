/*
 * Drives a button in the main window through highlight, selection and hiding, and checks its look.
 * The model values (alpha, filter) take their final state at once, while the presentation opacity
 * follows the clock, so the tests read both and step time by hand.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWKnockoutButton.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"

namespace {

using namespace plat::ui;

double shownAlpha(const RWKnockoutButton& b) { return b.layer()->presentation(UIClock::now()).opacity; }
// Gives 0 when no opacity animation is attached, so a missing fade fails the duration checks.
double fadeDuration(const RWKnockoutButton& b) {
  auto a = b.layer()->animation("opacity");
  return a ? a->duration : 0;
}

class KnockoutButtonTest : public ::testing::Test {
 protected:
  // Adding the button to the window triggers didMoveToSuperview, so each test starts with the
  // unselected look already applied.
  void SetUp() override {
    button_ = RWKnockoutButton::easyTouchButtonWithType(2);
    Screen::main().window()->addSubview(button_);
  }
  void TearDown() override { button_->removeFromSuperview(); }
  plat::ManualClock clock_;
  std::shared_ptr<RWKnockoutButton> button_;
};

TEST_F(KnockoutButtonTest, TheFactoryChargesNothingAndAMoveAppliesTheLookAtOnce) {
  EXPECT_EQ(button_->charge(), 0);
  EXPECT_EQ(button_->mediaButtonType(), 2);
  EXPECT_EQ(button_->alpha(), 0.4);
  EXPECT_EQ(button_->layer()->model().compositingFilter, "plusDarker");
  EXPECT_TRUE(button_->layer()->animationKeys().empty());
  // The same look again does nothing.
  button_->_updateForStateChangeAnimated(true);
  EXPECT_TRUE(button_->layer()->animationKeys().empty());
}

TEST_F(KnockoutButtonTest, HighlightFadesInAndReleaseFadesOutOnTheClock) {
  button_->setHighlighted(true);
  EXPECT_TRUE(button_->_drawingAsSelected());
  EXPECT_EQ(button_->alpha(), 1.0);
  EXPECT_EQ(button_->layer()->model().compositingFilter, "");
  EXPECT_EQ(fadeDuration(*button_), 0.25);
  // Halfway through the 0.25 s fade, so the shown value must lie strictly between the two ends.
  clock_.advance(0.125);
  EXPECT_GT(shownAlpha(*button_), 0.4);
  EXPECT_LT(shownAlpha(*button_), 1.0);
  // The total is now 0.325 s, past the end of the fade, and the animation must be gone.
  clock_.advance(0.2);
  EXPECT_EQ(shownAlpha(*button_), 1.0);
  EXPECT_TRUE(button_->layer()->animationKeys().empty());

  button_->setHighlighted(false);
  EXPECT_EQ(button_->alpha(), 0.4);
  EXPECT_EQ(button_->layer()->model().compositingFilter, "plusDarker");
  EXPECT_EQ(fadeDuration(*button_), 0.5);
  // Still short of the 0.5 s fade; the next step brings the total to 0.55 s.
  clock_.advance(0.45);
  EXPECT_GT(shownAlpha(*button_), 0.4);
  clock_.advance(0.1);
  EXPECT_EQ(shownAlpha(*button_), 0.4);
}

TEST_F(KnockoutButtonTest, SelectionShowsAtOnceAndHighlightOnSelectedKnocksOut) {
  button_->setSelected(true);
  EXPECT_EQ(button_->alpha(), 1.0);
  button_->setHighlighted(true);  // selected XOR highlighted: not drawn as selected
  EXPECT_FALSE(button_->_drawingAsSelected());
  EXPECT_EQ(button_->alpha(), 0.4);
  EXPECT_EQ(button_->layer()->model().compositingFilter, "plusDarker");
}

TEST_F(KnockoutButtonTest, AHiddenButtonChangesAtOnce) {
  // Hiding comes first because the duration is chosen when the highlight changes.
  button_->setHidden(true);
  button_->setHighlighted(true);
  EXPECT_EQ(button_->alpha(), 1.0);
  EXPECT_TRUE(button_->layer()->animationKeys().empty());
}

}  // namespace
