// GXGyroCalibrationDatabase: what other services ask of the gyro calibration
// database (local or remote, each a vended service in its own silo).
//
// Neither database service exists on this system yet: doSync hands its block
// no database, as it does when neither service is enabled. The calibration
// subsystem fills this in with the services themselves.
//
// copyDatabase(suffix) copies the database file beside itself, to its path
// followed by "-" and the suffix. The suffix is a plain file-name part (the
// port routine refuses one with "/"). The copy is made in-process, never by
// starting a copy program: the destination is opened with
// O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600, so an existing file or link
// there is never written through.
//
//   bool multiRun = false;
//   GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
//     multiRun = db != nullptr && db->supportsMultiRunCalibration();
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

// The bias fit the database computes over temperature; written into the
// first bytes of a 36-byte slot.
struct GXMotionTypeGyroBiasFit {
  uint8_t bytes[36] = {};
};

class GXGyroCalibrationDatabase {
 public:
  using Block = std::function<void(GXGyroCalibrationDatabase*)>;

  virtual ~GXGyroCalibrationDatabase() = default;

  // Runs `block` synchronously in the silo of the enabled database service
  // (the local one when enabled, else the remote one); null when neither is.
  static void doSync(const Block& block) {
    if (block) block(nullptr);
  }

  // True only for the multi-run local database.
  virtual bool supportsMultiRunCalibration() { return false; }
  // The time of the last multi-run calibration (absolute time); false when
  // there is none.
  virtual bool getLastMultiRunCalibrationTime(double& /*time*/) { return false; }

  virtual bool getBiasFit(GXMotionTypeGyroBiasFit& /*fit*/) { return false; }
  virtual bool insert(const GXMotionTypeRotationRate& /*rate*/, const GXMotionTypeVector3& /*vector*/,
                      float /*temperature*/) {
    return false;
  }
  virtual bool copyDatabase(const std::string& /*suffix*/) { return false; }
  virtual bool wipeDatabase() { return false; }
  virtual int32_t getNumTemperatures() { return 0; }
  virtual int32_t supportsMiniCalibration() { return 0; }
};
