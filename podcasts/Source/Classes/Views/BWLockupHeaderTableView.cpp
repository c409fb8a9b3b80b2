/*
 * Places two headers in a table: a tucking header that is the table's own header view, and a
 * lockup header whose frame is recomputed as the offset changes. updateLayout fits both headers
 * and derives the insets, then updateLayoutForCurrentContentOffset picks one of three positions
 * for the lockup. Forced flags make setContentOffset hold a chosen position until a new scroll
 * request clears them. Offsets depend on fitted heights, so pending layout must run before they
 * are trusted.
 */
#include "podcasts/Source/Classes/Views/BWLockupHeaderTableView.h"

#include <algorithm>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"

PLAT_UI_REGISTER_CLASS(BWLockupHeaderTableView, "BWTableView");

using plat::image::Point;
using plat::image::Rect;

// One device pixel in points, for example 0.5 at a scale of 2.
double BWLockupHeaderTableView::px() { return 1.0 / plat::device::mainScreenScale(); }

BWLockupHeaderViewProtocol* BWLockupHeaderTableView::lockupProtocol() const {
  // A lockup view need not implement the protocol; then this is null, its always-tucked height
  // counts as 0 and it gets no separator or bar updates.
  return dynamic_cast<BWLockupHeaderViewProtocol*>(lockup_.get());
}

double BWLockupHeaderTableView::lockupHeight() const { return lockup_ ? lockup_->frame().size.height : 0; }
double BWLockupHeaderTableView::alwaysTucked() const {
  auto* p = lockupProtocol();
  return p ? p->heightAlwaysTucked() : 0;
}
double BWLockupHeaderTableView::tuckingHeight() const { return tucking_ ? tucking_->frame().size.height : 0; }

double BWLockupHeaderTableView::navBarHeight() const {
  // The delegate is held weakly; once it is gone the bar counts as 0 high.
  auto d = lockupDelegate_.lock();
  return d ? d->navigationBarHeightForTableView(const_cast<BWLockupHeaderTableView&>(*this)) : 0;
}

double BWLockupHeaderTableView::tabBarHeight() const {
  auto d = lockupDelegate_.lock();
  return d ? d->tabBarHeightForTableView(const_cast<BWLockupHeaderTableView&>(*this)) : 0;
}

// ---- Headers ----

void BWLockupHeaderTableView::setLockupHeaderView(plat::ui::ViewRef view) {
  if (view == lockup_) return;
  if (lockup_) lockup_->removeFromSuperview();
  lockup_ = std::move(view);
  if (lockup_) {
    addSubview(lockup_);
    bringSubviewToFront(lockup_);
  }
  setNeedsToUpdateLayout();
}

void BWLockupHeaderTableView::setTuckingHeaderView(plat::ui::ViewRef view) {
  if (view == tucking_) return;
  tucking_ = std::move(view);
  if (tucking_) {
    // updateLayout sets this frame itself, so automatic resizing is turned off.
    tucking_->setAutoresizingMask(0);
    setTableHeaderView(tucking_);
    setTuckingEnabled(true);
  } else {
    setTableHeaderView(nullptr);
    setTuckingEnabled(false);
  }
  setNeedsToUpdateLayout();
}

void BWLockupHeaderTableView::setTuckingEnabled(bool enabled) {
  setTableHeaderAutohides(enabled);
  // This is a copy of the height, so updateLayout stores it again after fitting the header.
  if (enabled && tucking_) hideHeight_ = tuckingHeight();
}

// ---- Pinning ----

void BWLockupHeaderTableView::setLockupViewShouldPin(bool pin) {
  if (pin == shouldPin_) return;
  shouldPin_ = pin;
  setNeedsToUpdateLayout();
}

double BWLockupHeaderTableView::heightForLockupViewPinning() const {
  // kLargest stands for the whole lockup less its always-tucked part: 200 high with 50 tucked
  // gives 150.
  return pinningHeight_ == kLargest ? lockupHeight() - alwaysTucked() : pinningHeight_;
}

