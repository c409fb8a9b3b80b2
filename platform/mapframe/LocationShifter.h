// plat::mapframe::LocationShifter: the map-frame location shifter, which
// moves a coordinate into a regional shifted map frame.
//
// Linux has no regional shifted frame, so by default no coordinate needs
// shifting and every shift fails. For tests and for a person trying the
// daemon, one region may be configured process-wide: a latitude/longitude box
// inside which coordinates need shifting, and the constant offset a shift
// adds. The accuracy is carried through unchanged.
//
// Contract:
// - configure() and clear() may be called from any thread; readers see either
//   the old or the new region, never a mix.
// - A region with a corner or offset that is not finite, or whose south lies
//   above its north or west beyond its east, is refused (kInvalidArgument) and
//   leaves no region configured.
// - The box is closed: a coordinate on its edge needs shifting.
//
//   plat::mapframe::Region r{39.0, 115.0, 41.0, 118.0, 0.001, 0.006};
//   if (auto s = plat::mapframe::LocationShifter::configure(r); !s.ok()) report(s);
//   if (LocationShifter::isLocationShiftRequiredForCoordinate(lat, lon)) shifter.shift(...);
#pragma once

#include "platform/status/Status.h"

namespace plat::mapframe {

struct Region {
  double south = 0;
  double west = 0;
  double north = 0;
  double east = 0;
  double latitudeOffset = 0;
  double longitudeOffset = 0;
};

struct ShiftedCoordinate {
  double latitude = 0;
  double longitude = 0;
  double accuracy = 0;
};

class LocationShifter {
 public:
  // Replaces the process-wide region; refused regions leave none.
  static Status configure(const Region& region);
  // No region: nothing needs shifting.
  static void clear();

  // Whether the coordinate lies in the configured region.
  static bool isLocationShiftRequiredForCoordinate(double latitude, double longitude);

  // The coordinate moved by the region's offset, or kFailedPrecondition when
  // it lies outside the region (or none is configured).
  Status shiftCoordinate(double latitude, double longitude, double accuracy, ShiftedCoordinate& shifted) const;
};

}  // namespace plat::mapframe
