// GXDaemonStatsMessages: turns each metric record (GXDaemonStats_Type) into
// its collector message (the generated classes of GXDaemonStatsMetrics.proto,
// kept out of this header) and into its status log line.
//
// Conversion rules:
// - Times: (absolute time + 978307200) x 1000, truncated toward zero to an
//   unsigned 64-bit integer: milliseconds since 1970.
// - Values sent as 32- or 64-bit integers are truncated toward zero inside
//   the type's range, saturate at its limits outside it and are 0 for NaN
//   (a plain cast of 2147483648.0f or FLT_MAX is undefined behaviour).
// - Every value listed for a message is set, also when it holds its default
//   (the messages are proto2, so set values are on the wire).
//
//   GXDaemonStatsMessages::Message m = GXDaemonStatsMessages::build(record);
//   container->store(m.bytes, m.milliseconds);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXDaemonStatsMessages {
 public:
  struct Message {
    GXDaemonStats_Type::MetricId identifier = 0;
    std::string bytes;          // the message's wire form
    uint64_t milliseconds = 0;  // its timestamp
  };

  static constexpr int kDefaultMaxPrototypes = 3;

  static Message build(const GXDaemonStats_Type::LocationServicesState& r);
  static Message build(const GXDaemonStats_Type::LocationServicesApproval& r);
  static Message build(const GXDaemonStats_Type::LocationUpdateSession& r);
  static Message build(const GXDaemonStats_Type::LocationMonitorSession& r);
  static Message build(const GXDaemonStats_Type::CompassSession& r);
  static Message build(const GXDaemonStats_Type::LocationMonitorTrigger& r);
  static Message build(const GXDaemonStats_Type::MotionState& r);
  static Message build(const GXDaemonStats_Type::MotionTrigger& r, int maxPrototypes);
  static Message build(const GXDaemonStats_Type::LocationNetworkQueries& r);
  static Message build(const GXDaemonStats_Type::LocationWifiUsage& r);
  static Message build(const GXDaemonStats_Type::LocationEmergencySession& r);
  static Message build(const GXDaemonStats_Type::LocationMapMatching& r);
  static Message build(const GXDaemonStats_Type::MotionGyroMiniCal& r);
  static Message build(const GXDaemonStats_Type::MotionDropDetection& r);
  static Message build(const GXDaemonStats_Type::MotionPedometerCalibration& r);
  static Message build(const GXDaemonStats_Type::MotionGyroBias& r);
  static Message build(const GXDaemonStats_Type::LocationRealTimeHarvest& r);
  static Message build(const GXDaemonStats_Type::LocationNavigationSession& r);

  // The status log line of a submission, newline included.
  static std::string describe(const GXDaemonStats_Type::LocationServicesState& r);
  static std::string describe(const GXDaemonStats_Type::LocationServicesApproval& r);
  static std::string describe(const GXDaemonStats_Type::LocationUpdateSession& r);
  static std::string describe(const GXDaemonStats_Type::LocationMonitorSession& r);
  static std::string describe(const GXDaemonStats_Type::CompassSession& r);
  static std::string describe(const GXDaemonStats_Type::LocationMonitorTrigger& r);
  static std::string describe(const GXDaemonStats_Type::MotionState& r);
  static std::string describe(const GXDaemonStats_Type::MotionTrigger& r, int maxPrototypes);
  static std::string describe(const GXDaemonStats_Type::LocationNetworkQueries& r);
  static std::string describe(const GXDaemonStats_Type::LocationWifiUsage& r);
  static std::string describe(const GXDaemonStats_Type::LocationEmergencySession& r);
  static std::string describe(const GXDaemonStats_Type::LocationMapMatching& r);
  static std::string describe(const GXDaemonStats_Type::MotionGyroMiniCal& r);
  static std::string describe(const GXDaemonStats_Type::MotionDropDetection& r);
  static std::string describe(const GXDaemonStats_Type::MotionPedometerCalibration& r);
  static std::string describe(const GXDaemonStats_Type::MotionGyroBias& r);
  static std::string describe(const GXDaemonStats_Type::LocationRealTimeHarvest& r);
  static std::string describe(const GXDaemonStats_Type::LocationNavigationSession& r);

  // "MotionTriggerMaxPrototypes" (default 3); logs "Max prototypes overriden
  // to %d\n" when the setting is present.
  static int maxPrototypes();
  // The names sent: by count descending, equal counts by name descending,
  // at most `limit` of them.
  static std::vector<std::string> choosePrototypes(const std::map<std::string, int32_t>& prototypes, int limit);

  static int32_t toInt32(double value);
  static int64_t toInt64(double value);
  static uint64_t toUInt64(double value);
  static uint64_t toMilliseconds(double absoluteTime);
  // Whole seconds, floored to a multiple of two hours of absolute time.
  static double emergencyBucket(double absoluteTime);
};
