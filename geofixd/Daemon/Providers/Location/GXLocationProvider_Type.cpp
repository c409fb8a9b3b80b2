#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"

#include <stdexcept>

#include "geofixd/Shared/GXLogInterface.h"

namespace GXLocationProvider_Type {

const char* toString(Notification notification) {
  static constexpr const char* kNames[kNotificationCount] = {
      "Location",          "LocationFine",         "LocationCoarse",      "LocationSpectator",
      "LocationBystander", "LocationLeech",        "LocationInfo",        "TechnologyStatus",
      "Navigation",        "LocationUnavailable",  "LocationUnfiltered",  "Active",
      "ControlPlaneRequest", "Simulation",         "ServiceAuthorization", "LocationBatched",
      "Odometer",          "MapMatching",          "SignalQuality",       "UserPlaneRequest",
      "VehicleSpeed",      "VehicleHeading",       "WifiLocationBatched", "OdometerBuffered",
      "XtraFileAvailable",
  };
  const int32_t value = static_cast<int32_t>(notification);
  if (value < 0 || value >= kNotificationCount) {
    GXLOG_ERROR("Invalid GXLocationProvider notification., file, %s, line, %d, notification, %d\n", __FILE__,
                __LINE__, value);
    throw std::logic_error("Invalid GXLocationProvider notification.");
  }
  return kNames[value];
}

}  // namespace GXLocationProvider_Type
