/*
 * Answers time zone questions in both directions: from a point to a zone name, and from a name to
 * a point with an accuracy. A point is first looked up among the polygons that contain it and,
 * failing that, among those nearby; the winning ID is then turned into a name. The reverse path
 * reads the name's row, then its bounding box, and parses the name itself only when there is no
 * row. The queries share prepared statements, so each takes the mutex first, and prepareStatements
 * must have run before them.
 */
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Generic";
constexpr double kMaxSearchRadius = 20000;
// In metres and inclusive: a zone exactly this far away is still taken.
constexpr double kNearbyLimit = 1000;
// In metres. Serves both as the cap on a computed accuracy and as the answer when no usable box
// exists.
constexpr double kLargestAccuracy = 10000000;

// Records that carry coordinates stay out of the system log.
#define GXTZ_PRIVATE(level, ...)                                              \
  do {                                                                        \
    if (GXLogIsEnabled(kCategory, (level)))                                   \
      GXLogPrint(kCategory, true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

GXSqliteDatabase::SqliteProperties factoryProperties() {
  GXSqliteDatabase::SqliteProperties properties;
  properties.persistenceType = GXSqliteDatabase::kPersistenceTimezone;
  properties.protectionType = GXSqliteDatabase::kProtectionNone;
  properties.isReadOnly = true;
  return properties;
}

}  // namespace

// The static's initialization is thread-safe in C++, so concurrent first callers wait for one
// construction and get the same object.
GXTimeZoneDatabase* GXTimeZoneDatabase::instance() {
  // Never destroyed: the port routine may ask while the process exits.
  static GXTimeZoneDatabase* database = new GXTimeZoneDatabase(factoryProperties());
  return database;
}

GXTimeZoneDatabase::GXTimeZoneDatabase(const GXSqliteDatabase::SqliteProperties& properties)
    : GXPolygonDatabase(properties) {
  // The base prepared its own statements; the derived one replaces the
  // look-up by name (virtual calls do not reach here from the base).
  GXTimeZoneDatabase::prepareStatements();
}

GXTimeZoneDatabase::~GXTimeZoneDatabase() = default;

void GXTimeZoneDatabase::prepareStatements() {
  // The base goes first; in the other order its own look-up by name would overwrite the one
  // prepared below.
  GXPolygonDatabase::prepareStatements();
  // Column 0 stays the ROWID, so the base's getPolygonId keeps working.
  fNamesSelectOnNameStatement = fDatabase.prepareStatement("SELECT ROWID, Latitude, Longitude FROM Names WHERE ZoneName=?");
}

// Zones are 15 degrees wide and centred on multiples of 15, hence the 7.5 shift. Longitude 10
// gives floor(17.5 / 15) = 1, "Etc/GMT-1"; -100 gives floor(-6.17) = -7, "Etc/GMT+7". Truncating
// instead of flooring would put -100 in the wrong band. Being static and lock-free, it can be
// called while the mutex is held.
std::string GXTimeZoneDatabase::longitudeFallbackName(double longitude) {
  // No zone for a longitude that is none (NaN, infinite, beyond ±180): its
  // hour need not fit a long.
  if (!GXCommonIsValidLatLon(0, longitude)) return {};
  const long h = static_cast<long>(std::floor((longitude + 7.5) / 15.0));
  return std::string("Etc/GMT") + (h < 1 ? "+" : "-") + std::to_string(std::labs(h));
}

// The return value alone says whether zone is an answer. On a miss zone holds the longitude's name
// although the result is false, and when the first query fails it is left as the caller passed it.
bool GXTimeZoneDatabase::getTimeZoneAndDistance(const GXClientLocation& location, std::string& zone,
                                                double& distance) {
  GXMutexGuard guard(fMutex);
  distance = 0;
  const double latitude = location.coordinate.latitude;
  const double longitude = location.coordinate.longitude;
  std::vector<std::pair<int64_t, double>> polygons;
  // Uncertainty 0 asks only about the point itself; the wider search further down runs only if
  // this finds nothing.
  if (!polygonsAndDistancesForPointWithUncertainty(latitude, longitude, 0, polygons, false)) {
    GXTZ_PRIVATE(kGXLogError, "Couldn't get time zone for point <%+.8f,%+.8f>\n", latitude, longitude);
    return false;
  }
  int64_t identifier = 0;
  if (!polygons.empty()) {
    if (polygons.size() > 1)
      GXTZ_PRIVATE(kGXLogWarning, "Point <%+.8f,%+.8f> in multiple time zone polygons\n", latitude, longitude);
    identifier = polygons.front().first;
    // Distance from the point to the border of the zone it lies in: at latitude 10.1 in a zone
    // spanning 10 to 11, about 11 km to the south edge.
    distance = polygons.front().second;
  } else {
    // The location's accuracy is the search radius, up to the cap: 50000 becomes 20000, while 5000
    // stays. A point with a small accuracy can therefore miss a zone that lies within the 1000 m
    // limit.
    const double uncertainty = std::min(location.horizontalAccuracy, kMaxSearchRadius);
    std::vector<std::pair<int64_t, double>> nearby;
    const bool asked = polygonsAndDistancesForPointWithUncertainty(latitude, longitude, uncertainty, nearby, true);
    // A ring without an edge answers distance -1: it has no border to be
    // near, and as the smallest "distance" it would win over every real one.
    std::erase_if(nearby, [](const auto& candidate) { return !(candidate.second >= 0); });
    // The negated comparison in the filter above also drops NaN distances, which would upset the
    // ordering min_element relies on. A failed query is treated like an empty result.
    if (!asked || nearby.empty()) {
      zone = longitudeFallbackName(longitude);
      GXTZ_PRIVATE(kGXLogStatus,
            "Point <%+.8f,%+.8f> not in any time zone polygon; default time zone is %s, but we're not using it\n",
            latitude, longitude, zone.c_str());
      return false;
    }
    // The first of equal distances wins.
    const auto closest = std::min_element(nearby.begin(), nearby.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    // With an accuracy of 5000, a zone 800 m away is accepted here and one 1500 m away refused.
    if (closest->second > kNearbyLimit) {
      zone = longitudeFallbackName(longitude);
      GXTZ_PRIVATE(kGXLogStatus,
            "Point <%+.8f,%+.8f> not in any time zone polygon; closest polygon is %f meters away; default time zone is "
            "%s, but we're not using it\n",
            latitude, longitude, closest->second, zone.c_str());
      return false;
    }
    // Only the ID is taken over. The measured gap goes to the log, and distance keeps the 0 set at
    // the start, since the point is not inside the zone.
    identifier = closest->first;
    GXLOG(kCategory, kGXLogStatus,
          "Not in any polygons; falling back to closest nearby time zone ID %lld (distance %f, %ld possibilities)\n",
          static_cast<long long>(identifier), closest->second, static_cast<long>(nearby.size()));
  }
  // If the name is missing, distance may already hold a border distance although the result is
  // false.
  if (getPolygonName(identifier, zone)) return true;
  GXLOG_ERROR("Could not get time zone name for zone ID %lld\n", static_cast<long long>(identifier));
  return false;
}

// Fills location from the names table and the box, or from the number in a "GMT" name. On false,
// location may already be partly overwritten, so callers must not use it then.
bool GXTimeZoneDatabase::getLocation(const std::string& zone, GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  // Checked before anything else, so without a usable database even a "GMT" name, which needs no
  // table, gets no answer.
  if (!fNamesSelectOnNameStatement.isValid() || !fBoundingBoxesSelectStatement.isValid()) {
    GXLOG(kCategory, kGXLogWarning,
          "fNamesSelectOnNameStatement/fBoundingBoxesSelectStatement not available - rtree module missing or db "
          "unavailable\n");
    return false;
  }
  int64_t identifier = 0;
  bool found = false;
  {
    auto s = fNamesSelectOnNameStatement.getScopedStatement();
    if (!GXSqliteDatabase::bind(s->get(), 1, zone)) {
      GXLOG(kCategory, kGXLogWarning, "Could not bind %s\n", zone.c_str());
      return false;
    }
    // Only the first row counts if a name occurs twice. Any other result, an error included,
    // leaves found false and leads to the "GMT" parsing below.
    if (sqlite3_step(s->get()) == SQLITE_ROW) {
      found = true;
      identifier = sqlite3_column_int64(s->get(), 0);
      location.coordinate.latitude = sqlite3_column_double(s->get(), 1);
      location.coordinate.longitude = sqlite3_column_double(s->get(), 2);
    }
  }
  // A point that is no place (bad bytes in the file) is no location of the
  // zone; the name's own offset below would not be the zone either.
  if (found && !GXCommonIsValidLatLon(location.coordinate.latitude, location.coordinate.longitude)) {
    GXLOG_ERROR("Time zone %s has no valid location in the names table\n", zone.c_str());
    return false;
  }
  if (found) {
    location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
    location.horizontalAccuracy = 0;
    auto s = fBoundingBoxesSelectStatement.getScopedStatement();
    if (!GXSqliteDatabase::bind(s->get(), 1, identifier)) {
      GXLOG(kCategory, kGXLogWarning, "Could not bind %lld\n", static_cast<long long>(identifier));
      return false;
    }
    // A missing box does not spoil the point: the call still succeeds, with the largest accuracy.
    if (sqlite3_step(s->get()) != SQLITE_ROW) {
      GXLOG(kCategory, kGXLogWarning, "No bounding box found for zone ID %lld\n", static_cast<long long>(identifier));
      location.horizontalAccuracy = kLargestAccuracy;
      return true;
    }
    // The columns run minimum and maximum latitude, then minimum and maximum longitude, unlike the
    // argument order of getPolygonBoundingBox.
    const double minLat = sqlite3_column_double(s->get(), 0);
    const double maxLat = sqlite3_column_double(s->get(), 1);
    const double minLon = sqlite3_column_double(s->get(), 2);
    const double maxLon = sqlite3_column_double(s->get(), 3);
    // Distances to bounds that are no place would measure nothing.
    if (!GXCommonIsValidLatLon(minLat, minLon) || !GXCommonIsValidLatLon(maxLat, maxLon)) {
      GXLOG_ERROR("Bounding box of zone ID %lld is not on the globe\n", static_cast<long long>(identifier));
      location.horizontalAccuracy = kLargestAccuracy;
      return true;
    }
    const double lat = location.coordinate.latitude;
    const double lon = location.coordinate.longitude;
    // Takes the farthest of the four box sides, measured due south, north, west and east of the
    // point. For a point at 10.5, 10.5 in a box from 10 to 11 both ways, the latitude sides win
    // with about 55 km, as a degree of longitude is shorter there.
    double accuracy = std::max({GXDistanceCalc::distanceBetween(lat, lon, minLat, lon),
                                GXDistanceCalc::distanceBetween(lat, lon, maxLat, lon),
                                GXDistanceCalc::distanceBetween(lat, lon, lat, minLon),
                                GXDistanceCalc::distanceBetween(lat, lon, lat, maxLon)});
    if (accuracy > kLargestAccuracy) {
      GXLOG(kCategory, kGXLogWarning, "Calculated horizontal accuracy for time zone %s (%lf) is extremely large\n",
            zone.c_str(), accuracy);
      accuracy = kLargestAccuracy;
    }
    location.horizontalAccuracy = accuracy;
    return true;
  }
  GXLOG(kCategory, kGXLogWarning, "Time zone %s not found in names table\n", zone.c_str());
  const size_t at = zone.find("GMT");
  // A bare "GMT" stops here, as nothing follows the three letters.
  if (at == std::string::npos || at + 3 >= zone.size()) return false;
  // strtol accepts a leading sign and clamps numbers too big for a long, so those fail the range
  // check that follows.
  const long n = std::strtol(zone.c_str() + at + 3, nullptr, 10);
  if (n < -12 || n > 14) return false;
  double longitude = 15.0 * static_cast<double>(n);
  // Only 13 and 14 need wrapping: 13 gives 195, which becomes -165. The lowest value, -12, gives
  // -180 and is already in range.
  if (longitude > 180) longitude -= 360;
  location.coordinate.latitude = 0;
  location.coordinate.longitude = longitude;
  location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  location.horizontalAccuracy = kLargestAccuracy;
  return true;
}

// False means either outside or undecided, as with an unknown zone name; only the log tells them
// apart. The location's accuracy plays no part.
bool GXTimeZoneDatabase::qualifyLocation(const std::string& zone, const GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  bool inside = false;
  double distance = 0;
  if (pointInPolygon(zone, location.coordinate.latitude, location.coordinate.longitude, inside, distance)) return inside;
  GXTZ_PRIVATE(kGXLogError, "Couldn't determine if point <%+.8f,%+.8f> is in zone %s\n", location.coordinate.latitude,
               location.coordinate.longitude, zone.c_str());
  return false;
}

// Compares with the zone's bounding box only, so a point outside the zone's ring but inside its
// box still passes.
bool GXTimeZoneDatabase::qualifyLocationCoarse(const std::string& zone, const GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  int64_t identifier = 0;
  if (!getPolygonId(zone, identifier)) {
    GXLOG(kCategory, kGXLogWarning, "Time zone %s not found in database\n", zone.c_str());
    return false;
  }
  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  if (!getPolygonBoundingBox(identifier, minLat, minLon, maxLat, maxLon)) return false;
  // All comparisons are strict: with a box from 10 to 11, latitude 10.0 is outside.
  return minLat < location.coordinate.latitude && location.coordinate.latitude < maxLat && minLon < location.coordinate.longitude &&
         location.coordinate.longitude < maxLon;
}
