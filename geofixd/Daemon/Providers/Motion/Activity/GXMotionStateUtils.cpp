/*
 * Turns one motion state of the coprocessor into the daemon's activity record, and writes the log
 * line for a step from one such record to the next. convert starts from the record's initial
 * values, has activityType translate the type, then settles confidence and vehicle connection
 * together. Nothing is kept between calls, so each result depends on its argument alone.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"

#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Shared/GXLogInterface.h"

// Matches the whole code, not its separate bits: 0x1 and 0x2 each have a case, but 3, with both
// bits set, has none and becomes unknown.
int32_t GXMotionStateUtils::activityType(int32_t code) {
  using M = MVMotionContext::MotionType;
  switch (code) {
    case M::kTypeFrozen: return GXMotionActivity::kTypeFrozen;
    case M::kTypeStatic: return GXMotionActivity::kTypeStatic;
    case M::kTypeMoving: return GXMotionActivity::kTypeMoving;
    case M::kTypeSemiStationary: return GXMotionActivity::kTypeSemiStationary;
    case M::kTypeWalking: return GXMotionActivity::kTypeWalking;
    case M::kTypeWalkingSlow: return GXMotionActivity::kTypeWalkingSlow;
    case M::kTypeRunning: return GXMotionActivity::kTypeRunning;
    case M::kTypeCycling: return GXMotionActivity::kTypeCycling;
    case M::kTypeInVehicleFrozen: return GXMotionActivity::kTypeInVehicleFrozen;
    case M::kTypeInVehicleStatic: return GXMotionActivity::kTypeInVehicleStatic;
    case M::kTypeDriving: return GXMotionActivity::kTypeDriving;
    case M::kTypeVehicularInHand: return GXMotionActivity::kTypeVehicularInHand;
    case M::kTypeDrivingOther:
    case M::kTypeDrivingMounted: return GXMotionActivity::kTypeDrivingOther;
    // The coprocessor's leg-worn cycling is reported as slow walking, not as
    // the activity record's cycling leg.
    case M::kTypeCyclingLeg: return GXMotionActivity::kTypeWalkingSlow;
    default: return GXMotionActivity::kTypeUnknown;
  }
}

GXMotionActivity GXMotionStateUtils::convert(const GXMotionCoprocessorInterface::MotionState& state) {
  GXMotionActivity a = GXMotionActivity::getInit();
  a.timestamp = state.timestamp;
  a.startTime = state.startTime;
  a.type = activityType(static_cast<int32_t>(state.type));
  // The incoming confidence also carries the vehicle link, so 3 is split into high (2) plus the
  // flag. Other values pass through unchanged with the flag off.
  if (state.confidence == MVMotionContext::kConfidenceVehicleConnected) {
    a.isVehicleConnected = true;
    a.confidence = GXMotionActivity::kConfidenceHigh;
  } else {
    a.isVehicleConnected = false;
    a.confidence = state.confidence;
  }
  GXLOG("Generic", kGXLogStatus, "Motion activity conversion, isVehicleConnected, %d, activity confidence, %d\n",
        a.isVehicleConnected, a.confidence);
  // These copies do not depend on the type, so a state whose type became unknown still delivers
  // its mount and exit data. tilt and estExitTime are not set here and keep their getInit values.
  a.mountedState = state.mounted;
  a.mountedConfidence = state.mountedConfidence;
  a.exitState = state.vehicleExitState;
  a.isStanding = state.features.isStanding;
  return a;
}

// Only the type and the mount state are printed as a from/to pair; the other values come from
// current.
void GXMotionStateUtils::logChange(const GXMotionActivity& previous, const GXMotionActivity& current) {
  GXLOG("Generic", kGXLogStatus,
        "MotionState,Motion,From,%d,To,%d,conf,%d,Mounted,From,%d,To,%d,conf,%d,tilt,%.1f,exitC,%d,exitTime,%f,"
        "startTime,%f,standing,%d\n",
        previous.type, current.type, current.confidence, previous.mountedState, current.mountedState,
        current.mountedConfidence, static_cast<double>(current.tilt), current.exitState, current.estExitTime,
        current.startTime, current.isStanding);
}
