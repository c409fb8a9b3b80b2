// GXPolygonDatabase: questions about named polygons in a read-only database
// shipped with the system (BoundingBoxes as an R*Tree, Names, Points).
//
// Contract:
// - Never writes; the properties must say read-only (asserted).
// - Every query returns false with a WARNING or ERROR record on failure; a
//   database without the file or the "rtree" module leaves its statements
//   invalid and every query fails with the "not available" warning.
// - Polygon identifiers are 64-bit row identifiers.
// - Boxes are stored within [-180, 180]: a search around a point that reaches
//   past the 180th meridian also looks on its other side.
// - A point is inside when a ray towards growing longitude crosses the stored
//   ring an odd number of times; edges join consecutive points in PointID
//   order and no closing edge is added. Comparisons are exact. Distances are
//   metres to the nearest edge point (computed in degrees, measured with
//   GXDistanceCalc).
// - Results are cached for the last point asked; the cache has no lock:
//   callers on several threads serialise their calls (the statements take
//   the file's mutex themselves).
//
//   GXPolygonDatabase zones(properties);      // properties.isReadOnly = true
//   std::vector<std::pair<int64_t, double>> hits;
//   if (zones.polygonsAndDistancesForPoint(48.85, 2.35, hits)) ...
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXSqliteDatabase.h"

class GXPolygonDatabase {
 public:
  explicit GXPolygonDatabase(const GXSqliteDatabase::SqliteProperties& properties);
  virtual ~GXPolygonDatabase();
  GXPolygonDatabase(const GXPolygonDatabase&) = delete;
  GXPolygonDatabase& operator=(const GXPolygonDatabase&) = delete;

  virtual void createNamesTableIfNecessary();
  virtual void prepareStatements();

  bool polygonCandidatesForPointWithUncertainty(double latitude, double longitude, double uncertainty,
                                                std::vector<int64_t>& candidates);
  bool pointInPolygon(int64_t identifier, double latitude, double longitude, bool& inside, double& distance);
  bool polygonsAndDistancesForPointWithUncertainty(double latitude, double longitude, double uncertainty,
                                                   std::vector<std::pair<int64_t, double>>& polygons,
                                                   bool includeOutside);
  bool polygonsAndDistancesForPoint(double latitude, double longitude, std::vector<std::pair<int64_t, double>>& polygons);
  bool polygonsForPoint(double latitude, double longitude, std::vector<int64_t>& polygons);
  bool getPolygonName(int64_t identifier, std::string& name);
  bool getPolygonId(const std::string& name, int64_t& identifier);
  bool pointInPolygon(const std::string& name, double latitude, double longitude, bool& inside, double& distance);
  bool getPolygonBoundingBox(int64_t identifier, double& minLatitude, double& minLongitude, double& maxLatitude,
                             double& maxLongitude);

  GXSqliteDatabase& database() { return fDatabase; }
  // How many times vertices were read (for diagnostics and tests).
  uint64_t pointReads() const { return fPointReads; }

 protected:
  GXSqliteDatabase fDatabase;
  GXSqliteCachedStatement fBoundingBoxesSelectStatement;
  GXSqliteCachedStatement fNamesSelectStatement;
  GXSqliteCachedStatement fNamesSelectOnNameStatement;
  GXSqliteCachedStatement fPointsSelectStatement;
  GXSqliteCachedStatement fBoundingBoxesSelectNearbyStatement;

 private:
  struct CachedResult {
    int64_t identifier;
    double distance;
    bool inside;
  };
  double fCachedLatitude;
  double fCachedLongitude;
  std::list<CachedResult> fCachedResults;
  uint64_t fPointReads = 0;
};
