// GXClientLocation: the location record that providers publish and clients
// receive.
//
// A plain record copied by value; no invariants beyond the "not available"
// markers noted per field. Owned by whoever holds the copy; no locking.
//
//   GXClientLocation loc = GXClientLocation();   // value-initialised
//   loc.coordinate = {37.3, -122.0};
//   loc.horizontalAccuracy = 65;
#pragma once

#include <cstdint>

struct GXClientLocationCoordinate {
  double latitude;   // degrees
  double longitude;  // degrees
};

struct GXClientLocation {
  int32_t suitability;                     // GXClientLocationSuitability; 65535 = any
  GXClientLocationCoordinate coordinate;
  double horizontalAccuracy;               // metres; -1 = not available
  double altitude;                         // metres
  double verticalAccuracy;                 // -1 = not available
  double speed;                            // metres per second; -1 = not available
  double speedAccuracy;                    // -1 = not available
  double course;                           // degrees; -1 = not available
  double courseAccuracy;                   // -1 = not available
  double timestamp;                        // reference time
  int32_t confidence;
  double lifespan;                         // seconds
  int32_t type;                            // GXLocationType
  GXClientLocationCoordinate rawCoordinate;  // 0, 0 = none
  double rawCourse;                        // -1 = none
  int32_t floor;                           // 2147483647 = none
  int32_t integrity;                       // GXLocationIntegrity; 0 = none
  int32_t referenceFrame;                  // GXClientLocationReferenceFrame
};
