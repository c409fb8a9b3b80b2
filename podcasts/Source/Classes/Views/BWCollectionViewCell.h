// BWCollectionViewCell: the row of the application's collection lists: its
// content slides left inside a horizontal scroll view over "More" and
// "Delete" buttons pinned at the right edge, and a multi-select circle
// takes room at the left while editing.
//
// Swipe states: 0 closed, 1 opening or moving, 2 open, 3 closing. A row
// with exposed actions (1, 2) is editing; reaching them tells the
// collection view swipeBegan (not from 1 to 2), leaving them swipeEnded
// (not from 3 to 0), so one row is open at a time. A drag released short of
// 0.9 of the delete button's width snaps closed, else fully open; the
// content never moves right of its place. Multi-select editing disables the
// swipe; leaving editing closes an open row. No dismiss recogniser is
// installed: addDismissRecognizer and removeDismissRecognizer are hooks.
// Main thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "podcasts/Source/Classes/Views/BWActionButtonContainerView.h"

class BWCollectionView;
class BWCollectionViewCell;

class BWCollectionViewCellDelegate {
 public:
  virtual ~BWCollectionViewCellDelegate() = default;
  virtual void cellDidPressDelete(BWCollectionViewCell&) {}
  virtual void cellDidPressMore(BWCollectionViewCell&) {}
};

class BWCollectionViewCell : public plat::ui::CollectionViewCell, public plat::ui::ScrollViewDelegate {
  PLAT_UI_CLASS(BWCollectionViewCell)
 public:
  static constexpr double kEstimatedHeight = 100;
  static constexpr float kOpenThreshold = 0.9f;
  static double estimatedHeight() { return kEstimatedHeight; }
  static double maximumContentWidth() { return std::numeric_limits<double>::max(); }

  explicit BWCollectionViewCell(plat::image::Rect frame = {});
  ~BWCollectionViewCell() override;

  // The plain view subclasses fill (inside the swipe scroller).
  const plat::ui::ViewRef& contentView() const { return content_; }
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scroller_; }
  const std::shared_ptr<plat::ui::ImageView>& editingControl() const { return editingControl_; }
  const std::shared_ptr<BWActionButtonContainerView>& actionButtonsContainer() const { return container_; }
  const std::shared_ptr<plat::ui::Button>& deleteButton();
  const std::shared_ptr<plat::ui::Button>& moreButton();

  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  void setSelected(bool selected) override;
  bool showsMoreButton() const { return showsMore_; }
  void setShowsMoreButton(bool shows);
  bool isSwipeEnabled() const;
  void setSwipeEnabled(bool enabled);
  BWCollectionViewCellDelegate* delegate() const { return delegate_; }
  void setDelegate(BWCollectionViewCellDelegate* delegate) { delegate_ = delegate; }

  uint64_t swipeState() const { return swipeState_; }
  bool exposedActions() const { return swipeState_ == 1 || swipeState_ == 2; }
  bool isUserSwiping() const { return swipeState_ == 1 || swipeState_ == 3; }
  BWCollectionView* bwCollectionView() const;

  void setOpen(bool open, bool animated);
  void exposeActionsAnimated(bool animated);
  void hideActionsAnimated(bool animated);
  double targetXOffsetForExposedActions() const;
  void dismissDelete();
  virtual void addDismissRecognizer() {}
  virtual void removeDismissRecognizer() {}
  void deleteButtonTapped();
  virtual void moreButtonTapped();
  // A press on "More" that a starting drag took away still counts.
  void moreButtonTapCancelled();
  plat::image::Rect contentRectForEditControlWidth(double width) const;
  plat::image::Rect editingControlRect() const;

  void applyLayoutAttributes(const plat::ui::CollectionViewLayoutAttributes& attributes) override;
  plat::ui::ViewRef hitTest(plat::image::Point point) override;
  void prepareForReuse() override;
  void layoutSubviews() override;

  void scrollViewDidScroll(plat::ui::ScrollView&) override;
  void scrollViewWillBeginDragging(plat::ui::ScrollView&) override;
  void scrollViewWillEndDragging(plat::ui::ScrollView&, plat::image::Point velocity,
                                 plat::image::Point& target) override;

 protected:
  // Subclasses follow the exposed-actions and swiping states here.
  virtual void setSwipeState(uint64_t state);

 private:
  std::shared_ptr<plat::ui::ScrollView> scroller_;
  plat::ui::ViewRef content_;
  std::shared_ptr<plat::ui::ImageView> editingControl_;
  std::shared_ptr<BWActionButtonContainerView> container_;
  std::shared_ptr<plat::ui::Button> delete_, more_;
  bool editing_ = false, showsMore_ = false;
  BWCollectionViewCellDelegate* delegate_ = nullptr;
  uint64_t swipeState_ = 0;
};
