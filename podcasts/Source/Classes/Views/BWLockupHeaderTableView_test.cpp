/*
 * Drives a real table with a 200-point lockup, a 44-point tucking header and bars of 64 and 49
 * points, then checks offsets, insets and frames against numbers worked out by hand. The fixture
 * owns the views and the bars, and install attaches the headers and runs a layout pass before
 * anything is read. Most expectations follow from a visible offset of 44 − (200 − 40 + 64) = −180.
 * The last test leaves the table alone and covers the search header and the title wrapper.
 */
#include "podcasts/Source/Classes/Views/BWLockupHeaderTableView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Views/BWPodcastDetailHeaderTuckingView.h"
#include "podcasts/Source/Classes/Views/BWPodcastTitleViewWrapper.h"

namespace {

using plat::image::Point;
using plat::image::Rect;
using plat::image::Size;

// A lockup of fixed height that records what the table tells it, so tests can read back the
// separator's alpha.
class Lockup : public plat::ui::View, public BWLockupHeaderViewProtocol {
 public:
  // Of the 200 points, 40 stay under the navigation bar, which leaves the 160 seen in the insets
  // and in the always-pinned height.
  double heightAlwaysTucked() const override { return 40; }
  void setSeparatorAlpha(double alpha) override { separatorAlpha = alpha; }
  void setNavBarMaxY(double y) override { navBarMaxY = y; }
  Size sizeThatFits(Size size) const override { return {size.width, 200}; }
  // The alpha starts at −1, outside the range a table would set, so an expected 0 passes only if
  // setSeparatorAlpha was really called.
  double separatorAlpha = -1, navBarMaxY = 0;
};

class Tucking : public plat::ui::View {
 public:
  // The height ignores the size offered, so the wrapper test can tell this view's own answer from
  // the 100 points it passes in.
  Size sizeThatFits(Size size) const override { return {size.width, 44}; }
};

struct Bars : BWLockupHeaderTableViewDelegate {
  double navigationBarHeightForTableView(BWLockupHeaderTableView&) override { return 64; }
  double tabBarHeightForTableView(BWLockupHeaderTableView&) override { return 49; }
};

class BWLockupHeaderTableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    table = plat::ui::View::make<BWLockupHeaderTableView>(Rect{{0, 0}, {1024, 768}});
    table->setLockupDelegate(bars);
  }
  // The parameters hide the fields of the same names, hence this->. The closing layout pass
  // settles insets and frames before a test reads them.
  void install(bool lockup, bool tucking) {
    if (lockup) table->setLockupHeaderView(this->lockup);
    if (tucking) table->setTuckingHeaderView(this->tucking);
    table->layoutIfNeeded();
  }
  double y() const { return table->contentOffset().y; }
  // One device pixel in points, for example 0.5 at a scale of 2.
  static double px() { return 1.0 / plat::device::mainScreenScale(); }

  std::shared_ptr<BWLockupHeaderTableView> table;
  std::shared_ptr<Lockup> lockup = std::make_shared<Lockup>();
  std::shared_ptr<Tucking> tucking = std::make_shared<Tucking>();
  // The table keeps only a weak pointer to its delegate, so the fixture has to own the bars or
  // both heights would fall back to 0.
  std::shared_ptr<Bars> bars = std::make_shared<Bars>();
};

