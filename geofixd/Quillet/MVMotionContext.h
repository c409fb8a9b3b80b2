// MVMotionContext: the motion library's bit-coded motion types and the motion
// state record its classifiers publish (and the coprocessor reports).
//
// The low 16 bits of a type carry the activity family (vehicle: a bit of
// 0x7300; pedestrian: a bit of 0x70; still: a bit of 0x303), the bits from
// 0x10000 up a placement or mount variant. These are not GXMotionActivity
// types: GXMotionStateUtils::convert turns one into the other.
//
//   MVMotionContext::MotionState state{};
//   if (MVMotionContext::isVehicleType(state.type)) ...
#pragma once

#include <cstdint>

// The coprocessor clock: microseconds.
using QuilletTime = uint64_t;

namespace MVMotionContext {

enum MotionType : int32_t {
  kTypeUnknown = 0x0,
  kTypeFrozen = 0x1,
  kTypeStatic = 0x2,
  kTypeMoving = 0x4,
  kTypeSemiStationary = 0xC,
  kTypeWalking = 0x10,
  kTypeWalkingSlow = 0x20,
  kTypeRunning = 0x40,
  kTypeCycling = 0x80,
  kTypeInVehicleFrozen = 0x100,
  kTypeInVehicleStatic = 0x200,
  kTypeDriving = 0x1000,
  kTypeDrivingOrWalkingSlow = 0x1020,
  kTypeVehicularInHand = 0x2000,
  kTypeDrivingOther = 0x3000,
  kTypeDrivingMounted = 0x4000,
  kTypeCyclingSeat = 0x10080,
  kTypeCyclingChassis = 0x20080,
  kTypeCyclingLeg = 0x30000,
  kTypeCyclingArm = 0x40080,
  kTypeCyclingTorso = 0x50080,
  kTypeDrivingSeat = 0x61000,
  kTypeDrivingArm = 0x71000,
  kTypeDrivingStowed = 0x81000,
  kTypeRunningLeg = 0x90040,
  kTypeRunningArm = 0xA0040,
  kTypeWalkingLeg = 0xB0010,
  kTypeWalkingArm = 0xC0010,
  kTypeSemiStationaryPocket = 0xD000C,
  kTypeSemiStationaryArm = 0xE000C,
};

constexpr int32_t kStillMask = 0x303;
constexpr int32_t kVehicleMask = 0x7300;
constexpr int32_t kPedestrianMask = 0x70;

enum Confidence : int32_t {
  kConfidenceLow = 0,
  kConfidenceMedium = 1,
  kConfidenceHigh = 2,
  kConfidenceVehicleConnected = 3,  // high, with the vehicle Bluetooth connected
};
enum Mounted : int32_t { kNotMounted = 0, kMounted = 1 };
enum TurnState : int32_t { kTurnStateUnknown = 0 };
enum ExitState : int32_t { kNoDetection = 0, kExitPreheat = 1, kExitDetected = 2 };

struct MotionState {
  int32_t type;  // MotionType
  int32_t confidence;
  int32_t mounted;
  int32_t mountedConfidence;
  int32_t turn;
  bool isVehicular;
  bool isMoving;
  int32_t exitState;
  QuilletTime timestamp;
};

inline bool isStillType(int32_t t) { return (t & kStillMask) != 0; }
inline bool isVehicleType(int32_t t) { return (t & kVehicleMask) != 0; }

// The enumerator name of a code ("kTypeWalking"); "ERROR" for any other code.
const char* typeName(int32_t type);

}  // namespace MVMotionContext
