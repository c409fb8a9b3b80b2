// GXLocationType: where a location record came from.
//
// Stored as a signed 32-bit field of the location records; kGXLocationTypeMax
// is the count of types, not a type. Plain constants, usable from any thread.
//
//   if (loc.type == kGXLocationTypeGPS) ...
//   std::printf("%s\n", GXLocationTypeShortName(loc.type));   // "GPS-coarse" for 9
#pragma once

#include <cstdint>

enum GXLocationType : int32_t {
  kGXLocationTypeUnknown = 0,
  kGXLocationTypeGPS = 1,
  kGXLocationTypeNMEA = 2,
  kGXLocationTypeAccessory = 3,
  kGXLocationTypeWiFi = 4,
  kGXLocationTypeSkyhook = 5,
  kGXLocationTypeCell = 6,
  kGXLocationTypeLAC = 7,
  kGXLocationTypeMCC = 8,
  kGXLocationTypeGPSCoarse = 9,
  kGXLocationTypeCrowfoot = 10,  // indoor
  kGXLocationTypeMax = 11,
};

// The short text of a type in one-line record logs: "Unknown", "GPS", "NMEA",
// "Accessory", "WiFi", "Skyhook", "Cell", "LAC", "MCC", "GPS-coarse",
// "crowfootd"; "<error>" for any other value.
inline const char* GXLocationTypeShortName(int32_t type) {
  static constexpr const char* kNames[] = {"Unknown", "GPS", "NMEA", "Accessory",  "WiFi",     "Skyhook",
                                           "Cell",    "LAC", "MCC",  "GPS-coarse", "crowfootd"};
  if (type < 0 || type >= kGXLocationTypeMax) return "<error>";
  return kNames[type];
}
