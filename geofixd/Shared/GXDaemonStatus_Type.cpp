/*
 * Turns the enumerations and records of the daemon status service into JSON for the log. Each
 * jsonName overload maps a value to its name and falls back to one shared helper for values
 * outside the enumeration, so a bad value is still logged readably. The write_value overloads for
 * enumerations write that string, while those for records open an object and write the fields into
 * it. Nothing here keeps state between calls.
 */
#include "geofixd/Shared/GXDaemonStatus_Type.h"

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace {

std::string invalid(const char* type, long long value) {
  return std::string("Invalid enum value GXDaemonStatus_Type::") + type + "(" + std::to_string(value) + ")";
}

}  // namespace

std::string GXDaemonStatus_Type::jsonName(Notification value) {
  // The position is the enumeration value, from "Init" at 0 to "_REQUEST" at 17. A new
  // Notification needs its name at the matching place, or the names after it shift.
  static const char* const kNames[] = {"Init",     "Shutdown",     "Sleep",        "Wake",         "Linger",
                                       "PenaltyFree", "Reachability", "Battery",   "AirplaneMode", "Migration",
                                       "Display",  "LockScreen",   "PushService",  "WirelessModem", "Thermal",
                                       "RestrictedPowerMode", "BatterySaverMode", "_REQUEST"};
  const auto v = static_cast<int32_t>(value);
  // The request value 18 lies past the end, so as a Notification it gives "Invalid enum value
  // GXDaemonStatus_Type::Notification(18)".
  if (v >= 0 && v < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return kNames[v];
  return invalid("Notification", v);
}

std::string GXDaemonStatus_Type::jsonName(Request value) {
  // Without a default case, compilers can warn about an enumerator that is not handled; other
  // values drop out of the switch to the fallback.
  switch (value) {
    case kRequestLinger: return "Linger";
    case kRequestPenaltyFree: return "PenaltyFree";
  }
  return invalid("Request", static_cast<int32_t>(value));
}

std::string GXDaemonStatus_Type::jsonName(Reachability value) {
  switch (value) {
    case kReachabilityUnavailable: return "Unavailable";
    case kReachabilitySmall: return "Small";
    case kReachabilityLarge: return "Large";
    case kReachabilityUnachievable: return "Unachievable";
  }
  return invalid("Reachability", static_cast<int32_t>(value));
}

std::string GXDaemonStatus_Type::jsonName(ThermalLevel value) {
  switch (value) {
    case kThermalLevelLow: return "Low";
    case kThermalLevelMedium: return "Medium";
    case kThermalLevelHigh: return "High";
  }
  return invalid("ThermalLevel", static_cast<int32_t>(value));
}

std::string GXDaemonStatus_Type::jsonName(PowerState value) {
  switch (value) {
    case kPowerStateWake: return "Wake";
    case kPowerStateShutdown: return "Shutdown";
    case kPowerStateSleep: return "Sleep";
  }
  return invalid("PowerState", static_cast<unsigned>(value));
}

void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Notification& value) {
  slot.write(GXDaemonStatus_Type::jsonName(value));
}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Request& value) {
  slot.write(GXDaemonStatus_Type::jsonName(value));
}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Reachability& value) {
  slot.write(GXDaemonStatus_Type::jsonName(value));
}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::ThermalLevel& value) {
  slot.write(GXDaemonStatus_Type::jsonName(value));
}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::PowerState& value) {
  slot.write(GXDaemonStatus_Type::jsonName(value));
}

void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::ReachabilityChange& value) {
  GX::Log::JSON::object_ostream object = slot.object();
  // The record stores plain integers. The casts select the Reachability writer, so 2 is logged as
  // "Large"; without them the number itself would appear.
  object.write("previous", static_cast<GXDaemonStatus_Type::Reachability>(value.previous), "current",
               static_cast<GXDaemonStatus_Type::Reachability>(value.current), "bool", value.aboutToSleep,
               "recentlyWoke", value.recentlyWoke);
}

void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Battery& value) {
  GX::Log::JSON::object_ostream object = slot.object();
  // The level is written as it stands, so -1 in the log means that no power-source update had
  // arrived yet.
  object.write("level", value.level, "charged", value.charged, "connected", value.connected, "wasConnected",
               value.wasConnected);
}
