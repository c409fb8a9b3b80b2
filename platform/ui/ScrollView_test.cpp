/*
 * Runs a ScrollView inside the main screen's window, with made-up touches and a ManualClock, and
 * checks offsets against the order of the delegate's notices. drag() plays a finger and releases
 * it; advancing the clock then carries the resulting motion on, so no test waits in real time. The
 * fixture adds its view to the shared screen and takes it out again, which keeps the tests apart.
 * The last test uses a RefreshControl alone to check how observers are called.
 */
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {
namespace {

// Keeps the notices in the order heard. It leaves scrollViewWillEndDragging alone, so a release
// goes on to the offset the view proposes.
struct Events : ScrollViewDelegate {
  std::vector<std::string> told;
  int scrolls = 0;
  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  void scrollViewWillBeginDragging(ScrollView&) override { told.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    told.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { told.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { told.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { told.push_back("didEndScrollingAnimation"); }
};

// A finger drawn through the points at the display's rate.
void drag(ManualClock& clock, std::vector<image::Point> points) {
  auto& window = *Screen::main().window();
  window.sendTouch({Touch::Phase::kBegan, points.front(), UIClock::now()});
  for (size_t i = 1; i < points.size(); ++i) {
    clock.advance(DisplayLink::kFrameInterval);
    window.sendTouch({Touch::Phase::kMoved, points[i], UIClock::now()});
  }
  // The lift comes at the same instant as the last move, so the release counts as a fling and
  // keeps its speed. A single point would be a tap with no moves.
  window.sendTouch({Touch::Phase::kEnded, points.back(), UIClock::now()});
}

class ScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scroll = std::make_shared<ScrollView>(image::makeRect(0, 0, 400, 400));
    // The offset can rest from 0 to 3600 vertically. The content is no wider than the view, so
    // nothing scrolls sideways.
    scroll->setContentSize({400, 4000});
    scroll->setDelegate(&events);
    Screen::main().window()->addSubview(scroll);
  }
  // The window shares ownership, so the view must leave it here. Members then go in reverse order:
  // the view before the events object it points to.
  void TearDown() override { scroll->removeFromSuperview(); }
  ManualClock clock;
  Events events;
  std::shared_ptr<ScrollView> scroll;
};

TEST_F(ScrollViewTest, AFlingDeceleratesToRestAndTellsEachEndOnce) {
  // The pan begins at the move to 360, so the first 20 points do not count and 360 - 240 = 120 do.
  // The last moves are 40 points a frame, which sets the release speed.
  drag(clock, {{200, 380}, {200, 360}, {200, 320}, {200, 280}, {200, 240}});
  const double released = scroll->contentOffset().y;
  EXPECT_NEAR(released, 120, 1e-9);  // the finger's way since the pan began
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_EQ(events.told,
            (std::vector<std::string>{"willBeginDragging", "didEndDragging decelerating", "willBeginDecelerating"}));
  // 2400 points per second falling by 0.998 per millisecond: about 1200 points further, in about 3 s.
  clock.advance(1.0);
  EXPECT_TRUE(scroll->isDecelerating());
  const double midway = scroll->contentOffset().y;
  // The decay formula gives about 1037 points after one second, so 600 is a loose bound.
  EXPECT_GT(midway, released + 600);
  clock.advance(4.0);
  EXPECT_FALSE(scroll->isDecelerating());
  // The coast is cut off at 5 points per second, about 2.5 points short of the formula's limit of
  // 1199, well within the tolerance.
  EXPECT_NEAR(scroll->contentOffset().y, released + 2400 / (1000 * -std::log(ScrollView::kDecelerationRate)), 30);
  EXPECT_EQ(events.told.back(), "didEndDecelerating");
  EXPECT_EQ(std::count(events.told.begin(), events.told.end(), "didEndDecelerating"), 1);
  // More time must add no notice to the four already heard, and idle() shows that the motion left
  // no animation or layout request behind.
  clock.advance(1.0);
  EXPECT_EQ(events.told.size(), 4u);
  EXPECT_TRUE(Screen::main().idle());
}

TEST_F(ScrollViewTest, AnimatedScrollsEndOnceAndStopScrollingTellsNothing) {
  scroll->setContentOffset({0, 1000}, true);
  // The exact curve gives 875 at half time; the loose bounds allow for the offset being stepped
  // only once a frame.
  clock.advance(ScrollView::kScrollAnimationDuration / 2);
  EXPECT_GT(scroll->contentOffset().y, 500);  // eased out: past the middle at half time
  EXPECT_LT(scroll->contentOffset().y, 1000);
  clock.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_EQ(scroll->contentOffset(), (image::Point{0, 1000}));
  EXPECT_EQ(events.told, std::vector<std::string>{"didEndScrollingAnimation"});

  scroll->setContentOffset({0, 2000}, true);
  clock.advance(0.1);
  scroll->stopScrolling();
  const double stopped = scroll->contentOffset().y;
  clock.advance(1.0);
  EXPECT_EQ(scroll->contentOffset().y, stopped);
  // The one notice is still that of the first scroll.
  EXPECT_EQ(events.told.size(), 1u);

  // Scroll-to-visible moves the least way; a shown rectangle moves nothing.
  scroll->scrollRectToVisible(image::makeRect(0, 3000, 10, 100), false);
  // The rectangle ends at 3100, and 3100 - 400 = 2700 brings that end to the view's lower edge.
  EXPECT_EQ(scroll->contentOffset().y, 2700);
  scroll->scrollRectToVisible(image::makeRect(0, 2800, 10, 100), false);
  EXPECT_EQ(scroll->contentOffset().y, 2700);
  scroll->scrollRectToVisible(image::makeRect(0, 100, 10, 100), false);
  EXPECT_EQ(scroll->contentOffset().y, 100);
  scroll->scrollRectToVisible(image::makeRect(0, 5000, 10, 100), false);  // beyond the content: its end
  // Showing the rectangle would need 5100 - 400 = 4700, which is clamped to 3600.
  EXPECT_EQ(scroll->contentOffset().y, 3600);
}

TEST_F(ScrollViewTest, ADragBeyondTheEdgeStretchesAndSpringsBack) {
  EXPECT_NEAR(ScrollView::rubberBand(100, 400), 400 * (1 - 1 / (100 * 0.55 / 400 + 1)), 1e-9);
  EXPECT_LT(ScrollView::rubberBand(4000, 400), 400);
  EXPECT_EQ(ScrollView::rubberBand(-50, 400), -ScrollView::rubberBand(50, 400));
  // The inset moves the least offset to -20, so the drag starts at rest on the top edge.
  scroll->setContentInset({20, 0, 0, 0});
  scroll->setContentOffset({0, -20});
  // The pan begins at 120 and goes on 40 points past the edge. The stretch shows 400 * (1 - 1 /
  // 1.055), about 21, so the offset is near -41.
  drag(clock, {{200, 100}, {200, 120}, {200, 140}, {200, 160}});
  const double shown = scroll->contentOffset().y;
  EXPECT_LT(shown, -20);
  EXPECT_GT(shown, -20 - 50);  // stretched less than the finger moved
  clock.advance(ScrollView::kBounceDuration + 0.1);
  EXPECT_EQ(scroll->contentOffset().y, -20);
  // A spring back is a deceleration too and ends with the same notice.
  EXPECT_EQ(events.told.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, APulledRefreshControlBeginsAppliesItsInsetAndEnds) {
  auto refresh = std::make_shared<RefreshControl>();
  std::vector<std::pair<int64_t, int64_t>> states;
  // The -1 defaults would show up in the list if a state were not a number.
  refresh->addObserver(RefreshControl::kStateKey, [&](const std::string&, const ValueRef& old, const ValueRef& now) {
    int64_t a = -1, b = -1;
    old->numberAs(a);
    now->numberAs(b);
    states.emplace_back(a, b);
  });
  int changed = 0;
  refresh->addTarget(
      this, "refresh", [&](Control&) { ++changed; }, controlevent::kValueChanged);
  scroll->setRefreshControl(refresh);
  EXPECT_EQ(scroll->subviews().front(), refresh);  // behind the content
  scroll->layoutIfNeeded();
  EXPECT_EQ(refresh->frame(), image::makeRect(0, -RefreshControl::kHeight, 400, RefreshControl::kHeight));

  // A short pull arms nothing.
  drag(clock, {{200, 100}, {200, 120}, {200, 140}});
  clock.advance(1.0);
  EXPECT_FALSE(refresh->isRefreshing());
  EXPECT_EQ(scroll->contentInset().top, 0);
  // A long one begins refreshing once, then rests below the control.
  drag(clock, {{200, 50}, {200, 150}, {200, 250}, {200, 350}, {200, 450}});
  EXPECT_TRUE(refresh->isRefreshing());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(refresh->appliedInsets().top, RefreshControl::kHeight);
  EXPECT_EQ(scroll->contentInset().top, RefreshControl::kHeight);
  clock.advance(1.0);
  // The applied inset has lowered the least offset, so the spring back stops there rather than at
  // 0.
  EXPECT_EQ(scroll->contentOffset().y, -RefreshControl::kHeight);
  scroll->layoutIfNeeded();
  EXPECT_EQ(refresh->frame().origin.y, -RefreshControl::kHeight);  // its place stays above the content

  refresh->endRefreshing();
  EXPECT_EQ(scroll->contentInset().top, 0);
  EXPECT_EQ(refresh->appliedInsets().top, 0);
  clock.advance(1.0);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  // The first two pairs come from the short pull, the next two from the long one and the last from
  // endRefreshing().
  const std::vector<std::pair<int64_t, int64_t>> want{{0, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 0}};
  EXPECT_EQ(states, want);

  // Begun by code: no value-changed; an own inset survives the round trip.
  scroll->setContentInset({10, 0, 0, 0});
  refresh->beginRefreshing();
  // The second call must change nothing: the inset grows by one kHeight, not two.
  refresh->beginRefreshing();
  EXPECT_EQ(scroll->contentInset().top, 10 + RefreshControl::kHeight);
  refresh->endRefreshing();
  EXPECT_EQ(scroll->contentInset().top, 10);
  EXPECT_EQ(changed, 1);
  refresh->setAttributedTitle(text::AttributedString(u"Updating"));
  EXPECT_EQ(refresh->attributedTitle().utf8(), "Updating");
}

TEST(KeyValueObservingTest, ObserversHearTheirKeyInOrderAndCanLeave) {
  auto made = std::make_shared<RefreshControl>();
  RefreshControl& control = *made;
  std::vector<std::string> heard;
  uint64_t first = 0;
  // The id is captured by reference because it is known only once addObserver() returns. The
  // observer removes itself during its own call, which must not make the later one miss that
  // change.
  first = control.addObserver(RefreshControl::kStateKey, [&](const std::string& key, const ValueRef&, const ValueRef&) {
    heard.push_back("first " + key);
    control.removeObserver(first);
  });
  control.addObserver("other", [&](const std::string&, const ValueRef&, const ValueRef&) { heard.push_back("other"); });
  control.addObserver(RefreshControl::kStateKey,
                      [&](const std::string&, const ValueRef&, const ValueRef&) { heard.push_back("second"); });
  control.beginRefreshing();
  control.endRefreshing();
  // Beginning reaches both observers of the key, ending only the one that stayed, and the observer
  // of the other key hears neither.
  EXPECT_EQ(heard, (std::vector<std::string>{"first refreshControlState", "second", "second"}));
}

}  // namespace
}  // namespace plat::ui
