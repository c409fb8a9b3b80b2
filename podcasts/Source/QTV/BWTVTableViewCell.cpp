/*
 * Has the row recolour itself when it gains or loses focus and when the interface style changes.
 */
#include "podcasts/Source/QTV/BWTVTableViewCell.h"

#include "platform/ui/FocusUpdateContext.h"

PLAT_UI_REGISTER_CLASS(BWTVTableViewCell, "TableViewCell");

void BWTVTableViewCell::didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                                       plat::ui::FocusAnimationCoordinator& coordinator) {
  TableViewCell::didUpdateFocus(context, coordinator);
  // Only the row itself counts: focus moving between other views, its own subviews included,
  // changes nothing here.
  if (context.nextFocusedView.get() == this || context.previouslyFocusedView.get() == this) updateColors();
}

void BWTVTableViewCell::interfaceStyleDidChange(int64_t) { updateColors(); }
