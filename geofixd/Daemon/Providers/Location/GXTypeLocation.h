// GXTypeLocation: the second name of the location record GXClientLocation
// (the same type; see GXClientLocation.h for its layout and contract), and
// GXTypeLocationPrivate, that of its companion record.
//
//   GXTypeLocation fix;                  // the empty record
//   fix.coordinate = {48.85, 2.35};
//   fix.altitude = 35; fix.verticalAccuracy = 10;
#pragma once

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
