#include "podcasts/Source/Classes/Views/BWSwitch.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/ui/Touch.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

using plat::ui::Touch;

// The images come from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

class BWSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_shared<plat::ui::Window>(plat::image::makeRect(0, 0, 400, 300));
    switch_ = std::make_shared<BWSwitch>();
    switch_->sizeToFit();
    switch_->setFrame(plat::image::makeRect(100, 100, switch_->frame().size.width, switch_->frame().size.height));
    window_->addSubview(switch_);
    window_->layoutIfNeeded();
    switch_->addTarget(this, "changed", [this](plat::ui::Control&) { ++changes_; },
                       plat::ui::controlevent::kValueChanged);
  }
  // A touch at a point of the switch, `after` seconds on.
  plat::ui::ViewRef touch(Touch::Phase phase, double x, double y = 15, double after = 0) {
    clock_.advance(after);
    return window_->sendTouch({phase, {100 + x, 100 + y}, plat::ui::UIClock::now()});
  }
  double knobX() const { return switch_->thumbView()->frame().origin.x; }

  plat::ManualClock clock_;
  std::shared_ptr<plat::ui::Window> window_;
  std::shared_ptr<BWSwitch> switch_;
  int changes_ = 0;
};

TEST_F(BWSwitchTest, BuildsItsViewsFromTheImages) {
  ASSERT_TRUE(switch_->thumbImageView()->image());
  EXPECT_EQ(switch_->frame().size.width, 60);
  EXPECT_EQ(switch_->frame().size.height, 31);
  EXPECT_EQ(switch_->thumbView()->frame(), plat::image::makeRect(0, 0, 27, 27));
  EXPECT_EQ(switch_->thumbImageView()->frame(), plat::image::makeRect(-1, -1, 31, 31));
  EXPECT_EQ(switch_->thumbRectForOn(true), plat::image::makeRect(33, 0, 27, 27));
  EXPECT_EQ(switch_->subviews().front(), switch_->backgroundImageView());  // the knob above the track
}

TEST_F(BWSwitchTest, AQuickTouchTogglesWithOneEventAndASlowOneKeepsTheValue) {
  touch(Touch::Phase::kBegan, 13);
  EXPECT_TRUE(switch_->thumbImageView()->isHighlighted());
  touch(Touch::Phase::kMoved, 16, 15, 0.1);
  touch(Touch::Phase::kEnded, 16, 15, 0.1);
  EXPECT_TRUE(switch_->isOn());
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(switch_->thumbImageView()->isHighlighted());
  EXPECT_EQ(knobX(), 33);

  touch(Touch::Phase::kBegan, 46);
  touch(Touch::Phase::kEnded, 46, 15, 0.5);  // not under 0.5 s: no tap, and the knob stayed on the right
  EXPECT_TRUE(switch_->isOn());
  EXPECT_EQ(changes_, 1);
}

TEST_F(BWSwitchTest, DragsStayInTheTrackAndReleasePastTheMiddleTurnsOn) {
  struct Case {
    double to;
    double knobWhileDragging;
    bool on;
    int changes;
  } cases[] = {
      {200, 33, true, 1},   // far past the end: held at the end, on
      {-200, 0, true, 1},   // pushed left from off: the knob did not move, so by its movement a tap
      {20, 20, true, 1},    // middle 33.5 beyond 30
      {10, 10, false, 0},   // middle 23.5, not a tap (moved 10)
  };
  for (const auto& c : cases) {
    switch_->setOn(false);
    changes_ = 0;
    touch(Touch::Phase::kBegan, 13);
    touch(Touch::Phase::kMoved, 13 + c.to, 15, 0.05);
    EXPECT_EQ(knobX(), c.knobWhileDragging) << c.to;
    touch(Touch::Phase::kEnded, 13 + c.to, 15, 0.05);
    EXPECT_EQ(switch_->isOn(), c.on) << c.to;
    EXPECT_EQ(changes_, c.changes) << c.to;
  }
}

TEST_F(BWSwitchTest, ACancelledTouchUsesTheFingersOffsetForTheTapTest) {
  touch(Touch::Phase::kBegan, 13);
  touch(Touch::Phase::kMoved, 13 - 30, 15, 0.05);  // the knob cannot move left, the finger did
  touch(Touch::Phase::kCancelled, 13 - 30, 15, 0.05);
  EXPECT_FALSE(switch_->isOn());
  EXPECT_EQ(changes_, 0);
}

TEST_F(BWSwitchTest, TouchesUpTo25PointsOutsideStartTracking) {
  EXPECT_EQ(touch(Touch::Phase::kBegan, -20), switch_);
  EXPECT_TRUE(switch_->isTracking());
  touch(Touch::Phase::kCancelled, -20);
  EXPECT_NE(touch(Touch::Phase::kBegan, -30), switch_);
  EXPECT_FALSE(switch_->isTracking());
}

TEST_F(BWSwitchTest, SetOnAndSwipesSendNothing) {
  switch_->setOn(false);
  switch_->setOn(true);
  EXPECT_EQ(knobX(), 33);
  switch_->setOn(true);  // the current value: laid out again, nothing sent
  switch_->swiped(plat::ui::Direction::kLeft);
  EXPECT_FALSE(switch_->isOn());
  switch_->swiped(plat::ui::Direction::kUp);
  EXPECT_FALSE(switch_->isOn());
  switch_->swiped(plat::ui::Direction::kRight);
  EXPECT_TRUE(switch_->isOn());
  EXPECT_EQ(changes_, 0);
}

}  // namespace
