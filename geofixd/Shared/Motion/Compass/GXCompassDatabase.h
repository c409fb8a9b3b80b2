// GXCompassDatabase: what other services ask of the compass (magnetometer
// bias) database.
//
// No compass database service exists on this system yet: doSync hands its
// block no database, as it does when neither "GXCompassDatabaseDaemon" nor
// "GXCompassDatabaseClient" is enabled, and setBias drops its values. The
// calibration subsystem fills this in.
//
// GXCompassDatabaseDaemon::copyDatabase(suffix) copies the database file to
// its path followed by "-" and the suffix, a plain file-name part, in-process
// (never through a copy program), the destination opened with
// O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600.
//
//   GXCompassDatabase::doSync([&](GXCompassDatabaseDaemon* db) { if (db) found = db->lookupBias(...); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXCompassDatabaseDaemon {
 public:
  virtual ~GXCompassDatabaseDaemon() = default;
  // The stored bias nearest the field and acceleration; `level` is the
  // database's own integer, `flag` its own mark.
  virtual bool lookupBias(const GXMotionTypeMagneticField& /*field*/, const GXMotionTypeAcceleration& /*acceleration*/,
                          GXMotionTypeVector3& /*bias*/, int32_t& /*level*/, bool& /*flag*/) {
    return false;
  }
  virtual bool copyDatabase(const std::string& /*suffix*/) { return false; }
};

class GXCompassDatabase {
 public:
  using Block = std::function<void(GXCompassDatabaseDaemon*)>;

  // Runs `block` synchronously in the silo of the enabled database service;
  // false, without running it, when none is.
  static bool doSync(const Block& /*block*/) { return false; }

  // Queues the write on the database's own queue and returns at once.
  static void setBias(const GXMotionTypeMagneticField& /*field*/, const GXMotionTypeVector3& /*bias*/,
                      int32_t /*level*/, float /*a*/, float /*b*/) {}
};
