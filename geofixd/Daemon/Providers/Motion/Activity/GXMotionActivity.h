// GXMotionActivity: one motion activity estimate of the motion-state service
// (what the device is doing and how sure the classifier is).
//
// A plain record copied by value; it owns nothing and needs no locking. The
// location filters read the type and the confidence; the mounted state and
// its confidence are carried along for map matching. No constructor sets the
// fields: a record is made valid by init or by the value of getInit.
//
//   GXMotionActivity activity{};
//   activity.type = GXMotionActivity::kTypeWalking;
//   activity.confidence = GXMotionActivity::kConfidenceHigh;
//   filter.updateMotion(now, activity.type, activity.confidence);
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
  };
  enum Confidence : int32_t {
    kConfidenceLow = 0,
    kConfidenceMedium = 1,
    kConfidenceHigh = 2,
  };

  int32_t type;               // Type
  int32_t confidence;         // Confidence
  int32_t mountedState;
  int32_t mountedConfidence;
  bool isStanding;
  float tilt;
  double timestamp;           // seconds; -1 = no time
  bool isVehicleConnected;
  int32_t exitState;
  double estExitTime;         // reference time; -1 = no time
  double startTime;           // reference time; -1 = no time

  // The unknown activity: every value 0 and every time -1.
  void init() { *this = getInit(); }
  static GXMotionActivity getInit() {
    GXMotionActivity a{};
    a.timestamp = -1.0;
    a.estExitTime = -1.0;
    a.startTime = -1.0;
    return a;
  }
};
