// GXMotionActivity: one motion activity estimate (what the user is doing, how
// sure the classifier is, the mount, the tilt, the vehicle-exit state and the
// times that go with them).
//
// A plain record copied by value; it owns nothing and needs no locking. No
// constructor sets the fields: a record is made valid by init or by the value
// of getInit. The type numbers are stored and sent to clients, so they are
// fixed; the coprocessor's bit-coded motion types (MVMotionContext) are other
// numbers and reach this record only through GXMotionStateUtils::convert.
//
// The predicates are exact set tests on the number: kTypeUnknown is
// unclassified moving but neither moving nor static, kTypeCyclingLeg (100) is
// moving but not cycling, and any value above 11 outside the static group is
// moving. The table index is the class index of the classifiers (24 entries).
//
//   GXMotionActivity activity = GXMotionActivity::getInit();
//   activity.type = GXMotionActivity::kTypeWalking;
//   if (!GXMotionActivity::isSimilar(activity, current)) publish(activity);
#pragma once

#include <cstdint>

struct GXMotionActivity {
  enum Type : int32_t {
    kTypeUnknown = 0,
    kTypeFrozen = 1,
    kTypeStatic = 2,
    kTypeMoving = 3,
    kTypeWalking = 4,
    kTypeDriving = 5,
    kTypeCycling = 6,
    kTypeSemiStationary = 7,
    kTypeRunning = 8,
    kTypeMovingCoarse = 9,
    kTypeInVehicleFrozen = 10,
    kTypeInVehicleStatic = 11,
    kTypeWalkingSlow = 41,
    kTypeVehicularInHand = 52,
    kTypeDrivingOther = 56,
    kTypeCyclingLeg = 100,
    // Workout activities: only a workout session sets them.
    kTypeStationaryCycling = 2010,
    kTypeElliptical = 2048,
    kTypeCrossTraining = 2061,
    kTypeStairClimbing = 2065,
    kTypeRowing = 2071,
    kTypeYoga = 2150,
    kTypeDancing = 3015,
    kTypeIndoorRunning = 12150,
    kTypeIndoorWalking = 17150,
  };
  enum Confidence : int32_t {
    kConfidenceLow = 0,
    kConfidenceMedium = 1,
    kConfidenceHigh = 2,
  };
  enum MountedState : int32_t {
    kNotMounted = 0,
    kMounted = 1,
  };
  enum ExitState : int32_t {
    kNoDetection = 0,
    kExitPreheat = 1,
    kExitDetected = 2,
  };

  static constexpr int32_t kTableSize = 24;

  int32_t type;               // Type
  int32_t confidence;         // Confidence
  int32_t mountedState;       // MountedState
  int32_t mountedConfidence;  // Confidence
  bool isStanding;
  float tilt;
  double timestamp;           // seconds; -1 = no time
  bool isVehicleConnected;
  int32_t exitState;          // ExitState
  double estExitTime;         // reference time; -1 = no time
  double startTime;           // reference time; -1 = no time

  // The unknown activity: every value 0 and every time -1.
  GXMotionActivity& init() {
    *this = getInit();
    return *this;
  }
  static GXMotionActivity getInit() {
    GXMotionActivity a{};
    a.timestamp = -1.0;
    a.estExitTime = -1.0;
    a.startTime = -1.0;
    return a;
  }

  static bool isTypeStatic(int32_t t) {
    return t == kTypeFrozen || t == kTypeStatic || t == kTypeInVehicleFrozen || t == kTypeInVehicleStatic;
  }
  static bool isTypeMoving(int32_t t) { return t != kTypeUnknown && !isTypeStatic(t); }
  static bool isTypeWalking(int32_t t) { return t == kTypeWalking || t == kTypeWalkingSlow; }
  static bool isTypeRunning(int32_t t) { return t == kTypeRunning; }
  static bool isTypeDriving(int32_t t) {
    return t == kTypeDriving || t == kTypeVehicularInHand || t == kTypeDrivingOther;
  }
  static bool isTypeInVehicle(int32_t t) {
    return isTypeDriving(t) || t == kTypeInVehicleFrozen || t == kTypeInVehicleStatic;
  }
  static bool isTypeCycling(int32_t t) { return t == kTypeCycling; }
  static bool isTypeUnclassifiedMoving(int32_t t) {
    return t == kTypeUnknown || t == kTypeMoving || t == kTypeSemiStationary || t == kTypeMovingCoarse;
  }
  static bool isTypePedestrian(int32_t t) { return t == kTypeWalking || t == kTypeRunning || t == kTypeWalkingSlow; }
  static bool isTypeIndoorPedestrian(int32_t t) { return t == kTypeIndoorRunning || t == kTypeIndoorWalking; }
  static bool isTypeStationaryCycling(int32_t t) { return t == kTypeStationaryCycling; }
  static bool isTypeElliptical(int32_t t) { return t == kTypeElliptical; }
  static bool isTypeRowing(int32_t t) { return t == kTypeRowing; }
  static bool isTypeStairClimbing(int32_t t) { return t == kTypeStairClimbing; }
  static bool isMounted(int32_t mountedState) { return mountedState == kMounted; }

  bool isMoving() const { return isTypeMoving(type); }
  bool isStatic() const { return isTypeStatic(type); }
  bool isWalking() const { return isTypeWalking(type); }
  bool isRunning() const { return isTypeRunning(type); }
  bool isDriving() const { return isTypeDriving(type); }
  bool isInVehicle() const { return isTypeInVehicle(type); }
  bool isCycling() const { return isTypeCycling(type); }
  bool isUnclassifiedMoving() const { return isTypeUnclassifiedMoving(type); }
  bool isMounted() const { return isMounted(mountedState); }

  // The class index of a type (-1 for kTypeUnknown and every unlisted value)
  // and its inverse (0 for an index outside 0..23).
  static int32_t activityTypeToIndex(int32_t type);
  static int32_t indexToActivityType(int32_t index);
  // Log names; "unknown" for values without one.
  static const char* activityTypeToString(int32_t type);
  static const char* activityConfidenceToString(int32_t confidence);
  // The enumerator name of a coprocessor motion type (MVMotionContext);
  // "ERROR" for a code that is none.
  static const char* typeEnumeratorName(int32_t motionContextType);

  // Whether b is no news after a: the times and the tilt are not compared.
  static bool isSimilar(const GXMotionActivity& a, const GXMotionActivity& b) {
    return a.type == b.type && a.confidence == b.confidence && a.mountedState == b.mountedState &&
           a.mountedConfidence == b.mountedConfidence && a.exitState == b.exitState &&
           a.isStanding == b.isStanding && a.isVehicleConnected == b.isVehicleConnected;
  }
};
