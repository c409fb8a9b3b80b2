// GXMagnetometerCoexistenceNotifier: publishes the magnetometer offsets that
// other parts of the device (the camera module) cause, on notification 0 as
// GXMotionTypeVector3 (µT, x, y, z).
//
// So far only what the magnetometer notifier subscribes to: the process-wide
// notifier and publish(), which the compass calibration will call when it
// computes an offset. instance() makes it on its first call, once. publish()
// runs on the motion thread.
//
//   GXMagnetometerCoexistenceNotifier::instance()->addDispatcher(0, &offsetDispatcher, -1);
#pragma once

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXMagnetometerCoexistenceNotifier : public GXMotionNotifier {
 public:
  static GXMagnetometerCoexistenceNotifier* instance();
  GXMagnetometerCoexistenceNotifier() : GXMotionNotifier("GXMagnetometerCoexistenceNotifier", 1, false) {}

  // On the motion thread: delivers `offset` to every dispatcher of notification 0.
  void publish(const GXMotionTypeVector3& offset) { notifyClients(0, &offset, sizeof offset); }
};
