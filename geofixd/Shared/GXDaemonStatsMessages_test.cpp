// Each record's collector message, read back by protoc from a real sink file
// (an implementation of the wire format other than ours), and the log lines.
#include "geofixd/Shared/GXDaemonStatsMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/metrics/MetricsCollector.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

namespace {

namespace T = GXDaemonStats_Type;
using M = GXDaemonStatsMessages;
namespace fs = std::filesystem;

// Runs messages through the real collector and has protoc decode the resulting file against the
// .proto source, so a wrong field number or type shows up as missing text. These tests need protoc
// on the PATH.
class MessagesTest : public ::testing::Test {
 protected:
  // protoc's text form of the sink after one submission of `message`.
  std::string decoded(const M::Message& message) {
    // A new directory for each call keeps the sinks of one test apart. Checks that a field is
    // absent would otherwise risk finding text from an earlier message.
    const std::string cache = root.path("/cache/") + std::to_string(++n);
    fs::create_directories(cache);
    auto collector = plat::MetricsCollector::open(T::kComponent, cache);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_TRUE(collector.ok());
    auto container = (*collector)->newContainer(message.identifier);
    EXPECT_TRUE(container.ok());
    EXPECT_TRUE((*container)->store(message.bytes, message.milliseconds).ok());
    EXPECT_TRUE((*collector)->submit(**container).ok());
    // The source root that the .proto path is relative to; without the variable, the tests assume
    // a working directory two levels below it.
    const char* source = std::getenv("GX_SOURCE_DIR");
    // Error output is merged into the result, so when protoc fails, its message appears in the
    // failure text of expectAll().
    const std::string command = "protoc --proto_path=" + plat::testing::shellQuoted(source ? source : "../..") +
                                " --decode=gx.metrics.MetricLog geofixd/Shared/GXDaemonStatsMetrics.proto < " +
                                plat::testing::shellQuoted((*collector)->sinkPath()) + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
      ::pclose(p);
    }
    return out;
  }

