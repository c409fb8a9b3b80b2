#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"

void GXWifiTileHeaderEntry::writeJson(GX::Log::JSON::value_ostream& slot) const {
  using GX::Log::JSON::reference_time;
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("x", fX, "y", fY, "southwestLatitude", fSouthwestLatitude, "southwestLongitude", fSouthwestLongitude,
               "deltaLatitude", fDeltaLatitude, "deltaLongitude", fDeltaLongitude, "generationTimestamp",
               reference_time{fGenerationTimestamp.time_since_epoch().count()}, "version", fVersion, "altitude",
               fAltitude, "minimum_altitude", fMinimumAltitude, "maximum_altitude", fMaximumAltitude,
               "expiration_age", fExpirationAge, "accessTimestamp",
               reference_time{fAccessTimestamp.time_since_epoch().count()}, "flags", fFlags);
}
