// GXDaemonStats_Type: the daemon's metric records. Each record begins with
// the common head `metric` and holds plain values with their defaults; the
// service that owns a measurement fills one and hands it to
// GXDaemonStats::submitMetric, which converts it into the collector's
// message of its identifier (GXDaemonStatsMessages).
//
// Every record type has one shared default instance; copy from it, and reset
// a session record to it after submitting:
//
//   GXDaemonStats_Type::LocationServicesState record = GXDaemonStats_Type::defaultRecord<
//       GXDaemonStats_Type::LocationServicesState>();
//   record.metric.valid = true;
//   GXDaemonStats::submitMetric(record);
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace GXDaemonStats_Type {

// High 16 bits: the daemon's component at the collector; low 16: the index.
using MetricId = uint32_t;

// The ids below repeat this value in their high half rather than being computed from it: 0x000A
// shifted left by 16 is 0xA0000, and index 1 makes 0xA0001. Changing it alone would leave every id
// under the old component.
constexpr uint16_t kComponent = 0x000A;
constexpr MetricId kLocationServicesState = 0xA0001;
constexpr MetricId kLocationServicesApproval = 0xA0002;
constexpr MetricId kLocationUpdateSession = 0xA0003;
constexpr MetricId kLocationMonitorSession = 0xA0004;
constexpr MetricId kCompassSession = 0xA0005;
constexpr MetricId kLocationMonitorTrigger = 0xA0006;
constexpr MetricId kMotionState = 0xA0007;
constexpr MetricId kMotionTrigger = 0xA0008;
constexpr MetricId kLocationNetworkQueries = 0xA0009;
constexpr MetricId kLocationWifiUsage = 0xA000A;
constexpr MetricId kLocationEmergencySession = 0xA000B;
constexpr MetricId kLocationMapMatching = 0xA000C;
constexpr MetricId kMotionGyroMiniCal = 0xA000D;
constexpr MetricId kMotionDropDetection = 0xA000E;
constexpr MetricId kMotionPedometerCalibration = 0xA000F;
constexpr MetricId kMotionGyroBias = 0xA0010;
constexpr MetricId kLocationRealTimeHarvest = 0xA0011;
// The index jumps from 0x11 to 0x15, so the ids are not a dense range; don't loop from the first
// to the last or size a table by their number.
constexpr MetricId kLocationNavigationSession = 0xA0015;

// The bundle identifier of metrics the collector queried.
constexpr const char* kQueriedBundleId = "com.zarvo.geofixd-queried";

// Stays an aggregate, and callers fill it by position, as in {true, 2.0, "com.zarvo.test"}.
// Reordering the fields or adding a constructor breaks those initialisers.
struct Metric {
  bool valid = false;
  double timestamp = -1.0;  // absolute time (seconds since 2001-01-01)
  std::string bundleId;
};

// Has no `metric` head because it is not a record of its own: LocationUpdateSession and
// LocationMonitorTrigger embed it and supply the head.
struct LocationSystemState {
  bool cellAvailable = false;
  bool wifiAvailable = false;
  bool passcodeLocked = false;
  bool airplaneMode = false;
  bool accessoryConnected = false;
  // The same number as GXDaemonStatus_Type::kReachabilityUnachievable, a state the device is never
  // in. An unfilled record therefore differs from one that reports 0, which is Unavailable.
  int32_t reachability = 1000;
  bool powered = false;
  int32_t gpsCoexWifi = 0;
  int32_t gpsCoexBt = 0;
};

struct LocationServicesState {
  Metric metric;
  bool enabled = false;
  // The default reads as an answer to a query, so a service that reports a change has to set this
  // itself.
  int32_t event = -1;  // 1 on, 0 off, 2 clients reset, -1 queried
};

struct LocationServicesApproval {
  Metric metric;
  std::string bundleIdApproved;
  bool approved = false;
  int32_t authorization = 0;
};

struct LocationUpdateSession {
  Metric metric;
  LocationSystemState systemState;
  double timestampEnd = -1.0;
  double desiredAccuracy = 0.0;
  double achievedAccuracy = -1.0;
  double ttff = -1.0;
  double ttffGps = -1.0;
  double achievedSpeed = -1.0;
  bool autoStopped = false;
  int32_t deferredLocations = 0;
};

struct LocationMonitorSession {
  Metric metric;
  // Both radii start at -1.0, so folding with a minimum would never move this one: min(-1.0,
  // 150.0) stays -1.0. The first radius has to be stored outright.
  double fenceRadiusMin = -1.0;
  double fenceRadiusMax = -1.0;
  int32_t numFences = 0;
  int32_t numFencesRemoved = 0;
  bool slc = false;
};

struct CompassSession {
  Metric metric;
  double timestampEnd = -1.0;
  int32_t uncalibrations = 0;
  int32_t achievedCalibration = 0;
  // The extremes start crossed over, at plus and minus 2^31, which a float holds exactly. The
  // first sample replaces both: 48.5 is below the one and above the other. A minimum above the
  // maximum means that no sample was folded in.
  float minMagnetometerMagnitude = 2147483648.0f;
  float maxMagnetometerMagnitude = -2147483648.0f;
  bool gyroDataValid = false;
  int32_t gyroAge = -1;
  float gyroFactoryBias[3] = {};
  float gyroFactorySlope[3] = {};
  float gyroFactoryL2Error[3] = {};
  float gyroDeltaBias[3] = {};
  float gyroDeltaSlope[3] = {};
  float gyroDynamicL2Error[3] = {};
  // The lowest int32_t is the neutral start for a maximum, so even a first reading of -10 replaces
  // it; 0 would hide it.
  int32_t gyroDynamicMaxTemp = std::numeric_limits<int32_t>::min();
};

struct LocationMonitorTrigger {
  Metric metric;
  LocationSystemState systemState;
  int32_t eventType = -1;
  double eventRadius = -1.0;
  double eventDistance = -1.0;
  double eventLatency = -1.0;
  uint32_t eventMask = 0;
};

struct MotionState {
  Metric metric;
  int32_t motionType = -1;  // 0 the ear-gesture service
  bool enabled = false;
};

struct MotionTrigger {
  Metric metric;
  double timestampEnd = -1.0;
  int32_t motionType = -1;
  int32_t numTriggers = 0;
  // Indexing a name that is not there yet inserts it with 0, so ++prototypes[name] counts
  // correctly from the first trigger.
  std::map<std::string, int32_t> prototypes;  // prototype name -> triggers counted
};

struct LocationNetworkQueries {
  Metric metric;
  int32_t cellsQueried = 0;
  int32_t wifisQueried = 0;
  int32_t locationsQueried = 0;
  int32_t totalRequests = 0;
  int32_t totalRequestsSuccessful = 0;
  int32_t wifiTilesDownloaded = 0;
  int32_t wifiTilesDownloaded3G = 0;
  int32_t wifiTilesCached = 0;
  int32_t cellTilesDownloaded = 0;
  int32_t cellTilesDownloaded3G = 0;
  int32_t cellTilesCached = 0;
  int32_t demTilesDownloaded = 0;
};

struct LocationWifiUsage {
  Metric metric;
  int32_t totalScans = 0;
  int32_t triggeredScans = 0;
  int32_t totalScansS2 = 0;
  int32_t scanFailures = 0;
  int32_t scanBusies = 0;
};

struct LocationEmergencySession {
  Metric metric;
  int32_t mcc = 0;
  int32_t mnc = 0;
  double achievedAccuracy = -1.0;
  double ttff = -1.0;
};

struct LocationMapMatching {
  Metric metric;
  int32_t attempts = 0;
  int32_t noMatch = 0;
  int32_t noData = 0;
};

struct MotionGyroMiniCal {
  Metric metric;
  // The largest value marks a field nobody filled. Test for it before doing arithmetic: adding
  // even 1 overflows a signed integer, which is undefined.
  int32_t hoursElapsed = std::numeric_limits<int32_t>::max();
};

struct MotionDropDetection {
  Metric metric;
  // lowest() and not min(): for a float, min() is the smallest positive normal number, about
  // 1.2e-38, which would pass for an angle of zero.
  float roll = std::numeric_limits<float>::lowest();
  float pitch = std::numeric_limits<float>::lowest();
  float yaw = std::numeric_limits<float>::lowest();
  double dropDuration = std::numeric_limits<double>::max();  // seconds
};

struct MotionPedometerCalibration {
  Metric metric;
  int32_t step = std::numeric_limits<int32_t>::max();
  float distance = std::numeric_limits<float>::lowest();
  float variance = std::numeric_limits<float>::lowest();
  float score = std::numeric_limits<float>::lowest();
  float trackdistance = std::numeric_limits<float>::lowest();
  float kfactor = std::numeric_limits<float>::lowest();
  float kfactorupdated = std::numeric_limits<float>::lowest();
};

struct MotionGyroBias {
  Metric metric;
  int32_t imageCaptures[6] = {};
  int32_t endConditions[6] = {};
  int32_t biasChanges[8] = {};
  // Minimum and maximum start at opposite ends, so a first duration of 40 sets both to 40. The
  // temperatures below follow the same scheme, with lowest() because they can be negative.
  uint64_t minDuration = std::numeric_limits<uint64_t>::max();
  uint64_t maxDuration = 0;
  uint64_t meanDuration = 0;
  float minTemperature = std::numeric_limits<float>::max();
  float maxTemperature = std::numeric_limits<float>::lowest();
};

struct LocationRealTimeHarvest {
  Metric metric;
  int64_t remainingBudget = std::numeric_limits<int64_t>::max();
  double remainingInterval = std::numeric_limits<double>::max();  // seconds
};

// Has no MetricId above: it travels as an element of LocationNavigationSession::batteryStates, and
// its own head lets each entry carry its own time.
struct LocationBatteryState {
  Metric metric;
  int64_t level = -1;
  bool charging = false;
};

struct LocationNavigationSession {
  Metric metric;
  std::string identifier;  // names the session in the metric, not bundleId
  uint64_t duration = 0;
  uint64_t automotiveActivityDuration = 0;
  uint64_t isVehicleConnectedDuration = 0;
  uint64_t gpsDuration = 0;
  uint64_t proactiveGpsDuration = 0;
  bool mapsUsed = false;
  // Entries accumulate, so a session record reused without the reset to its default would carry
  // the battery states of the earlier session into the next metric.
  std::vector<LocationBatteryState> batteryStates;
};

// The shared default instance of a record type.
template <typename Record>
const Record& defaultRecord() {
  // Built on the first call for each Record, once even if several threads arrive together, as the
  // language guarantees for local statics. It is const and returned by reference, so callers must
  // copy it before changing fields.
  static const Record record{};
  return record;
}

}  // namespace GXDaemonStats_Type
