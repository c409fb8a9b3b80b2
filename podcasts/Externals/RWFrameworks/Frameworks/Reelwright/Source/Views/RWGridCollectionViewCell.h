// RWGridCollectionViewCell: the grid view cell's twin on the toolkit's
// collection cell (RWGridCellImpl's parts in the collection cell's own
// content view): the collection view decides frames, reuse, highlighting
// (through setHighlighted, which keeps the cell's own field and leaves the
// toolkit cell's state alone) and selection. On deselection the cell tests
// its own highlighted field, as the grid view cell does: the toolkit's
// state is never set by setHighlighted here, so testing it would leave the
// highlight on. A close-box tap goes to the cell delegate, held weakly.
// Main thread.
#pragma once

#include "platform/ui/CollectionViewCell.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellImpl.h"

class RWGridCollectionViewCell;
class RWGridView;

class RWGridCollectionViewCellDelegate {
 public:
  virtual ~RWGridCollectionViewCellDelegate() = default;
  // Optional: answer false to leave the press unhandled.
  virtual bool gridCollectionViewCellDeleteConfirmationPressed(RWGridCollectionViewCell&) { return false; }
};

class RWGridCollectionViewCell : public RWGridCellImpl<plat::ui::CollectionViewCell> {
  PLAT_UI_CLASS(RWGridCollectionViewCell)
 public:
  explicit RWGridCollectionViewCell(plat::image::Rect frame = {});

  plat::ui::View& partsView() override { return *contentView(); }

  void setHighlighted(bool highlighted) override { applyHighlighted(highlighted); }
  void setSelected(bool selected) override;
  bool isGridSelected() const { return gridSelected(); }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated) { setEditingState(editing, animated); }
  // At once; setShowCloseBox(show, animated) fades over 0.2 s when animated.
  void setShowCloseBox(bool show) { RWGridCellImpl::setShowCloseBox(show, false); }
  using RWGridCellImpl::setShowCloseBox;
  bool closeBoxFades(bool animated) const override { return animated; }
  void prepareForReuse() override;
  void deleteConfirmationControlWasClicked() override;

  std::weak_ptr<RWGridCollectionViewCellDelegate> gridCellDelegate() const { return delegate_; }
  void setGridCellDelegate(std::weak_ptr<RWGridCollectionViewCellDelegate> delegate) { delegate_ = std::move(delegate); }
  RWGridView* gridView() const;

 private:
  std::weak_ptr<RWGridCollectionViewCellDelegate> delegate_;
};
