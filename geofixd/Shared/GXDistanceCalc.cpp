#include "geofixd/Shared/GXDistanceCalc.h"

#include <cmath>
#include <cstdlib>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr double kA = 6378137.0;
constexpr double kB = 6356752.314245179;
constexpr double kF = 0.0033528106647474805;
constexpr double kOneMinusF = 0.9966471893352525;
constexpr double kE2 = 0.00669437999014132;
constexpr double kMeridianAtEquator = 6335439.3272928195;
constexpr double kA2MinusB2 = 272331606107.5547;
constexpr double kB2 = 40408299984661.445;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kHalfCircumference = 20037508.342789244;
constexpr double kMinAltitude = -450.0;
constexpr double kMaxAltitude = 1000000.0;
constexpr double kEpsilon = 2.220446049250313e-15;
constexpr double kReferenceTolerance = 0.005;

// Longitude difference from lon1 to lon2 in degrees, in [-180, 180].
double longitudeDifference(double lon1, double lon2) {
  if (lon1 < 0) lon1 += 360.0;
  if (lon2 < 0) lon2 += 360.0;
  double d = lon2 - lon1;
  if (d > 180.0) {
    d -= 360.0;
  } else if (d < -180.0) {
    d += 360.0;
  }
  return d;
}

// Far positions leave the local approximation for Vincenty's formula.
bool farApart(double lat1, double lon1, double lat2, double lon2) {
  if (std::fabs(std::trunc(lat1) - std::trunc(lat2)) > 2.0) return true;
  return std::fabs(std::trunc(longitudeDifference(lon1, lon2))) > 2.0;
}

double boundAltitude(double h) {
  if (h < kMinAltitude) {
    GXLOG("Generic", kGXLogWarning, "refAlt < %.1lf,refAlt,%.1lf,using the min\n", kMinAltitude, h);
    return kMinAltitude;
  }
  if (h > kMaxAltitude) {
    GXLOG("Generic", kGXLogWarning, "refAlt > %.1lf,refAlt,%.1lf,using the max\n", kMaxAltitude, h);
    return kMaxAltitude;
  }
  return h;
}

bool altitudeCounts(const GXTypeLocation& l) { return l.verticalAccuracy > 0; }

}  // namespace

GXDistanceCalc::GXDistanceCalc()
    : meridianRadius_(kMeridianAtEquator),
      normalRadius_(kA),
      referenceLatitudeRadians_(0),
      referenceLatitude_(0),
      cosReferenceLatitude_(1.0) {}

void GXDistanceCalc::reset() {
  meridianRadius_ = 0;
  normalRadius_ = 0;
  referenceLatitudeRadians_ = 0;
  referenceLatitude_ = 0;
  cosReferenceLatitude_ = 0;
}

void GXDistanceCalc::setReferenceLatitude(double latitude) {
  referenceLatitude_ = latitude;
  referenceLatitudeRadians_ = latitude * kDegToRad;
  double s = std::sin(referenceLatitudeRadians_);
  double w = 1.0 - kE2 * s * s;
  double sw = std::sqrt(w);
  meridianRadius_ = kMeridianAtEquator / (w * sw);
  normalRadius_ = kA / sw;
  cosReferenceLatitude_ = std::cos(referenceLatitudeRadians_);
}

void GXDistanceCalc::useReferenceNear(double testLatitude, double referenceLatitude) {
  // Written so that a NaN on either side counts as far: a NaN reference left
  // by a position without a latitude is replaced by the next real one, where
  // "more than the tolerance away" would keep it for good.
  if (referenceLatitude_ == 0 || !(std::fabs(referenceLatitude_ - testLatitude) <= kReferenceTolerance)) {
    setReferenceLatitude(referenceLatitude);
  }
}

