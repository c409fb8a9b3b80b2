// GXIFenceMonitorWifiLogicExternal: where the Wi-Fi fence monitor gets the
// device's current location before it chooses access points.
//
//   GXTypeLocation here;   // stays the default record without an answer
//   if (!source.getCurrentLocation(here)) ...
#pragma once

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

class GXIFenceMonitorWifiLogicExternal {
 public:
  virtual ~GXIFenceMonitorWifiLogicExternal() = default;
  // True with `location` filled when a current location is known; false
  // with it untouched otherwise.
  virtual bool getCurrentLocation(GXTypeLocation& location) = 0;
};
