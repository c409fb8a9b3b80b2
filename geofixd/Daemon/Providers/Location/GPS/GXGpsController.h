// GXGpsController: what other services ask of the GPS controller, vended as
// "GXGpsController".
//
// No GPS controller runs on this device (GXGpsControllerAdapter answers
// isSupported false): doSync finds no proxy and does not run its block. The
// base controller's control-plane operations say "not supported"; the GPS
// subsystem fills this in.
//
//   GXGpsController::doSync([&](GXGpsController* gps) { if (gps) ok = gps->getGpsTimeOffset(offset); });
//   GXGpsController::doSync([&](GXGpsController* gps) { if (gps) fix = gps->adjustLocation(fix); });
#pragma once

#include <cstdint>
#include <functional>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

class GXGpsController {
 public:
  // Six 8-byte values and an int32, in reply order.
  struct ControlPlaneStatusReport {
    double values[6] = {-1.0, -1.0, 0, 0, 0, -1.0};
    int32_t count = 0;
  };
  using Block = std::function<void(GXGpsController*)>;

  virtual ~GXGpsController() = default;

  // Runs `block` synchronously in the controller's silo; false, without
  // running it, when the controller is not vended.
  static bool doSync(const Block& /*block*/) { return false; }

  virtual void resetControlPlaneStatus() { GXLOG_ERROR("Control plane reporting not supported.\n"); }
  virtual bool getControlPlaneStatusReport(ControlPlaneStatusReport& /*report*/) {
    GXLOG_ERROR("Control plane reporting not supported.\n");
    return false;
  }
  virtual bool getGpsTimeOffset(double& /*offset*/) { return false; }
  // The fix as the controller would correct it; the base changes nothing.
  virtual GXTypeLocation adjustLocation(const GXTypeLocation& location) { return location; }
};