bool GXDistanceCalc::calc_dNdE(double latitude, double referenceAltitude, double& northScale, double& eastScale) {
  // Checked before the cached reference: a NaN latitude is never "near" it
  // and would otherwise get the cached scales.
  if (!(latitude >= -90.0 && latitude <= 90.0)) {
    GXLOG_ERROR("latitude,%.7lf,is out of bounds\n", latitude);
    return false;
  }
  double h = boundAltitude(referenceAltitude);
  useReferenceNear(latitude, latitude);
  northScale = h + meridianRadius_;
  eastScale = (h + normalRadius_) * cosReferenceLatitude_;
  if (eastScale < 10.0) eastScale = 10.0;
  return true;
}

bool GXDistanceCalc::calc_dNdEdU(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2,
                                 double& dN, double& dE, double& dU) {
  if (std::fabs(lat1 - lat2) > 2.0) return false;
  useReferenceNear(lat1, (lat1 + lat2) / 2.0);
  dN = (lat2 - lat1) * kDegToRad * (meridianRadius_ + alt1);
  dE = longitudeDifference(lon1, lon2) * kDegToRad * (normalRadius_ + alt1) * cosReferenceLatitude_;
  dU = alt2 - alt1;
  return true;
}

double GXDistanceCalc::calculateHorizontalDistance(double lat1, double lon1, double lat2, double lon2,
                                                   double referenceAltitude) {
  if (farApart(lat1, lon1, lat2, lon2)) return vincentyDistance(lat1, lon1, lat2, lon2);
  double dN = 0, dE = 0, dU = 0;
  if (!calc_dNdEdU(lat1, lon1, referenceAltitude, lat2, lon2, referenceAltitude, dN, dE, dU)) {
    return vincentyDistance(lat1, lon1, lat2, lon2);
  }
  return std::sqrt(dN * dN + dE * dE);
}

double GXDistanceCalc::calculateDistance(const GXTypeLocation& a, const GXTypeLocation& b) {
  bool aCounts = altitudeCounts(a);
  bool bCounts = altitudeCounts(b);
  double h = 0;
  if (aCounts && bCounts) {
    h = (a.altitude + b.altitude) / 2.0;
  } else if (aCounts) {
    h = a.altitude;
  } else if (bCounts) {
    h = b.altitude;
  }
  if (aCounts || bCounts) h = boundAltitude(h);
  const GXClientLocationCoordinate& p = a.coordinate;
  const GXClientLocationCoordinate& q = b.coordinate;
  if (farApart(p.latitude, p.longitude, q.latitude, q.longitude)) return vincentyDistance(a, b);
  return calculateHorizontalDistance(p.latitude, p.longitude, q.latitude, q.longitude, h);
}

double GXDistanceCalc::calculateDistanceTo(const GXTypeLocation& location, double latitude, double longitude) {
  double h = altitudeCounts(location) ? location.altitude : 0;
  return calculateHorizontalDistance(location.coordinate.latitude, location.coordinate.longitude, latitude, longitude,
                                     h);
}

double GXDistanceCalc::calculateDistance3d(double lat1, double lon1, double alt1, double lat2, double lon2,
                                           double alt2) {
  if (farApart(lat1, lon1, lat2, lon2)) return vincentyDistance(lat1, lon1, lat2, lon2);
  double dN = 0, dE = 0, dU = 0;
  if (!calc_dNdEdU(lat1, lon1, alt1, lat2, lon2, alt2, dN, dE, dU)) return vincentyDistance(lat1, lon1, lat2, lon2);
  return std::sqrt(dN * dN + dE * dE + dU * dU);
}

bool GXDistanceCalc::calculateNewPosUsingAcrossTrack(double latitude, double longitude, double altitude,
                                                     double heading, double acrossTrack, double& outLatitude,
                                                     double& outLongitude) {
  if (heading < 0 || acrossTrack > 50000) return false;
  double direction = (acrossTrack < 0 ? heading - 90.0 : heading + 90.0) * kDegToRad;
  useReferenceNear(latitude, latitude);
  double s = std::fabs(acrossTrack);
  outLatitude = latitude + s * std::cos(direction) / (meridianRadius_ + altitude) * kRadToDeg;
  outLongitude =
      longitude + s * std::sin(direction) / ((normalRadius_ + altitude) * cosReferenceLatitude_) * kRadToDeg;
  return true;
}

