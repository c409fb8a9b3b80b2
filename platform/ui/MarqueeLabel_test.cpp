/*
 * Checks when a marquee label scrolls, how its track moves and what ends or remakes it. Each test
 * makes a ManualClock first, then starts the marquee on a label already laid out. Time passes as
 * the test advances that clock, so positions can be compared with exact numbers.
 */
#include "platform/ui/MarqueeLabel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock/ManualClock.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {
namespace {

const std::string kLong = "A title far too long to be shown whole in a narrow label";
const std::string kShort = "Short";

double shownX(const View& v) { return v.layer()->presentation(UIClock::now()).position.x; }

// Lays the label out before returning it, since a text takes effect at layout; a test can then
// start the marquee and look at the result without a layout of its own.
std::shared_ptr<MarqueeLabel> label(const std::string& text, double width = 120) {
  auto l = std::make_shared<MarqueeLabel>(image::makeRect(0, 0, width, 30));
  l->setText(text);
  l->layoutIfNeeded();
  return l;
}

// Scrolling needs both the wish and a text wider than the label.
TEST(MarqueeLabelTest, ScrollsOnlyARunningMarqueeWithATextTooWide) {
  ManualClock clock;
  struct Case {
    const std::string& text;
    bool running, scrolls;
  } cases[] = {{kLong, true, true}, {kLong, false, false}, {kShort, true, false}, {kShort, false, false}};
  for (const Case& c : cases) {
    auto l = label(c.text);
    l->setMarqueeRunning(c.running);
    EXPECT_EQ(l->isScrolling(), c.scrolls) << c.text << " " << c.running;
    // The track and the clipping come and go with the scrolling; a label that stands still has
    // neither.
    EXPECT_EQ(bool(l->track()), c.scrolls);
    EXPECT_EQ(l->clipsToBounds(), c.scrolls);
    if (c.scrolls) {
      EXPECT_TRUE(l->track()->layer()->animation(MarqueeLabel::kScrollKey));
    }
  }
}

TEST(MarqueeLabelTest, TheTrackRestsThenMovesLeftAtItsSpeedAndGoesRound) {
  ManualClock clock;
  auto l = label(kLong);
  l->setMarqueeRunning(true);
  ASSERT_TRUE(l->isScrolling());
  // Held so that the last check can tell that going round keeps the same track.
  const ViewRef track = l->track();
  ASSERT_EQ(track->subviews().size(), 2u);
  const double w = l->textWidth();
  // The text twice, a gap apart.
  EXPECT_EQ(track->subviews()[0]->frame(), image::makeRect(0, 0, w, 30));
  EXPECT_EQ(track->subviews()[1]->frame(), image::makeRect(w + MarqueeLabel::kGap, 0, w, 30));
  const double rest = shownX(*track);
  clock.advance(MarqueeLabel::kPauseSeconds - 0.5);
  EXPECT_DOUBLE_EQ(shownX(*track), rest);
  // Now 3 s in: 2 s of rest, then 1 s at 30 points a second, so 30 points left of rest.
  clock.advance(1.5);
  EXPECT_NEAR(shownX(*track), rest - MarqueeLabel::kPointsPerSecond, 1e-6);
  // Past the end of a cycle it starts again from rest.
  clock.advance(l->cycleSeconds() - MarqueeLabel::kPauseSeconds - 1);
  EXPECT_TRUE(track->layer()->animation(MarqueeLabel::kScrollKey));
  // The step before ended at 3 + (cycle - 3), exactly one cycle; half a second more falls within
  // the next 2 s rest.
  clock.advance(0.5);
  EXPECT_DOUBLE_EQ(shownX(*track), rest);
  EXPECT_EQ(l->track(), track);
}

TEST(MarqueeLabelTest, StoppingOrAChangeThatFitsEndsTheScrollAndAnotherTextRemakesTheTrack) {
  ManualClock clock;
  auto l = label(kLong);
  l->setMarqueeRunning(true);
  // This reference keeps the old track alive after the label lets go of it, so its state can still
  // be checked.
  ViewRef first = l->track();
  ASSERT_TRUE(first);
  l->setMarqueeRunning(false);
  EXPECT_FALSE(l->isScrolling());
  EXPECT_FALSE(l->track());
  EXPECT_FALSE(first->superview());
  EXPECT_FALSE(first->layer()->animation(MarqueeLabel::kScrollKey));

  // Resumed, then a new long text: a new track for it.
  l->setMarqueeRunning(true);
  first = l->track();
  l->setText(kLong + " and then some");
  l->layoutIfNeeded();
  ASSERT_TRUE(l->isScrolling());
  EXPECT_NE(l->track(), first);
  EXPECT_EQ(l->track()->subviews()[0]->frame().size.width, l->textWidth());

  // A text that fits, or a label grown wide enough, stops it.
  l->setText(kShort);
  l->layoutIfNeeded();
  EXPECT_FALSE(l->isScrolling());
  l->setText(kLong);
  l->layoutIfNeeded();
  EXPECT_TRUE(l->isScrolling());
  // One point wider than the text, clear of the boundary.
  l->setFrame(image::makeRect(0, 0, l->textWidth() + 1, 30));
  l->layoutIfNeeded();
  EXPECT_FALSE(l->isScrolling());
  EXPECT_TRUE(l->marqueeRunning());
}

TEST(MarqueeLabelTest, AnInstantClockScrollsWithoutMoving) {
  ManualClock clock;
  UIClock::setInstant(true);
  auto l = label(kLong);
  l->setMarqueeRunning(true);
  EXPECT_TRUE(l->isScrolling());
  ASSERT_TRUE(l->track());
  EXPECT_FALSE(l->track()->layer()->animation(MarqueeLabel::kScrollKey));
  UIClock::setInstant(false);
}

}  // namespace
}  // namespace plat::ui
