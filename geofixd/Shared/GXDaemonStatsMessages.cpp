/*
 * Works in two parallel families of stateless overloads, one pair per record type. Each build()
 * fills a protobuf message field by field and hands it to finish(), which serializes it and copies
 * out its timestamp, so the timestamp has to be set before that call. Each describe() prints the
 * same record through format(), usually with more precision than the message carries and with
 * metric.valid, which no build() sends. Choices that both sides make, the emergency time bucket
 * and the list of prototypes, go through shared functions so that the log line and the message
 * agree.
 */
#include "geofixd/Shared/GXDaemonStatsMessages.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXDaemonStatsMetrics.pb.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/value/SaturatingCast.h"

namespace T = GXDaemonStats_Type;
namespace pb = gx::metrics;

namespace {

// Seconds between the Unix epoch and 1 January 2001 UTC, the zero point of absolute time: 11323
// days x 86400.
constexpr double kUnixToReference = 978307200.0;

// The attribute makes the compiler check each argument against its conversion. This matters here
// because the log formats run to dozens of fields, and one misplaced argument would shift all that
// follow it.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first vsnprintf writes nothing and returns the length needed, the
// second fills a string of exactly that size, so long lines are not cut off. An encoding error
// (negative result) gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // A va_list can be walked just once. The measuring pass uses up the copy, which leaves args
  // untouched for the pass that writes.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size passed includes the terminator, which lands on the string's own closing null. Passing
  // out.size() alone would drop the last character, here usually the newline.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// Takes the submission time from the message itself, not from the record, so a build() that
// adjusts its timestamp, as the emergency session does, gets the adjusted time in both places. The
// id must belong to the same record type as Proto; nothing here checks the pairing.
template <typename Proto>
GXDaemonStatsMessages::Message finish(T::MetricId id, const Proto& message) {
  GXDaemonStatsMessages::Message m;
  m.identifier = id;
  m.milliseconds = message.timestamp();
  m.bytes = message.SerializeAsString();
  return m;
}

// Shared start of the messages that carry a bundle id. Message types without a bundle_id field
// cannot use it, since the template would not compile for them; their build() sets the timestamp
// directly.
template <typename Proto>
void head(Proto& message, const T::Metric& metric) {
  message.set_timestamp(GXDaemonStatsMessages::toMilliseconds(metric.timestamp));
  message.set_bundle_id(metric.bundleId);
}

// Taking the array by reference to exactly three floats lets the compiler reject an array of
// another length. All three components are set, so zeros are sent too.
void rotation(pb::Rotation* out, const float (&v)[3]) {
  out->set_x(v[0]);
  out->set_y(v[1]);
  out->set_z(v[2]);
}

// The position in the array decides the field: v[0] goes to count0 and v[5] to count5. Reordering
// a record's array would therefore change the meaning of the data sent without any compile error.
void sixCounts(pb::SixCounts* out, const int32_t (&v)[6]) {
  out->set_count0(v[0]);
  out->set_count1(v[1]);
  out->set_count2(v[2]);
  out->set_count3(v[3]);
  out->set_count4(v[4]);
  out->set_count5(v[5]);
}

// Puts a comma after each name, the last included, as the log format expects: delta and beta give
// "delta,beta,". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + ",";
  return text;
}

}  // namespace

// The three converters take double, to which a float widens without loss, so one rule covers both
// kinds of field. Use them for floating-point values instead of a cast; for example 2.9 gives 2,
// and -5.0 gives 0 in the unsigned version.
int32_t GXDaemonStatsMessages::toInt32(double value) { return plat::saturatingCast<int32_t>(value); }
int64_t GXDaemonStatsMessages::toInt64(double value) { return plat::saturatingCast<int64_t>(value); }
uint64_t GXDaemonStatsMessages::toUInt64(double value) { return plat::saturatingCast<uint64_t>(value); }

// The offset is added before scaling, and truncation comes last, so fractions of a second survive
// down to the millisecond: 1.2345 becomes 978307201234.5 and then 978307201234. Times before 1970
// come out negative and saturate to 0; NaN also gives 0.
uint64_t GXDaemonStatsMessages::toMilliseconds(double absoluteTime) {
  return toUInt64((absoluteTime + kUnixToReference) * 1000.0);
}

