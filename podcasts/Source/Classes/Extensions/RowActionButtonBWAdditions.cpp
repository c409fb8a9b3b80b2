/*
 * Makes a new button from a row action's title, shown colour and background effect as they are at
 * the time of the call.
 */
#include "podcasts/Source/Classes/Extensions/RowActionButtonBWAdditions.h"

std::shared_ptr<plat::ui::RowActionButton> RowActionButtonBWAdditions::createDefaultButtonForAction(
    const plat::ui::TableViewRowAction& action) {
  auto button = std::make_shared<plat::ui::RowActionButton>(0);
  button->setBackgroundColor(action.shownBackgroundColor());
  button->setTitle(action.title, plat::ui::controlstate::kNormal);
  button->setBackgroundEffect(action.backgroundEffect);
  return button;
}
