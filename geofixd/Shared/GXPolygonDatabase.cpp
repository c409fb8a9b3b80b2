/*
 * Answers which stored polygons hold a point and how far the point is from their edges, by running
 * prepared SQLite queries. A query around a point goes in two stages: bounding boxes give a list
 * of candidates, then the vertices of each candidate are walked to decide inside or outside and
 * the nearest edge. The simpler entry points are wrappers that end in the same two stages, and a
 * lookup by name first turns the name into a row identifier. The walk shares one result cache tied
 * to the last point asked. The statements must be prepared before any query, which the constructor
 * does.
 */
#include "geofixd/Shared/GXPolygonDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>

#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Generic";

// Coordinates never reach the system log.
#define GXPOLY_PRIVATE(level, ...)                                                   \
  do {                                                                               \
    if (GXLogIsEnabled(kCategory, (level)))                                          \
      GXLogPrint(kCategory, true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);        \
  } while (0)

// Queries that run SQL call this before they borrow the statement, so an unprepared one ends in a
// refusal and a log record that names it.
bool usable(const GXSqliteCachedStatement& statement, const char* name) {
  if (statement.isValid()) return true;
  GXLOG(kCategory, kGXLogWarning, "%s not available - rtree module missing or db unavailable\n", name);
  return false;
}

}  // namespace

// The cached point starts as NaN, which compares unequal to every number, so the first question
// cannot match an empty cache. The qualified call runs this class's prepareStatements; an override
// in a derived class is not reached from here.
GXPolygonDatabase::GXPolygonDatabase(const GXSqliteDatabase::SqliteProperties& properties)
    : fDatabase(properties),
      fCachedLatitude(std::numeric_limits<double>::quiet_NaN()),
      fCachedLongitude(std::numeric_limits<double>::quiet_NaN()) {
  GXASSERT(properties.isReadOnly);
  GXPolygonDatabase::prepareStatements();
}

GXPolygonDatabase::~GXPolygonDatabase() { fCachedResults.clear(); }

void GXPolygonDatabase::createNamesTableIfNecessary() {
  static const GXSqliteDatabase::ColumnInfo kColumns[] = {{"ZoneName", 3, false, false}, {nullptr, 5, false, false}};
  fDatabase.createTableIfNecessary("Names", kColumns, nullptr, false);
}

void GXPolygonDatabase::prepareStatements() {
  // getPolygonBoundingBox reads these columns by position, so their order must match the indices
  // there.
  fBoundingBoxesSelectStatement = fDatabase.prepareStatement(
      "SELECT MinimumLatitude, MaximumLatitude, MinimumLongitude, MaximumLongitude FROM BoundingBoxes WHERE ROWID=?");
  fNamesSelectStatement = fDatabase.prepareStatement("SELECT ZoneName FROM Names WHERE ROWID=?");
  fNamesSelectOnNameStatement = fDatabase.prepareStatement("SELECT ROWID FROM Names WHERE ZoneName=?");
  // The walk joins each row to the one before it, so without the ORDER BY the edges would join the
  // wrong vertices.
  fPointsSelectStatement =
      fDatabase.prepareStatement("SELECT Latitude, Longitude FROM Points WHERE ZoneID=? ORDER BY PointID");
  // Overlap test: a box matches when it ends after the search begins and begins before the search
  // ends, on both axes, touching included. A search over latitudes 10 to 12 meets a box 11 to 20,
  // since 20>=10 and 11<=12. The parameters are the search's south, north, west and east, in that
  // order.
  fBoundingBoxesSelectNearbyStatement = fDatabase.prepareStatement(
      "SELECT ROWID FROM BoundingBoxes WHERE MaximumLatitude>=? AND MinimumLatitude<=? AND MaximumLongitude>=? AND "
      "MinimumLongitude<=?");
}

