/*
 * Adds extra views to a table and keeps them in place as it scrolls. The setters swap these views
 * in and out as subviews, and layoutSubviews settles their frames and stacking on each pass.
 * Frames are in content coordinates, where the origin of bounds() is the scroll position.
 * Separately, the setters for editing, the refresh control and its disabling flag end in
 * updateRefreshControlEnabledState, which attaches or detaches the control.
 */
#include "podcasts/Source/Classes/Views/BWTableView.h"

#include <algorithm>

#include "platform/ui/RefreshControl.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

using plat::image::makeRect;
using plat::ui::View;
using plat::ui::ViewAnimation;

PLAT_UI_REGISTER_CLASS(BWTableView, "TableView");

namespace {

// Runs the changes with no view animation, even inside an animation block.
template <typename F>
void withoutAnimation(F&& changes) {
  ViewAnimation::animate(0, changes);
}

// A null view just empties the slot. Taking the view by value keeps it alive through the swap,
// even when it is the one already in the slot.
void replace(BWTableView& table, plat::ui::ViewRef& slot, plat::ui::ViewRef view) {
  if (slot) slot->removeFromSuperview();
  slot = std::move(view);
  if (slot) table.addSubview(slot);
  table.setNeedsLayout();
}

}  // namespace

BWTableView::BWTableView(plat::image::Rect frame, plat::ui::TableViewStyle style) : TableView(frame, style) {}

BWTableView::~BWTableView() = default;

void BWTableView::setPinnableHeaderView(ViewRef view) {
  if (view == pinnableHeaderView_) return;
  // A spacer of the header's height keeps its room at the top of the content.
  auto spacer = std::make_shared<View>(view ? view->frame() : plat::image::Rect{});
  spacer->setUserInteractionEnabled(false);
  if (pinnableHeaderView_) pinnableHeaderView_->removeFromSuperview();
  pinnableHeaderView_ = std::move(view);
  if (pinnableHeaderView_) addSubview(pinnableHeaderView_);
  // The spacer's height was copied once, above; a later change of the header's own height does not
  // reach it.
  setTableHeaderView(spacer);
}

void BWTableView::setPinsHeaderToTop(bool pins, bool animated) {
  if (pins == pinsHeaderToTop_) return;
  pinsHeaderToTop_ = pins;
  const double h = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  plat::ui::EdgeInsets insets = scrollIndicatorInsets();
  // A top inset of 10 with a 50 high header becomes 60 when pinned and 10 again when unpinned. The
  // height is read at each switch, so the two cancel out as long as the table header keeps its
  // height in between.
  insets.top += pins ? h : -h;
  setScrollIndicatorInsets(insets);
  setNeedsLayout();
  if (animated) ViewAnimation::animate(kNavigationBarShowHideDuration, [this] { layoutIfNeeded(); });
}

void BWTableView::setHiddenHeaderView(ViewRef view) { replace(*this, hiddenHeaderView_, std::move(view)); }
void BWTableView::setHiddenFooterView(ViewRef view) { replace(*this, hiddenFooterView_, std::move(view)); }
void BWTableView::setOverlayView(ViewRef view) { replace(*this, overlayView_, std::move(view)); }

void BWTableView::setBottomFillColor(std::optional<Color> color) {
  bottomFillColor_ = color;
  if (bottomFillView_) bottomFillView_->removeFromSuperview();
  if (!bottomFillView_) bottomFillView_ = std::make_shared<View>(bounds());
  bottomFillView_->setBackgroundColor(color);
  // Adding puts the fill in front; the layout requested next moves it to the back. The view is
  // kept once made, and an empty color just clears its background.
  addSubview(bottomFillView_);
  setNeedsLayout();
}

void BWTableView::setTableFooterView(ViewRef view) {
  if (view == tableFooterView()) return;
  TableView::setTableFooterView(std::move(view));
}

