#include "geofixd/Daemon/Providers/Location/Network/MVElevationAccumulator.h"

#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

void MVElevationAccumulator::addPressure(float pressurePa) {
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