void GXDistanceCalc::latLonToRotatedOffset(double originLatitude, double originLongitude, double altitude,
                                           double rotation, double latitude, double longitude, double& across,
                                           double& along) {
  double dN = 0, dE = 0, dU = 0;
  calc_dNdEdU(originLatitude, originLongitude, altitude, latitude, longitude, altitude, dN, dE, dU);
  double r = std::sqrt(dN * dN + dE * dE);
  double beta = std::atan2(dE, dN) - rotation * kDegToRad;
  across = r * std::sin(beta);
  along = r * std::cos(beta);
}

void GXDistanceCalc::projectAlongCourse(double& outLatitude, double& outLongitude, double latitude,
                                        double longitude, double altitude, double interval, double speed,
                                        double course) {
  useReferenceNear(latitude, latitude);
  outLatitude = latitude;
  outLongitude = longitude;
  if (!(latitude > -90.0 && latitude < 90.0) || !(interval > 0) || !(speed > 0) || !(course >= 0)) return;
  double d = interval * speed;
  double c = course * kDegToRad;
  double lat = (latitude * kDegToRad + d * std::cos(c) / (meridianRadius_ + altitude)) * kRadToDeg;
  double lon =
      (longitude * kDegToRad + d * std::sin(c) / ((normalRadius_ + altitude) * cosReferenceLatitude_)) * kRadToDeg;
  if (lat > 90.0) {
    lat = 180.0 - lat;
    lon += 180.0;
  } else if (lat < -90.0) {
    lat = -180.0 - lat;
    lon += 180.0;
  }
  // Near a pole the step east can span many turns, which one correction of
  // 360 does not undo; the remainder is exact, so a single turn gives the
  // same value as one subtraction would.
  if (lon <= -180.0 || lon > 180.0) {
    lon = std::remainder(lon, 360.0);
    if (lon <= -180.0) lon += 360.0;
  }
  outLatitude = lat;
  outLongitude = lon;
}

double GXDistanceCalc::distanceBetween(double lat1, double lon1, double lat2, double lon2) {
  if (farApart(lat1, lon1, lat2, lon2)) return vincentyDistance(lat1, lon1, lat2, lon2);
  double mid = (lat1 + lat2) / 2.0 * kDegToRad;
  double s = std::sin(mid);
  double m = std::sqrt(1.0 - kE2 * s * s);
  double dN = (lat2 - lat1) * kDegToRad * kMeridianAtEquator / (m * m * m);
  double dE = longitudeDifference(lon1, lon2) * kDegToRad * (kA / m) * std::cos(mid);
  return std::sqrt(dN * dN + dE * dE);
}