// Compares boxes and never vertices, so a candidate may still not hold the point. True with an
// empty list means no box was met; false also leaves the list empty.
bool GXPolygonDatabase::polygonCandidatesForPointWithUncertainty(double latitude, double longitude,
                                                                 double uncertainty, std::vector<int64_t>& candidates) {
  GXPOLY_PRIVATE(kGXLogStatus, "Getting polygons for point <%+.8f,%+.8f> acc %.2f\n", latitude, longitude, uncertainty);
  candidates.clear();
  if (!usable(fBoundingBoxesSelectNearbyStatement, "fBoundingBoxesSelectNearbyStatement")) return false;
  if (!GXCommonIsValidLatLon(latitude, longitude)) {
    GXPOLY_PRIVATE(kGXLogWarning, "Ignoring bogus location <%+.8f,%+.8f>\n", latitude, longitude);
    return false;
  }
  double minLat = latitude, maxLat = latitude, minLon = longitude, maxLon = longitude;
  // A zero, negative or NaN uncertainty skips this and searches with the bare point, a box of no
  // size.
  if (uncertainty > 0) GXCommonBoundingBoxForRadius(&minLat, &minLon, &maxLat, &maxLon, latitude, longitude, uncertainty);
  // An infinite radius gives no box (NaN binds as NULL, which matches
  // nothing); it covers the whole globe.
  if (!(minLat <= maxLat && minLon <= maxLon)) {
    // The test is negated because comparisons with NaN are false: a NaN bound therefore lands
    // here, as does a reversed pair.
    minLat = -90;
    maxLat = 90;
    minLon = -180;
    maxLon = 180;
  }
  auto s = fBoundingBoxesSelectNearbyStatement.getScopedStatement();
  // The second and third passes may meet boxes the first found (a box that
  // spans the meridian, or a search wider than the globe near a pole).
  const auto collect = [&](double west, double east, bool again) {
    // The passes share one statement, and SQLite refuses new bindings on a statement that has been
    // stepped and not reset.
    sqlite3_reset(s->get());
    if (!GXSqliteDatabase::bind(s->get(), 1, minLat) || !GXSqliteDatabase::bind(s->get(), 2, maxLat) ||
        !GXSqliteDatabase::bind(s->get(), 3, west) || !GXSqliteDatabase::bind(s->get(), 4, east)) {
      GXPOLY_PRIVATE(kGXLogError, "Could not bind <%+.8f,%+.8f> - <%+.8f,%+.8f>\n", minLat, west, maxLat, east);
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(s->get(), 0);
      // One pass yields a row identifier once, so the first pass skips the linear search for
      // duplicates.
      if (!again || std::find(candidates.begin(), candidates.end(), id) == candidates.end()) candidates.push_back(id);
    }
    // A read that fails partway (a damaged file) leaves polygons out: no answer.
    if (rc != SQLITE_DONE) {
      GXLOG_ERROR("Could not read the polygon candidates, error code = %d\n", rc);
      return false;
    }
    return true;
  };
  // Boxes are stored within [-180, 180]: the part of the search beyond the
  // 180th meridian is looked for on its other side.
  bool ok = collect(minLon, maxLon, false);
  // A search from -180.3 to -179.5 looks again from 179.7 to 180; one from 179.8 to 180.4 looks
  // again from -180 to -179.6.
  if (ok && minLon < -180) ok = collect(minLon + 360, 180, true);
  if (ok && maxLon > 180) ok = collect(-180, maxLon - 360, true);
  // A later pass may fail after an earlier one has found boxes; the partial list is dropped.
  if (!ok) candidates.clear();
  return ok;
}

