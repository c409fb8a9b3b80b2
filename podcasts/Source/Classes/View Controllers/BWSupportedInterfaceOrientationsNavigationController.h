// BWSupportedInterfaceOrientationsNavigationController: a navigation
// controller whose top screen decides the supported interface orientations.
// Nothing on the TV rotates, so a screen supports the orientation it has.
// It records no page metrics. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/NavigationController.h"

class BWSupportedInterfaceOrientationsNavigationController : public plat::ui::NavigationController {
  PLAT_UI_CLASS(BWSupportedInterfaceOrientationsNavigationController)
 public:
  using plat::ui::NavigationController::NavigationController;

  // A mask with bit (1 << orientation) set for each orientation; the top
  // screen's, else the controller's own.
  uint64_t supportedInterfaceOrientations() const;
  bool metricsEnabled() const { return false; }
};
