/*
 * Paints the row from three inputs: focus, highlight and selection. The highlight and selection
 * setters call the base first, then paint red if either flag holds and otherwise let the focus
 * decide. A focus change makes the same decision inside the coordinated animation. red_ records
 * which look was painted last.
 */
#include "podcasts/Source/QTV/BWTVDeleteTableViewCell.h"

#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/Label.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWTVDeleteTableViewCell, "TableViewCell");

BWTVDeleteTableViewCell::BWTVDeleteTableViewCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  textLabel()->setText(RWLocalization::string("Delete Station"));
  // Has to be read before the first painting: once the text is white, the original colour could no
  // longer be restored.
  defaultTextColor_ = textLabel()->textColor();
  updateFocusedState();
}

void BWTVDeleteTableViewCell::updateFocusedState() {
  if (isFocused())
    setFocusedState();
  else
    setUnfocusedState();
}

void BWTVDeleteTableViewCell::setFocusedState() {
  red_ = true;
  contentView()->setBackgroundColor(kSystemRed);
  textLabel()->setTextColor(plat::image::Color{1, 1, 1, 1});
}

void BWTVDeleteTableViewCell::setUnfocusedState() {
  red_ = false;
  contentView()->setBackgroundColor(std::nullopt);
  if (defaultTextColor_) textLabel()->setTextColor(*defaultTextColor_);
}

void BWTVDeleteTableViewCell::setHighlighted(bool highlighted, bool animated) {
  TableViewCell::setHighlighted(highlighted, animated);
  // Still selected, the row stays red.
  if (highlighted || isSelected())
    setFocusedState();
  else
    updateFocusedState();
}

void BWTVDeleteTableViewCell::setSelected(bool selected, bool animated) {
  TableViewCell::setSelected(selected, animated);
  // Clearing the selection of a row that is still pressed leaves it red.
  if (selected || isHighlighted())
    setFocusedState();
  else
    updateFocusedState();
}

void BWTVDeleteTableViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                             plat::ui::FocusAnimationCoordinator& coordinator) {
  TableViewCell::didUpdateFocus(context, coordinator);
  std::weak_ptr<plat::ui::View> weak = self();
  // The flags are read when the animation runs, not when it is queued. The lock is tested first,
  // so a row that has gone by then is not touched through this.
  coordinator.addCoordinatedAnimations([weak, this] {
    // Selected or pressed, the row stays red though the focus left.
    if (weak.lock() && !isSelected() && !isHighlighted()) updateFocusedState();
  });
}
