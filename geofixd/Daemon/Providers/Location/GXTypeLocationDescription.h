// GXTypeLocationDescription: the one-line text of a location record that log
// records quote ("GXTypeLocation, , type, 4, WiFi, latitude,  48.12345000,
// longitude, -100.54321000, altitude, 0.00, hAcc, ..., confidence, 70").
//
//   GXLOG("Generic", kGXLogStatus, "%s\n", GXTypeLocationDescription(fix).c_str());
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

std::string GXTypeLocationDescription(const GXTypeLocation& location);
