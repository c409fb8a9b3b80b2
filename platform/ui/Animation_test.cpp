/*
 * Checks animations from the bottom up: timing curves alone, then values at given times, then
 * layers that show animated values over an unchanged model, and last view animations driven by a
 * ManualClock. Layer tests pass times in directly, while the view tests advance the clock so that
 * frames and completions happen without real waiting.
 */
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewAnimation.h"

namespace plat::ui {
namespace {

TEST(TimingCurveTest, NamedCurvesKeepTheirEndsAndShape) {
  for (const auto& c : {TimingFunction::linear(), TimingFunction::easeIn(), TimingFunction::easeOut(),
                        TimingFunction::easeInEaseOut(), TimingFunction::defaultCurve()}) {
    // The ends are compared exactly: if a curve gave slightly less than 1 at its end, a forwards
    // fill would hold a value short of the last one.
    EXPECT_EQ(c.evaluate(0), 0);
    EXPECT_EQ(c.evaluate(1), 1);
    EXPECT_EQ(c.evaluate(-1), 0);
    EXPECT_EQ(c.evaluate(2), 1);
  }
  EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.3), 0.3);
  EXPECT_LT(TimingFunction::easeIn().evaluate(0.3), 0.3);
  EXPECT_GT(TimingFunction::easeOut().evaluate(0.3), 0.3);
  EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-9);  // symmetric
  // A curve whose x and y control points are equal is the straight line.
  EXPECT_NEAR(TimingFunction(0.3, 0.3, 0.7, 0.7).evaluate(0.42), 0.42, 1e-9);
}

// One row of the table. When shows is false, expected is not looked at and its 0 is only a filler.
struct ValueCase {
  const char* name;
  std::vector<Animation::Value> values;
  std::vector<double> keyTimes;
  FillMode fill;
  double at;  // seconds after the begin (duration 2)
  bool shows;
  double expected;
};

class KeyTimesTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(KeyTimesTable, ValueAtATime) {
  const ValueCase& c = GetParam();
  auto a = Animation::keyframe("opacity", c.values, c.keyTimes, 2);
  // A begin time other than zero shows that fractions are counted from the begin, not from the
  // clock's zero.
  a->beginTime = 10;
  a->fillMode = c.fill;
  Animation::Value v;
  ASSERT_EQ(a->valueAt(10 + c.at, v), c.shows);
  // valueAt leaves v empty when nothing shows, so v[0] may be read only in this branch.
  if (c.shows) {
    EXPECT_NEAR(v[0], c.expected, 1e-9);
  }
}

// The duration is 2, so at = 1.5 is fraction 0.75: with even spacing that is halfway from 10 to
// 30, giving 20. With key times, at = 0.8 is fraction 0.4, half of the way to 0.8, giving 5; at =
// 1.8 is 0.9, halfway between 0.8 and 1, giving 20.
INSTANTIATE_TEST_SUITE_P(
    Animations, KeyTimesTable,
    ::testing::Values(ValueCase{"basicHalfway", {{0}, {10}}, {}, FillMode::kRemoved, 1, true, 5},
                      ValueCase{"evenlySpacedKeyframes", {{0}, {10}, {30}}, {}, FillMode::kRemoved, 1.5, true, 20},
                      ValueCase{"keyTimesPlaceTheValues", {{0}, {10}, {30}}, {0, 0.8, 1}, FillMode::kRemoved, 0.8,
                                true, 5},
                      ValueCase{"afterTheKeyTime", {{0}, {10}, {30}}, {0, 0.8, 1}, FillMode::kRemoved, 1.8, true, 20},
                      ValueCase{"beforeBeginRemoved", {{0}, {10}}, {}, FillMode::kRemoved, -1, false, 0},
                      ValueCase{"beforeBeginBackwards", {{4}, {10}}, {}, FillMode::kBackwards, -1, true, 4},
                      ValueCase{"afterEndRemoved", {{0}, {10}}, {}, FillMode::kRemoved, 3, false, 0},
                      ValueCase{"afterEndForwards", {{0}, {10}}, {}, FillMode::kForwards, 3, true, 10},
                      ValueCase{"bothHoldsEitherEnd", {{2}, {10}}, {}, FillMode::kBoth, -5, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayerAnimationTest, KeyPathsChangeWhatIsShownNotTheModel) {
  LayerRef l = Layer::make();
  l->setPosition({100, 50});
  auto a = Animation::basic("position.x", {0}, {200}, 4);
  a->beginTime = 1;
  l->addAnimation(a, "slide");
  EXPECT_DOUBLE_EQ(l->presentation(3).position.x, 100);  // halfway: 0 + 200 / 2
  EXPECT_DOUBLE_EQ(l->presentation(3).position.y, 50);
  EXPECT_DOUBLE_EQ(l->model().position.x, 100);
  auto spin = Animation::basic("transform.rotation.z", {0}, {M_PI}, 2);
  spin->beginTime = 1;
  l->addAnimation(spin, "spin");
  // Time 2 is half of the two-second span that starts at 1, so the angle is pi / 2, with cosine 0
  // and sine 1.
  const Transform3D t = l->presentation(2).transform;
  EXPECT_NEAR(t.m[0][0], 0, 1e-12);  // a quarter turn
  EXPECT_NEAR(t.m[0][1], 1, 1e-12);
}

TEST(LayerAnimationTest, CompletionsRunOnceFinishedOrInterrupted) {
  LayerRef l = Layer::make();
  std::vector<std::pair<int, bool>> calls;
  auto make = [&](int id) {
    auto a = Animation::basic("opacity", {0}, {1}, 1);
    a->beginTime = 5;
    a->completion = [&calls, id](bool finished) { calls.emplace_back(id, finished); };
    return a;
  };
  // Adding under a key already in use completes the older animation with false at once, which is
  // why id 1 comes first in the expected calls.
  l->addAnimation(make(1), "fade");
  l->addAnimation(make(2), "fade");  // replaces the first
  l->addAnimation(make(3), "other");
  l->removeAnimation("other");
  // Only animation 2 is left, running from 5 to 6. The result is true while it still runs at 5.5
  // and false once it ends at 6; the call at 7 must not complete it again.
  EXPECT_TRUE(l->finishAnimations(5.5));
  EXPECT_FALSE(l->finishAnimations(6));
  EXPECT_FALSE(l->finishAnimations(7));
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}, {3, false}, {2, true}}));
  EXPECT_TRUE(l->animationKeys().empty());
}