void BWLockupHeaderTableView::setHeightForLockupViewPinning(double height) {
  if (height == pinningHeight_) return;
  pinningHeight_ = height;
  setNeedsToUpdateLayout();
}

void BWLockupHeaderTableView::setAlwaysPinnedToTop(bool pinned) {
  alwaysPinned_ = pinned;
  if (pinned) setHeightForLockupViewPinning(kLargest);
}

void BWLockupHeaderTableView::setHeaderPinned(bool pinned) {
  headerPinned_ = pinned;
  // Leaving the pinned range ends a forced pin, so setContentOffset stops replacing offsets.
  if (!pinned) forcePinned_ = false;
}

// ---- Offsets ----

double BWLockupHeaderTableView::contentOffsetForTuckingHeaderTucked() const {
  // Example used below: tucking header 80, lockup 200 with 50 always tucked, navigation bar 64,
  // pixel 0.5. This gives 80 - 150 - 64 + 0.5 = -133.5, one pixel past the visible offset of -134.
  return tuckingHeight() - (lockupHeight() - alwaysTucked()) - navBarHeight() + px();
}

double BWLockupHeaderTableView::contentOffsetForTuckingHeaderVisible() const {
  return tuckingHeight() - (lockupHeight() - alwaysTucked() + navBarHeight());
}

double BWLockupHeaderTableView::contentOffsetForPinningHeaderPinned() const {
  // With the same numbers and a pinning height of 100 this is 80 - 64 - 100 = -84.
  return tuckingHeight() - navBarHeight() - heightForLockupViewPinning();
}

void BWLockupHeaderTableView::scrollHeaderTuckedAnimated(bool animated) {
  // The target depends on fitted heights, so a pending layout runs first.
  if (needsToUpdateLayout_) updateLayout();
  _clearForcedFlags();
  plat::ui::ScrollView::setContentOffset(Point{0, contentOffsetForTuckingHeaderTucked()}, animated);
  // Set after the move, because setContentOffset(Point) returns without moving while this flag is
  // on.
  forceTucked_ = true;
}

void BWLockupHeaderTableView::scrollHeaderVisibleAnimated(bool animated) {
  plat::ui::ScrollView::setContentOffset(Point{0, contentOffsetForTuckingHeaderVisible()}, animated);
}

void BWLockupHeaderTableView::scrollHeaderPinnedAnimated(bool animated) {
  stopScrolling();
  // The block runs later on the main queue and holds no strong reference, so the table may be gone
  // by then.
  std::weak_ptr<plat::ui::View> weak = self();
  plat::SerialQueue::main()->async([weak, animated] {
    auto table = std::static_pointer_cast<BWLockupHeaderTableView>(weak.lock());
    if (!table) return;
    table->_clearForcedFlags();
    // Set before the move, so offsets passing through setContentOffset meanwhile are replaced by
    // the pinned one.
    table->forcePinned_ = true;
    table->plat::ui::ScrollView::setContentOffset(Point{0, table->contentOffsetForPinningHeaderPinned()}, animated);
  });
}

void BWLockupHeaderTableView::setContentOffsetForced(Point offset) {
  _clearForcedFlags();
  forcedOffset_ = offset;
  setContentOffset(offset);
}

void BWLockupHeaderTableView::_clearForcedFlags() {
  // A zero point means that no offset is forced, so setContentOffsetForced with (0, 0) acts as a
  // plain offset.
  forcedOffset_ = Point{0, 0};
  forceTucked_ = false;
  forcePinned_ = false;
}

bool BWLockupHeaderTableView::shouldBeginScrolling(Point translation) {
  // Without this a forced position would go on overriding the offsets of the new scroll.
  _clearForcedFlags();
  return BWTableView::shouldBeginScrolling(translation);
}

