/*
 * Drives tap, long-press, pan and swipe recognizers through a window, with presses starting at the
 * focused control and touches at points on the screen. Each Scene puts its recognizers on a panel
 * that holds a control, so the tests can show how a gesture on a superview competes with the view
 * inside it. Touch times are passed in by hand, so no test waits.
 */
#include "platform/ui/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

using State = GestureRecognizer::State;

struct Scene {
  std::shared_ptr<Window> window = std::make_shared<Window>(image::makeRect(0, 0, 1920, 1080));
  std::shared_ptr<View> panel = std::make_shared<View>(image::makeRect(100, 100, 800, 600));
  // Placed inside the panel, so it covers 200 to 400 across and 200 to 300 down in the window: a
  // touch at (250, 250) hits it, one at (500, 500) hits only the panel.
  std::shared_ptr<Control> control = std::make_shared<Control>(image::makeRect(100, 100, 200, 100));
  std::vector<State> seen;
  Scene() {
    window->makeKeyAndVisible();
    window->addSubview(panel);
    panel->addSubview(control);
    // Presses are offered from the focused view outwards, so the control must have focus before a
    // test sends one.
    window->focusEngine().updateFocusIfNeeded();
  }
  template <typename T>
  std::shared_ptr<T> add() {
    // The action holds this Scene by address, so a Scene must stay where it was built while its
    // recognizers can still fire.
    auto g = std::make_shared<T>([this](GestureRecognizer& r) { seen.push_back(r.state()); });
    panel->addGestureRecognizer(g);
    return g;
  }
  void touch(Touch::Phase phase, double x, double y, double t) { window->sendTouch({phase, {x, y}, t}); }
};

TEST(GestureRecognizerPresses, TapAndLongPressByPressType) {
  const struct {
    Press press;
    bool tapTakes, longTakes;
  } table[] = {
      {{Press::Type::kSelect, false}, true, false},
      {{Press::Type::kSelect, true}, false, true},
      {{Press::Type::kPlayPause, false}, false, false},
      {{Press::Type::kMenu, true}, false, false},
  };
  for (const auto& row : table) {
    Scene s;
    ASSERT_EQ(s.window->focusEngine().focusedView(), s.control);
    int actions = 0;
    s.control->addTarget(&s, "primary", [&](Control&) { ++actions; }, controlevent::kPrimaryActionTriggered);
    auto tap = s.add<TapGestureRecognizer>();
    auto hold = s.add<LongPressGestureRecognizer>();
    const bool handled = s.window->sendPress(row.press).handled;
    EXPECT_EQ(tap->state() == State::kEnded, row.tapTakes);
    EXPECT_EQ(hold->state() == State::kEnded, row.longTakes);
    // A press a recognizer took never reaches the responder chain.
    EXPECT_EQ(actions, row.press.type == Press::Type::kSelect && !row.tapTakes && !row.longTakes ? 1 : 0);
    if (row.tapTakes || row.longTakes) {
      EXPECT_TRUE(handled);
    }
    if (row.longTakes) {
      // One held press reports twice, as began and then ended.
      EXPECT_EQ(s.seen, (std::vector<State>{State::kBegan, State::kEnded}));
    }
  }
  Scene s;
  auto tap = s.add<TapGestureRecognizer>();
  tap->setAllowedPressTypes({Press::Type::kPlayPause});
  EXPECT_TRUE(s.window->sendPress({Press::Type::kPlayPause, false}).handled);
  EXPECT_EQ(tap->state(), State::kEnded);
}

TEST(GestureRecognizerTouches, APanTakesTheTouchFromTheControlOnceItBegins) {
  Scene s;
  auto pan = s.add<PanGestureRecognizer>();
  int ups = 0;
  s.control->addTarget(&s, "up", [&](Control&) { ++ups; }, controlevent::kTouchUpInside | controlevent::kTouchUpOutside);
  s.touch(Touch::Phase::kBegan, 250, 250, 0);
  EXPECT_TRUE(s.control->isTracking());
  // 5 points from the start is too little to begin a pan, while the 30 points of the next move are
  // enough.
  s.touch(Touch::Phase::kMoved, 255, 250, 0.05);
  EXPECT_EQ(pan->state(), State::kPossible);
  s.touch(Touch::Phase::kMoved, 280, 250, 0.1);
  EXPECT_EQ(pan->state(), State::kBegan);
  EXPECT_FALSE(s.control->isTracking());  // cancelled
  s.touch(Touch::Phase::kMoved, 300, 260, 0.15);
  s.touch(Touch::Phase::kEnded, 300, 260, 0.2);
  EXPECT_EQ(s.seen, (std::vector<State>{State::kBegan, State::kChanged, State::kEnded}));
  // Measured from where the touch went down, not from where the pan began: 300 - 250 = 50 across
  // and 260 - 250 = 10 down.
  EXPECT_EQ(pan->translation().x, 50);
  EXPECT_EQ(pan->translation().y, 10);
  // The cancelled control hears nothing of the release, neither inside nor outside.
  EXPECT_EQ(ups, 0);
}

TEST(GestureRecognizerTouches, SwipesByDirectionAndDistanceAndATap) {
  const struct {
    double dx, dy;
    bool recognized;
    Direction direction;
  } table[] = {
      {-80, 10, true, Direction::kLeft},
      {80, 0, false, Direction::kRight},   // not an allowed direction
      {-30, 0, false, Direction::kLeft},   // too short
      {-20, -90, true, Direction::kUp},
  };
  for (const auto& row : table) {
    Scene s;
    auto swipe = s.add<SwipeGestureRecognizer>();
    swipe->setDirections({Direction::kLeft, Direction::kUp});
    s.touch(Touch::Phase::kBegan, 500, 500, 0);
    s.touch(Touch::Phase::kEnded, 500 + row.dx, 500 + row.dy, 0.2);
    EXPECT_EQ(swipe->state() == State::kEnded, row.recognized) << row.dx << "," << row.dy;
    if (row.recognized) {
      EXPECT_EQ(swipe->direction(), row.direction);
    }
  }
  Scene s;
  auto tap = s.add<TapGestureRecognizer>();
  s.touch(Touch::Phase::kBegan, 500, 500, 0);
  s.touch(Touch::Phase::kEnded, 504, 503, 0.1);
  EXPECT_EQ(tap->state(), State::kEnded);
  // The same recognizer reads a second touch, this time without movement, so only the full second
  // between down and up can fail it.
  s.touch(Touch::Phase::kBegan, 500, 500, 1);
  s.touch(Touch::Phase::kEnded, 500, 500, 2);  // held too long
  EXPECT_EQ(tap->state(), State::kFailed);
}

}  // namespace
}  // namespace plat::ui