TEST(ViewAnimationClockTest, AlphaAnimatesOnTheManualClockAndCompletesOnce) {
  ManualClock clock;
  auto view = std::make_shared<View>(image::makeRect(0, 0, 10, 10));
  // The view goes into the main screen's window, which outlives the test, so it has to be removed
  // again at the end.
  Screen::main().window()->addSubview(view);
  view->setAlpha(0);
  std::vector<bool> first, second;
  ViewAnimation::animate(1.0, 0, 3 << 16 /* linear */, [&] { view->setAlpha(1); },
                         [&](bool finished) { first.push_back(finished); });
  EXPECT_EQ(view->alpha(), 1);  // the model at once
  clock.advance(0.5);
  // The model already holds 1; half a second into a linear one-second fade, the presentation is
  // still near 0.5.
  EXPECT_NEAR(view->layer()->presentation(UIClock::now()).opacity, 0.5, 0.02);
  EXPECT_TRUE(first.empty());
  // This brings the total to 1.1 seconds, past the end. The further second after it shows that the
  // completion does not come twice.
  clock.advance(0.6);
  EXPECT_EQ(first, std::vector<bool>{true});
  clock.advance(1.0);
  EXPECT_EQ(first, std::vector<bool>{true});

  // A second animation of the property interrupts the first, which completes false.
  ViewAnimation::animate(1.0, [&] { view->setAlpha(0.2); }, [&](bool f) { first.push_back(f); });
  clock.advance(0.3);
  // Starts 0.3 seconds into a one-second animation of the same property, so the earlier one is cut
  // off and adds false to first.
  ViewAnimation::animate(0.5, 0, ViewAnimation::kBeginFromCurrentState, [&] { view->setAlpha(0.9); },
                         [&](bool f) { second.push_back(f); });
  clock.advance(1.0);
  EXPECT_EQ(first, (std::vector<bool>{true, false}));
  EXPECT_EQ(second, std::vector<bool>{true});
  // With no animation left, the display link must stop and the screen count as idle; a link left
  // running would keep producing frames for nothing.
  EXPECT_FALSE(DisplayLink::running());
  EXPECT_TRUE(Screen::main().idle());
  view->removeFromSuperview();
}

TEST(ViewAnimationClockTest, InstantModeEndsAtTheNextFrame) {
  ManualClock clock;
  // Instant mode is set for the whole UIClock, not for this view, so it is switched off again
  // before the test ends; otherwise later tests would inherit it.
  UIClock::setInstant(true);
  auto view = std::make_shared<View>(image::makeRect(0, 0, 10, 10));
  Screen::main().window()->addSubview(view);
  std::vector<bool> done;
  ViewAnimation::animate(5.0, [&] { view->setFrame(image::makeRect(50, 50, 20, 20)); },
                         [&](bool f) { done.push_back(f); });
  // The frame change puts no animation on the layer in this mode, yet the completion still waits
  // for a frame, so the clock has to move before it is checked.
  EXPECT_TRUE(view->layer()->animationKeys().empty());
  clock.advance(2 * DisplayLink::kFrameInterval);
  EXPECT_EQ(done, std::vector<bool>{true});
  UIClock::setInstant(false);
  view->removeFromSuperview();
}

}  // namespace
}  // namespace plat::ui
