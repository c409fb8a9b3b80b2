/*
 * Translates activity type numbers into the classifiers' table index and back, and into log names,
 * by lookups that hold no state. Values outside the tables give -1, kTypeUnknown or "unknown"
 * instead of an error.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

#include <iterator>

#include "geofixd/Quillet/MVMotionContext.h"

namespace {

// Index order of the classifiers' tables.
constexpr int32_t kIndexTypes[GXMotionActivity::kTableSize] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 41, 52, 56, 100, 2150, 3015, 2061, 2048, 2071, 2065, 2010, 12150, 17150};

}  // namespace

// A linear scan, because the table is in class order and not sorted: 2150 at index 15 stands
// before 2048 at 18.
int32_t GXMotionActivity::activityTypeToIndex(int32_t type) {
  for (int32_t i = 0; i < kTableSize; ++i)
    if (kIndexTypes[i] == type) return i;
  return -1;
}

// The bounds check also takes the -1 of a failed activityTypeToIndex, which ends as type 0 instead
// of a read before the array.
int32_t GXMotionActivity::indexToActivityType(int32_t index) {
  return index >= 0 && index < kTableSize ? kIndexTypes[index] : kTypeUnknown;
}

const char* GXMotionActivity::activityTypeToString(int32_t type) {
  // Of the workout types only 2010 has a name here. The others print as unknown, so a log that
  // must tell them apart needs the number too.
  switch (type) {
    case kTypeFrozen: return "frozen";
    case kTypeStatic: return "static";
    case kTypeMoving: return "moving";
    case kTypeWalking: return "walking";
    case kTypeDriving: return "driving";
    case kTypeCycling: return "cycling";
    case kTypeSemiStationary: return "semi-stationary";
    case kTypeRunning: return "running";
    case kTypeMovingCoarse: return "moving coarse";
    case kTypeInVehicleFrozen: return "in vehicle frozen";
    case kTypeInVehicleStatic: return "in vehicle static";
    case kTypeWalkingSlow: return "walking slow";
    case kTypeVehicularInHand: return "vehicular in hand";
    case kTypeDrivingOther: return "driving other";
    case kTypeCyclingLeg: return "cycling leg";
    case kTypeStationaryCycling: return "Stationary Cycling";
    default: return "unknown";
  }
}

const char* GXMotionActivity::activityConfidenceToString(int32_t confidence) {
  switch (confidence) {
    case kConfidenceLow: return "low";
    case kConfidenceMedium: return "medium";
    case kConfidenceHigh: return "high";
    default: return "unknown";
  }
}

const char* GXMotionActivity::typeEnumeratorName(int32_t motionContextType) {
  return MVMotionContext::typeName(motionContextType);
}