void BWLockupHeaderTableView::scrollToRow(const IndexPath& path, plat::ui::TableViewScrollPosition position,
                                          bool animated) {
  _clearForcedFlags();
  BWTableView::scrollToRow(path, position, animated);
}

void BWLockupHeaderTableView::scrollRectToVisible(const Rect& rect, bool animated) {
  _clearForcedFlags();
  BWTableView::scrollRectToVisible(rect, animated);
}

void BWLockupHeaderTableView::setContentOffset(Point offset) {
  Point target = offset;
  // A forced pin wins over a forced tuck, which wins over a forced offset.
  if (forcePinned_) {
    target = Point{0, contentOffsetForPinningHeaderPinned()};
  } else if (forceTucked_) {
    return;
  } else if (forcedOffset_.x != 0 || forcedOffset_.y != 0) {
    target = forcedOffset_;
  }
  // Both tests describe the same offset, worked out in two ways that can differ in floating-point
  // rounding. Landing exactly on it moves one pixel on, from -134 to -133.5.
  if (target.y == contentOffsetForTuckingHeaderTucked() - px() || target.y == contentOffsetForTuckingHeaderVisible())
    target.y += px();
  BWTableView::setContentOffset(target);
  updateNavBarMaxY();
}

// ---- Layout ----

void BWLockupHeaderTableView::setFrame(const Rect& frame) {
  if (frame == this->frame()) return;
  BWTableView::setFrame(frame);
  setNeedsToUpdateLayout();
}

void BWLockupHeaderTableView::setBounds(const Rect& bounds) {
  BWTableView::setBounds(bounds);
  // Moves the lockup at once without marking a full refit.
  updateLayoutForCurrentContentOffset();
}

void BWLockupHeaderTableView::setNeedsToUpdateLayout() {
  needsToUpdateLayout_ = true;
  setNeedsLayout();
}

void BWLockupHeaderTableView::updateLayout() {
  const double w = bounds().size.width;
  if (lockup_) {
    const double fitted = lockup_->sizeThatFits({w, 1e9}).height;
    // The height matters here, since the insets below read it; the origin is replaced when the
    // lockup is placed for the current offset.
    lockup_->setFrame(Rect{{0, alwaysTucked() - fitted}, {w, fitted}});
  }
  const double l = lockupHeight(), a = alwaysTucked(), n = navBarHeight(), b = tabBarHeight();
  const double r = insetsFromRefreshControl().top;
  // The refresh control's inset is added to the content alone, not to the scroll indicators. In
  // the example the rest is 200 - 50 + 64 = 214.
  setContentInset({r + (l - a + n), 0, b, 0});
  setScrollIndicatorInsets({l - a + n, 0, b, 0});
  if (tucking_) {
    const double fitted = tucking_->sizeThatFits({w, 1e9}).height;
    tucking_->setFrame(Rect{{0, 0}, {w, fitted}});
    if (isTuckingEnabled()) hideHeight_ = fitted;
    // Handed over again after its frame has changed, so the table is given the header at its
    // fitted height.
    setTableHeaderView(tucking_);
  }
  updateLayoutForCurrentContentOffset();
  // Must be cleared before the call below, which would otherwise find the mark set and call
  // updateLayout again without end.
  needsToUpdateLayout_ = false;
  if (forceTucked_) scrollHeaderTuckedAnimated(false);
}

