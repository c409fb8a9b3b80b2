#include "geofixd/Shared/GXCommonGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXPlatformInfo.h"

namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 0.00669437999014132;
constexpr double kMeridianAtEquator = 6335439.3272928195;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

float wrapDegrees(float degrees) {
  if (!std::isfinite(degrees)) return degrees;
  while (degrees < 0) degrees += 360.0f;
  while (degrees >= 360.0f) degrees -= 360.0f;
  return degrees;
}

GXVector3d<float> normalised(const GXVector3d<float>& v) {
  float len = v.length();
  if (len > 0) return GXVector3d<float>(v.x / len, v.y / len, v.z / len);
  return v;
}

}  // namespace

// ---- Angles and coordinates ---------------------------------------------------

bool GXCommonIsNullIsland(double latitude, double longitude) {
  return std::fabs(latitude) < 1e-7 && std::fabs(longitude) < 1e-7;
}

double GXCommonAngleDifference(double a, double b) {
  double d = std::fabs(a - b);
  if (d > 180.0) d = (a < 180.0 ? a : 360.0 - a) + (b < 180.0 ? b : 360.0 - b);
  return d;
}

double GXCommonAddAngle(double a, double b) {
  double s = a + b;
  if (s >= 360.0) {
    s -= 360.0;
  } else if (s < 0) {
    s += 360.0;
  }
  return s;
}

double GXCommonDegreesToRadians(double degrees) { return degrees * kDegToRad; }

double GXCommonRadiansToDegrees(double radians) { return radians * kRadToDeg; }

double GXCommonMetersPerDegreeLatitude(double latitude) {
  double s = std::sin(latitude * kDegToRad);
  return kMeridianAtEquator / std::pow(1.0 - kE2 * s * s, 1.5) * kPi / 180.0;
}

double GXCommonMetersPerDegreeLongitude(double latitude) {
  double phi = latitude * kDegToRad;
  double s = std::sin(phi);
  return kA / std::sqrt(1.0 - kE2 * s * s) * std::cos(phi) * kPi / 180.0;
}

void GXCommonSnapToGrid(double& latitude, double& longitude, double cellSizeMeters) {
  // Truncated like an int; the scale is at most about 111700 m per degree.
  double m = std::trunc(GXCommonMetersPerDegreeLatitude(latitude));
  double step = m >= 1 ? cellSizeMeters / m : cellSizeMeters;
  latitude = step * std::floor(latitude / step);
  double m2 = std::trunc(GXCommonMetersPerDegreeLongitude(latitude));
  double step2 = m2 >= 1 ? cellSizeMeters / m2 : cellSizeMeters;
  longitude = step2 * std::floor(longitude / step2);
}

void GXCommonProjectAlongCourse(double& outLatitude, double& outLongitude, double latitude, double longitude,
                                double interval, double speed, double course) {
  // One calculator for all callers; the lock keeps one caller's cached radii
  // from being changed half-way by another.
  static std::mutex lock;
  static GXDistanceCalc* calc = new GXDistanceCalc;
  std::lock_guard<std::mutex> guard(lock);
  calc->projectAlongCourse(outLatitude, outLongitude, latitude, longitude, 0, interval, speed, course);
}

double GXCommonBearingBetween(double latitude1, double longitude1, double latitude2, double longitude2) {
  double angle = std::fmod(std::atan2(latitude1 - latitude2, longitude2 - longitude1) + 3.0 * kPi / 2.0, 2.0 * kPi);
  return angle * kRadToDeg;
}

bool GXCommonIsValidLatLon(double latitude, double longitude) {
  return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

bool GXCommonIsValidAltitude(double altitude) { return altitude > -500.0 && altitude < 1000000.0; }

void GXCommonDestinationPoint(double& outLatitude, double& outLongitude, double latitude, double longitude,
                              double bearing, double distanceMeters) {
  double delta = distanceMeters / kA;
  double theta = bearing * kDegToRad;
  double phi1 = latitude * kDegToRad;
  double lambda1 = longitude * kDegToRad;
  // A step that ends on a pole can round just past +/-1, where asin has no value.
  double phi2 =
      std::asin(std::clamp(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta),
                           -1.0, 1.0));
  double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                        std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  outLatitude = phi2 * kRadToDeg;
  outLongitude = lambda2 * kRadToDeg;
}

