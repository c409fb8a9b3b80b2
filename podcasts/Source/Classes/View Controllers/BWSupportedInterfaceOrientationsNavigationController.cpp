#include "podcasts/Source/Classes/View Controllers/BWSupportedInterfaceOrientationsNavigationController.h"

uint64_t BWSupportedInterfaceOrientationsNavigationController::supportedInterfaceOrientations() const {
  const plat::ui::ViewController* top = topViewController();
  const auto orientation = (top ? top : this)->interfaceOrientation();
  return uint64_t(1) << int(orientation);
}
