// GXClientLocationPrivate: the companion record of a GXClientLocation, with
// the details that stay inside the daemon.
//
// A plain record copied by value; the "none" markers are noted per field.
// No locking.
//
//   GXClientLocationPrivate extra = GXClientLocationPrivate();
//   extra.odometer = -1;
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

struct GXClientLocationPrivate {
  double odometer;                        // -1 = none
  double deltaDistance;                   // metres since the previous fix; 0 = none
  double deltaDistanceAccuracy;           // -1 = none
  double timestampGps;                    // receiver time of the fix; 0 = none
  float horzUncSemiMaj;                   // horizontal uncertainty ellipse; 0 = none
  float horzUncSemiMin;
  float horzUncSemiMajAz;                 // azimuth of the semi-major axis
  bool isFitnessMatch;
  int32_t matchQuality;                   // GXClientLocationMatchQuality; 1 = none
  GXClientLocationCoordinate matchCoordinate;
  double matchCourse;                     // -1 = none
  int32_t matchFormOfWay;
  int32_t matchRoadClass;
  bool matchShifted;
  double pressure;                        // 0 = none
  double pressureStdDeviation;            // 0 = none
};
