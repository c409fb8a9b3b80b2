// RowActionButton(BWAdditions): the button of a row action from its title,
// colour and background effect; the caller installs it as the action's button.
#pragma once

#include <memory>

#include "platform/ui/RowActionButton.h"
#include "platform/ui/TableViewRowAction.h"

class RowActionButtonBWAdditions {
 public:
  static std::shared_ptr<plat::ui::RowActionButton> createDefaultButtonForAction(
      const plat::ui::TableViewRowAction& action);
};
