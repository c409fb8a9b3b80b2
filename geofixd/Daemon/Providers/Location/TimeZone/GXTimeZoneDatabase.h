// GXTimeZoneDatabase: which time zone a point is in, and how far it is from
// the zone's border, from the read-only polygon database "timezone.db" of
// the framework support directory (one polygon per zone; Names carries the
// zone's name and a representative point).
//
// Rules on top of GXPolygonDatabase:
// - a point in several zones takes the first (with a WARNING);
// - a point in none takes the nearest zone within 1000 m of it (searching
//   at most 20 km around it, by its accuracy), with distance 0; farther or
//   none: no zone (the longitude's "Etc/GMT" zone is only logged);
// - getLocation turns a zone name back into a point with an accuracy that
//   covers its bounding box (10,000 km without a box on the globe); a zone
//   whose point is no place has none; an unknown "GMT±n" name maps to
//   longitude 15n.
//
// instance() is made on first use and never destroyed. Every operation holds
// the non-recursive mutex "GXTimeZoneDatabase" for its whole run, so callers
// on several threads (the time zone manager's silo, the port routine) are
// serialised; operations never call one another.
//
//   std::string zone;
//   double distance = 0;
//   if (GXTimeZoneDatabase::instance()->getTimeZoneAndDistance(location, zone, distance)) ...
#pragma once

#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXPolygonDatabase.h"

class GXTimeZoneDatabase : public GXPolygonDatabase {
 public:
  static GXTimeZoneDatabase* instance();

  // For tests and tools: a database over other properties (read-only).
  explicit GXTimeZoneDatabase(const GXSqliteDatabase::SqliteProperties& properties);
  ~GXTimeZoneDatabase() override;

  void prepareStatements() override;

  bool getTimeZoneAndDistance(const GXClientLocation& location, std::string& zone, double& distance);
  bool getLocation(const std::string& zone, GXClientLocation& location);
  bool qualifyLocation(const std::string& zone, const GXClientLocation& location);
  bool qualifyLocationCoarse(const std::string& zone, const GXClientLocation& location);

  // "Etc/GMT+h" or "Etc/GMT-h" with h = floor((longitude + 7.5) / 15): the
  // sign is "+" for h < 1 (as the zone database spells it, opposite to the
  // offset); empty for a longitude outside [-180, 180] or NaN.
  static std::string longitudeFallbackName(double longitude);

 private:
  BasicMutex fMutex{"GXTimeZoneDatabase", false, true};
};