void GXCommonBoundingBoxForRadius(double* minLatitude, double* minLongitude, double* maxLatitude,
                                  double* maxLongitude, double latitude, double longitude, double radiusMeters) {
  if (!minLatitude || !minLongitude || !maxLatitude || !maxLongitude) return;
  double northLat = 0, northLon = 0, eastLat = 0, eastLon = 0;
  GXCommonDestinationPoint(northLat, northLon, latitude, longitude, 0, radiusMeters);
  GXCommonDestinationPoint(eastLat, eastLon, latitude, longitude, 90, radiusMeters);
  double dLat = std::fabs(northLat - latitude);
  double dLon = std::fabs(eastLon - longitude);
  *minLatitude = latitude - dLat;
  *maxLatitude = latitude + dLat;
  *minLongitude = longitude - dLon;
  *maxLongitude = longitude + dLon;
  // Near a pole the two destination points understate the circle: the one due
  // north passes over the pole and comes back short, and the one due east is
  // not where the circle is widest. Points inside the circle would fall
  // outside its box, so the box is widened to hold the whole circle.
  const double reach = radiusMeters / kA;
  if (!(reach > 0)) return;
  const double reachDegrees = reach * kRadToDeg;
  *minLatitude = std::min(*minLatitude, latitude - reachDegrees);
  *maxLatitude = std::max(*maxLatitude, latitude + reachDegrees);
  const double ratio = std::sin(std::min(reach, kPi / 2)) / std::cos(latitude * kDegToRad);
  // A circle that holds a pole holds every longitude.
  const double halfWidth = latitude + reachDegrees >= 90.0 || latitude - reachDegrees <= -90.0 || !(ratio < 1.0)
                               ? 180.0
                               : std::asin(ratio) * kRadToDeg;
  *minLongitude = std::min(*minLongitude, longitude - halfWidth);
  *maxLongitude = std::max(*maxLongitude, longitude + halfWidth);
}

bool GXCommonBoundingBoxCenter(double* latitude, double* longitude, double south, double north, double west,
                               double east) {
  if (!latitude || !longitude) return false;
  *latitude = (south + north) / 2.0;
  if (west > east) {
    double lon = west + (east + 360.0 - west) / 2.0;
    if (lon > 180.0) lon -= 360.0;
    *longitude = lon;
  } else {
    *longitude = (west + east) / 2.0;
  }
  return true;
}

// ---- Location records -----------------------------------------------------------

bool GXCommonIsGpsLocationType(const GXClientLocation& location) { return location.type == 1 || location.type == 9; }

bool GXCommonLocationsEqual(const GXClientLocation* a, const GXClientLocation* b) {
  if (!a || !b) return a == b;
  return a->coordinate.latitude == b->coordinate.latitude && a->coordinate.longitude == b->coordinate.longitude &&
         a->horizontalAccuracy == b->horizontalAccuracy && a->altitude == b->altitude &&
         a->verticalAccuracy == b->verticalAccuracy && a->speed == b->speed && a->course == b->course &&
         a->timestamp == b->timestamp && a->type == b->type && a->floor == b->floor &&
         a->referenceFrame == b->referenceFrame;
}

void GXCommonRestoreRawCoordinate(GXClientLocation& location) {
  location.coordinate = location.rawCoordinate;
  location.course = location.rawCourse;
  location.referenceFrame = 1;
}

double GXCommonCourseAccuracyForSpeed(double speed) {
  if (speed < 0) return 180;
  if (speed > 15) return 1;
  if (speed > 10) return 4;
  if (speed > 8) return 10;
  if (speed > 5) return 15;
  if (speed > 3) return 19.9;
  if (speed > 2.5) return 25;
  if (speed > 1) return 35;
  return 78;
}

// ---- Text -------------------------------------------------------------------------

int GXCommonFormatCompassPoint(char* buffer, size_t size, double heading) {
  static const char* const kPoints[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW", "N"};
  if (!(heading < 0)) {
    double sector = (heading + 22.5) / 45.0;
    // Out-of-range and NaN headings are printed as numbers.
    if (sector >= 0 && sector < 9) return snprintf(buffer, size, "%s", kPoints[static_cast<int>(sector)]);
  }
  return snprintf(buffer, size, "%.1f", heading);
}

int GXCommonFormatCellId(int mcc, int mnc, int areaCode, int32_t cellId, char* buffer, size_t size) {
  if (cellId < 0) return snprintf(buffer, size, "%03d,%03d,0x%x", mcc, mnc, static_cast<unsigned>(areaCode));
  return snprintf(buffer, size, "%03d,%03d,0x%x,0x%x", mcc, mnc, static_cast<unsigned>(areaCode),
                  static_cast<unsigned>(cellId));
}

bool GXCommonParseCellId(const char* text, int& mcc, int& mnc, int& areaCode, int32_t& cellId) {
  if (!text) return false;
  int m = 0, n = 0;
  unsigned area = 0, cell = 0;
  if (sscanf(text, "%03d,%03d,0x%x,0x%x", &m, &n, &area, &cell) != 4) return false;
  mcc = m;
  mnc = n;
  areaCode = static_cast<int>(area);
  cellId = static_cast<int32_t>(cell);
  return true;
}

void GXCommonDegreesToDegMin(double degrees, int& wholeDegrees, int& wholeMinutes, double& minuteFraction) {
  double a = std::fabs(degrees);
  if (!(a < static_cast<double>(INT_MAX))) {  // also NaN: nothing sensible to split
    wholeDegrees = 0;
    wholeMinutes = 0;
    minuteFraction = 0;
    return;
  }
  wholeDegrees = static_cast<int>(a);
  double seconds = (a - wholeDegrees) * 3600.0;
  wholeMinutes = static_cast<int>(seconds) / 60;
  minuteFraction = (seconds - wholeMinutes * 60) / 60.0;
}

double GXCommonDegreesToNmea(double degrees) {
  int d = 0, m = 0;
  double f = 0;
  GXCommonDegreesToDegMin(degrees, d, m, f);
  return d * 100.0 + m + f;
}

bool GXCommonIsDottedQuad(const char* text) {
  if (!text) return false;
  int dots = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '.') {
      ++dots;
    } else if (*p < '0' || *p > '9') {
      return false;
    }
  }
  return dots == 3;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; malformed input gives U+FFFD and skips
