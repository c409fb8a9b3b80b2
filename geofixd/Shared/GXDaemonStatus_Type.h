// GXDaemonStatus_Type: the types of the daemon status service (GXDaemonStatus,
// vended as "GXDaemonStatus"), which publishes the state of the device as a
// whole: sleep and wake, reachability, battery, airplane mode, display, lock
// screen, push connection, tethering, thermal level and the power modes.
//
// Plain values only: the records are trivially copyable and travel by copy in
// every publication (NotificationData is copied once per publication into the
// data that all deliveries of it share).
//
// Requests (Linger, PenaltyFree) are registered through the same client
// operations as notifications; their values take the place of a notification
// value. Nothing is ever published under a request value.
//
// JSON: each enumeration is written as one string (its name; a value outside
// the enumeration as "Invalid enum value GXDaemonStatus_Type::<Enum>(<n>)"),
// each record as one object. The writers are found by argument-dependent
// lookup from GX::Log::JSON members:
//
//   record.write("reachability", GXDaemonStatus_Type::kReachabilityLarge);   // "Large"
//   record.write("battery", data.battery);   // {"level":50,"charged":false,...}
//
// The client type GXDaemonStatus_Type::Client is defined with the service, in
// geofixd/Daemon/Intersilo/GXDaemonStatus.h.
#pragma once

#include <cstdint>
#include <string>

namespace GX::Log::JSON {
class value_ostream;
}

struct GXDaemonStatus_Type {
  // What the service publishes; see GXDaemonStatus.h for when and with what.
  enum Notification : int32_t {
    kNotificationInit = 0,                  // never published
    kNotificationShutdown = 1,              // never published
    kNotificationSleep = 2,                 // no payload
    kNotificationWake = 3,                  // no payload
    kNotificationLinger = 4,                // no payload
    kNotificationPenaltyFree = 5,           // no payload, remembered
    kNotificationReachability = 6,          // reachabilityChange, remembered
    kNotificationBattery = 7,               // battery, remembered
    kNotificationAirplaneMode = 8,          // boolean
    kNotificationMigration = 9,             // no payload
    kNotificationDisplay = 10,              // boolean: display on, remembered
    kNotificationLockScreen = 11,           // boolean: locked, remembered
    kNotificationPushService = 12,          // boolean: connected, remembered
    kNotificationWirelessModem = 13,        // integer: hosts tethered over Wi-Fi, remembered
    kNotificationThermal = 14,              // integer: thermal level, remembered
    kNotificationRestrictedPowerMode = 15,  // boolean, remembered
    kNotificationBatterySaverMode = 16,     // boolean, remembered
    kNotification_REQUEST = 17,             // never published; the Linger request's value
  };

  // Registered for like notifications; only their registrations count.
  enum Request : int32_t {
    kRequestLinger = 17,       // publishes Linger on its first and last registration
    kRequestPenaltyFree = 18,  // publishes PenaltyFree (remembered) likewise
  };

  // The device's network reachability class.
  enum Reachability : int32_t {
    kReachabilityUnavailable = 0,  // no route to the network
    kReachabilitySmall = 1,        // only over the cellular wide-area interface
    kReachabilityLarge = 2,        // over another interface, such as Wi-Fi
    kReachabilityUnachievable = 1000,  // a marker, never the state of the device
  };

  // The thermal levels clients compare the Thermal payload with.
  enum ThermalLevel : int32_t {
    kThermalLevelLow = 3,
    kThermalLevelMedium = 5,
    kThermalLevelHigh = 10,
  };

  // Not used by the service itself.
  enum PowerState : uint8_t {
    kPowerStateWake = 0,
    kPowerStateShutdown = 1,
    kPowerStateSleep = 2,
  };

  struct Battery {
    double level;       // percent, 0 to 100; -1.0 before the first power-source update
    bool charged;       // fully charged
    bool connected;     // external power connected
    bool wasConnected;  // `connected` of the record published before this one
  };

  struct ReachabilityChange {
    int32_t previous;   // Reachability before the change
    int32_t current;    // Reachability now
    bool aboutToSleep;  // sleep announced and no wake since
    bool recentlyWoke;  // less than 3 s since the system announced it will power on
  };

  // The payload of one publication; which member is meaningful follows from
  // the notification (see Notification). Zeroed on construction.
  union NotificationData {
    NotificationData() : battery{} {}
    ReachabilityChange reachabilityChange;
    Battery battery;
    bool boolean;
    int32_t integer;
  };

  class Client;

  // The JSON string of each enumeration value (names as above without the
  // "k<Enum>" prefix; Notification 17 is "_REQUEST").
  static std::string jsonName(Notification value);
  static std::string jsonName(Request value);
  static std::string jsonName(Reachability value);
  static std::string jsonName(ThermalLevel value);
  static std::string jsonName(PowerState value);
};

// JSON writers (argument-dependent lookup finds them for GX::Log::JSON members).
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Notification& value);
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Request& value);
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Reachability& value);
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::ThermalLevel& value);
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::PowerState& value);
// {"previous":<Reachability name>,"current":<name>,"bool":<aboutToSleep>,"recentlyWoke":<bool>}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::ReachabilityChange& value);
// {"level":<number>,"charged":<bool>,"connected":<bool>,"wasConnected":<bool>}
void write_value(GX::Log::JSON::value_ostream& slot, const GXDaemonStatus_Type::Battery& value);