// The fraction is dropped first, then the integer division discards the rest of the bucket:
// 10000.7 becomes 10000, 10000 / 7200 is 1, and the result is 7200. The result is still absolute
// time, so it must go through toMilliseconds() before it is sent. Because 978307200 is itself a
// multiple of 7200, the buckets also start on even two-hour marks of Unix time.
double GXDaemonStatsMessages::emergencyBucket(double absoluteTime) {
  const int64_t seconds = toInt64(absoluteTime);
  // Evaluated left to right; the parts do not cancel, because seconds / 7200 is an integer
  // division. Doing this in double would return the input nearly unchanged.
  return static_cast<double>(seconds / 7200 * 7200);
}

// The setting is looked up on each call and nothing is cached here. The caller passes the result
// to build() and describe() as a parameter, which leaves both of them independent of the settings.
int GXDaemonStatsMessages::maxPrototypes() {
  // Starts from the default because this variable is returned whether or not the lookup succeeds.
  int32_t limit = kDefaultMaxPrototypes;
  if (GXDaemonSettings::instance()->get("MotionTriggerMaxPrototypes", limit, -1)) {
    GXLOG("Generic", kGXLogStatus, "Max prototypes overriden to %d\n", limit);
  }
  return limit;
}

// Copies the map into a vector, because a map is ordered by key and the order needed is by count.
// A limit above the number of names returns them all; zero or a negative limit returns none.
std::vector<std::string> GXDaemonStatsMessages::choosePrototypes(const std::map<std::string, int32_t>& prototypes,
                                                                 int limit) {
  std::vector<std::pair<std::string, int32_t>> order(prototypes.begin(), prototypes.end());
  // Names are unique as map keys, so comparing the name after the count leaves no two entries
  // equal. The result is thus fully determined even though std::sort does not keep the order of
  // equal elements: with alpha and beta both at 5, beta comes first.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first > b.first;
  });
  std::vector<std::string> chosen;
  for (const auto& entry : order) {
    // The cast keeps the comparison signed. Against an unsigned size, a negative limit would turn
    // into a huge number and let every name through.
    if (static_cast<int>(chosen.size()) >= limit) break;
    chosen.push_back(entry.first);
  }
  return chosen;
}

// ---- messages ----

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationServicesState& r) {
  pb::LocationServicesState m;
  head(m, r.metric);
  m.set_enabled(r.enabled);
  m.set_event(r.event);
  return finish(T::kLocationServicesState, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationServicesApproval& r) {
  pb::LocationServicesApproval m;
  head(m, r.metric);
  m.set_bundle_id_approved(r.bundleIdApproved);
  m.set_approved(r.approved);
  m.set_authorization(r.authorization);
  return finish(T::kLocationServicesApproval, m);
}

// Accuracies, speed and fix times lose their fraction here, so a ttff of 2.9 is sent as 2, while
// describe() logs it with decimals. The end time is sent as it is; the duration appears just in
// the log line.
GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationUpdateSession& r) {
  pb::LocationUpdateSession m;
  head(m, r.metric);
  const T::LocationSystemState& s = r.systemState;
  m.set_timestamp_end(toMilliseconds(r.timestampEnd));
  m.set_desired_accuracy(toInt32(r.desiredAccuracy));
  m.set_achieved_accuracy(toInt32(r.achievedAccuracy));
  m.set_cell_available(s.cellAvailable);
  m.set_wifi_available(s.wifiAvailable);
  m.set_passcode_locked(s.passcodeLocked);
  m.set_airplane_mode(s.airplaneMode);
  m.set_ttff(toInt32(r.ttff));
  m.set_ttff_gps(toInt32(r.ttffGps));
  m.set_achieved_speed(toInt32(r.achievedSpeed));
  m.set_reachability(s.reachability);
  m.set_accessory_connected(s.accessoryConnected);
  m.set_powered(s.powered);
  m.set_auto_stopped(r.autoStopped);
  m.set_deferred_locations(r.deferredLocations);
  m.set_gps_coex_wifi(s.gpsCoexWifi);
  m.set_gps_coex_bt(s.gpsCoexBt);
  return finish(T::kLocationUpdateSession, m);
}

