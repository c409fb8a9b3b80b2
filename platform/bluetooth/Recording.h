// plat::bluetooth::Recording: a recorded Bluetooth stack, the stand-in for the
// platform's stack on hosts without one (docs/radio-recordings.md).
//
// A recording is a property list of ours: the module power state, the devices
// connected when a session attaches, the AFH result code, whether attaching
// is refused, and timed events (session events, service events, discovery
// device events and power changes), and the proximity side: LE power,
// scanner and tracker states, advertising beacons and zone transitions. parseRecording() never fails on a bad
// entry: it is noted in `problems` and skipped; only bytes that are no
// property list or no dictionary at the top fail the whole recording.
//
//   plat::bluetooth::Recording rec;
//   std::string err;
//   plat::bluetooth::loadRecording("/var/mobile/bt.plist", rec, &err);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::bluetooth {

// One device as the stack describes it; an absent field cannot be read.
struct Device {
  std::optional<std::string> address;      // "Address"
  std::optional<std::string> name;         // "Name"
  std::optional<std::string> defaultName;  // "DefaultName"
  std::optional<uint32_t> deviceType;      // "DeviceType"
  std::optional<uint32_t> deviceClass;     // "DeviceClass"
};

struct Event {
  enum class Kind { Session, Service, Discovery, Power };
  double time = 0;
  Kind kind = Kind::Session;
  int32_t session = 0;     // Session: the session event
  Device device;           // Service, Discovery
  uint32_t mask = 0;       // Service: "Mask"
  int32_t eventType = 0;   // Service: "EventType"; Discovery: "Type"
  int32_t event = 0;       // Service: "Event" (the specific event)
  int32_t result = 0;      // Service: "Result"
  uint32_t value = 0;      // Discovery: "Value"
  int32_t power = 0;       // Power: the module's new power state
};

// The proximity side (LE beacons), played beside the classic stack.
struct ProximityEvent {
  enum class Kind { Power, ScannerState, TrackerState, Beacon, ZoneEntered, ZoneExited };
  double time = 0;
  Kind kind = Kind::Power;
  int32_t state = 0;     // Power, ScannerState, TrackerState
  std::string device;    // Beacon: "Device"
  ValueRef data;         // Beacon: "Data", a dictionary of the device's values
  Value::Bytes zone;     // ZoneEntered, ZoneExited: the zone's advertisement bytes
};

struct ProximityRecording {
  int32_t power = 1;         // "Power": 1 on, 2 off
  int32_t scannerState = 3;  // "ScannerState": 2 off, 3 on
  int32_t trackerState = 3;  // "TrackerState"
  // "ScanRegistrationError" / "ZoneRegistrationError": every registration
  // of that kind fails with this error text.
  std::optional<std::string> scanRegistrationError;
  std::optional<std::string> zoneRegistrationError;
  std::vector<ProximityEvent> events;  // "Events", sorted by time
};

struct Recording {
  int32_t modulePower = -1;  // "ModulePower": -1 is on
  bool attachRefused = false;  // "AttachRefused"
  int32_t afhResult = 0;     // "AFHResult": the stack's answer to an AFH map
  std::vector<Device> connected;  // "Connected"
  std::vector<Event> events;      // "Events", sorted by time
  ProximityRecording proximity;   // "Proximity"
  std::vector<std::string> problems;  // entries skipped, one line each
};

// False (with `error`) only for bytes that are no property list or a top
// level that is no dictionary.
bool parseRecording(const void* bytes, size_t length, Recording& out, std::string* error);
bool parseRoot(const ValueRef& root, Recording& out, std::string* error);
// The recording at a platform path under the root; an empty path, a path
// climbing out of the root or an unreadable file give the default (powered,
// nothing connected), with the reason in `error`.
void loadRecording(const std::string& platformPath, Recording& out, std::string* error);

}  // namespace plat::bluetooth
