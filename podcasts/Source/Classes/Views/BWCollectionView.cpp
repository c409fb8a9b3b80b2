/*
 * Keeps three things in step for a list: the editing flag, the index path of the one swiped cell
 * and the presence of the refresh control. Cells report swipes through swipeBegan and swipeEnded,
 * which both lead to setSwipedCellIndexPath; that closes the old row, tells the delegate and
 * switches editing through setEditing. Closing a cell calls back into the same method, so swiped_
 * and opening_ are read and written across nested calls and the order of their updates matters.
 * The rest adjusts scrolling: offsets, insets and the pull past the top.
 */
#include "podcasts/Source/Classes/Views/BWCollectionView.h"

#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/RefreshControl.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"

PLAT_UI_REGISTER_CLASS(BWCollectionView, "CollectionView");

using plat::ui::IndexPath;

BWCollectionView::BWCollectionView(plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout)
    : CollectionView(frame, std::move(layout)) {}

BWCollectionView::~BWCollectionView() = default;

BWCollectionViewDelegate* BWCollectionView::bwDelegate() const {
  return dynamic_cast<BWCollectionViewDelegate*>(collectionDelegate());
}

void BWCollectionView::setEditing(bool editing, bool animated) {
  if (editing == editing_) return;
  editing_ = editing;
  // Editing a swipe opened leaves the other rows alone.
  // The row a swipe is opening keeps its own state while the old row's close passes through here.
  if (!editing || !swiped_)
    for (auto& cell : visibleCells()) {
      auto* bw = dynamic_cast<BWCollectionViewCell*>(cell.get());
      if (bw && (!opening_ || indexPathForCell(*bw) != opening_)) bw->setEditing(editing, animated);
    }
  updateRefreshEnabledState();
}

void BWCollectionView::setAllowsMultipleSelection(bool on) {
  // Going from single to multiple selection starts with nothing selected; setting the mode it
  // already has keeps the selection.
  if (on && !allowsMultipleSelection())
    for (const IndexPath& ip : indexPathsForSelectedItems()) deselectItem(ip, false);
  CollectionView::setAllowsMultipleSelection(on);
}

void BWCollectionView::setDisableRefreshControlWhileEditing(bool on) {
  disableRefreshWhileEditing_ = on;
  updateRefreshEnabledState();
}

void BWCollectionView::setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  if (control == refreshControl()) return;
  // A running refresh is ended while the old control is still installed, before the base class
  // swaps it.
  if (const auto& old = refreshControl(); old && old->isRefreshing()) old->endRefreshing();
  CollectionView::setRefreshControl(control);
  if (!control) return;
  control->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
  const plat::image::Rect f = control->frame();
  control->setFrame(plat::image::makeRect(f.origin.x, f.origin.y, bounds().size.width, f.size.height));
  if (editing_ && disableRefreshWhileEditing_) control->removeFromSuperview();
}

plat::ui::EdgeInsets BWCollectionView::appliedInsets() const {
  plat::ui::EdgeInsets inset = contentInset();
  // While refreshing, the control's own share of the top inset is taken off: a content inset of
  // 124 with 60 from the control gives 64. An offset of -64 then reads as 0 in
  // appliedContentOffset.
  if (const auto& control = refreshControl()) inset.top -= control->appliedInsets().top;
  return inset;
}

plat::image::Point BWCollectionView::appliedContentOffset() const {
  const plat::image::Point o = contentOffset();
  return {o.x, o.y + appliedInsets().top};
}

void BWCollectionView::updateRefreshEnabledState() {
  if (!disableRefreshWhileEditing_) return;
  if (editing_)
    disablePullToRefresh();
  else if (refreshControl() && !refreshControl()->superview())
    enablePullToRefresh();
}

void BWCollectionView::disablePullToRefresh() {
  if (refreshControl()) refreshControl()->removeFromSuperview();
}

void BWCollectionView::enablePullToRefresh() {
  if ((disableRefreshWhileEditing_ && editing_) || !refreshControl()) return;
  if (refreshControl()->superview() != this) insertSubviewBehindContent(refreshControl());
}

void BWCollectionView::swipeBegan(const BWCollectionViewCell& cell) {
  if (auto ip = indexPathForCell(cell)) setSwipedCellIndexPath(ip);
}

// The cell is not compared with the swiped one: whichever path is set gets cleared.
void BWCollectionView::swipeEnded(const BWCollectionViewCell&) { setSwipedCellIndexPath(std::nullopt); }

void BWCollectionView::setSwipedCellIndexPath(std::optional<IndexPath> path) {
  if (path == swiped_) return;
  // Restores opening_ on every way out. A nested call with no path keeps the outer value, so
  // setEditing(false) still skips the row being opened.
  struct Opening {
    std::optional<IndexPath>& slot;
    std::optional<IndexPath> was;
    ~Opening() { slot = was; }
  } opening{opening_, opening_};
  if (path) opening_ = path;
  if (swiped_) {
    const IndexPath old = *swiped_;
    // Closing the old row may end its swipe here first (its cell tells us),
    // which leaves editing and tells the delegate.
    if (auto* bw = dynamic_cast<BWCollectionViewCell*>(cellForItem(old).get())) bw->setEditing(false);
    // Tested again because the cell's close may have re-entered here and cleared swiped_ already;
    // the delegate then hears of the end only once.
    if (!path && swiped_) {
      swiped_.reset();
      setEditing(false);
      if (auto* d = bwDelegate()) d->didEndEditingItem(*this, old);
    }
  }
  // Set before setEditing(true), which passes editing on to all visible cells when no path is
  // swiped.
  swiped_ = path;
  if (path) {
    if (auto* d = bwDelegate()) d->willBeginEditingItem(*this, *path);
    setEditing(true);
  }
}

void BWCollectionView::setSwipeGesture(std::shared_ptr<plat::ui::PanGestureRecognizer> recognizer) {
  if (recognizer == swipeGesture_) return;
  if (swipeGesture_) removeCellPanGestureRecognizer(swipeGesture_.get());
  if (recognizer) addCellPanGestureRecognizer(recognizer);
  swipeGesture_ = std::move(recognizer);
}

void BWCollectionView::setContentOffset(plat::image::Point offset) {
  if (lockContentOffset_) return;
  CollectionView::setContentOffset(offset);
}

void BWCollectionView::setContentInset(const plat::ui::EdgeInsets& inset) {
  if (inset == contentInset()) return;
  CollectionView::setContentInset(inset);
}

double BWCollectionView::rubberBandOffset(double offset, double minimum, double maximum, double range) {
  const auto& control = refreshControl();
  if (offset >= minimum || !control) return CollectionView::rubberBandOffset(offset, minimum, maximum, range);
  const double height = control->frame().size.height;
  // Over the refresh control's height the content follows the finger.
  if (offset > minimum - height) return offset;
  if (control->appliedInsets().top > 0) return CollectionView::rubberBandOffset(offset, minimum, maximum, range);
  // Shifting by the height and back moves the start of the band to the control's edge. With a
  // minimum of -64 and a height of 60, an offset of -150 is banded as -90 and the result lowered
  // by 60, so only the 26 points beyond -124 are stretched.
  return CollectionView::rubberBandOffset(offset + height, minimum, maximum, range) - height;
}

void BWCollectionView::layoutSubviews() {
  CollectionView::layoutSubviews();
  // Moved to the back after each base layout. The superview test keeps a control taken out for
  // editing from being put back here.
  if (const auto& control = refreshControl(); control && control->superview() == this) insertSubview(control, 0);
}
