// JSON forms of the daemon status types through the structured log writer.
#include "geofixd/Shared/GXDaemonStatus_Type.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace {

using Type = GXDaemonStatus_Type;

template <class T>
std::string asMember(const T& value) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    GX::Log::JSON::object_ostream record(os);
    record.write("v", value);
  }
  return out.str();
}

TEST(GXDaemonStatusTypeJson, EnumerationsAreNamedAndInvalidValuesReported) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {asMember(Type::kNotificationInit), "Init"},
      {asMember(Type::kNotificationReachability), "Reachability"},
      {asMember(Type::kNotificationBatterySaverMode), "BatterySaverMode"},
      {asMember(static_cast<Type::Notification>(17)), "_REQUEST"},
      {asMember(static_cast<Type::Notification>(18)), "Invalid enum value GXDaemonStatus_Type::Notification(18)"},
      {asMember(static_cast<Type::Notification>(-1)), "Invalid enum value GXDaemonStatus_Type::Notification(-1)"},
      {asMember(Type::kRequestLinger), "Linger"},
      {asMember(Type::kRequestPenaltyFree), "PenaltyFree"},
      {asMember(static_cast<Type::Request>(4)), "Invalid enum value GXDaemonStatus_Type::Request(4)"},
      {asMember(Type::kReachabilityUnavailable), "Unavailable"},
      {asMember(Type::kReachabilitySmall), "Small"},
      {asMember(Type::kReachabilityLarge), "Large"},
      {asMember(Type::kReachabilityUnachievable), "Unachievable"},
      {asMember(static_cast<Type::Reachability>(7)), "Invalid enum value GXDaemonStatus_Type::Reachability(7)"},
      {asMember(Type::kThermalLevelLow), "Low"},
      {asMember(Type::kThermalLevelMedium), "Medium"},
      {asMember(Type::kThermalLevelHigh), "High"},
      {asMember(static_cast<Type::ThermalLevel>(4)), "Invalid enum value GXDaemonStatus_Type::ThermalLevel(4)"},
      {asMember(Type::kPowerStateWake), "Wake"},
      {asMember(Type::kPowerStateShutdown), "Shutdown"},
      {asMember(Type::kPowerStateSleep), "Sleep"},
      {asMember(static_cast<Type::PowerState>(200)), "Invalid enum value GXDaemonStatus_Type::PowerState(200)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json, "{\"v\":\"" + c.expected + "\"}");
}

TEST(GXDaemonStatusTypeJson, RecordsAreObjectsInMemberOrder) {
  Type::ReachabilityChange change{Type::kReachabilitySmall, 9, true, false};
  EXPECT_EQ(asMember(change),
            "{\"v\":{\"previous\":\"Small\",\"current\":\"Invalid enum value GXDaemonStatus_Type::Reachability(9)\","
            "\"bool\":true,\"recentlyWoke\":false}}");
  Type::Battery battery{50.5, false, true, false};
  EXPECT_EQ(asMember(battery),
            "{\"v\":{\"level\":50.5,\"charged\":false,\"connected\":true,\"wasConnected\":false}}");
}

TEST(GXDaemonStatusTypeJson, ASlotTakesOneValue) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  GX::Log::JSON::object_ostream record(os);
  GX::Log::JSON::value_ostream slot = record.member("v");
  write_value(slot, Type::kReachabilityLarge);
  try {
    write_value(slot, Type::kReachabilitySmall);
    FAIL() << "a second value was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
  }
}

TEST(GXDaemonStatusTypeJson, NotificationDataStartsZeroed) {
  Type::NotificationData data;
  EXPECT_EQ(data.battery.level, 0.0);
  EXPECT_FALSE(data.battery.connected);
  EXPECT_EQ(data.integer, 0);
}

}  // namespace