void BWLockupHeaderTableView::updateLayoutForCurrentContentOffset() {
  if (!lockup_) return;
  const double y = contentOffset().y;
  const double l = lockupHeight(), a = alwaysTucked(), n = navBarHeight(), t = tuckingHeight();
  const double p = heightForLockupViewPinning();
  Rect frame = lockup_->frame();
  bool pinned = false;
  // First range: the lockup stands still on screen under the navigation bar with its always-tucked
  // part hidden. At y = -134 its origin is -134 + 64 - 50 = -120.
  if (y <= contentOffsetForTuckingHeaderTucked()) {
    frame.origin.y = y + n - a;
  } else if (!shouldPin_ || y < contentOffsetForPinningHeaderPinned()) {
    // Middle range: the lockup scrolls with the content, its bottom on the tucking header's
    // bottom, at 80 - 200 = -120. That meets the first range without a visible jump.
    frame = Rect{{0, t - l}, {bounds().size.width, l}};
  } else {
    // Pinned range: the lowest p points stay below the navigation bar. At y = -84 the origin is
    // -84 + 64 - 200 + 100 = -120, so it joins the middle range smoothly.
    frame.origin.y = y + n - l + p;
    pinned = true;
  }
  lockup_->setFrame(frame);
  setHeaderPinned(pinned);
  // The separator fades in over the 20 pixels after the pinned offset plus one.
  const double d = kSeparatorFadePixels * px();
  // With a fade of 10 points e is -133.5 + 150 - 100 + 10 = -73.5, so alpha is 0 at -83.5, 0.5 at
  // -78.5 and 1 from -73.5 on.
  const double e = contentOffsetForTuckingHeaderTucked() + (l - a) - p + d;
  if (auto* proto = lockupProtocol()) proto->setSeparatorAlpha(std::clamp(1 - (e - y) / d, 0.0, 1.0));
  updateNavBarMaxY();
}

void BWLockupHeaderTableView::updateNavBarMaxY() {
  if (!lockup_) return;
  // The bottom of the navigation bar in content coordinates; the inset less the refresh part and
  // the lockup part leaves the bar height. At y = -134 this is -134 + 214 - 150 = -70.
  const double maxY = contentInset().top - insetsFromRefreshControl().top + contentOffset().y -
                      (lockupHeight() - alwaysTucked());
  if (maxY == navBarMaxY_) return;
  navBarMaxY_ = maxY;
  // Converted to the lockup's own coordinates: -70 - (-120) = 50, just the always-tucked height.
  if (auto* proto = lockupProtocol()) proto->setNavBarMaxY(maxY - lockup_->frame().origin.y);
}

void BWLockupHeaderTableView::layoutSubviews() {
  // Headers are refitted before the base class lays out, and their stacking is checked after it.
  if (needsToUpdateLayout_) updateLayout();
  BWTableView::layoutSubviews();
  reorderHeadersIfNeeded();
}

void BWLockupHeaderTableView::didScroll() {
  // The lockup follows the scroll at once, while the refit of heights and insets waits for the
  // next layout pass.
  updateLayoutForCurrentContentOffset();
  setNeedsToUpdateLayout();
  BWTableView::didScroll();
}

void BWLockupHeaderTableView::reorderHeadersIfNeeded() {
  if (!lockup_ || !lockup_->superview() || !tucking_) return;
  const auto& views = lockup_->superview()->subviews();
  auto l = std::find(views.begin(), views.end(), lockup_);
  auto t = std::find(views.begin(), views.end(), tucking_);
  // Later subviews lie in front, so the lockup must come after the tucking header. One missing
  // from this superview also leads to a reorder.
  if (t == views.end() || l < t) reorderHeaders();
}

void BWLockupHeaderTableView::reorderHeaders() {
  if (!lockup_) return;
  if (!lockup_->superview()) addSubview(lockup_);
  if (!lockup_->superview()) return;
  // The tucking header goes to the front first, so the lockup ends above it.
  if (tucking_ && tucking_->superview()) tucking_->superview()->bringSubviewToFront(tucking_);
  lockup_->superview()->bringSubviewToFront(lockup_);
}

Rect BWLockupHeaderTableView::floatingHeaderVisibleRect(const Rect& visible) {
  // Zero when the pinning height is kLargest. With 100 of 150 it is -50, so the rectangle starts
  // 50 points higher and grows by 50, keeping its bottom edge.
  const double d = heightForLockupViewPinning() - (lockupHeight() - alwaysTucked());
  Rect r = BWTableView::floatingHeaderVisibleRect(visible);
  r.origin.y += d;
  r.size.height -= d;
  return r;
}
