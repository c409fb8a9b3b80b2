// GXFenceMonitorWifiLogicExternal: the Wi-Fi fence monitor's location source
// over the location controller: its last published location, asked
// synchronously in the controller's silo (so never from inside that silo).
// False while the controller has published none or is not running.
//
//   GXFenceMonitorWifiLogicExternal source;
//   GXTypeLocation here;
//   if (source.getCurrentLocation(here)) ...
#pragma once

#include "geofixd/Daemon/Providers/Location/Fence/GXIFenceMonitorWifiLogicExternal.h"

class GXFenceMonitorWifiLogicExternal final : public GXIFenceMonitorWifiLogicExternal {
 public:
  bool getCurrentLocation(GXTypeLocation& location) override;
};