double GXDistanceCalc::vincentyDistance(double lat1, double lon1, double lat2, double lon2) {
  if (lat2 > 90.0 || lat1 < -90.0 || lat1 > 90.0 || lat2 < -90.0) return 0;
  double L = longitudeDifference(lon2, lon1);
  auto nudge = [&] {
    if (lat1 > lat2) {
      lat1 -= 0.0001;
    } else {
      lat2 -= 0.0001;
    }
  };
  if (std::fabs(lat1 + lat2) < 0.0001) {
    if (std::fabs(lat1) < 0.0001 && 180.0 - std::fabs(L) < 0.0001) return kHalfCircumference;
    if (std::fabs(std::fabs(lat1) - 90.0) < 0.0001) {
      L = 0;
      nudge();
    } else if (180.0 - std::fabs(L) < 0.0001) {
      nudge();
    }
  }
  auto fallback = [&] { return sphericalDistance(lat1, lon1, lat2, lon2); };

  double U1 = std::atan(kOneMinusF * std::tan(lat1 * kDegToRad));
  double U2 = std::atan(kOneMinusF * std::tan(lat2 * kDegToRad));
  double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
  double sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  L *= kDegToRad;
  double lambda = L;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  for (int pass = 1;; ++pass) {
    double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    double t1 = cosU2 * sinLambda;
    double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    if (sinSigma < kEpsilon) return fallback();
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    if (std::fabs(sinSigma) > 1.0 || std::fabs(cosSigma) > 1.0) return fallback();
    sigma = std::atan2(sinSigma, cosSigma);
    double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    if (sinAlpha > 1.0) return fallback();
    cos2Alpha = 1.0 - sinAlpha * sinAlpha;
    double C = 0;
    if (std::fabs(cos2Alpha) < kEpsilon) {
      cos2SigmaM = -1.0;
    } else {
      cos2SigmaM = cosSigma - 2.0 * sinU1 * sinU2 / cos2Alpha;
      C = kF / 16.0 * cos2Alpha * (4.0 + kF * (4.0 - 3.0 * cos2Alpha));
    }
    if (pass == 50) break;
    double next = L + (1.0 - C) * kF * sinAlpha *
                          (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0)));
    if (!(std::fabs(next - lambda) > 1e-9)) break;
    lambda = next;
  }
  double u2 = cos2Alpha * kA2MinusB2 / kB2;
  double A = 1.0 + u2 / 16384.0 * (4096.0 + u2 * (-768.0 + u2 * (320.0 - 175.0 * u2)));
  double B = u2 / 1024.0 * (256.0 + u2 * (-128.0 + u2 * (74.0 - 47.0 * u2)));
  double deltaSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4.0 *
                        (cosSigma * (2.0 * cos2SigmaM * cos2SigmaM - 1.0) -
                         B / 6.0 * cos2SigmaM * (4.0 * sinSigma * sinSigma - 3.0) *
                             (4.0 * cos2SigmaM * cos2SigmaM - 3.0)));
  return kB * A * (sigma - deltaSigma);
}

double GXDistanceCalc::vincentyDistance(const GXTypeLocation& a, const GXTypeLocation& b) {
  return vincentyDistance(a.coordinate.latitude, a.coordinate.longitude, b.coordinate.latitude,
                          b.coordinate.longitude);
}

double GXDistanceCalc::sphericalDistance(double lat1, double lon1, double lat2, double lon2) {
  double dLambda = longitudeDifference(lon1, lon2) * kDegToRad;
  double phi1 = lat1 * kDegToRad;
  double phi2 = lat2 * kDegToRad;
  double sHalfPhi = std::sin((phi2 - phi1) / 2.0);
  double sHalfLambda = std::sin(dLambda / 2.0);
  double k = sHalfPhi * sHalfPhi + std::cos(phi1) * std::cos(phi2) * sHalfLambda * sHalfLambda;
  double c = 2.0 * std::atan2(std::sqrt(std::fmax(k, 0.0)), std::sqrt(std::fmax(1.0 - k, 0.0)));
  double R = 6378160.0 - 21000.0 * std::fabs(std::sin(phi1));
  return R * c;
}

double GXDistanceCalc::boundLatitude(double latitude) {
  double x = latitude;
  if (x > 90.0) x = 180.0 - x;
  if (x < -90.0) x = -180.0 - x;
  if (x < -90.0 || x > 90.0) GXLOG_ERROR("latitude,%.7lf,is out of bounds\n", x);
  return x;
}

double GXDistanceCalc::longitudeNear(double longitude, double reference) {
  if (longitude - reference > 180.0) return longitude - 360.0;
  if (longitude - reference < -180.0) return longitude + 360.0;
  return longitude;
}

double GXDistanceCalc::boundLongitude(double longitude) {
  double x = longitude;
  if (x >= -180.0 && x <= 180.0) return x;
  for (int i = 0; i < 20 && x < -180.0; ++i) x += 360.0;
  for (int i = 0; i < 20 && x > 180.0; ++i) x -= 360.0;
  if (x < -180.0 || x > 180.0) GXLOG_ERROR("longitude,%.7lf,is out of bounds\n", x);
  return x;
}
