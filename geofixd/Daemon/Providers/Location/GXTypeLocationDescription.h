// GXTypeLocationDescription: the one-line text of a location record for log
// records ("GXTypeLocation, type, ..., lat, ..., lon, ...").
//
//   GXLOG("Generic", kGXLogStatus, "%s\n", GXTypeLocationDescription(fix).c_str());
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

std::string GXTypeLocationDescription(const GXTypeLocation& location);
