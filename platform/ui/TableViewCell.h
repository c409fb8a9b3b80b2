// plat::ui::TableViewCell: a row of a table view.
//
// Styles: kDefault (an image and a text label), kValue1 (the detail text
// label right-aligned on the same line), kSubtitle (the detail under the
// text). Labels and the image view are made on first use inside the content
// view, which the accessory (its type's mark or an own view) shortens from
// the right; while editing, the edit control (the multi-select mark the
// table gives) takes room at the left and the reorder control at the right.
// prepareForReuse() runs when a table hands the cell out again. Cells take
// focus when their table lets the row (TableView::canFocusRow). The first
// time a cell takes focus, ensureFocusedFloatingContentView() makes its
// focus-lift container (FloatingContentView.h: white while focused), kept
// as the subview just behind the content view and filling the cell; its
// control state follows the cell's focus, selection and highlight, changed
// in the focus move's coordinated animations. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/FloatingContentView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace plat::ui {

class TableView;

enum class TableViewCellStyle { kDefault, kValue1, kSubtitle };
enum class TableViewCellAccessory { kNone, kDisclosureIndicator, kDetailDisclosureButton, kCheckmark, kDetailButton };

class TableViewCell : public View {
  PLAT_UI_CLASS(TableViewCell)
 public:
  static constexpr double kAccessoryWidth = 40;
  static constexpr double kEditControlWidth = 48;
  static constexpr double kReorderControlWidth = 60;
  static constexpr double kMargin = 20;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::kDefault, std::string reuseIdentifier = "");
  ~TableViewCell() override;

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  const ViewRef& contentView() const { return contentView_; }
  const std::shared_ptr<Label>& textLabel();
  // None for the default style.
  std::shared_ptr<Label> detailTextLabel();
  const std::shared_ptr<ImageView>& imageView();
  TableViewCellAccessory accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessory type);
  const ViewRef& accessoryView() const { return accessoryView_; }
  void setAccessoryView(ViewRef view);
  const ViewRef& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef view);

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  bool showsReorderControl() const { return showsReorder_; }
  void setShowsReorderControl(bool shows);
  // The multi-select mark while editing with multiple selection (none: no mark).
  void setEditControlImage(image::ImageRef image);
  const std::shared_ptr<ImageView>& editControl() const { return editControl_; }
  const ViewRef& reorderControl() const { return reorderControl_; }

  virtual void prepareForReuse();

  // The focus-lift container; none until the cell first took focus.
  const std::shared_ptr<FloatingContentView>& floatingView() const { return floating_; }
  // Makes the container when there is none (subclasses add to it after).
  virtual void ensureFocusedFloatingContentView();
  // controlstate flags of the cell: focused, selected, highlighted.
  unsigned controlState() const;

  TableView* tableView() const { return table_; }
  // Set by the table while the cell shows a row.
  void setTableView(TableView* table) { table_ = table; }

  bool canBecomeFocused() const override;
  bool pressEnded(const Press& press) override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;
  void touchesEnded(const Touch& touch) override;
  // Touches on the cell's plain views (labels, images) are the cell's; controls keep theirs.
  ViewRef hitTest(image::Point point) override;
  void layoutSubviews() override;
  image::Size sizeThatFits(image::Size size) const override;
  void describe(Value::Dict& out) const override;

 private:
  TableViewCellStyle style_;
  std::string reuseIdentifier_;
  ViewRef contentView_, accessoryView_, backgroundView_, accessoryMark_, reorderControl_;
  std::shared_ptr<Label> text_, detail_;
  std::shared_ptr<ImageView> image_, editControl_;
  std::shared_ptr<FloatingContentView> floating_;
  TableViewCellAccessory accessory_ = TableViewCellAccessory::kNone;
  bool selected_ = false, highlighted_ = false, editing_ = false, showsReorder_ = false;
  TableView* table_ = nullptr;
};

}  // namespace plat::ui
