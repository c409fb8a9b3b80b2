// The polygon database is a file read from disk: whatever its bytes, every
// query must end with an answer or a refusal, never a crash or a hang, and a
// repeated question must get the same answer from the result cache.
//
// Input: a first byte chooses the form. Odd: the rest is the database file
// itself (damaged or foreign bytes). Even: the rest is cut into vertex rows
// of 17 bytes (polygon 1 to 4, then latitude and longitude as raw doubles, so
// NaN, infinities and huge values occur), each polygon with a world-wide box.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "geofixd/Shared/GXPolygonDatabase.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

constexpr size_t kRowSize = 17;
constexpr int kPolygons = 4;

double rawDouble(const uint8_t* bytes) {
  double value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool writeRows(const std::string& path, const uint8_t* data, size_t size, std::vector<std::pair<double, double>>& points) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool ok = sqlite3_exec(db,
                         "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, "
                         "MinimumLongitude, MaximumLongitude);"
                         "CREATE TABLE Names(ZoneName TEXT);"
                         "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);"
                         "BEGIN;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  for (int id = 1; ok && id <= kPolygons; ++id) {
    const std::string sql = "INSERT INTO BoundingBoxes VALUES(" + std::to_string(id) + ",-90,90,-180,180);" +
                            "INSERT INTO Names(ROWID, ZoneName) VALUES(" + std::to_string(id) + ",'zone" +
                            std::to_string(id) + "');";
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO Points VALUES(?,?,?,?)", -1, &insert, nullptr) == SQLITE_OK;
  for (size_t at = 0, row = 0; ok && at + kRowSize <= size; at += kRowSize, ++row) {
    const double latitude = rawDouble(data + at + 1);
    const double longitude = rawDouble(data + at + 9);
    sqlite3_bind_int(insert, 1, data[at] % kPolygons + 1);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(row));
    sqlite3_bind_double(insert, 3, latitude);
    sqlite3_bind_double(insert, 4, longitude);
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    points.emplace_back(latitude, longitude);
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

void ask(GXPolygonDatabase& zones, double latitude, double longitude) {
  std::vector<std::pair<int64_t, double>> found;
  zones.polygonsAndDistancesForPointWithUncertainty(latitude, longitude, 0, found, true);
  zones.polygonsAndDistancesForPointWithUncertainty(latitude, longitude, 5000, found, false);
  zones.polygonsAndDistancesForPointWithUncertainty(latitude, longitude, std::numeric_limits<double>::infinity(), found,
                                                    false);
  for (int64_t id = 1; id <= kPolygons; ++id) {
    bool inside = false;
    double distance = 0;
    if (!zones.pointInPolygon(id, latitude, longitude, inside, distance)) continue;
    bool again = !inside;
    double againDistance = 0;
    if (!zones.pointInPolygon(id, latitude, longitude, again, againDistance) || again != inside ||
        !same(againDistance, distance))
      __builtin_trap();
  }
  std::string name;
  zones.getPolygonName(1, name);
  bool inside = false;
  double distance = 0;
  zones.pointInPolygon(std::string("zone2"), latitude, longitude, inside, distance);
  double minLat, minLon, maxLat, maxLon;
  zones.getPolygonBoundingBox(3, minLat, minLon, maxLat, maxLon);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  plat::testing::ScopedPlatformRoot root;
  const std::string path = root.path("/zones.db");
  std::vector<std::pair<double, double>> points{{0, 0}, {0.5, 0.5}};
  if (data[0] % 2 == 1) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                static_cast<std::streamsize>(size - 1));
  } else if (!writeRows(path, data + 1, size - 1, points)) {
    return 0;
  }
  GXSqliteDatabase::SqliteProperties properties;
  properties.isReadOnly = true;
  properties.path = path;
  GXPolygonDatabase zones(properties);
  // The vertices themselves are the points most likely to sit on an edge.
  for (size_t i = 0; i < points.size() && i < 8; ++i) ask(zones, points[i].first, points[i].second);
  return 0;
}