// With both headers and bars, tucked is 44 − 160 − 64 + px = −180 + px, visible is −180 and pinned
// is 44 − 64 − 0 = −20. Without the tucking header T is 0, giving −224 and −64.
TEST_F(BWLockupHeaderTableViewTest, TheThreeOffsetsFollowTheHeadersAndTheBars) {
  struct Case {
    bool lockup, tucking, bars;
    double tucked, visible, pinned;
  };
  // L 200, A 40, T 44, N 64; P 0.
  for (const Case& c : {Case{false, false, false, px(), 0, 0}, Case{true, false, true, -224 + px(), -224, -64},
                        Case{true, true, true, 44 - 224 + px(), -180, -20}}) {
    SCOPED_TRACE(testing::Message() << c.lockup << c.tucking);
    // Called again by hand so each case gets a new table, with no header left from the case
    // before. The checks after the loop therefore see the last case, the one with both headers and
    // the bars.
    SetUp();
    // Dropping the delegate makes both bar heights 0, so with no headers either, only the pixel in
    // the tucked offset remains.
    if (!c.bars) table->setLockupDelegate({});
    install(c.lockup, c.tucking);
    EXPECT_DOUBLE_EQ(table->contentOffsetForTuckingHeaderTucked(), c.tucked);
    EXPECT_DOUBLE_EQ(table->contentOffsetForTuckingHeaderVisible(), c.visible);
    EXPECT_DOUBLE_EQ(table->contentOffsetForPinningHeaderPinned(), c.pinned);
  }
  // The insets: the lockup's visible part and the bars.
  EXPECT_EQ(table->contentInset().top, 160 + 64);
  EXPECT_EQ(table->contentInset().bottom, 49);
  EXPECT_EQ(table->scrollIndicatorInsets().top, 160 + 64);
  // The lockup's bottom lies at 44, level with the end of the tucking header. At the visible
  // offset the navigation bar ends at −180 + 64 = −116, which is the lockup's top of −156 plus its
  // tucked 40.
  EXPECT_EQ(lockup->frame(), (Rect{{0, 44 - 200}, {1024, 200}}));
  EXPECT_EQ(table->tableHeaderView(), tucking);
  EXPECT_TRUE(table->isTuckingEnabled());
  EXPECT_EQ(table->tableHeaderHideHeight(), 44);
}

TEST_F(BWLockupHeaderTableViewTest, AVisibleOffsetLandsAPixelLowerAndAForcedTuckHoldsUntilADrag) {
  install(true, true);
  // Here visible and tucked − px are both −180, so the request lands on −180 + px, the tucked
  // offset. The 10 requested next matches neither special value and is taken as it is.
  table->setContentOffset(Point{0, table->contentOffsetForTuckingHeaderVisible()});
  EXPECT_DOUBLE_EQ(y(), table->contentOffsetForTuckingHeaderVisible() + px());
  table->setContentOffset(Point{0, 10});
  EXPECT_DOUBLE_EQ(y(), 10);

  table->scrollHeaderTuckedAnimated(false);
  const double tucked = table->contentOffsetForTuckingHeaderTucked();
  EXPECT_DOUBLE_EQ(y(), tucked);
  EXPECT_TRUE(table->forceTucked());
  // While the tuck is forced, a request for 50 leaves the table at the tucked offset.
  table->setContentOffset(Point{0, 50});
  EXPECT_DOUBLE_EQ(y(), tucked);
  // A drag begins: offsets take again.
  table->shouldBeginScrolling(Point{0, -5});
  EXPECT_FALSE(table->forceTucked());
  table->setContentOffset(Point{0, 50});
  EXPECT_DOUBLE_EQ(y(), 50);

  // A forced offset holds against requested ones until a row is scrolled to.
  table->setContentOffsetForced(Point{0, 30});
  table->setContentOffset(Point{0, 70});
  EXPECT_DOUBLE_EQ(y(), 30);
  // Only the release of the forced offset is checked, by its return to zero, not where the table
  // comes to rest.
  table->scrollRectToVisible(Rect{{0, 0}, {1, 1}}, false);
  EXPECT_EQ(table->forcedContentOffset(), (Point{0, 0}));
}