// one byte.
char32_t decodeUtf8(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xe0) == 0xc0) {
    extra = 1;
    cp = c & 0x1f;
    min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    extra = 2;
    cp = c & 0x0f;
    min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    extra = 3;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return 0xfffd;
  }
  if (i + extra >= s.size()) {
    ++i;
    return 0xfffd;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) {
      ++i;
      return 0xfffd;
    }
    cp = (cp << 6) | (cc & 0x3f);
  }
  i += extra + 1;
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0xfffd;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

}  // namespace

size_t GXCommonStringToUtf16Bytes(const std::string& text, void* buffer, size_t capacity) {
  if (!buffer) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t used = 0;
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = decodeUtf8(text, i);
    uint16_t units[2];
    size_t count = 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units[0] = static_cast<uint16_t>(0xd800 + (cp >> 10));
      units[1] = static_cast<uint16_t>(0xdc00 + (cp & 0x3ff));
      count = 2;
    } else {
      units[0] = static_cast<uint16_t>(cp);
    }
    // Never split a surrogate pair.
    if (used + count * 2 > capacity) break;
    memcpy(out + used, units, count * 2);
    used += count * 2;
  }
  return used;
}

std::string GXCommonStringFromUtf16Bytes(const void* bytes, size_t length) {
  std::string out;
  if (!bytes) return out;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  size_t count = length / 2;
  auto unitAt = [&](size_t k) {
    uint16_t u;
    memcpy(&u, in + k * 2, 2);
    return u;
  };
  for (size_t k = 0; k < count; ++k) {
    char32_t u = unitAt(k);
    if (u >= 0xd800 && u <= 0xdbff && k + 1 < count) {
      char32_t low = unitAt(k + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        appendUtf8(out, 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
        ++k;
        continue;
      }
    }
    appendUtf8(out, (u >= 0xd800 && u <= 0xdfff) ? 0xfffd : u);
  }
  return out;
}

uint32_t GXCommonXorFoldString(uint32_t seed, const char* text) {
  if (!text) return seed;
  size_t length = strlen(text);
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    memcpy(&word, text + i, length - i < 4 ? length - i : 4);
    seed ^= word;
  }
  return seed;
}

int GXCommonCountBits(uint32_t value) {
  static const int kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int count = 0;
  for (int i = 0; i < 8; ++i) count += kNibbleBits[(value >> (i * 4)) & 0xf];
  return count;
}

uint32_t GXCommonBit(int n) { return 1u << (static_cast<unsigned>(n) & 31u); }

const char* GXCommonRegistrationResultName(int code) {
  switch (code) {
    case 0: return "kGXClientRegistrationResultAllowedAlways";
    case 1: return "kGXClientRegistrationResultAllowedWhenInUse";
    case 2: return "kGXClientRegistrationResultFailedUserDenied";
    case 3: return "kGXClientRegistrationResultFailedBlacklisted";
    case 4: return "kGXClientRegistrationResultFailedUnavailable";
    case 5: return "kGXClientRegistrationResultRequiresAgent";
    case 6: return "kGXClientRegistrationResultMissing";
    default: return "UNKNOWN";
  }
}

const char* GXCommonAuthorizationStatusName(int status) {
  switch (status) {
    case 0: return "kGXClientAuthorizationStatusNotDetermined";
    case 1: return "kGXClientAuthorizationStatusRestricted";
    case 2: return "kGXClientAuthorizationStatusDenied";
    case 3: return "kGXClientAuthorizationStatusAuthorizedAlways";
    case 4: return "kGXClientAuthorizationStatusAuthorizedWhenInUse";
    default: return "UNKNOWN";
  }
}

