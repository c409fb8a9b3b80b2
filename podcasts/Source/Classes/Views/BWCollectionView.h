// BWCollectionView: the collection view of the application's lists.
//
// Beyond the toolkit's: editing passed to the visible cells (unless a swipe
// opened it: the swiped cell alone is open), the one swiped cell's index
// path (a swipe elsewhere closes the old cell; closing it leaves editing and
// tells the delegate), a refresh control it owns, taken out while editing
// when disableRefreshControlWhileEditing and put back behind the content, a
// lock that drops content offsets, and a pull past the top that follows the
// finger over the refresh control's height before the rubber band starts at
// its edge. The toolkit's cell lookup raises nothing, so it needs no guard.
// Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/CollectionView.h"

class BWCollectionViewCell;

class BWCollectionViewDelegate : public plat::ui::CollectionViewDelegate {
 public:
  virtual void willBeginEditingItem(plat::ui::CollectionView&, const plat::ui::IndexPath&) {}
  virtual void didEndEditingItem(plat::ui::CollectionView&, const plat::ui::IndexPath&) {}
};

class BWCollectionView : public plat::ui::CollectionView {
  PLAT_UI_CLASS(BWCollectionView)
 public:
  BWCollectionView(plat::image::Rect frame, std::shared_ptr<plat::ui::CollectionViewLayout> layout);
  ~BWCollectionView() override;

  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  void setEditing(bool editing, bool animated);
  void setAllowsMultipleSelection(bool on) override;

  bool disableRefreshControlWhileEditing() const { return disableRefreshWhileEditing_; }
  void setDisableRefreshControlWhileEditing(bool on);
  void setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) override;
  plat::ui::EdgeInsets appliedInsets() const;
  plat::image::Point appliedContentOffset() const;
  void updateRefreshEnabledState();
  void disablePullToRefresh();
  void enablePullToRefresh();

  void swipeBegan(const BWCollectionViewCell& cell);
  void swipeEnded(const BWCollectionViewCell& cell);
  const std::optional<plat::ui::IndexPath>& swipedCellIndexPath() const { return swiped_; }
  void setSwipedCellIndexPath(std::optional<plat::ui::IndexPath> path);
  const std::shared_ptr<plat::ui::PanGestureRecognizer>& swipeGesture() const { return swipeGesture_; }
  void setSwipeGesture(std::shared_ptr<plat::ui::PanGestureRecognizer> recognizer);

  bool lockContentOffset() const { return lockContentOffset_; }
  void setLockContentOffset(bool on) { lockContentOffset_ = on; }
  void setContentOffset(plat::image::Point offset) override;
  using plat::ui::ScrollView::setContentOffset;
  void setContentInset(const plat::ui::EdgeInsets& inset) override;
  double rubberBandOffset(double offset, double minimum, double maximum, double range) override;

  void layoutSubviews() override;

 private:
  BWCollectionViewDelegate* bwDelegate() const;

  bool editing_ = false, disableRefreshWhileEditing_ = false, lockContentOffset_ = false;
  std::optional<plat::ui::IndexPath> swiped_, opening_;
  std::shared_ptr<plat::ui::PanGestureRecognizer> swipeGesture_;
};
