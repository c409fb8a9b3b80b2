// The band table is a file on disk: any bytes must give a table or the
// default step, and every coordinate a finite result, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geofixd/Daemon/Core/GXAccuracyReduction.h"
#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GXAccuracyReduction reduction;
  if (!reduction.loadMap(plat::plist::decode(data, size))) return 0;
  for (double latitude : {0.0, 37.3318, -89.9999, 89.9999}) {
    GXTypeLocation fix;
    fix.coordinate = {latitude, latitude * 2};
    fix.horizontalAccuracy = 10;
    fix.timestamp = latitude;
    reduction.reduceAccuracy(fix);
    if (!std::isfinite(fix.coordinate.latitude) || !std::isfinite(fix.coordinate.longitude) ||
        !std::isfinite(fix.horizontalAccuracy)) {
      std::abort();
    }
  }
  return 0;
}
