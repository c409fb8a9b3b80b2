/*
 * Checks and formats beacon regions, with the UUID rule borrowed from GXBeaconRegion.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEBeaconRegion_Type.h"

#include <cstdio>

#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

namespace GXBTLEBeaconRegion_Type {

bool Region::isValid() const { return GXBeaconRegion::isUuidText(proximityUUID) && (definition & 1) != 0; }

std::string Region::description() const {
  char numbers[64];
  // The longest text, ",major,65535,minor,65535,definition,-2147483648", has 47 characters, so 64
  // bytes hold it with its terminator.
  std::snprintf(numbers, sizeof numbers, ",major,%u,minor,%u,definition,%d", static_cast<unsigned>(major),
                static_cast<unsigned>(minor), static_cast<int>(definition));
  return "uuid," + proximityUUID + numbers;
}

}  // namespace GXBTLEBeaconRegion_Type
