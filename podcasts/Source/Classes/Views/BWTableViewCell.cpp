/*
 * Builds a table row and keeps its subviews in step with editing, highlight and layout state.
 * init() runs setupCell once after construction; until then there is no selected background or
 * separator, which is why later methods test those pointers. The setters for accessories and
 * separator mostly record the new view and ask for layout, and layoutSubviews then inserts and
 * places what the current state needs. Highlight and selection both pass through the one-argument
 * updateCellShadows, which subclasses override.
 */
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

#include <algorithm>

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTableViewCell, "TableViewCell");

using plat::image::Rect;

BWTableViewCell::BWTableViewCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  showsSeparator_ = true;
}

void BWTableViewCell::init() { setupCell(); }

void BWTableViewCell::setupCell() {
  // Starts at the cell's current bounds and follows later size changes through the flexible mask.
  // Index 0 puts it behind the other subviews.
  selectedBackground_ = View::make<View>(bounds());
  selectedBackground_->setBackgroundColor(ColorBWAdditions::cellSelectedBackgroundColor());
  selectedBackground_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  selectedBackground_->setHidden(true);
  insertSubview(selectedBackground_, 0);
  createSeparator();
}

void BWTableViewCell::createSeparator() {
  // Makes repeated calls harmless: setupCell and setShowsSeparator can both come here, and a
  // second view would leave the first one stranded in the cell.
  if (separator_) return;
  separator_ = View::make<View>();
  separator_->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());
  addSubview(separator_);
}

void BWTableViewCell::setShowsSeparator(bool shows) {
  if (shows == showsSeparator_) return;
  showsSeparator_ = shows;
  if (shows) {
    createSeparator();
  } else if (separator_) {
    separator_->removeFromSuperview();
    separator_.reset();
  }
  setNeedsLayout();
}

plat::ui::EdgeInsets BWTableViewCell::separatorInset() const {
  return fullLength_ ? plat::ui::EdgeInsets{} : platformInset_;
}

// The new view is not added here. Layout inserts it, since which accessory belongs in the cell
// depends on the editing state. Null takes the accessory away and gives its room back to the
// content.
void BWTableViewCell::setLeftAccessoryView(plat::ui::ViewRef view) {
  if (view == left_) return;
  if (left_) left_->removeFromSuperview();
  left_ = std::move(view);
  setNeedsLayout();
}

void BWTableViewCell::setLeftEditingAccessoryView(plat::ui::ViewRef view) {
  if (view == leftEditing_) return;
  if (leftEditing_) leftEditing_->removeFromSuperview();
  leftEditing_ = std::move(view);
  setNeedsLayout();
}

void BWTableViewCell::setEditing(bool editing, bool animated) {
  TableViewCell::setEditing(editing, animated);
  // Runs after the base call, so the layout requested here sees the new isEditing().
  didTransitionToState(editing ? kStateShowingEditControl : 0);
}

void BWTableViewCell::didTransitionToState(unsigned state) {
  // The accessory the new state does not use goes; layout inserts the other.
  const bool editingAccessory = (state & kStateShowingEditControl) && editingStyle_ == EditingStyle::kNone;
  if (editingAccessory) {
    if (left_) left_->removeFromSuperview();
  } else if (leftEditing_) {
    leftEditing_->removeFromSuperview();
  }
  setNeedsLayout();
}

void BWTableViewCell::setEnabled(bool enabled) {
  enabled_ = enabled;
  setUserInteractionEnabled(enabled);
  textLabel()->setEnabled(enabled);
  // A cell may have no detail label, so this one is checked.
  if (auto detail = detailTextLabel()) detail->setEnabled(enabled);
  imageView()->setAlpha(enabled ? 1.0 : 0.4);
}

void BWTableViewCell::setHighlighted(bool highlighted, bool animated) {
  // The hook runs before the base class stores the new state, so an override must use its argument
  // and not isHighlighted().
  updateCellShadows(highlighted, animated);
  TableViewCell::setHighlighted(highlighted, animated);
  // The background stays while either state is on: ending a highlight on a selected row must not
  // hide it. setSelected makes the mirrored test.
  if (selectedBackground_) selectedBackground_->setHidden(!(highlighted || isSelected()));
}

void BWTableViewCell::setSelected(bool selected, bool animated) {
  updateCellShadows(selected, animated);
  TableViewCell::setSelected(selected, animated);
  if (selectedBackground_) selectedBackground_->setHidden(!(selected || isHighlighted()));
}

void BWTableViewCell::updateCellShadows(bool on, bool animated) {
  if (!animated) return updateCellShadows(on);
  plat::ui::ViewAnimation::animate(0.25, 0, 0, [this, on] { updateCellShadows(on); });
}

void BWTableViewCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // Dropping the block also releases whatever it captured. The enabled state, accessories and
  // separator survive reuse, so whoever configures the row must set them again if they differ.
  deleteBlock_ = nullptr;
  deleteColor_.reset();
  textLabel()->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
}

void BWTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = bounds();
  Rect separatorRect{};
  if (separator_) {
    // One device pixel in points: at scale 2 this is 0.5, so a 320 by 60 cell with a left inset of
    // 15 gets a separator at (15, 59.5), 305 wide.
    const double hairline = 1 / plat::ui::TraitCollection::main().displayScale;
    const plat::ui::EdgeInsets in = separatorInset();
    separatorRect = {{in.left, b.size.height - hairline + in.top},
                     {b.size.width - in.left - in.right, hairline - in.top - in.bottom}};
    separator_->setFrame(separatorRect);
    bringSubviewToFront(separator_);
  }
  // The accessory and the content's cut are placed with view animations off.
  plat::ui::ViewRef accessory;
  Rect content, placed;
  plat::ui::ViewAnimation::performWithoutAnimation([&] {
    const bool useEditing = isEditing() && editingStyle_ == EditingStyle::kNone;
    accessory = useEditing ? leftEditing_ : left_;
    if (accessory && accessory->superview() != this) {
      // Directly below the content view.
      const auto& subs = subviews();
      // Inserting at the content view's own index pushes that view up by one, which leaves the
      // accessory right beneath it.
      const size_t at = std::find(subs.begin(), subs.end(), contentView()) - subs.begin();
      insertSubview(accessory, at);
    }
    content = contentView()->frame();
    // The content ends where the separator begins, so it cannot cover the line.
    if (separator_) content.size.height = separatorRect.origin.y - content.origin.y;
    contentView()->setFrame(content);
    if (!accessory) return;
    const plat::image::Size fit = accessory->sizeThatFits(content.size);
    placed = RWRectCenteredYInRectScale({{kAccessoryX, 0}, fit}, content, 0);
    accessory->setFrame(placed);
  });
  if (!accessory) return;
  // The accessory's right edge: at x 15 and 30 wide it gives 45, so the content moves right by 45
  // and narrows by 45. This frame is set outside the block above, so a caller's animation can
  // still apply to it.
  const double m = placed.origin.x + placed.size.width;
  contentView()->setFrame({{content.origin.x + m, content.origin.y}, {content.size.width - m, content.size.height}});
}