// ---- Per-hardware Bluetooth LE values ------------------------------------------------

int GXCommonGetHardwareRssiOffset() {
  int offset = 0;
  if (!GXPlatformInfo::getBleRssiOffset(GXPlatformInfo::instance().getHardwareType(), offset)) return 0;
  return offset;
}

int GXCommonGetHardwareRssiReference() {
  int reference = -59;
  if (!GXPlatformInfo::getBleRssiReference(GXPlatformInfo::instance().getHardwareType(), reference)) return -59;
  return reference;
}

// ---- Slope fits -------------------------------------------------------------------

float GXCommonSlopeThroughOrigin(const std::vector<std::complex<float>>& pairs) {
  float sxy = 0, sxx = 0;
  for (const auto& p : pairs) {
    sxy += p.real() * p.imag();
    sxx += p.real() * p.real();
  }
  return sxy / std::fmax(sxx, 0.0001f);
}

float GXCommonRobustSlopeThroughOrigin(const std::vector<std::complex<float>>& pairs, int iterations) {
  float k = GXCommonSlopeThroughOrigin(pairs);
  int passes = iterations > 1 ? iterations : 1;
  for (int i = 0; i < passes; ++i) {
    float swxy = 0, swxx = 0;
    for (const auto& p : pairs) {
      float x = p.real(), y = p.imag();
      float r = std::fabs(y - k * x);
      float w = r > 0.0001f ? 1.0f / r : 10000.0f;
      swxy += w * x * y;
      swxx += w * x * x;
    }
    k = swxy / std::fmax(swxx, 0.0001f);
  }
  return k;
}

// ---- Rotation-matrix angles -------------------------------------------------------------

GXMatrix3d<float> GXMatrix3dFromTwoVectors(const GXVector3d<float>& a, const GXVector3d<float>& b) {
  GXVector3d<float> e = normalised(a.cross(b));
  GXVector3d<float> n = normalised(b.cross(e));
  GXVector3d<float> u = normalised(GXVector3d<float>(-b.x, -b.y, -b.z));
  return GXMatrix3d<float>(n, e, u);
}

bool GXMatrix3dEulerAngles(const GXMatrix3d<float>& matrix, float& alpha, float& beta, float& gamma) {
  const GXVector3d<float>& N = matrix.row[0];
  const GXVector3d<float>& E = matrix.row[1];
  const GXVector3d<float>& U = matrix.row[2];
  float g = (E.z == 0 && N.z == 0) ? 0.0f : std::atan2(E.z, N.z);
  float c = std::cos(g);
  float s = std::sin(g);
  float by = c * N.z + s * E.z;
  if (by == 0 && U.z == 0) return false;
  float ay = c * E.x - s * N.x;
  float ax = c * E.y - s * N.y;
  if (ay == 0 && ax == 0) return false;
  gamma = g;
  beta = std::atan2(by, U.z);
  alpha = std::atan2(ay, ax);
  return true;
}

bool GXMatrix3dHeading(const GXMatrix3d<float>& matrix, float& heading) {
  float alpha = 0, beta = 0, gamma = 0;
  if (!GXMatrix3dEulerAngles(matrix, alpha, beta, gamma)) return false;
  heading = wrapDegrees(static_cast<float>(-(alpha + gamma) * kRadToDeg));
  return true;
}

bool GXMatrix3dVectorHeading(const GXMatrix3d<float>& matrix, const GXVector3d<float>& vector, float& heading) {
  float x = matrix.row[0].dot(vector);
  float y = matrix.row[1].dot(vector);
  if (x == 0 && y == 0) return false;
  heading = wrapDegrees(static_cast<float>(std::atan2(-y, x) * kRadToDeg));
  return true;
}

bool GXMatrix3dPitchRoll(const GXMatrix3d<float>& matrix, float& pitch, float& roll) {
  const GXVector3d<float>& N = matrix.row[0];
  const GXVector3d<float>& E = matrix.row[1];
  const GXVector3d<float>& U = matrix.row[2];
  float h = std::sqrt(N.x * N.x + E.x * E.x);
  if (U.z < 0) h = -h;
  if (h == 0 && U.x == 0) return false;
  float h2 = std::sqrt(N.y * N.y + E.y * E.y);
  if (h2 == 0 && U.y == 0) return false;
  auto toSigned = [](float degrees) {
    degrees = wrapDegrees(degrees);
    if (degrees >= 180.0f) degrees -= 360.0f;
    return degrees;
  };
  pitch = toSigned(static_cast<float>(std::atan2(-U.x, h) * kRadToDeg));
  roll = toSigned(static_cast<float>(std::atan2(U.y, h2) * kRadToDeg));
  return true;
}