void BWTableView::setCheckmarkEmptyColor(std::optional<Color> color) {
  if (color == checkmarkEmptyColor_) return;
  checkmarkEmptyColor_ = color;
  // Dropped so that multiSelectUncheckedImage tints the mark again in the new color when next
  // asked.
  emptyCircleImage_.reset();
  setNeedsLayout();
}

void BWTableView::setDisableRefreshControlWhileEditing(bool on) {
  if (on == disableRefreshWhileEditing_) return;
  disableRefreshWhileEditing_ = on;
  updateRefreshControlEnabledState();
}

void BWTableView::setEditing(bool editing, bool animated) {
  // The base call goes first because the update reads isEditing(), which must already hold the new
  // state.
  TableView::setEditing(editing, animated);
  updateRefreshControlEnabledState();
}

void BWTableView::setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  TableView::setRefreshControl(std::move(control));
  updateRefreshControlEnabledState();
}

void BWTableView::updateRefreshControlEnabledState() {
  if (disableRefreshWhileEditing_ && isEditing())
    disablePullToRefresh();
  else if (refreshControl() && !refreshControl()->superview())
    enablePullToRefresh();
}

void BWTableView::disablePullToRefresh() {
  if (refreshControl()) refreshControl()->removeFromSuperview();  // still the table's
}

void BWTableView::enablePullToRefresh() {
  // Repeated here because this method is public and can be called directly while the table is
  // editing.
  if (disableRefreshWhileEditing_ && isEditing()) return;
  if (!refreshControl() || refreshControl()->superview() == this) return;
  insertSubviewBehindContent(refreshControl());
}

plat::ui::EdgeInsets BWTableView::insetsFromRefreshControl() const {
  return refreshControl() ? refreshControl()->appliedInsets() : plat::ui::EdgeInsets{};
}

plat::image::ImageRef BWTableView::multiSelectUncheckedImage() {
  if (!checkmarkEmptyColor_) return TableView::multiSelectUncheckedImage();
  if (!emptyCircleImage_)
    emptyCircleImage_ =
        ImageRWAdditions::rwFlatImageWithColor(TableView::multiSelectUncheckedImage(), *checkmarkEmptyColor_);
  return emptyCircleImage_;
}

std::vector<std::shared_ptr<plat::ui::Responder>> BWTableView::preferredFocusEnvironments() {
  if (tableHeaderView() && tableHeaderView()->canBecomeFocused()) return {tableHeaderView()};
  return TableView::preferredFocusEnvironments();
}

void BWTableView::describe(plat::Value::Dict& out) const {
  plat::ui::TableView::describe(out);
  // The cast gives null for a plain data source and for none at all; the dump then keeps just the
  // toolkit's entries.
  if (auto* source = dynamic_cast<const BWTableViewDataSource*>(dataSource())) source->describeTable(*this, out);
}

