// MVMotionActivity: a motion activity handed to clients (type, confidence,
// start time, vehicle connection) with its predicates and one-line text.
// Archived with its log item's timestamp, then "kMVMotionActivityCodingKey"
// Type and Confidence (integers), StartTime (double) and VehicleConnected
// (the double 1.0 or 0.0); decoded onto the unknown activity, so the mount,
// tilt and exit fields come back reset.
//
//   MVMotionActivity a(record);
//   auto back = MVMotionActivity::unarchive(bytes.data(), bytes.size());
#pragma once

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/Motion/MVLogItem.h"

class MVMotionActivity : public MVLogItem {
 public:
  static constexpr const char* kClassName = "MVMotionActivity";
  static constexpr const char* kTypeKey = "kMVMotionActivityCodingKeyType";
  static constexpr const char* kConfidenceKey = "kMVMotionActivityCodingKeyConfidence";
  static constexpr const char* kStartTimeKey = "kMVMotionActivityCodingKeyStartTime";
  static constexpr const char* kVehicleConnectedKey = "kMVMotionActivityCodingKeyVehicleConnected";

  // initWithMotionActivity: the log item's timestamp is the record's.
  explicit MVMotionActivity(const GXMotionActivity& activity);

  const char* className() const override { return kClassName; }
  void encodeWithCoder(plat::Value& object) const override;
  std::unique_ptr<MVLogItem> copy() const override;
  std::string description() const override;

  const GXMotionActivity& state() const { return fState; }
  long confidence() const { return fState.confidence; }
  bool isVehicleConnected() const { return fState.isVehicleConnected; }
  double startDate() const { return fState.startTime; }
  bool unknown() const { return fState.type == GXMotionActivity::kTypeUnknown; }
  bool stationary() const { return fState.isStatic(); }
  bool walking() const { return fState.isWalking(); }
  bool running() const { return fState.isRunning(); }
  bool automotive() const { return fState.isInVehicle(); }
  bool cycling() const { return fState.isCycling(); }

  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVMotionActivity>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVMotionActivity>> unarchive(const uint8_t* bytes, size_t length);

 private:
  MVMotionActivity(double timestamp, const GXMotionActivity& state) : MVLogItem(timestamp), fState(state) {}

  GXMotionActivity fState;
};
