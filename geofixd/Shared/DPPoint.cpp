/*
 * Places a latitude and longitude on a slightly flattened earth, using spherical coordinates with
 * the polar angle measured from the north pole.
 */
#include "geofixd/Shared/DPPoint.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr double kEquatorialRadius = 6378137.0;
constexpr double kPolarRadius = 6356752.314245;
constexpr double kDegreesPerRadian = 57.295779513;

}  // namespace

void DPPoint::convertLatLon() {
  const double latitude = x;
  const double longitude = y;
  if (std::fabs(latitude) / 90.0 > 1.0 || longitude < -180.0 || longitude > 180.0) {
    GXLOG_ERROR("Lat/lon is out of range for conversion.");
    return;
  }
  // The radius moves linearly from the equator's to the poles'.
  const double q = std::fabs(latitude) / 90.0;
  const double radius = q * kPolarRadius + (1.0 - q) * kEquatorialRadius;
  // Latitude 90 gives theta 0, so the point lies on the z axis at the polar radius; latitude 0
  // puts it in the equatorial plane.
  const double theta = (90.0 - latitude) / kDegreesPerRadian;
  const double lambda = longitude / kDegreesPerRadian;
  x = radius * std::sin(theta) * std::cos(lambda);
  y = radius * std::sin(theta) * std::sin(lambda);
  z = radius * std::cos(theta);
}