  // Looks for each text anywhere in the output, so the order of the list does not matter. Nesting
  // is checked just where a text itself contains line breaks and indentation.
  void expectAll(const std::string& text, std::initializer_list<const char*> lines) {
    for (const char* line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }

  plat::testing::ScopedPlatformRoot root;
  int n = 0;
};

// Covers both sides of each limit: 2147483648.0 is one above the largest int32, and 2 to the power
// of 63 is one above the largest int64, while its negative is exactly the smallest.
TEST(MessagesConversion, IntegersTruncateInsideTheRangeAndSaturateOutside) {
  EXPECT_EQ(M::toInt32(2.9), 2);
  EXPECT_EQ(M::toInt32(-2.9), -2);
  EXPECT_EQ(M::toInt32(2147483648.0), 2147483647);
  EXPECT_EQ(M::toInt32(-2147483649.0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(M::toInt32(std::numeric_limits<float>::max()), 2147483647);
  EXPECT_EQ(M::toInt32(std::nan("")), 0);
  EXPECT_EQ(M::toInt64(std::ldexp(1.0, 63)), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(M::toInt64(-std::ldexp(1.0, 63)), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(M::toUInt64(-5.0), 0u);
  EXPECT_EQ(M::toUInt64(std::numeric_limits<double>::max()), std::numeric_limits<uint64_t>::max());
  // The millisecond rule: (t + 978307200) x 1000, toward zero.
  EXPECT_EQ(M::toMilliseconds(0.0), 978307200000u);
  // The exact product is 978307201234.5; rounding to nearest could give 978307201235, so this pins
  // truncation.
  EXPECT_EQ(M::toMilliseconds(1.2345), 978307201234u);
  EXPECT_EQ(M::toMilliseconds(-1.0), 978307199000u);
}

// The two names with count 5 test the tie: beta precedes alpha. With a limit of 3, gamma drops out
// as the least frequent.
TEST(MessagesConversion, PrototypesByCountThenNameDescending) {
  const std::map<std::string, int32_t> counted = {{"alpha", 5}, {"beta", 5}, {"gamma", 2}, {"delta", 9}};
  EXPECT_EQ(M::choosePrototypes(counted, 3), (std::vector<std::string>{"delta", "beta", "alpha"}));
  EXPECT_EQ(M::choosePrototypes(counted, 1), (std::vector<std::string>{"delta"}));
  EXPECT_TRUE(M::choosePrototypes(counted, 0).empty());
}

// Guards field presence: a default such as 0, false or an empty string must still appear in the
// decoded text. It also pins what the records' default values turn into after conversion.
TEST_F(MessagesTest, DefaultsAreStillSent) {
  T::LocationMonitorSession session = T::defaultRecord<T::LocationMonitorSession>();
  // The default timestamp is -1, one second before the reference date, hence 978307199000, both in
  // the submission and in the message.
  expectAll(decoded(M::build(session)),
            {"identifier: 655364", "milliseconds: 978307199000", "location_monitor_session {", "timestamp: 978307199000",
             "bundle_id: \"\"", "fence_radius_min: -1", "fence_radius_max: -1", "num_fences: 0",
             "num_fences_removed: 0", "slc: false"});

  const T::LocationRealTimeHarvest harvest;
  expectAll(decoded(M::build(harvest)),
            {"remaining_budget: 9223372036854775807", "remaining_interval: 9223372036854775807"});
  const std::string compass = decoded(M::build(T::CompassSession{}));
  // The float defaults saturate instead of wrapping.
  expectAll(compass, {"min_magnetometer_magnitude: 2147483647", "max_magnetometer_magnitude: -2147483648"});
  // All the gyro field names begin with this word, so one search shows that none was set while
  // gyroDataValid is false.
  EXPECT_EQ(compass.find("gyro"), std::string::npos) << compass;
  const std::string bias = decoded(M::build(T::MotionGyroBias{}));
  expectAll(bias, {"min_duration: 4294967295", "max_duration: 0", "min_temperature: 2147483647",
                   "max_temperature: -2147483648", "end_conditions {", "image_captures {"});
  EXPECT_EQ(M::build(T::MotionDropDetection{}).milliseconds, 978307199000u);
  // The default duration times 1000 is beyond the unsigned range and saturates at its maximum.
  expectAll(decoded(M::build(T::MotionDropDetection{})), {"drop_duration: 18446744073709551615"});
}

// Two sessions a tenth of a second apart fall on either side of a boundary: 7199.9 goes to bucket
// 0 and 7200.0 to bucket 7200, which are 7200000 milliseconds apart once sent.
TEST_F(MessagesTest, EmergencySessionsGoToTwoHourBuckets) {
  T::LocationEmergencySession early;
  early.metric.timestamp = 7199.9;
  T::LocationEmergencySession late;
  late.metric.timestamp = 7200.0;
  EXPECT_EQ(M::build(early).milliseconds, 978307200000u);
  EXPECT_EQ(M::build(late).milliseconds, 978314400000u);
  expectAll(decoded(M::build(early)), {"location_emergency_session {", "timestamp: 978307200000"});
  EXPECT_NE(M::describe(early).find("metric.timestamp,0.000,"), std::string::npos);
}

// Starts from valid gyro data whose age and temperature still hold their "unknown" defaults, then
// sets both and expects them to appear.
TEST_F(MessagesTest, CompassGyroValuesFollowTheirConditions) {
  T::CompassSession valid;
  valid.gyroDataValid = true;
  valid.gyroFactoryBias[0] = 0.5f;
  std::string text = decoded(M::build(valid));
  EXPECT_EQ(text.find("gyro_age"), std::string::npos) << text;
  EXPECT_EQ(text.find("gyro_dynamic_max_temp"), std::string::npos) << text;
  // The line break and six spaces tie x to the bias submessage. 0.5 has an exact binary form, so
  // its printed text is predictable.
  expectAll(text, {"gyro_factory_bias {\n      x: 0.5", "gyro_factory_slope {", "gyro_factory_l2_error {",
                   "gyro_delta_bias {", "gyro_delta_slope {", "gyro_dynamic_l2_error {"});
  // Zero is the edge of the age condition: it has to be sent, unlike a negative age.
  valid.gyroAge = 0;
  valid.gyroDynamicMaxTemp = 41;
  expectAll(decoded(M::build(valid)), {"gyro_age: 0", "gyro_dynamic_max_temp: 41"});
}

TEST_F(MessagesTest, MotionTriggerSendsTheTopPrototypes) {
  T::MotionTrigger trigger;
  trigger.prototypes = {{"alpha", 5}, {"beta", 5}, {"gamma", 2}, {"delta", 9}};
  trigger.numTriggers = 21;
  const std::string text = decoded(M::build(trigger, 3));
  const size_t d = text.find("prototypes: \"delta\""), b = text.find("prototypes: \"beta\""),
               a = text.find("prototypes: \"alpha\"");
  // ASSERT stops the test here if a name is missing, since comparing positions makes sense only
  // when all three were found.
  ASSERT_NE(d, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(d, b);
  EXPECT_LT(b, a);
  EXPECT_EQ(text.find("gamma"), std::string::npos);
  EXPECT_NE(M::describe(trigger, 3).find("numTriggers,21,prototypes,3,delta,beta,alpha,\n"), std::string::npos);
}

// Pins the difference between the two outputs: the flag is true in the record, absent from the
// message and shown as 1 in the log line.
TEST_F(MessagesTest, MonitorTriggerNeverCarriesAirplaneMode) {
  T::LocationMonitorTrigger trigger;
  trigger.systemState.airplaneMode = true;
  trigger.eventMask = 0x11;
  const std::string text = decoded(M::build(trigger));
  EXPECT_EQ(text.find("airplane"), std::string::npos) << text;
  expectAll(text, {"event_mask: 17", "event_radius: -1"});
  EXPECT_NE(M::describe(trigger).find("airplaneMode,1,eventType,-1,"), std::string::npos);
}

// A single battery state fills the beginning and leaves the ending at -1. Its time of 10.0 becomes
// 978307210000 in the nested message.
TEST_F(MessagesTest, NavigationSessionLogsBeginningAndEnding) {
  T::LocationNavigationSession one;
  one.identifier = "nav";
  T::LocationBatteryState state;
  state.metric.timestamp = 10.0;
  state.level = 80;
  state.charging = true;
  one.batteryStates.push_back(state);
  EXPECT_NE(M::describe(one).find("batteryStates,1,beginning,level,80,charging,1,ending,level,-1,charging,-1\n"),
            std::string::npos)
      << M::describe(one);
  expectAll(decoded(M::build(one)),
            {"identifier: \"nav\"", "battery_states {\n      timestamp: 978307210000\n      level: 80\n      charging: true"});
}

// Compares whole lines, so a changed label, comma or precision fails here. Trailing commas differ
// between record types and are part of what is checked.
TEST(MessagesLog, LinesFollowTheirFormats) {
  T::LocationServicesState state;
  state.metric = {true, 12.5, "com.zarvo.test"};
  state.enabled = true;
  state.event = 1;
  EXPECT_EQ(M::describe(state), "metric.valid,1,metric.timestamp,12.500,metric.bundleId,com.zarvo.test,enabled,1,event,1\n");
  T::LocationServicesApproval approval;
  approval.metric = {true, 1.0, "com.zarvo.geofixd"};
  approval.bundleIdApproved = "app";
  approval.approved = true;
  approval.authorization = 2;
  EXPECT_EQ(M::describe(approval), "metric.valid,1,metric.timestamp,1.000,metric.bundleId,com.zarvo.geofixd,"
                                   "bundleIdApproved,app,approved,1,authorization,2,\n");
  // Sets just the head and the end time; the rest shows the record's defaults, such as
  // reachability 1000 and -1 for values not achieved.
  T::LocationUpdateSession session;
  session.metric = {true, 10.0, "c"};
  session.timestampEnd = 12.5;
  EXPECT_EQ(M::describe(session),
            "metric.valid,1,metric.timestamp,10.000,metric.bundleId,c,cellAvailable,0,wifiAvailable,0,passcodeLocked,0,"
            "airplaneMode,0,reachability,1000,accessoryConnected,0,powered,0,gpsCoexWifi,0,gpsCoexBt,0,"
            "timestampEnd,12.500,duration,2.500,desiredAccuracy,0.00,achievedAccuracy,-1.00,ttff,-1.000,"
            "ttffGps,-1.000,achievedSpeed,-1.00,autoStopped,0,deferredLocations,0,\n");
  EXPECT_EQ(M::describe(T::MotionGyroMiniCal{}), "metric.valid,0,metric.timestamp,-1.000,hoursElapsed,2147483647\n");
  // rfind with position 0 tests for a prefix. The interval's own digits are left out of the
  // comparison.
  EXPECT_EQ(M::describe(T::LocationRealTimeHarvest{}).rfind(
                "metric.valid,0,metric.timestamp,-1.000,remaining budget,9223372036854775807,remaining interval, ", 0),
            0u);
  // The empty bundle id leaves two commas in a row, so the fields after it keep their places.
  EXPECT_EQ(M::describe(T::LocationWifiUsage{}),
            "metric.valid,0,metric.timestamp,-1.000,metric.bundleId,,totalScans,0,triggeredScans,0,totalScansS2,0,"
            "scanFailures,0,scanBusies,0\n");
}

}  // namespace
