// RWGridViewCell: the cell of the library's grid view (RWGridView): its
// parts and rules are RWGridCellImpl's, inside a content view of its own
// made on first use; a close-box tap asks the enclosing grid view to delete
// the cell. The grid view sets tag, frame, canDelete, editing, highlight
// and grab; the data source image, title, badge and working state.
#pragma once

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellImpl.h"

class RWGridView;

class RWGridViewCell : public RWGridCellImpl<plat::ui::View> {
  PLAT_UI_CLASS(RWGridViewCell)
 public:
  explicit RWGridViewCell(plat::image::Rect frame = {});

  const plat::ui::ViewRef& contentView();
  plat::ui::View& partsView() override { return *contentView(); }

  virtual void setHighlighted(bool highlighted) { applyHighlighted(highlighted); }
  bool isSelected() const { return gridSelected(); }
  virtual void setSelected(bool selected) { applySelected(selected); }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated) { setEditingState(editing, animated); }
  // Within the 0.2 s fade.
  void setShowCloseBox(bool show) { RWGridCellImpl::setShowCloseBox(show, true); }
  using RWGridCellImpl::setShowCloseBox;
  // Always: the animated flag of an editing change has no effect here.
  bool closeBoxFades(bool) const override { return true; }
  virtual void prepareForReuse() { resetForReuse(); }
  void deleteConfirmationControlWasClicked() override;
  // The superview when it is a grid view.
  RWGridView* gridView() const;

 private:
  plat::ui::ViewRef content_;
};