// Here a and b are the latitude and longitude asked about, c and d the start of the current edge,
// e and f its end. One walk over the vertices settles both the crossing count and the smallest
// distance, which is positive inside the polygon as well as outside.
bool GXPolygonDatabase::pointInPolygon(int64_t identifier, double a, double b, bool& inside, double& distance) {
  if (!usable(fPointsSelectStatement, "fPointsSelectStatement")) return false;
  // Cached results hold for one exact point, so a change in either coordinate discards them all. A
  // NaN coordinate never matches and is worked out each time.
  if (a != fCachedLatitude || b != fCachedLongitude) {
    fCachedLatitude = a;
    fCachedLongitude = b;
    fCachedResults.clear();
  } else {
    for (const CachedResult& r : fCachedResults) {
      if (r.identifier == identifier) {
        inside = r.inside;
        distance = r.distance;
        return true;
      }
    }
  }
  inside = false;
  // Negative means no edge measured yet. A polygon with a single distinct vertex has no edge, so
  // it is answered as outside with -1.
  distance = -1;
  auto s = fPointsSelectStatement.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, identifier)) {
    GXLOG(kCategory, kGXLogWarning, "Could not bind %lld\n", static_cast<long long>(identifier));
    return false;
  }
  // Cache hits return earlier and are not counted; a polygon without vertices is.
  ++fPointReads;
  if (sqlite3_step(s->get()) != SQLITE_ROW) {
    GXLOG(kCategory, kGXLogWarning, "No points data found for polygon Id %lld\n", static_cast<long long>(identifier));
    return false;
  }
  double c = sqlite3_column_double(s->get(), 0);
  double d = sqlite3_column_double(s->get(), 1);
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
    const double e = sqlite3_column_double(s->get(), 0);
    const double f = sqlite3_column_double(s->get(), 1);
    // A repeated vertex makes an edge of no length, for which the projection below would divide
    // zero by zero.
    if (e == c && f == d) continue;
    const bool between = (c < a && a < e) || (e < a && a < c);
    if (between && (d > b || f > b)) {
      // Longitude at which the edge crosses the point's latitude. For the edge (0,10) to (4,14)
      // and the point (1,5), x = 10 + 4*1/4 = 11, which is beyond 5, so the state flips. The
      // strict test above keeps e - c from being zero.
      const double x = d + (f - d) * (a - c) / (e - c);
      if (x > b) inside = !inside;
    } else if ((c == a && d > b && e < a) || (c < a && e == a && f > b)) {
      // A vertex exactly at the point's latitude counts only for an edge whose other end lies
      // below. Latitudes 0, 5, 10 seen from 5 thus flip once, a peak 0, 5, 0 flips twice and
      // cancels out, and a dip 10, 5, 10 or a level edge does not flip.
      inside = !inside;
    }
    // Position of the point's projection along the edge, 0 at its start and 1 at its end; values
    // outside that range are held to the nearer end. For the edge (0,0) to (0,10) and the point
    // (3,4), t = 40/100 = 0.4 and the nearest point is (0,4).
    const double t = ((a - c) * (e - c) + (b - d) * (f - d)) / ((e - c) * (e - c) + (f - d) * (f - d));
    double nearLat = c, nearLon = d;
    if (t >= 1) {
      nearLat = e;
      nearLon = f;
    } else if (t > 0) {
      nearLat = c + t * (e - c);
      nearLon = d + t * (f - d);
    }
    const double here = GXDistanceCalc::distanceBetween(a, b, nearLat, nearLon);
    if (distance < 0 || here < distance) distance = here;
    c = e;
    d = f;
  }
  // Part of the ring decides nothing about the whole: neither answered nor kept.
  if (rc != SQLITE_DONE) {
    GXLOG_ERROR("Could not read the points of polygon Id %lld, error code = %d\n", static_cast<long long>(identifier),
                rc);
    inside = false;
    distance = -1;
    return false;
  }
  // Reached after a complete read and a cache miss, so the list holds a polygon at most once for
  // the current point.
  fCachedResults.push_front({identifier, distance, inside});
  return true;
}

// With includeOutside false, a larger uncertainty widens the candidates but still keeps just
// polygons that hold the point itself. With it true, each decided candidate is reported with its
// distance.
bool GXPolygonDatabase::polygonsAndDistancesForPointWithUncertainty(double latitude, double longitude,
                                                                    double uncertainty,
                                                                    std::vector<std::pair<int64_t, double>>& polygons,
                                                                    bool includeOutside) {
  std::vector<int64_t> candidates;
  if (!polygonCandidatesForPointWithUncertainty(latitude, longitude, uncertainty, candidates)) {
    GXPOLY_PRIVATE(kGXLogError, "Couldn't get list of candidates for point <%+.8f,%+.8f>\n", latitude, longitude);
    return false;
  }
  polygons.clear();
  bool allDecided = true;
  for (int64_t id : candidates) {
    bool inside = false;
    double distance = -1;
    if (!pointInPolygon(id, latitude, longitude, inside, distance)) {
      GXPOLY_PRIVATE(kGXLogError, "Couldn't determine if point <%+.8f,%+.8f> is in polygon %lld\n", latitude,
                     longitude, static_cast<long long>(id));
      // One undecided polygon does not stop the rest: the result becomes false, yet the list keeps
      // the polygons that were decided.
      allDecided = false;
      continue;
    }
    if (includeOutside || inside) polygons.emplace_back(id, distance);
  }
  return allDecided;
}

