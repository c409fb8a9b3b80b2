// GXOdometerEntry and the elevation records: what the odometer notifier
// publishes and what the coprocessor interface hands it.
//
// Plain values, copied freely. Times named startTime are reference-clock
// seconds (since 2001-01-01 UTC); an elevation change's timestamp is the
// coprocessor's machine time. Elevations are whole centimetres.
//
//   GXOdometerEntry entry;
//   entry.deltaDistance = 1.4;
//   auto changes = std::make_shared<GXElevationVector>(1);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct GXOdometerEntry {
  double startTime = 0;              // the fix's timestamp
  double deltaDistance = 0;          // metres since the previous fix
  double deltaDistanceAccuracy = 0;  // metres
  double gpsAltitude = 0;            // metres
  double gpsSpeed = 0;               // smoothed, metres per second
  double rawSpeed = 0;               // the fix's own speed
  double odometer = 0;               // metres, cumulative
  double gpsSpeedAccuracy = 0;       // metres per second
  double timestampGps = 0;           // the receiver's time base, seconds
  int32_t quality = 0;               // 0 from every producer
};

struct GXElevationChangeEntry {
  double timestamp = 0;
  double startTime = 0;
  uint32_t elevationAscended = 0;
  uint32_t elevationDescended = 0;
  int32_t gradeType = 0;  // 0 = not set
  double verticalSpeed = 0;
};

struct GXCoarseElevationChangeEntry {
  double startTime = 0;
  uint32_t elevationAscended = 0;
};

using GXElevationVector = std::vector<GXElevationChangeEntry>;
using GXCoarseElevationVector = std::vector<GXCoarseElevationChangeEntry>;
