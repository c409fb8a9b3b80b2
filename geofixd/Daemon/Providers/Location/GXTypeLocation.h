// GXTypeLocation: the location controller's fixed-size location record.
//
// A plain value copied bytewise (trivially copyable). An altitude counts only
// when verticalAccuracy is greater than 0. No locking.
//
//   GXTypeLocation fix{};
//   fix.latitude = 48.85; fix.longitude = 2.35;
//   fix.altitude = 35; fix.verticalAccuracy = 10;
#pragma once

struct GXTypeLocation {
  double latitude;          // degrees
  double longitude;         // degrees
  double altitude;          // metres
  double verticalAccuracy;  // metres; an altitude counts only when > 0
};
