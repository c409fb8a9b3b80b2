/*
 * Turns a motion type code into its enumerator name by exact match, so an unlisted mix of bits
 * such as 0x11 gives "ERROR". The returned strings are literals and need no freeing.
 */
#include "geofixd/Quillet/MVMotionContext.h"

const char* MVMotionContext::typeName(int32_t type) {
  switch (type) {
// The macro builds both the case and the text from one token, so they cannot drift apart. A new
// enumerator needs a line here, or the fuzz harness takes it for unknown.
#define MV_TYPE_NAME(name) \
  case name: return #name;
    MV_TYPE_NAME(kTypeUnknown)
    MV_TYPE_NAME(kTypeFrozen)
    MV_TYPE_NAME(kTypeStatic)
    MV_TYPE_NAME(kTypeMoving)
    MV_TYPE_NAME(kTypeSemiStationary)
    MV_TYPE_NAME(kTypeWalking)
    MV_TYPE_NAME(kTypeWalkingSlow)
    MV_TYPE_NAME(kTypeRunning)
    MV_TYPE_NAME(kTypeCycling)
    MV_TYPE_NAME(kTypeInVehicleFrozen)
    MV_TYPE_NAME(kTypeInVehicleStatic)
    MV_TYPE_NAME(kTypeDriving)
    MV_TYPE_NAME(kTypeDrivingOrWalkingSlow)
    MV_TYPE_NAME(kTypeVehicularInHand)
    MV_TYPE_NAME(kTypeDrivingOther)
    MV_TYPE_NAME(kTypeDrivingMounted)
    MV_TYPE_NAME(kTypeCyclingSeat)
    MV_TYPE_NAME(kTypeCyclingChassis)
    MV_TYPE_NAME(kTypeCyclingLeg)
    MV_TYPE_NAME(kTypeCyclingArm)
    MV_TYPE_NAME(kTypeCyclingTorso)
    MV_TYPE_NAME(kTypeDrivingSeat)
    MV_TYPE_NAME(kTypeDrivingArm)
    MV_TYPE_NAME(kTypeDrivingStowed)
    MV_TYPE_NAME(kTypeRunningLeg)
    MV_TYPE_NAME(kTypeRunningArm)
    MV_TYPE_NAME(kTypeWalkingLeg)
    MV_TYPE_NAME(kTypeWalkingArm)
    MV_TYPE_NAME(kTypeSemiStationaryPocket)
    MV_TYPE_NAME(kTypeSemiStationaryArm)
#undef MV_TYPE_NAME
    default: return "ERROR";
  }
}