// The toolkit's layout runs first and the steps then adjust its result. Step 6 needs
// adjustForRefresh_, which starts off, and an offset of exactly kHeight - insetTop; other scroll
// positions are left alone.
void BWTableView::layoutSubviews() {
  TableView::layoutSubviews();
  const plat::image::Rect b = bounds();
  const double insetTop = contentInset().top;
  // 1. The pinnable header: at the top of the visible area, or of the content.
  if (pinnableHeaderView_) {
    const double h = pinnableHeaderView_->frame().size.height;
    if (pinsHeaderToTop_) {
      bringSubviewToFront(pinnableHeaderView_);
      // With a top inset of 64, the table rests at y -64 and the header at 0; scrolled to y 100,
      // the header moves to 164. This is not wrapped in withoutAnimation, so setPinsHeaderToTop
      // can animate the move.
      pinnableHeaderView_->setFrame(makeRect(b.origin.x, b.origin.y + insetTop, b.size.width, h));
    } else {
      pinnableHeaderView_->setFrame(makeRect(0, 0, b.size.width, h));
    }
  }
  // 2. The bottom fill, from below the table header past the bottom.
  if (bottomFillView_)
    withoutAnimation([&] {
      const double headerBottom =
          tableHeaderView() ? tableHeaderView()->frame().origin.y + tableHeaderView()->frame().size.height : b.origin.y;
      const double top = std::max(headerBottom, b.origin.y);
      // Half as much again as the distance to the visible bottom: a table header ending at 50 in a
      // 600 high table at y 0 gives 825, reaching 275 past the lower edge. Once the header has
      // scrolled away, the fill starts at the visible top.
      bottomFillView_->setFrame(makeRect(b.origin.x, top, b.size.width, 1.5 * (b.origin.y + b.size.height - top)));
      const auto& subs = subviews();
      if (backgroundView()) {
        auto at = std::find(subs.begin(), subs.end(), backgroundView());
        const size_t index = size_t(at - subs.begin()) + 1;
        auto mine = std::find(subs.begin(), subs.end(), bottomFillView_);
        // Taking the fill out from below the target shifts that target down by one. Fill at 0 and
        // background at 1 give index 2, less 1, which lands the fill just above the background.
        insertSubview(bottomFillView_, size_t(mine - subs.begin()) < index ? index - 1 : index);
      } else {
        insertSubview(bottomFillView_, 0);
      }
    });
  // 3. The hidden header, just above the content (or the pinned header's bottom).
  if (hiddenHeaderView_)
    withoutAnimation([&] {
      const double h = hiddenHeaderView_->frame().size.height;
      // With a 40 high view and a 50 high pinned header, the view spans 10 to 50, covered by the
      // pinned header at rest. Pulling the table down by 30 takes the pinned header to -30 to 20
      // and uncovers 30 points.
      const double p = pinsHeaderToTop_ && pinnableHeaderView_ ? pinnableHeaderView_->bounds().size.height : 0;
      hiddenHeaderView_->setFrame(makeRect(0, p - h, b.size.width, h));
    });
  // 4. The hidden footer, just below the content.
  if (hiddenFooterView_) {
    if (bottomFillView_) {
      const auto& subs = subviews();
      const size_t fill = size_t(std::find(subs.begin(), subs.end(), bottomFillView_) - subs.begin());
      const size_t mine = size_t(std::find(subs.begin(), subs.end(), hiddenFooterView_) - subs.begin());
      // Directly above the fill, which would otherwise cover the footer. This relies on step 2
      // having already put the fill at the back.
      insertSubview(hiddenFooterView_, mine < fill ? fill : fill + 1);
    }
    withoutAnimation([&] {
      hiddenFooterView_->setFrame(
          makeRect(0, contentSize().height, b.size.width, hiddenFooterView_->frame().size.height));
    });
  }
  // 5. The overlay over the visible area at rest.
  if (overlayView_) {
    if (pinnableHeaderView_) {
      const auto& subs = subviews();
      const size_t header = size_t(std::find(subs.begin(), subs.end(), pinnableHeaderView_) - subs.begin());
      const size_t mine = size_t(std::find(subs.begin(), subs.end(), overlayView_) - subs.begin());
      // Directly below the header, so that a pinned header stays visible over the overlay: header
      // at 5 and overlay at 2 give 4, while overlay at 6 gives 5.
      insertSubview(overlayView_, mine < header ? header - 1 : header);
    } else {
      bringSubviewToFront(overlayView_);
    }
    // Placed from -insetTop and not from the origin of bounds(), so the overlay scrolls with the
    // content.
    overlayView_->setFrame(makeRect(0, -insetTop, b.size.width, b.size.height));
  }
  // 6. A refreshing table resting just below its control keeps to the top edge.
  if (refreshControl() && refreshControl()->isRefreshing() && adjustForRefresh_ &&
      contentOffset().y - plat::ui::RefreshControl::kHeight == -insetTop)
    setContentOffset({0, -insetTop});
}
