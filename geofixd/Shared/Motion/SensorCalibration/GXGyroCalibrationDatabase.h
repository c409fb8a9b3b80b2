// GXGyroCalibrationDatabase: what other services ask of the gyro calibration
// database (local or remote, each a vended service in its own silo).
//
// Neither database service exists on this system yet: doSync hands its block
// no database, as it does when neither service is enabled. The calibration
// subsystem fills this in with the services themselves.
//
//   bool multiRun = false;
//   GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
//     multiRun = db != nullptr && db->supportsMultiRunCalibration();
//   });
#pragma once

#include <functional>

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
};
