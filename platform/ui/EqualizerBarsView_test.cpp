/*
 * Drives the bars with a manual clock and compares the heights shown on screen, and the identity
 * of the layer animation, before and after each start, stop and advance. A second case checks that
 * the bars' colours are independent.
 */
#include "platform/ui/EqualizerBarsView.h"

#include <gtest/gtest.h>

#include "platform/clock/ManualClock.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// Reads the presentation value, because cycle() only adds an animation and leaves the model height
// at rest.
double shownHeight(const View& bar) { return bar.layer()->presentation(UIClock::now()).bounds.size.height; }

TEST(EqualizerBarsViewTest, BarsMoveOnTheClockWhileAnimatingAndRestWhenStopped) {
  ManualClock clock;
  auto bars = std::make_shared<EqualizerBarsView>(image::makeRect(0, 0, 21, 12));
  Screen::main().window()->addSubview(bars);
  ASSERT_EQ(bars->subviews().size(), size_t(EqualizerBarsView::kDefaultBars));
  // Three bars of 5.25 points with gaps of half a bar across 21, standing on the bottom edge.
  EXPECT_EQ(bars->subviews()[2]->frame(), image::makeRect(15.75, 12 * (1 - EqualizerBarsView::kRestFraction), 5.25,
                                                          12 * EqualizerBarsView::kRestFraction));
  bars->startAnimating();
  const auto& bar = *bars->subviews()[0];
  // Kept so that a restart, which would put a new object under the same key, can be told from no
  // restart.
  const AnimationRef cycle = bar.layer()->animation(EqualizerBarsView::kCycleKey);
  ASSERT_TRUE(cycle);
  const double start = shownHeight(bar);
  // The cycle has seven steps between eight values. The first takes bar 0 from 0.35 to 1.0 of the
  // height, here from 4.2 towards 12.
  clock.advance(EqualizerBarsView::kCycleSeconds / 7);
  EXPECT_NE(shownHeight(bar), start);
  // A second start restarts nothing.
  bars->startAnimating();
  EXPECT_EQ(bar.layer()->animation(EqualizerBarsView::kCycleKey), cycle);
  // Past a whole cycle the bars go round again.
  clock.advance(EqualizerBarsView::kCycleSeconds);
  // The first cycle has finished by now, and its completion has added the next one under the same
  // key.
  EXPECT_TRUE(bar.layer()->animation(EqualizerBarsView::kCycleKey));
  bars->stopAnimating();
  EXPECT_FALSE(bars->isAnimating());
  EXPECT_FALSE(bar.layer()->animation(EqualizerBarsView::kCycleKey));
  // With the animation gone the model height shows again: 12 * 0.35 = 4.2.
  EXPECT_DOUBLE_EQ(shownHeight(bar), 12 * EqualizerBarsView::kRestFraction);
  // Resumed, it animates again.
  bars->startAnimating();
  EXPECT_TRUE(bar.layer()->animation(EqualizerBarsView::kCycleKey));
  bars->stopAnimating();
  // The main screen's window outlives this test, so the view must be taken out of it.
  bars->removeFromSuperview();
}

TEST(EqualizerBarsViewTest, EachBarTakesItsOwnColour) {
  EqualizerBarsView bars(image::makeRect(0, 0, 21, 12), 4);
  ASSERT_EQ(bars.subviews().size(), 4u);
  bars.subviews()[1]->setBackgroundColor(image::Color{1, 0, 0, 1});
  EXPECT_EQ(bars.subviews()[1]->backgroundColor(), (image::Color{1, 0, 0, 1}));
  EXPECT_EQ(bars.subviews()[0]->backgroundColor(), (image::Color{1, 1, 1, 0.4}));
}

}  // namespace
}  // namespace plat::ui
