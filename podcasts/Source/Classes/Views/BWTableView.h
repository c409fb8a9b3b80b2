// BWTableView: the table of the application's lists.
//
// Beyond the toolkit's table: a header that scrolls with the content or
// stays pinned at the top of the visible area (a spacer of its height
// is the toolkit's table header, the real header a subview placed by
// layout), a hidden header just above the content and a hidden footer just
// below it, an overlay over the visible area (the lists' empty state), a
// coloured fill from below the table header past the bottom, the refresh
// control detached while editing when asked, a multi-select mark tinted by
// checkmarkEmptyColor (made once per colour), and focus on the table header
// when it can take it. Layout places all of them without animation, so
// scrolling never animates them. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/image/Color.h"
#include "platform/ui/TableView.h"

// A data source's optional question (declared; nothing asks it), and
// entries of its own for the table's dump.
class BWTableViewDataSource : public plat::ui::TableViewDataSource {
 public:
  virtual plat::ui::ViewRef popoverDetailViewForRowAtIndexPath(plat::ui::TableView&, const plat::ui::IndexPath&) {
    return nullptr;
  }
  virtual void describeTable(const plat::ui::TableView&, plat::Value::Dict&) const {}
};

class BWTableView : public plat::ui::TableView {
  PLAT_UI_CLASS(BWTableView)
 public:
  using ViewRef = plat::ui::ViewRef;
  using Color = plat::image::Color;
  // How long the navigation bar takes to show or hide: the pinning's animation.
  static constexpr double kNavigationBarShowHideDuration = 0.2;

  explicit BWTableView(plat::image::Rect frame = {}, plat::ui::TableViewStyle style = plat::ui::TableViewStyle::kPlain);
  ~BWTableView() override;

  const ViewRef& pinnableHeaderView() const { return pinnableHeaderView_; }
  void setPinnableHeaderView(ViewRef view);
  bool pinsHeaderToTop() const { return pinsHeaderToTop_; }
  void setPinsHeaderToTop(bool pins) { setPinsHeaderToTop(pins, false); }
  void setPinsHeaderToTop(bool pins, bool animated);
  const ViewRef& hiddenHeaderView() const { return hiddenHeaderView_; }
  void setHiddenHeaderView(ViewRef view);
  const ViewRef& hiddenFooterView() const { return hiddenFooterView_; }
  void setHiddenFooterView(ViewRef view);
  const ViewRef& overlayView() const { return overlayView_; }
  void setOverlayView(ViewRef view);
  const std::optional<Color>& bottomFillColor() const { return bottomFillColor_; }
  void setBottomFillColor(std::optional<Color> color);
  const ViewRef& bottomFillView() const { return bottomFillView_; }
  const std::optional<Color>& checkmarkEmptyColor() const { return checkmarkEmptyColor_; }
  void setCheckmarkEmptyColor(std::optional<Color> color);
  const plat::image::ImageRef& emptyCircleImage() const { return emptyCircleImage_; }
  bool adjustContentOffsetForRefreshControlAsNeeded() const { return adjustForRefresh_; }
  void setAdjustContentOffsetForRefreshControlAsNeeded(bool on) { adjustForRefresh_ = on; }
  bool disableRefreshControlWhileEditing() const { return disableRefreshWhileEditing_; }
  void setDisableRefreshControlWhileEditing(bool on);

  void setTableFooterView(ViewRef view) override;
  void setEditing(bool editing, bool animated) override;
  void setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) override;
  void updateRefreshControlEnabledState();
  void disablePullToRefresh();
  void enablePullToRefresh();
  plat::ui::EdgeInsets insetsFromRefreshControl() const;

  plat::image::ImageRef multiSelectUncheckedImage() override;
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;
  void layoutSubviews() override;
  void describe(plat::Value::Dict& out) const override;

 private:
  ViewRef pinnableHeaderView_, hiddenHeaderView_, hiddenFooterView_, overlayView_, bottomFillView_;
  std::optional<Color> bottomFillColor_, checkmarkEmptyColor_;
  plat::image::ImageRef emptyCircleImage_;
  bool pinsHeaderToTop_ = false, adjustForRefresh_ = false, disableRefreshWhileEditing_ = false;
};
