// The time zone polygon database is a file: its rows (ring points in any
// order, repeated or lone, coordinates of any value; names of any bytes;
// boxes that match no ring) reach the point-in-zone and zone-to-point
// questions. The input is the question and then the rows:
//   latitude, longitude, accuracy (doubles), a zone name (length byte, bytes),
//   then records, each a tag byte (taken modulo 3) and its fields:
//     0 point  zone, point index (bytes), latitude, longitude
//     1 name   zone (byte), latitude, longitude, name (length byte, bytes)
//     2 box    zone (byte), minimum and maximum latitude, minimum and maximum longitude
// Rows the file format refuses (a box with its minimum above its maximum) are
// left out, as they could not be in a file. No input may crash the answers.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"
#include "platform/testing/TempPattern.h"

namespace {

struct Reader {
  const uint8_t* at;
  size_t left;
  bool ok = true;
  uint8_t byte() {
    if (left < 1) return ok = false, 0;
    --left;
    return *at++;
  }
  double real() {
    double v = 0;
    if (left < sizeof v) return ok = false, 0;
    std::memcpy(&v, at, sizeof v);
    at += sizeof v;
    left -= sizeof v;
    return v;
  }
  std::string text() {
    const size_t n = byte();
    if (n > left) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(at), n);
    at += n;
    left -= n;
    return s;
  }
};

void run(sqlite3* db, const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  bind(s);
  (void)sqlite3_step(s);
  sqlite3_finalize(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept to the end of the process: the exit handler removes it.
  static const std::string* folder = [] {
    auto* made = new std::string(plat::testing::tempPattern("gx_timezone_fuzz_XXXXXX"));
    if (::mkdtemp(made->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return made;
  }();
  const std::string path = *folder + "/timezones.db";
  Reader in{data, size};
  GXClientLocation question{};
  question.coordinate.latitude = in.real();
  question.coordinate.longitude = in.real();
  question.horizontalAccuracy = in.real();
  const std::string zoneAsked = in.text();
  if (!in.ok) return 0;

  ::unlink(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  if (sqlite3_exec(db,
                   // A scratch file: nothing to keep through a crash.
                   "PRAGMA synchronous=OFF;PRAGMA journal_mode=OFF;"
                   "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, "
                   "MinimumLongitude, MaximumLongitude);"
                   "CREATE TABLE Names(ZoneName TEXT, Latitude REAL, Longitude REAL);"
                   "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);"
                   "BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
  while (in.ok && in.left > 0) {
    const uint8_t tag = in.byte() % 3;
    const int zone = in.byte();
    if (tag == 0) {
      const int point = in.byte();
      const double latitude = in.real(), longitude = in.real();
      if (!in.ok) break;
      run(db, "INSERT INTO Points VALUES(?,?,?,?)", [&](sqlite3_stmt* s) {
        sqlite3_bind_int(s, 1, zone);
        sqlite3_bind_int(s, 2, point);
        sqlite3_bind_double(s, 3, latitude);
        sqlite3_bind_double(s, 4, longitude);
      });
    } else if (tag == 1) {
      const double latitude = in.real(), longitude = in.real();
      const std::string name = in.text();
      if (!in.ok) break;
      run(db, "INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(?,?,?,?)", [&](sqlite3_stmt* s) {
        sqlite3_bind_int(s, 1, zone);
        sqlite3_bind_text(s, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 3, latitude);
        sqlite3_bind_double(s, 4, longitude);
      });
    } else {
      double box[4];
      for (double& v : box) v = in.real();
      if (!in.ok) break;
      run(db, "INSERT INTO BoundingBoxes VALUES(?,?,?,?,?)", [&](sqlite3_stmt* s) {
        sqlite3_bind_int(s, 1, zone);
        for (int i = 0; i < 4; ++i) sqlite3_bind_double(s, i + 2, box[i]);
      });
    }
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);

  GXSqliteDatabase::SqliteProperties properties;
  properties.isReadOnly = true;
  properties.path = path;
  GXTimeZoneDatabase zones(properties);
  std::string zone;
  double distance = -1;
  (void)zones.getTimeZoneAndDistance(question, zone, distance);
  GXClientLocation found{};
  (void)zones.getLocation(zoneAsked, found);
  (void)zones.qualifyLocation(zoneAsked, question);
  (void)zones.qualifyLocationCoarse(zoneAsked, question);
  return 0;
}
