// MVActivity: a whole motion activity handed to clients. Archived with its
// log item's timestamp, then the "kMVActivityCodingKey" keys Type,
// Confidence, Mounted, MountedConfidence (integers), IsStanding (bool),
// TiltAngle (float), Timestamp (double), VehicleExitState (integer),
// EstExitTime and StartTime (doubles); isVehicleConnected is not archived,
// so a decoded activity has it false.
//
//   MVActivity a(record);
//   if (a.isDriving()) ...
#pragma once

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/Motion/MVLogItem.h"

class MVActivity : public MVLogItem {
 public:
  static constexpr const char* kClassName = "MVActivity";
  static constexpr const char* kTypeKey = "kMVActivityCodingKeyType";
  static constexpr const char* kConfidenceKey = "kMVActivityCodingKeyConfidence";
  static constexpr const char* kMountedKey = "kMVActivityCodingKeyMounted";
  static constexpr const char* kMountedConfidenceKey = "kMVActivityCodingKeyMountedConfidence";
  static constexpr const char* kIsStandingKey = "kMVActivityCodingKeyIsStanding";
  static constexpr const char* kTiltAngleKey = "kMVActivityCodingKeyTiltAngle";
  static constexpr const char* kActivityTimestampKey = "kMVActivityCodingKeyTimestamp";
  static constexpr const char* kVehicleExitStateKey = "kMVActivityCodingKeyVehicleExitState";
  static constexpr const char* kEstExitTimeKey = "kMVActivityCodingKeyEstExitTime";
  static constexpr const char* kStartTimeKey = "kMVActivityCodingKeyStartTime";

  // initWithMotionActivity: the log item's timestamp is the activity's.
  explicit MVActivity(const GXMotionActivity& activity);

  const char* className() const override { return kClassName; }
  void encodeWithCoder(plat::Value& object) const override;
  std::unique_ptr<MVLogItem> copy() const override;
  std::string description() const override;

  const GXMotionActivity& activity() const { return fActivity; }
  int32_t confidence() const { return fActivity.confidence; }
  bool isMoving() const { return fActivity.isMoving(); }
  bool isWalking() const { return fActivity.isWalking(); }
  bool isRunning() const { return fActivity.isRunning(); }
  // The in-vehicle predicate: in-vehicle frozen and static count too.
  bool isDriving() const { return fActivity.isInVehicle(); }
  bool maybeExitingVehicle() const { return fActivity.exitState == 1; }
  bool hasExitedVehicle() const { return fActivity.exitState == 2; }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVActivity>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVActivity>> unarchive(const uint8_t* bytes, size_t length);

 private:
  MVActivity(double timestamp, const GXMotionActivity& activity) : MVLogItem(timestamp), fActivity(activity) {}

  GXMotionActivity fActivity;
};
