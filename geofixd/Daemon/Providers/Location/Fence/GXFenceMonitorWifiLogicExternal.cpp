/*
 * Copies the controller's last location to the caller only after a successful lookup, so a failed
 * call leaves the caller's value as it was.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogicExternal.h"

#include "geofixd/Daemon/Providers/Location/GXLocationController.h"

bool GXFenceMonitorWifiLogicExternal::getCurrentLocation(GXTypeLocation& location) {
  GXTypeLocation last;
  bool found = false;
  // A null controller leaves found false.
  GXLocationController::doSync([&](GXLocationController* controller) {
    found = controller != nullptr && controller->getLastLocation(last);
  });
  if (found) location = last;
  return found;
}
