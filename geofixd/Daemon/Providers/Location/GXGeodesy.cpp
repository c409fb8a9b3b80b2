/*
 * Moves positions between geodetic, ECEF and local east-north-up coordinates, with ECEF as the hub
 * through which the other conversions pass. Three functions hold the mathematics: the closed form
 * into ECEF, the frame of axes at an origin, and the one-step inverse back to latitude, longitude
 * and height. The rest combine these, so a change to one of the three reaches its callers as well.
 * The only stored state is a constant reference set, built on first use, against which the
 * self-test compares the forward conversions.
 */
#include "geofixd/Daemon/Providers/Location/GXGeodesy.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// WGS-84.
constexpr double kSemiMajorAxis = 6378137.0;
constexpr double kSemiMinorAxis = 6356752.31425;
constexpr double kEccentricitySquared = 0.0066943799901414;
// Has to stay equal to 1 - kEccentricitySquared, because the forward conversion uses both and the
// two must describe the same ellipsoid.
constexpr double kOneMinusEccentricitySquared = 0.9933056200098586;
// Bowring's constants: the second eccentricity squared times b, and the
// first eccentricity squared times a.
constexpr double kSecondEccentricitySquaredTimesB = 42841.31150364075;
constexpr double kEccentricitySquaredTimesA = 42697.6727071805;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kSelfTestTolerance = 1e-5;

// Distance from the surface to the polar axis, measured along the ellipsoid normal. It grows from
// 6378137 m at the equator to about 6399593.6 m at the poles. The root's argument stays at or
// above about 0.9933 for a real sine, so there is no division by zero.
double primeVerticalRadius(double sinLatitude) {
  return kSemiMajorAxis / std::sqrt(1.0 - kEccentricitySquared * sinLatitude * sinLatitude);
}

GXVector3d<double> operator-(const GXVector3d<double>& a, const GXVector3d<double>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double meanAbsoluteError(const GXVector3d<double>& a, const GXVector3d<double>& b) {
  return (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z)) / 3.0;
}

}  // namespace

GXVector3d<double> GXGeodesyLlaToEcef(const GXGeodeticPoint& point) {
  const double phi = point.latitude * kRadiansPerDegree;
  const double lambda = point.longitude * kRadiansPerDegree;
  const double n = primeVerticalRadius(std::sin(phi));
  // The height is added along the normal. Only the z term scales n by 1 - e², since the normal of
  // a flattened ellipsoid meets the axis away from the centre except at the equator and the poles.
  return {(n + point.altitude) * std::cos(phi) * std::cos(lambda),
          (n + point.altitude) * std::cos(phi) * std::sin(lambda),
          (n * kOneMinusEccentricitySquared + point.altitude) * std::sin(phi)};
}

// The three rows are perpendicular unit vectors, so multiplying by the matrix turns ECEF
// differences into ENU, and multiplying by its transpose goes back. At a pole the longitude of the
// origin still fixes which way east points.
void GXGeodesyEnuFrame(const GXGeodeticPoint& origin, GXMatrix3d<double>& rows, GXVector3d<double>& originEcef) {
  const double phi = origin.latitude * kRadiansPerDegree;
  const double lambda = origin.longitude * kRadiansPerDegree;
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
  rows.row[0] = {-sinLambda, cosLambda, 0};
  rows.row[1] = {-sinPhi * cosLambda, -sinPhi * sinLambda, cosPhi};
  rows.row[2] = {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi};
  originEcef = GXGeodesyLlaToEcef(origin);
}

GXVector3d<double> GXGeodesyLlaToEnu(const GXGeodeticPoint& point, const GXGeodeticPoint& origin) {
  GXMatrix3d<double> rows;
  GXVector3d<double> originEcef;
  GXGeodesyEnuFrame(origin, rows, originEcef);
  // The origin must be subtracted before the rotation: the rows only turn a vector, and ENU is
  // measured from the origin rather than from the earth's centre.
  const GXVector3d<double> d = GXGeodesyLlaToEcef(point) - originEcef;
  return {rows.row[0].dot(d), rows.row[1].dot(d), rows.row[2].dot(d)};
}

GXVector3d<double> GXGeodesyEnuToEcef(const GXVector3d<double>& enu, const GXGeodeticPoint& origin) {
  GXMatrix3d<double> rows;
  GXVector3d<double> originEcef;
  GXGeodesyEnuFrame(origin, rows, originEcef);
  const GXVector3d<double>& e = rows.row[0];
  const GXVector3d<double>& n = rows.row[1];
  const GXVector3d<double>& u = rows.row[2];
  // Multiplies by the transpose, summing the axes weighted by the ENU components, then adds the
  // origin. This inverts the steps of GXGeodesyLlaToEnu in reverse order.
  return {e.x * enu.x + n.x * enu.y + u.x * enu.z + originEcef.x,
          e.y * enu.x + n.y * enu.y + u.y * enu.z + originEcef.y,
          e.z * enu.x + n.z * enu.y + u.z * enu.z + originEcef.z};
}