// Radii are sent as whole numbers, so 99.9 arrives as 99. A default of -1 passes through as -1 and
// stays distinguishable from a radius of 0.
GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationMonitorSession& r) {
  pb::LocationMonitorSession m;
  head(m, r.metric);
  m.set_fence_radius_min(toInt32(r.fenceRadiusMin));
  m.set_fence_radius_max(toInt32(r.fenceRadiusMax));
  m.set_num_fences(r.numFences);
  m.set_num_fences_removed(r.numFencesRemoved);
  m.set_slc(r.slc);
  return finish(T::kLocationMonitorSession, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::CompassSession& r) {
  pb::CompassSession m;
  head(m, r.metric);
  m.set_timestamp_end(toMilliseconds(r.timestampEnd));
  m.set_uncalibrations(r.uncalibrations);
  m.set_achieved_calibration(r.achievedCalibration);
  m.set_min_magnetometer_magnitude(toInt32(r.minMagnetometerMagnitude));
  m.set_max_magnetometer_magnitude(toInt32(r.maxMagnetometerMagnitude));
  // Without valid gyro data, none of the gyro fields is set, so a reader can tell "no data" from
  // zeros by field presence. The log line prints the gyro values in either case, next to
  // gyroDataValid.
  if (r.gyroDataValid) {
    // A negative age stands for unknown and is left out. Zero is a real age and is sent.
    if (r.gyroAge >= 0) m.set_gyro_age(r.gyroAge);
    // Each mutable_ call creates the submessage inside m, which owns it, so all six rotations are
    // present whenever the data is valid, even if they hold just zeros.
    rotation(m.mutable_gyro_factory_bias(), r.gyroFactoryBias);
    rotation(m.mutable_gyro_factory_slope(), r.gyroFactorySlope);
    rotation(m.mutable_gyro_factory_l2_error(), r.gyroFactoryL2Error);
    rotation(m.mutable_gyro_delta_bias(), r.gyroDeltaBias);
    rotation(m.mutable_gyro_delta_slope(), r.gyroDeltaSlope);
    rotation(m.mutable_gyro_dynamic_l2_error(), r.gyroDynamicL2Error);
    // The lowest int32 marks a temperature that was not recorded. Any other value, negative ones
    // included, is sent.
    if (r.gyroDynamicMaxTemp != std::numeric_limits<int32_t>::min()) m.set_gyro_dynamic_max_temp(r.gyroDynamicMaxTemp);
  }
  return finish(T::kCompassSession, m);
}

// Sends three flags of the system state. airplaneMode is written to the log line but is not part
// of the message, and a test relies on that.
GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationMonitorTrigger& r) {
  pb::LocationMonitorTrigger m;
  head(m, r.metric);
  m.set_cell_available(r.systemState.cellAvailable);
  m.set_wifi_available(r.systemState.wifiAvailable);
  m.set_passcode_locked(r.systemState.passcodeLocked);
  m.set_event_type(r.eventType);
  m.set_event_radius(toInt32(r.eventRadius));
  m.set_event_distance(toInt32(r.eventDistance));
  m.set_event_latency(toInt32(r.eventLatency));
  m.set_event_mask(r.eventMask);
  return finish(T::kLocationMonitorTrigger, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionState& r) {
  pb::MotionState m;
  head(m, r.metric);
  m.set_motion_type(r.motionType);
  m.set_enabled(r.enabled);
  return finish(T::kMotionState, m);
}

// Pass the same limit here and to describe(), otherwise the logged names differ from those sent.
GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionTrigger& r, int maxPrototypes) {
  pb::MotionTrigger m;
  head(m, r.metric);
  m.set_timestamp_end(toMilliseconds(r.timestampEnd));
  m.set_motion_type(r.motionType);
  m.set_num_triggers(r.numTriggers);
  // Names are added in the chosen order, which a repeated field keeps, so the receiver sees the
  // most frequent first. The counts themselves are not sent.
  for (const std::string& name : choosePrototypes(r.prototypes, maxPrototypes)) m.add_prototypes(name);
  return finish(T::kMotionTrigger, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationNetworkQueries& r) {
  pb::LocationNetworkQueries m;
  head(m, r.metric);
  m.set_cells_queried(r.cellsQueried);
  m.set_wifis_queried(r.wifisQueried);
  m.set_locations_queried(r.locationsQueried);
  m.set_total_requests(r.totalRequests);
  m.set_total_requests_successful(r.totalRequestsSuccessful);
  m.set_wifi_tiles_downloaded(r.wifiTilesDownloaded);
  m.set_wifi_tiles_downloaded_3g(r.wifiTilesDownloaded3G);
  m.set_wifi_tiles_cached(r.wifiTilesCached);
  m.set_cell_tiles_downloaded(r.cellTilesDownloaded);
  m.set_cell_tiles_downloaded_3g(r.cellTilesDownloaded3G);
  m.set_cell_tiles_cached(r.cellTilesCached);
  m.set_dem_tiles_downloaded(r.demTilesDownloaded);
  return finish(T::kLocationNetworkQueries, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationWifiUsage& r) {
  pb::LocationWifiUsage m;
  head(m, r.metric);
  m.set_total_scans(r.totalScans);
  m.set_triggered_scans(r.triggeredScans);
  m.set_total_scans_s2(r.totalScansS2);
  m.set_scan_failures(r.scanFailures);
  m.set_scan_busies(r.scanBusies);
  return finish(T::kLocationWifiUsage, m);
}

// Does not use head(), which would store the exact time. The bucketed time goes into the message,
// and finish() copies it to the submission, so neither shows when inside the two hours the session
// took place: 7199.9 is reported as 0 in absolute time.
GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationEmergencySession& r) {
  pb::LocationEmergencySession m;
  m.set_timestamp(toMilliseconds(emergencyBucket(r.metric.timestamp)));
  m.set_bundle_id(r.metric.bundleId);
  m.set_mcc(r.mcc);
  m.set_mnc(r.mnc);
  m.set_achieved_accuracy(toInt32(r.achievedAccuracy));
  m.set_ttff(toInt32(r.ttff));
  return finish(T::kLocationEmergencySession, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationMapMatching& r) {
  pb::LocationMapMatching m;
  head(m, r.metric);
  m.set_attempts(r.attempts);
  m.set_no_match(r.noMatch);
  m.set_no_data(r.noData);
  return finish(T::kLocationMapMatching, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionGyroMiniCal& r) {
  pb::MotionGyroMiniCal m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  m.set_hours_elapsed(r.hoursElapsed);
  return finish(T::kMotionGyroMiniCal, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionDropDetection& r) {
  pb::MotionDropDetection m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  // Scaled by 1000 before the conversion so that fractions count: 0.25 becomes 250. The log line
  // shows the value unscaled. A duration too large for the type saturates at the largest uint64
  // value.
  m.set_drop_duration(toUInt64(r.dropDuration * 1000.0));
  m.set_roll(r.roll);
  m.set_pitch(r.pitch);
  m.set_yaw(r.yaw);
  return finish(T::kMotionDropDetection, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionPedometerCalibration& r) {
  pb::MotionPedometerCalibration m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  m.set_step(r.step);
  m.set_distance(r.distance);
  m.set_variance(r.variance);
  m.set_score(r.score);
  m.set_trackdistance(r.trackdistance);
  m.set_kfactor(r.kfactor);
  m.set_kfactorupdated(r.kfactorupdated);
  return finish(T::kMotionPedometerCalibration, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::MotionGyroBias& r) {
  pb::MotionGyroBias m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  sixCounts(m.mutable_end_conditions(), r.endConditions);
  sixCounts(m.mutable_image_captures(), r.imageCaptures);
  // Sends the array as a repeated field, one entry per element with zeros included, so an entry's
  // index in the message equals its index in the record.
  for (int32_t change : r.biasChanges) m.add_bias_changes(change);
  m.set_min_duration(static_cast<uint32_t>(r.minDuration));
  m.set_max_duration(static_cast<uint32_t>(r.maxDuration));
  m.set_mean_duration(static_cast<uint32_t>(r.meanDuration));
  m.set_min_temperature(toInt32(r.minTemperature));
  m.set_max_temperature(toInt32(r.maxTemperature));
  return finish(T::kMotionGyroBias, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationRealTimeHarvest& r) {
  pb::LocationRealTimeHarvest m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  m.set_remaining_budget(r.remainingBudget);
  // The interval is a floating-point value and goes through the saturating conversion; the budget
  // on the line before is an integer and is passed on as it is.
  m.set_remaining_interval(toInt64(r.remainingInterval));
  return finish(T::kLocationRealTimeHarvest, m);
}

GXDaemonStatsMessages::Message GXDaemonStatsMessages::build(const T::LocationNavigationSession& r) {
  pb::LocationNavigationSession m;
  m.set_timestamp(toMilliseconds(r.metric.timestamp));
  m.set_identifier(r.identifier);
  m.set_duration(r.duration);
  m.set_automotive_activity_duration(r.automotiveActivityDuration);
  m.set_is_vehicle_connected_duration(r.isVehicleConnectedDuration);
  m.set_gps_duration(r.gpsDuration);
  m.set_proactive_gps_duration(r.proactiveGpsDuration);
  m.set_maps_used(r.mapsUsed);
  // States keep the record's order, which the log line also relies on for its first and last
  // entry. Each one carries its own time, converted like the session's. An empty list adds no
  // battery_states at all.
  for (const T::LocationBatteryState& state : r.batteryStates) {
    // The message owns the new element; out just points into it and must not be freed.
    pb::LocationBatteryState* out = m.add_battery_states();
    out->set_timestamp(toMilliseconds(state.metric.timestamp));
    out->set_level(state.level);
    out->set_charging(state.charging);
  }
  return finish(T::kLocationNavigationSession, m);
}

// ---- log lines ----

#define GX_HEAD_FORMAT "metric.valid,%d,metric.timestamp,%.3f,metric.bundleId,%s,"
// Supplies the three arguments of GX_HEAD_FORMAT in its order, so the two macros must change
// together. The format has to be a macro as well, because it is joined to the rest of each line by
// string literal concatenation. The argument r is evaluated three times, so pass a plain variable.
#define GX_HEAD_ARGS(r) static_cast<int>((r).metric.valid), (r).metric.timestamp, (r).metric.bundleId.c_str()

std::string GXDaemonStatsMessages::describe(const T::LocationServicesState& r) {
  return format(GX_HEAD_FORMAT "enabled,%d,event,%d\n", GX_HEAD_ARGS(r), r.enabled, r.event);
}

std::string GXDaemonStatsMessages::describe(const T::LocationServicesApproval& r) {
  return format(GX_HEAD_FORMAT "bundleIdApproved,%s,approved,%d,authorization,%d,\n", GX_HEAD_ARGS(r),
                r.bundleIdApproved.c_str(), r.approved, r.authorization);
}

// Prints the system state first and then the session's own values, in an order that differs from
// the message's. The duration is worked out here: an end of 12.5 and a start of 10.0 give 2.500.
std::string GXDaemonStatsMessages::describe(const T::LocationUpdateSession& r) {
  const T::LocationSystemState& s = r.systemState;
  return format(GX_HEAD_FORMAT
                "cellAvailable,%d,wifiAvailable,%d,passcodeLocked,%d,airplaneMode,%d,reachability,%d,"
                "accessoryConnected,%d,powered,%d,gpsCoexWifi,%d,gpsCoexBt,%d,timestampEnd,%.3f,duration,%.3f,"
                "desiredAccuracy,%.2f,achievedAccuracy,%.2f,ttff,%.3f,ttffGps,%.3f,achievedSpeed,%.2f,"
                "autoStopped,%d,deferredLocations,%d,\n",
                GX_HEAD_ARGS(r), s.cellAvailable, s.wifiAvailable, s.passcodeLocked, s.airplaneMode, s.reachability,
                s.accessoryConnected, s.powered, s.gpsCoexWifi, s.gpsCoexBt, r.timestampEnd,
                r.timestampEnd - r.metric.timestamp, r.desiredAccuracy, r.achievedAccuracy, r.ttff, r.ttffGps,
                r.achievedSpeed, r.autoStopped, r.deferredLocations);
}

std::string GXDaemonStatsMessages::describe(const T::LocationMonitorSession& r) {
  return format(GX_HEAD_FORMAT "fenceRadiusMin,%.2f,fenceRadiusMax,%.2f,numFences,%d,numFencesRemoved,%d,slc,%d,\n",
                GX_HEAD_ARGS(r), r.fenceRadiusMin, r.fenceRadiusMax, r.numFences, r.numFencesRemoved, r.slc);
}

// The gyro arrays are spelled out element by element, as varargs cannot take an array by value. A
// change to the format needs the same change at the same place in the argument list.
std::string GXDaemonStatsMessages::describe(const T::CompassSession& r) {
  return format(GX_HEAD_FORMAT
                "timestampEnd,%.3f,duration,%.3f,uncalibrations,%d,achievedCalibration,%d,"
                "minMagnetometerMagnitude,%.1f,maxMagnetometerMagnitude,%.1f,gyroDataValid,%d,gyroAge,%d,"
                "gyroFactoryBias,%f,%f,%f,gyroFactorySlope,%f,%f,%f,gyroFactoryL2Error,%f,%f,%f,"
                "gyroDeltaBias,%f,%f,%f,gyroDeltaSlope,%f,%f,%f,gyroDynamicL2Error,%f,%f,%f,gyroDynamicMaxTemp,%d\n",
                GX_HEAD_ARGS(r), r.timestampEnd, r.timestampEnd - r.metric.timestamp, r.uncalibrations,
                r.achievedCalibration, r.minMagnetometerMagnitude, r.maxMagnetometerMagnitude, r.gyroDataValid,
                r.gyroAge, r.gyroFactoryBias[0], r.gyroFactoryBias[1], r.gyroFactoryBias[2], r.gyroFactorySlope[0],
                r.gyroFactorySlope[1], r.gyroFactorySlope[2], r.gyroFactoryL2Error[0], r.gyroFactoryL2Error[1],
                r.gyroFactoryL2Error[2], r.gyroDeltaBias[0], r.gyroDeltaBias[1], r.gyroDeltaBias[2],
                r.gyroDeltaSlope[0], r.gyroDeltaSlope[1], r.gyroDeltaSlope[2], r.gyroDynamicL2Error[0],
                r.gyroDynamicL2Error[1], r.gyroDynamicL2Error[2], r.gyroDynamicMaxTemp);
}

std::string GXDaemonStatsMessages::describe(const T::LocationMonitorTrigger& r) {
  const T::LocationSystemState& s = r.systemState;
  // The mask is logged in hexadecimal but sent as a plain integer: 0x11 here is 17 in the message.
  return format(GX_HEAD_FORMAT
                "cellAvailable,%d,wifiAvailable,%d,passcodeLocked,%d,airplaneMode,%d,eventType,%d,eventRadius,%.2f,"
                "eventDistance,%.2f,eventLatency,%.3f,eventMask,0x%x,\n",
                GX_HEAD_ARGS(r), s.cellAvailable, s.wifiAvailable, s.passcodeLocked, s.airplaneMode, r.eventType,
                r.eventRadius, r.eventDistance, r.eventLatency, r.eventMask);
}

std::string GXDaemonStatsMessages::describe(const T::MotionState& r) {
  return format(GX_HEAD_FORMAT "motionType,%d,enabled,%d,\n", GX_HEAD_ARGS(r), r.motionType, r.enabled);
}

// Repeats the choice made by build(), so with the same limit the line shows exactly the names
// sent. The count comes before the names and tells a reader of the line how many follow.
std::string GXDaemonStatsMessages::describe(const T::MotionTrigger& r, int maxPrototypes) {
  const std::vector<std::string> chosen = choosePrototypes(r.prototypes, maxPrototypes);
  // The string made by joined() is a temporary that lives until the end of this full expression,
  // so its c_str() stays valid while format() runs.
  return format(GX_HEAD_FORMAT "timestampEnd,%.3f,duration,%.3f,motionType,%d,numTriggers,%d,prototypes,%zu,%s\n",
                GX_HEAD_ARGS(r), r.timestampEnd, r.timestampEnd - r.metric.timestamp, r.motionType, r.numTriggers,
                chosen.size(), joined(chosen).c_str());
}

std::string GXDaemonStatsMessages::describe(const T::LocationNetworkQueries& r) {
  return format(GX_HEAD_FORMAT
                "cellsQueried,%d,wifisQueried,%d,locationsQueried,%d,totalRequests,%d,totalRequestsSuccessful,%d,"
                "wifiTilesDownloaded,%d,wifiTilesDownloaded3G,%d,wifiTilesCached,%d,cellTilesDownloaded,%d,"
                "cellTilesDownloaded3G,%d,cellTilesCached,%d,demTilesDownloaded,%d,\n",
                GX_HEAD_ARGS(r), r.cellsQueried, r.wifisQueried, r.locationsQueried, r.totalRequests,
                r.totalRequestsSuccessful, r.wifiTilesDownloaded, r.wifiTilesDownloaded3G, r.wifiTilesCached,
                r.cellTilesDownloaded, r.cellTilesDownloaded3G, r.cellTilesCached, r.demTilesDownloaded);
}

std::string GXDaemonStatsMessages::describe(const T::LocationWifiUsage& r) {
  return format(GX_HEAD_FORMAT "totalScans,%d,triggeredScans,%d,totalScansS2,%d,scanFailures,%d,scanBusies,%d\n",
                GX_HEAD_ARGS(r), r.totalScans, r.triggeredScans, r.totalScansS2, r.scanFailures, r.scanBusies);
}

// Logs the bucketed time, the same one build() sends, and spells out the head because GX_HEAD_ARGS
// would print the exact timestamp. Country and network codes are padded to three digits, so 1 is
// shown as 001.
std::string GXDaemonStatsMessages::describe(const T::LocationEmergencySession& r) {
  return format("metric.valid,%d,metric.timestamp,%.3f,metric.bundleId,%s,mcc,%03d,mnc,%03d,achievedAccuracy,%.3f,"
                "ttff,%.2f,\n",
                static_cast<int>(r.metric.valid), emergencyBucket(r.metric.timestamp), r.metric.bundleId.c_str(), r.mcc,
                r.mnc, r.achievedAccuracy, r.ttff);
}

std::string GXDaemonStatsMessages::describe(const T::LocationMapMatching& r) {
  return format(GX_HEAD_FORMAT "attempts,%d,noMatch,%d,noData,%d,\n", GX_HEAD_ARGS(r), r.attempts, r.noMatch,
                r.noData);
}

// This line and those of the remaining record types below have no bundle id, matching their
// messages, so they write a shorter head of their own.
std::string GXDaemonStatsMessages::describe(const T::MotionGyroMiniCal& r) {
  return format("metric.valid,%d,metric.timestamp,%.3f,hoursElapsed,%d\n", static_cast<int>(r.metric.valid),
                r.metric.timestamp, r.hoursElapsed);
}

std::string GXDaemonStatsMessages::describe(const T::MotionDropDetection& r) {
  // Twenty decimals show far more of the value than the two or three used elsewhere in these
  // lines.
  return format("metric.valid,%d,metric.timestamp,%.3f,roll,%20.20f,pitch,%20.20f,yaw,%20.20f,dropDuration,%20.20f\n",
                static_cast<int>(r.metric.valid), r.metric.timestamp, r.roll, r.pitch, r.yaw, r.dropDuration);
}

std::string GXDaemonStatsMessages::describe(const T::MotionPedometerCalibration& r) {
  return format("metric.valid,%d,metric.timestamp,%.3f,step,%d,distance,%.2f,variance,%.2f,score,%.2f,"
                "trackdistance,%.2f,kfactor,%.2f,kfactorupdated,%.2f\n",
                static_cast<int>(r.metric.valid), r.metric.timestamp, r.step, r.distance, r.variance, r.score,
                r.trackdistance, r.kfactor, r.kfactorupdated);
}

std::string GXDaemonStatsMessages::describe(const T::MotionGyroBias& r) {
  const int32_t* ic = r.imageCaptures;
  const int32_t* ec = r.endConditions;
  const int32_t* bc = r.biasChanges;
  // Image captures come before end conditions here, the reverse of the order in build(). The casts
  // to unsigned long long match %llu on platforms where 64-bit integers have another underlying
  // type.
  return format("metric.valid,%d,metric.timestamp,%.3f,imageCaptures,[%d,%d,%d,%d,%d,%d],"
                "endConditions,[%d,%d,%d,%d,%d,%d],biasChanges,[%d,%d,%d,%d,%d,%d,%d,%d],minDuration,%llu,"
                "maxDuration,%llu,meanDuration,%llu,minTemperature,%5.2f,maxTemperature,%5.2f\n",
                static_cast<int>(r.metric.valid), r.metric.timestamp, ic[0], ic[1], ic[2], ic[3], ic[4], ic[5], ec[0],
                ec[1], ec[2], ec[3], ec[4], ec[5], bc[0], bc[1], bc[2], bc[3], bc[4], bc[5], bc[6], bc[7],
                static_cast<unsigned long long>(r.minDuration), static_cast<unsigned long long>(r.maxDuration),
                static_cast<unsigned long long>(r.meanDuration), r.minTemperature, r.maxTemperature);
}

std::string GXDaemonStatsMessages::describe(const T::LocationRealTimeHarvest& r) {
  // The labels contain spaces, and one follows the comma after "remaining interval"; a test
  // compares this text, so it has to stay as it is.
  return format("metric.valid,%d,metric.timestamp,%.3f,remaining budget,%lld,remaining interval, %.3f\n",
                static_cast<int>(r.metric.valid), r.metric.timestamp, static_cast<long long>(r.remainingBudget),
                r.remainingInterval);
}

std::string GXDaemonStatsMessages::describe(const T::LocationNavigationSession& r) {
  // -1 stands for "no such state" in all four values. They are long long and int to match %lld and
  // %d in the format.
  long long firstLevel = -1, lastLevel = -1;
  int firstCharging = -1, lastCharging = -1;
  if (!r.batteryStates.empty()) {
    firstLevel = r.batteryStates.front().level;
    firstCharging = r.batteryStates.front().charging;
  }
  // The ending is filled in from two states upwards. With a single state, just the beginning is
  // shown and the ending stays at -1, so the same reading is not logged twice.
  if (r.batteryStates.size() >= 2) {
    lastLevel = r.batteryStates.back().level;
    lastCharging = r.batteryStates.back().charging;
  }
  // For integers, the precision in %.3llu is a minimum number of digits, not decimals: 5 is
  // printed as 005 and 1500 stays 1500.
  return format("metric.valid,%d,metric.timestamp,%.3f,identifier,%s,duration,%.3llu,automotiveActivityDuration,%.3llu,"
                "isVehicleConnectedDuration,%.3llu,gpsDuration,%.3llu,proactiveGpsDuration,%.3llu,mapsUsed,%d,"
                "batteryStates,%lu,beginning,level,%lld,charging,%d,ending,level,%lld,charging,%d\n",
                static_cast<int>(r.metric.valid), r.metric.timestamp, r.identifier.c_str(),
                static_cast<unsigned long long>(r.duration), static_cast<unsigned long long>(r.automotiveActivityDuration),
                static_cast<unsigned long long>(r.isVehicleConnectedDuration),
                static_cast<unsigned long long>(r.gpsDuration), static_cast<unsigned long long>(r.proactiveGpsDuration),
                r.mapsUsed, static_cast<unsigned long>(r.batteryStates.size()), firstLevel, firstCharging, lastLevel,
                lastCharging);
}