bool GXPolygonDatabase::polygonsAndDistancesForPoint(double latitude, double longitude,
                                                     std::vector<std::pair<int64_t, double>>& polygons) {
  return polygonsAndDistancesForPointWithUncertainty(latitude, longitude, 0, polygons, false);
}

// The list is replaced even on failure, and may then hold the polygons that could be decided.
bool GXPolygonDatabase::polygonsForPoint(double latitude, double longitude, std::vector<int64_t>& polygons) {
  std::vector<std::pair<int64_t, double>> found;
  const bool ok = polygonsAndDistancesForPoint(latitude, longitude, found);
  polygons.clear();
  for (const auto& p : found) polygons.push_back(p.first);
  return ok;
}

bool GXPolygonDatabase::getPolygonName(int64_t identifier, std::string& name) {
  if (!usable(fNamesSelectStatement, "fNamesSelectStatement")) return false;
  auto s = fNamesSelectStatement.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, identifier)) {
    GXLOG_ERROR("Could not bind %lld\n", static_cast<long long>(identifier));
    return false;
  }
  if (sqlite3_step(s->get()) != SQLITE_ROW) {
    GXLOG(kCategory, kGXLogWarning, "No entry in names table for polygon ID %lld\n", static_cast<long long>(identifier));
    return false;
  }
  const unsigned char* text = sqlite3_column_text(s->get(), 0);
  if (text == nullptr) {
    GXLOG_ERROR("Could not get polygon name\n");
    return false;
  }
  // Copied while the statement is still held, because SQLite owns the text and frees it when the
  // statement is stepped or reset.
  name = reinterpret_cast<const char*>(text);
  return true;
}

// If several rows share the name, the first one SQLite returns is taken. The identifier is left
// unchanged on failure.
bool GXPolygonDatabase::getPolygonId(const std::string& name, int64_t& identifier) {
  if (!usable(fNamesSelectOnNameStatement, "fNamesSelectOnNameStatement")) return false;
  auto s = fNamesSelectOnNameStatement.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, name)) {
    GXLOG(kCategory, kGXLogWarning, "Could not bind %s\n", name.c_str());
    return false;
  }
  if (sqlite3_step(s->get()) != SQLITE_ROW) {
    GXLOG(kCategory, kGXLogWarning, "Polygon %s not found in names table\n", name.c_str());
    return false;
  }
  identifier = sqlite3_column_int64(s->get(), 0);
  return true;
}

// When the name is not found, inside and distance keep the caller's values.
bool GXPolygonDatabase::pointInPolygon(const std::string& name, double latitude, double longitude, bool& inside,
                                       double& distance) {
  int64_t identifier = 0;
  if (!getPolygonId(name, identifier)) {
    GXLOG(kCategory, kGXLogWarning, "No bounding box found for polygon %s\n", name.c_str());
    return false;
  }
  return pointInPolygon(identifier, latitude, longitude, inside, distance);
}

bool GXPolygonDatabase::getPolygonBoundingBox(int64_t identifier, double& minLatitude, double& minLongitude,
                                              double& maxLatitude, double& maxLongitude) {
  if (!usable(fBoundingBoxesSelectStatement, "fBoundingBoxesSelectStatement")) return false;
  auto s = fBoundingBoxesSelectStatement.getScopedStatement();
  if (!GXSqliteDatabase::bind(s->get(), 1, identifier)) {
    GXLOG(kCategory, kGXLogWarning, "Could not bind polygon ID %lld\n", static_cast<long long>(identifier));
    return false;
  }
  if (sqlite3_step(s->get()) != SQLITE_ROW) {
    GXLOG(kCategory, kGXLogWarning, "No bounding box found for polygon ID %lld\n", static_cast<long long>(identifier));
    return false;
  }
  // Columns come as latitude pair then longitude pair, while the parameters list both minimums
  // first. An R*Tree stores 32-bit floats by default and rounds boxes outward, so the bounds can
  // lie slightly outside the vertices.
  minLatitude = sqlite3_column_double(s->get(), 0);
  maxLatitude = sqlite3_column_double(s->get(), 1);
  minLongitude = sqlite3_column_double(s->get(), 2);
  maxLongitude = sqlite3_column_double(s->get(), 3);
  return true;
}
