#include "geofixd/Daemon/Providers/Location/Network/MVElevationAccumulator.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

void MVElevationAccumulator::addPressure(float pressurePa) {
  // Such a pressure has no altitude (NaN, or infinite for an infinite one):
  // added to a total it would stay there for good, since only construction
  // clears the totals.
  if (!std::isfinite(pressurePa) || !(pressurePa > 0)) {
    GXLOG_ERROR("Pressure dropped, %f Pa\n", static_cast<double>(pressurePa));
    return;
  }
  fAltitudes.push(pressureToAltitude(pressurePa));
  if (fAltitudes.size() != 3) return;
  const float d = (fAltitudes[2] - fAltitudes[0]) * 0.5f;
  if (d >= 0) {
    fAscent += d;
  } else {
    fDescent += -d;
  }
}

void MVElevationAccumulator::reset() { fAltitudes.fSamples.reset(); }
