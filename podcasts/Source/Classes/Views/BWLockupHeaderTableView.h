// BWLockupHeaderTableView: a table that keeps a lockup (a podcast's header)
// floating in its content just above the rows and a thinner tucking header
// (a search bar) as its table header, which the lockup covers as it tucks
// away. The lockup either scrolls away or pins a strip of itself (P) under
// the navigation bar; its separator fades in over 20 device pixels past the
// pinned offset.
//
// With L the lockup's height, A its always-tucked part, T the tucking
// header's height, N and B the navigation and tab bar heights and px one
// device pixel, the offsets are: tucked T − (L − A) − N + px, visible
// T − (L − A + N), pinned T − N − P. A requested offset equal to tucked − px
// or visible lands one pixel lower. Forced states (a tuck, a pin, a forced
// offset) hold until a drag begins or the table is scrolled to a row or a
// rectangle. Main thread only.
#pragma once

#include <limits>
#include <memory>

#include "podcasts/Source/Classes/Views/BWLockupHeaderViewProtocol.h"
#include "podcasts/Source/Classes/Views/BWTableView.h"

class BWLockupHeaderTableView;

// Both optional (0 when not answered).
class BWLockupHeaderTableViewDelegate {
 public:
  virtual ~BWLockupHeaderTableViewDelegate() = default;
  virtual double navigationBarHeightForTableView(BWLockupHeaderTableView&) { return 0; }
  virtual double tabBarHeightForTableView(BWLockupHeaderTableView&) { return 0; }
};

class BWLockupHeaderTableView : public BWTableView {
  PLAT_UI_CLASS(BWLockupHeaderTableView)
 public:
  using IndexPath = plat::ui::IndexPath;
  static constexpr double kLargest = std::numeric_limits<double>::max();
  static constexpr double kSeparatorFadePixels = 20;

  using BWTableView::BWTableView;

  void setLockupDelegate(std::weak_ptr<BWLockupHeaderTableViewDelegate> d) { lockupDelegate_ = std::move(d); }
  const plat::ui::ViewRef& lockupHeaderView() const { return lockup_; }
  // A view that also adopts BWLockupHeaderViewProtocol.
  void setLockupHeaderView(plat::ui::ViewRef view);
  const plat::ui::ViewRef& tuckingHeaderView() const { return tucking_; }
  void setTuckingHeaderView(plat::ui::ViewRef view);
  bool isTuckingEnabled() const { return tableHeaderAutohides(); }
  void setTuckingEnabled(bool enabled);
  double tableHeaderHideHeight() const { return hideHeight_; }

  bool lockupViewShouldPin() const { return shouldPin_; }
  void setLockupViewShouldPin(bool pin);
  double heightForLockupViewPinning() const;
  void setHeightForLockupViewPinning(double height);
  bool alwaysPinnedToTop() const { return alwaysPinned_; }
  void setAlwaysPinnedToTop(bool pinned);
  bool headerPinned() const { return headerPinned_; }
  void setHeaderPinned(bool pinned);
  bool forceTucked() const { return forceTucked_; }
  bool forcePinned() const { return forcePinned_; }
  plat::image::Point forcedContentOffset() const { return forcedOffset_; }
  double navBarMaxY() const { return navBarMaxY_; }

  double contentOffsetForTuckingHeaderTucked() const;
  double contentOffsetForTuckingHeaderVisible() const;
  double contentOffsetForPinningHeaderPinned() const;
  double navBarHeight() const;
  double tabBarHeight() const;

  void scrollHeaderTuckedAnimated(bool animated);
  void scrollHeaderVisibleAnimated(bool animated);
  void scrollHeaderPinnedAnimated(bool animated);
  void setContentOffsetForced(plat::image::Point offset);
  void _clearForcedFlags();
  // A drag about to begin.
  bool shouldBeginScrolling(plat::image::Point translation) override;
  void scrollToRow(const IndexPath& path, plat::ui::TableViewScrollPosition position, bool animated);
  void scrollRectToVisible(const plat::image::Rect& rect, bool animated);

  void setContentOffset(plat::image::Point offset) override;
  void setFrame(const plat::image::Rect& frame) override;
  void setBounds(const plat::image::Rect& bounds) override;
  void setNeedsToUpdateLayout();
  void updateLayout();
  void updateLayoutForCurrentContentOffset();
  void layoutSubviews() override;
  void didScroll() override;
  // This table places its headers itself.
  void setPinsHeaderToTop(bool) {}
  void setPinsHeaderToTop(bool, bool) {}
  void setPinnableHeaderView(plat::ui::ViewRef) {}
  plat::image::Rect floatingHeaderVisibleRect(const plat::image::Rect& visible) override;

 private:
  double lockupHeight() const;
  double alwaysTucked() const;
  double tuckingHeight() const;
  BWLockupHeaderViewProtocol* lockupProtocol() const;
  void updateNavBarMaxY();
  void reorderHeadersIfNeeded();
  void reorderHeaders();
  static double px();

  std::weak_ptr<BWLockupHeaderTableViewDelegate> lockupDelegate_;
  bool needsToUpdateLayout_ = false, forcePinned_ = false, forceTucked_ = false, alwaysPinned_ = false,
       shouldPin_ = false, headerPinned_ = false;
  plat::image::Point forcedOffset_;
  double pinningHeight_ = 0, navBarMaxY_ = 0, hideHeight_ = 0;
  plat::ui::ViewRef lockup_, tucking_;
};
