// GXMotionStateUtils: the coprocessor motion state turned into the daemon's
// activity record, and the log line of a change of the dominant activity.
//
// convert maps the bit-coded coprocessor type onto a GXMotionActivity type
// (the placement variants and codes that are none become unknown; cycling leg
// becomes walking slow), turns confidence 3 into high with the vehicle
// connected, and copies the times, the mount and the exit state. Pure; no
// locking.
//
//   GXMotionActivity a = GXMotionStateUtils::convert(state);
#pragma once

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

class GXMotionStateUtils {
 public:
  static GXMotionActivity convert(const GXMotionCoprocessorInterface::MotionState& state);
  static void logChange(const GXMotionActivity& previous, const GXMotionActivity& current);
  // The activity type of one coprocessor motion type.
  static int32_t activityType(int32_t motionContextType);
};
