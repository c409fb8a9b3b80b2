// BWTableViewCell: the base of the application's table rows: a hairline
// separator of its own along the bottom (inset by separatorInset, full
// length on request), a view at the left of the content (another while
// editing with editing style none), an enabled state that dims the image to
// 40 %, a restyling hook for highlight and selection, and the swipe-to-delete
// block and colour a controller reads (cleared on reuse).
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Font.h"

class BWTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTableViewCell)
 public:
  enum class EditingStyle { kNone = 0, kDelete = 1, kInsert = 2 };
  // The transition states: the edit control shown, the delete confirmation shown.
  static constexpr unsigned kStateShowingEditControl = 1 << 0;
  static constexpr unsigned kStateShowingDeleteConfirmation = 1 << 1;
  static constexpr double kAccessoryX = 15;

  explicit BWTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                           std::string reuseIdentifier = "");

  static double rowHeight() { return 60; }
  static plat::ui::Font titleFont() { return plat::ui::Font::system(17); }
  static plat::ui::Font detailFont() { return plat::ui::Font::system(12); }
  static plat::image::Color textColor() { return {0, 0, 0, 1}; }
  static plat::image::Color detailTextColor() { return {0, 0, 0, 0.5}; }

  // Subclasses build their views here; the base installs the selected
  // background and the separator. Called once, by init().
  virtual void setupCell();
  void createSeparator();
  // Runs setupCell: call once after making the cell.
  void init();

  const plat::ui::ViewRef& separator() const { return separator_; }
  bool showsSeparator() const { return showsSeparator_; }
  void setShowsSeparator(bool shows);
  bool shouldHaveFullLengthSeparator() const { return fullLength_; }
  void setShouldHaveFullLengthSeparator(bool full) { fullLength_ = full; setNeedsLayout(); }
  plat::ui::EdgeInsets separatorInset() const;
  void setPlatformSeparatorInset(plat::ui::EdgeInsets inset) { platformInset_ = inset; setNeedsLayout(); }

  const plat::ui::ViewRef& leftAccessoryView() const { return left_; }
  void setLeftAccessoryView(plat::ui::ViewRef view);
  const plat::ui::ViewRef& leftEditingAccessoryView() const { return leftEditing_; }
  void setLeftEditingAccessoryView(plat::ui::ViewRef view);
  const plat::ui::ViewRef& selectedBackgroundView() const { return selectedBackground_; }

  EditingStyle editingStyle() const { return editingStyle_; }
  void setEditingStyle(EditingStyle style) { editingStyle_ = style; }
  void setEditing(bool editing, bool animated) override;
  virtual void didTransitionToState(unsigned state);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  void setHighlighted(bool highlighted, bool animated) override;
  void setSelected(bool selected, bool animated) override;
  void updateCellShadows(bool on, bool animated);
  virtual void updateCellShadows(bool) {}

  const std::function<void()>& deleteButtonBlock() const { return deleteBlock_; }
  void setDeleteButtonBlock(std::function<void()> block) { deleteBlock_ = std::move(block); }
  const std::optional<plat::image::Color>& swipeToDeleteButtonColor() const { return deleteColor_; }
  void setSwipeToDeleteButtonColor(std::optional<plat::image::Color> c) { deleteColor_ = c; }

  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  plat::ui::ViewRef separator_, left_, leftEditing_, selectedBackground_;
  bool showsSeparator_ = false, fullLength_ = false, enabled_ = false;
  plat::ui::EdgeInsets platformInset_{0, kAccessoryX, 0, 0};
  EditingStyle editingStyle_ = EditingStyle::kDelete;
  std::function<void()> deleteBlock_;
  std::optional<plat::image::Color> deleteColor_;
};
