/*
 * Builds a one-bit mask from the top screen's current orientation, or from its own when the stack
 * is empty; value 1 gives 2.
 */
#include "podcasts/Source/Classes/View Controllers/BWSupportedInterfaceOrientationsNavigationController.h"

PLAT_UI_REGISTER_CLASS(BWSupportedInterfaceOrientationsNavigationController, "NavigationController");

uint64_t BWSupportedInterfaceOrientationsNavigationController::supportedInterfaceOrientations() const {
  const plat::ui::ViewController* top = topViewController();
  const auto orientation = (top ? top : this)->interfaceOrientation();
  return uint64_t(1) << int(orientation);
}
