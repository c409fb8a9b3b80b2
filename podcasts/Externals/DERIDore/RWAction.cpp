/*
 * Both methods check block and controller before calling, since an empty std::function throws and
 * the controller may be null.
 */
#include "podcasts/Externals/DERIDore/RWAction.h"

#include "podcasts/Externals/DERIDore/RWActionController.h"

void RWAction::buttonTapped(plat::ui::View* sender) {
  if (controller_ && action_) action_(*controller_, sender);
}

std::string RWDynamicTitleAction::title() const {
  if (titleBlock_ && controller()) return titleBlock_(*controller());
  return RWAction::title();
}
