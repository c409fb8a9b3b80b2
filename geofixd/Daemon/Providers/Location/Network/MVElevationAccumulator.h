// MVElevationAccumulator: ascent and descent totals from barometric
// pressure. Each pressure becomes a standard-atmosphere altitude in a window
// of the last three; once the window is full, half the difference between
// its newest and oldest altitude is added to the ascent total (when at least
// 0) or, as a positive amount, to the descent total. The middle altitude
// takes no part.
//
// Contract:
//  - The first two pressures after construction or reset change no total;
//    each later one changes at most one.
//  - The totals never decrease; reset empties the window and keeps them.
//  - A pressure that is not a positive finite number is dropped (with an
//    ERROR) and leaves the window as it was.
//  - Allocates nothing (the window's storage is inside); no locking: the
//    owner's thread only.
//
//   MVElevationAccumulator acc;
//   acc.addPressure(101325.f);
//   uint32_t centimetres = static_cast<uint32_t>(acc.fAscent * 100);
#pragma once

#include "geofixd/Quillet/MVRunningBuffer.h"

class MVElevationAccumulator {
 public:
  void addPressure(float pressurePa);
  void reset();

  MVRunningBuffer<float, 3> fAltitudes;
  float fAscent = 0;   // metres
  float fDescent = 0;  // metres, as a positive amount
};