GXGeodeticPoint GXGeodesyEcefToLla(const GXVector3d<double>& ecef) {
  // atan2 keeps the quadrant, so longitudes come back between -180 and 180 degrees; an input of
  // 190 to the forward conversion returns as -170. On the polar axis, with x and y both positive
  // zero, it yields 0.
  const double lambda = std::atan2(ecef.y, ecef.x);
  const double p = std::sqrt(ecef.x * ecef.x + ecef.y * ecef.y);
  // The auxiliary angle of Bowring's formula. Its sine and cosine feed the correction terms for
  // phi, which is why a single pass is enough and no iteration follows.
  const double theta = std::atan2(ecef.z * kSemiMajorAxis, p * kSemiMinorAxis);
  const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  const double phi = std::atan2(ecef.z + kSecondEccentricitySquaredTimesB * sinTheta * sinTheta * sinTheta,
                                p - kEccentricitySquaredTimesA * cosTheta * cosTheta * cosTheta);
  // On the polar axis p is exactly 0 while cos(phi) of the rounded pi/2 is
  // not, so p / cos(phi) would drop the height to -N there.
  const double h =
      p == 0 ? std::fabs(ecef.z) - kSemiMinorAxis : p / std::cos(phi) - primeVerticalRadius(std::sin(phi));
  return {phi / kRadiansPerDegree, lambda / kRadiansPerDegree, h};
}

GXGeodeticPoint GXGeodesyEnuToLla(const GXVector3d<double>& enu, const GXGeodeticPoint& origin) {
  return GXGeodesyEcefToLla(GXGeodesyEnuToEcef(enu, origin));
}

// Goes through latitude, longitude and height instead of rotating the difference directly, so the
// result carries the small error of the one-step inverse.
GXVector3d<double> GXGeodesyEcefToEnu(const GXVector3d<double>& ecef, const GXGeodeticPoint& origin) {
  return GXGeodesyLlaToEnu(GXGeodesyEcefToLla(ecef), origin);
}

// The initialiser is positional: the two points, origins A and B, the two ECEF positions, then the
// ENU values as 1A, 1B, 2A, 2B. Reordering the struct's fields would silently pair values with the
// wrong checks.
const GXGeodesyReference& GXGeodesyStoredReference() {
  // Two points in central London and two origins near them; the expected
  // values come from an independent WGS-84 implementation.
  static const GXGeodesyReference reference{
      {51.5007, -0.1246, 0},
      {51.5033, -0.1195, 0},
      {51.5, -0.12, 0},
      {51.505, -0.13, 0},
      {3978578.172630819, -8652.149006435, 4968410.938662535},
      {3978352.535792764, -8297.536422748, 4968591.005859521},
      {-319.421482804, 77.890523139, -0.008457877},
      {374.973044878, -478.395088220, -0.028950835},
      {34.717750788, 367.151073255, -0.010667491},
      {729.072762480, -189.086166160, -0.044388317},
  };
  return reference;
}

int GXGeodesySelfTest() { return GXGeodesySelfTest(GXGeodesyStoredReference()); }

int GXGeodesySelfTest(const GXGeodesyReference& r) {
  const GXVector3d<double> ecef1 = GXGeodesyLlaToEcef(r.point1);
  const GXVector3d<double> ecef2 = GXGeodesyLlaToEcef(r.point2);
  const GXVector3d<double> enu1A = GXGeodesyLlaToEnu(r.point1, r.originA);
  const GXVector3d<double> enu1B = GXGeodesyLlaToEnu(r.point1, r.originB);
  const GXVector3d<double> enu2A = GXGeodesyLlaToEnu(r.point2, r.originA);
  const GXVector3d<double> enu2B = GXGeodesyLlaToEnu(r.point2, r.originB);
  // Changing to ENU is a rotation and a shift, which preserve lengths. The distance between the
  // points must therefore agree about both origins and in ECEF, whatever the reference values say.
  const double distEnuA = (enu1A - enu2A).length();
  const double distEnuB = (enu1B - enu2B).length();
  const double distXyz = (ecef1 - ecef2).length();

  // Each format consumes exactly one double, the error beside it. The order of the rows decides
  // which failure is reported, since the loop stops at the first.
  struct Check {
    const char* format;
    double error;
  } checks[] = {
      {"lla1 -> xyz1            : Average abs(error) = %11.10f\n", meanAbsoluteError(ecef1, r.ecef1)},
      {"lla2 -> xyz2            : Average abs(error) = %11.10f\n", meanAbsoluteError(ecef2, r.ecef2)},
      {"lla1 -> enu1 (origin A) : Average abs(error) = %11.10f\n", meanAbsoluteError(enu1A, r.enu1A)},
      {"lla1 -> enu1 (origin B) : Average abs(error) = %11.10f\n", meanAbsoluteError(enu1B, r.enu1B)},
      {"lla2 -> enu2 (origin A) : Average abs(error) = %11.10f\n", meanAbsoluteError(enu2A, r.enu2A)},
      {"lla2 -> enu2 (origin B) : Average abs(error) = %11.10f\n", meanAbsoluteError(enu2B, r.enu2B)},
      {"Distance error : abs(distENU_A - distENU_B) = %11.10f\n\n", std::fabs(distEnuA - distEnuB)},
      {"Distance error : abs(distENU_A - distXYZ) = %11.10f\n\n", std::fabs(distEnuA - distXyz)},
      {"Distance error : abs(distENU_B - distXYZ) = %11.10f\n\n", std::fabs(distEnuB - distXyz)},
  };
  for (const Check& check : checks) {
    // A non-number fails as well.
    if (!(check.error <= kSelfTestTolerance)) {
      std::printf(check.format, check.error);
      std::printf("Error too big!\n");
      std::fflush(stdout);
      return 1;
    }
  }
  return 0;
}