TEST_F(BWLockupHeaderTableViewTest, APinnedLockupKeepsItsStripAndAlwaysPinnedKeepsItsVisiblePart) {
  install(true, true);
  // Without pinning the lockup scrolls away with the rows.
  table->setContentOffset(Point{0, 300});
  EXPECT_FALSE(table->headerPinned());
  EXPECT_EQ(lockup->frame().origin.y, 44 - 200);

  table->setLockupViewShouldPin(true);
  // The 20 becomes P, so the pinned offset moves from −20 to 44 − 64 − 20 = −40. The offset of 300
  // set below lies past it, which is what turns headerPinned on.
  table->setHeightForLockupViewPinning(20);
  table->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(table->contentOffsetForPinningHeaderPinned(), 44 - 64 - 20);
  table->setContentOffset(Point{0, 300});
  EXPECT_TRUE(table->headerPinned());
  // Its bottom 20 points stay just under the navigation bar.
  EXPECT_DOUBLE_EQ(lockup->frame().origin.y + 200, 300 + 64 + 20);

  // A pin by code comes on the next turn and holds the offset.
  table->scrollHeaderPinnedAnimated(false);
  // The forced pin is not yet set when the call returns, so the main queue has to run first. The
  // assertion ends the test if the pin never comes, as the checks below depend on it.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return table->forcePinned(); }));
  table->setContentOffset(Point{0, 500});
  EXPECT_DOUBLE_EQ(y(), table->contentOffsetForPinningHeaderPinned());
  // Unpinning the header also releases the pin forced by code.
  table->setHeaderPinned(false);
  EXPECT_FALSE(table->forcePinned());

  // Always pinned overrides the 20 set earlier: the strip becomes the whole visible part, 200 − 40
  // = 160, and the pinned offset becomes −180, equal to the visible one.
  table->setAlwaysPinnedToTop(true);
  EXPECT_DOUBLE_EQ(table->heightForLockupViewPinning(), 160);
  EXPECT_DOUBLE_EQ(table->contentOffsetForPinningHeaderPinned(), 44 - 64 - 160);
}

TEST_F(BWLockupHeaderTableViewTest, TheSeparatorFadesInOverTwentyPixelsAfterThePinnedOffset) {
  install(true, true);
  table->setLockupViewShouldPin(true);
  table->setHeightForLockupViewPinning(20);
  table->layoutIfNeeded();
  // The fade is counted from one pixel past the pinned offset, here −40 + px. Ten pixels further
  // the alpha is 10 / 20 = 0.5, and from 20 on it stays at 1.
  const double start = table->contentOffsetForPinningHeaderPinned() + px();
  struct Case {
    double pixels, alpha;
  };
  for (const Case& c : {Case{0, 0}, Case{10, 0.5}, Case{20, 1}, Case{30, 1}}) {
    table->setContentOffset(Point{0, start + c.pixels * px()});
    EXPECT_NEAR(lockup->separatorAlpha, c.alpha, 1e-9) << c.pixels;
  }
}

TEST_F(BWLockupHeaderTableViewTest, TheTuckingHeaderAndTheWrapperSizeToWhatTheyHold) {
  auto header = plat::ui::View::make<BWPodcastDetailHeaderTuckingView>(std::string("Search Episodes"));
  EXPECT_EQ(header->placeholder(), "Search Episodes");
  header->setFrame(Rect{{0, 0}, {600, 60}});
  header->layoutIfNeeded();
  EXPECT_EQ(header->searchBar()->frame(), (Rect{{0, 0}, {600, 60}}));
  const double px1 = px();
  // The separator lies over the search bar's last pixel row, as the bar itself fills all 60
  // points.
  EXPECT_EQ(header->separatorView()->frame(), (Rect{{0, 60 - px1}, {600, px1}}));
  EXPECT_FALSE(header->searchBar()->showsCancelButton());
  header->searchBarTextDidBeginEditing();
  EXPECT_TRUE(header->searchBar()->showsCancelButton());
  header->searchBarCancelButtonClicked(*header->searchBar());
  EXPECT_FALSE(header->searchBar()->showsCancelButton());

  auto wrapper = plat::ui::View::make<BWPodcastTitleViewWrapper>(Rect{{0, 0}, {300, 44}});
  auto inner = std::make_shared<Tucking>();
  wrapper->setWrappedView(inner);
  wrapper->layoutIfNeeded();
  EXPECT_EQ(inner->frame(), (Rect{{0, 0}, {300, 44}}));
  EXPECT_EQ(wrapper->sizeThatFits({300, 100}).height, 44);
  // Setting null must detach the old view, not just forget it.
  wrapper->setWrappedView(nullptr);
  EXPECT_EQ(inner->superview(), nullptr);
}

}  // namespace
