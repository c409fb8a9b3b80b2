/*
 * Serves calibration, coprocessor and GPS requests by copying fields between the call's byte
 * buffers and the owning service. Request fields are read from byte 32 on and reply fields are
 * written from byte 36 on, at fixed offsets that form the contract with the client. Routines with
 * a caller check make it before they touch a service. Database and GPS work runs inside doSync,
 * whose blocks write to locals of the routine by reference; this works only because the call
 * returns after the block has finished. A null service pointer in the block means the service is
 * absent.
 */
#include "geofixd/Daemon/Core/GXDaemonMotionRoutines.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/IO/MVMotionCoprocessorCommand.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/Compass/GXCompassDatabase.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroCalibrationDatabase.h"
#include "platform/plist/Plist.h"

namespace {

constexpr int32_t kFailed = kGXPortRoutineFailed;
// Kept apart from the general failure code so that a client can tell a stopped GPS controller from
// a failed call.
constexpr int32_t kGpsNotRunning = 6;

// Copies as many bytes as the argument's type has, so changing the type of a value passed here
// changes the reply layout. The reply must already reach offset + sizeof value. Using memcpy
// permits 8-byte values at offsets such as 36, which is no multiple of 8.
template <typename T>
void put(const GXDaemonPortCall& call, uint32_t offset, const T& value) {
  std::memcpy(call.reply + offset, &value, sizeof value);
}

// Reads three consecutive floats: offset 36 takes bytes 36 to 47. Callers place a following triple
// 16 bytes further on, so the 4 bytes between the two are not read.
template <typename Triple>
Triple triple(const GXDaemonPortCall& call, uint32_t offset) {
  Triple t;
  t.x = call.read<float>(offset);
  t.y = call.read<float>(offset + 4);
  t.z = call.read<float>(offset + 8);
  return t;
}

// A copy is made beside the database file: its suffix names a file there,
// nothing else.
bool plainSuffix(const GXDaemonPortCall& call, const char* routine) {
  // A missing string counts as an empty suffix, which passes the check.
  const char* suffix = call.strings[0] ? call.strings[0] : "";
  if (std::strchr(suffix, '/') == nullptr) return true;
  GXLOG_ERROR("%s refuses the suffix '%s': it names another folder\n", routine, GXLogBounded(suffix).c_str());
  return false;
}

// The maintenance routines of the gyro database: entitled, then `use` in the
// database's silo; 5 when no database is there.
int32_t withEntitledGyroDatabase(const GXDaemonPortCall& call, const char* routine,
                                 const std::function<void(GXGyroCalibrationDatabase&)>& use) {
  // Checked before the silo is entered, so `use` does not run for a refused caller.
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.rebuild_gytt", routine)) return kFailed;
  // Records only that a database was present. `use` returns nothing, so its outcome cannot change
  // the code.
  bool there = false;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
    if (!db) return;
    there = true;
    use(*db);
  });
  return there ? 0 : kFailed;
}

}  // namespace

// Unpacks the record into the typed command and lets the command class lay out the bytes. Record
// bytes 5, 13 and 16 to 19 are not read.
void GXDaemonBuildConfigureCommand(const uint8_t record[20], uint8_t command[21]) {
  GXMotionTypeCommandConfigure c;
  // Only bit 0 of a switch counts: 0x03 turns it on, 0x02 leaves it off.
  c.enableActivity = record[0] & 1;
  c.enableStepCounting = record[1] & 1;
  c.activityForceCodeTransition = record[2] & 1;
  c.stepCountingForceCodeTransition = record[3] & 1;
  c.enableThreshold = record[4] & 1;
  c.enableOnBodyDetection = record[6] & 1;
  c.ispMode = record[7];
  c.logLevel = static_cast<int8_t>(record[12]);
  // Two bytes from record offset 14 and four from offset 8, copied without a byte swap. The
  // command carries them in the opposite order, the 16-bit value first.
  std::memcpy(&c.proactiveRevisitTime, record + 14, 2);
  std::memcpy(&c.predictionInterval, record + 8, 4);
  const MVMotionCoprocessorCommand::Bytes bytes = MVMotionCoprocessorCommand::configure(c);
  // The length comes from the encoder, so its result must not exceed the 21 bytes the callers
  // provide.
  std::memcpy(command, bytes.data(), bytes.size());
}

// Either resets the report or returns it, depending on the integer at byte 32.
int32_t _GXDaemonGetControlPlaneStatusReport(const GXDaemonPortCall& call) {
  GXGpsController::ControlPlaneStatusReport report;
  // The untouched report goes out first, so the answer 6, a reset and a controller without a
  // report all leave these starting values in the reply. Six values at a stride of 8 start at 36
  // and end with the one at 76; the count follows at 84.
  for (int i = 0; i < 6; ++i) put(call, 36 + 8 * i, report.values[i]);
  put(call, 84, report.count);
  if (!GXServiceVendor::isServiceRunning("GXGpsController")) return kGpsNotRunning;
  const int32_t reset = call.read<int32_t>(32);
  GXGpsController::doSync([&](GXGpsController* gps) {
    if (!gps) return;
    // A nonzero request only resets; the report is not read in the same call.
    if (reset != 0) {
      gps->resetControlPlaneStatus();
    } else if (gps->getControlPlaneStatusReport(report)) {
      for (int i = 0; i < 6; ++i) put(call, 36 + 8 * i, report.values[i]);
      put(call, 84, report.count);
    }
  });
  return 0;
}

int32_t _GXDaemonGyroCalibrationDatabaseGetBiasFit(const GXDaemonPortCall& call) {
  // The float of the request is not used.
  bool ok = false;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
    if (!db) return;
    GXMotionTypeGyroBiasFit fit;
    ok = db->getBiasFit(fit);
    // The reply is written only after a successful read, and inside the block.
    if (ok) std::memcpy(call.reply + 36, fit.bytes, sizeof fit.bytes);
  });
  return ok ? 0 : kFailed;
}

// Request layout: temperature at 32, rate at 36 to 47, vector at 52 to 63. An absent database
// leaves `ok` false, and otherwise insert's own result decides the code.
int32_t _GXDaemonGyroCalibrationDatabaseInsert(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonGyroCalibrationDatabaseInsert")) return kFailed;
  const float temperature = call.read<float>(32);
  const auto rate = triple<GXMotionTypeRotationRate>(call, 36);
  const auto vector = triple<GXMotionTypeVector3>(call, 52);
  bool ok = false;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
    if (db) ok = db->insert(rate, vector, temperature);
  });
  return ok ? 0 : kFailed;
}

int32_t _GXDaemonGyroCalibrationDatabaseCopy(const GXDaemonPortCall& call) {
  const char* routine = "_GXDaemonGyroCalibrationDatabaseCopy";
  if (!GXDaemonRoutineTrustedCaller(call, routine) || !plainSuffix(call, routine)) return kFailed;
  const std::string suffix = call.strings[0];
  // Success means that a database was there to take the request; the outcome of the copy itself is
  // not reported.
  bool there = false;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
    if (!db) return;
    there = true;
    db->copyDatabase(suffix);
  });
  return there ? 0 : kFailed;
}

int32_t _GXDaemonGyroCalibrationDatabaseWipe(const GXDaemonPortCall& call) {
  // 0 whenever a database was there, whatever the wipe gave.
  return withEntitledGyroDatabase(call, "_GXDaemonGyroCalibrationDatabaseWipe",
                                  [](GXGyroCalibrationDatabase& db) { db.wipeDatabase(); });
}

int32_t _GXDaemonGyroCalibrationDatabaseGetNumTemperatures(const GXDaemonPortCall& call) {
  return withEntitledGyroDatabase(call, "_GXDaemonGyroCalibrationDatabaseGetNumTemperatures",
                                  [&](GXGyroCalibrationDatabase& db) { put(call, 36, db.getNumTemperatures()); });
}

int32_t _GXDaemonGyroCalibrationDatabaseSupportsMiniCalibration(const GXDaemonPortCall& call) {
  return withEntitledGyroDatabase(call, "_GXDaemonGyroCalibrationDatabaseSupportsMiniCalibration",
                                  [&](GXGyroCalibrationDatabase& db) { put(call, 36, db.supportsMiniCalibration()); });
}

// The field is read from bytes 32 to 43 and the acceleration from 48 to 59. A failed lookup leaves
// the reply untouched.
int32_t _GXDaemonCompassDatabaseLookupBias(const GXDaemonPortCall& call) {
  const auto field = triple<GXMotionTypeMagneticField>(call, 32);
  const auto acceleration = triple<GXMotionTypeAcceleration>(call, 48);
  bool ok = false;
  GXCompassDatabase::doSync([&](GXCompassDatabaseDaemon* db) {
    if (!db) return;
    GXMotionTypeVector3 bias;
    int32_t level = 0;
    bool flag = false;
    ok = db->lookupBias(field, acceleration, bias, level, flag);
    if (!ok) return;
    // Bytes 52 to 55 of the reply stay as they are.
    put(call, 36, bias.x);
    put(call, 40, bias.y);
    put(call, 44, bias.z);
    put(call, 48, level);
  });
  return ok ? 0 : kFailed;
}

int32_t _GXDaemonCompassDatabaseSetBias(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonCompassDatabaseSetBias")) return kFailed;
  // Goes through a static function without entering a silo here, so no result comes back and an
  // admitted caller gets 0.
  GXCompassDatabase::setBias(triple<GXMotionTypeMagneticField>(call, 32), triple<GXMotionTypeVector3>(call, 48),
                             call.read<int32_t>(64), call.read<float>(68), call.read<float>(72));
  return 0;
}

int32_t _GXDaemonCompassDatabaseCopy(const GXDaemonPortCall& call) {
  const char* routine = "_GXDaemonCompassDatabaseCopy";
  if (!GXDaemonRoutineTrustedCaller(call, routine) || !plainSuffix(call, routine)) return kFailed;
  const std::string suffix = call.strings[0];
  GXCompassDatabase::doSync([&](GXCompassDatabaseDaemon* db) {
    if (db) db->copyDatabase(suffix);
  });
  return 0;
}

int32_t _GXDaemonConfigure(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.configure", "_GXDaemonConfigure")) return kFailed;
  GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
  if (!coprocessor) {
    GXLOG_ERROR("Quillet not available\n");
    return kFailed;
  }
  // Copied to a local array first, so the builder works on exactly the 20 bytes that start at
  // request byte 32.
  uint8_t record[20];
  std::memcpy(record, call.request + 32, sizeof record);
  uint8_t command[21];
  GXDaemonBuildConfigureCommand(record, command);
  // Success depends on the coprocessor interface accepting the command; a refusal is logged and
  // answered as a failure.
  if (coprocessor->sendConfiguration(command, sizeof command)) return 0;
  GXLOG_ERROR("Unable to send configuration to Quillet\n");
  return kFailed;
}

int32_t _GXDaemonQuilletTimeSync(const GXDaemonPortCall& call) {
  GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
  if (!coprocessor) return kFailed;
  uint64_t kernel = 0;
  uint64_t quillet = 0;
  // Both clocks come from one call, so the pair belongs together; on failure neither is written.
  if (!coprocessor->getTimeSync(kernel, quillet)) return kFailed;
  put(call, 36, kernel);
  put(call, 44, quillet);
  return 0;
}

int32_t _GXDaemonGetGpsTimeOffset(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.gpstimeoffset", "_GXDaemonGetGpsTimeOffset")) return kFailed;
  // Becomes true only when a controller exists and also has an offset, so an offset of 0 is still
  // a valid answer.
  bool ok = false;
  GXGpsController::doSync([&](GXGpsController* gps) {
    double offset = 0;
    if (gps && gps->getGpsTimeOffset(offset)) {
      ok = true;
      put(call, 36, offset);
    }
  });
  return ok ? 0 : kFailed;
}

int32_t _GXDaemonGetActivities(const GXDaemonPortCall& call) {
  // Three things are needed: a token, a lookup that succeeds and a value of true. A lookup that
  // succeeds with false is refused as well.
  bool value = false;
  // A refusal here leaves no record of its own.
  if (!call.token || !check_entitlement("com.zarvo.geofixd.status", *call.token, value) || !value) return kFailed;
  GXActivityAlarmConcentrator* concentrator = GXActivityAlarmConcentrator::instance();
  if (!concentrator) {
    GXLOG("Generic", kGXLogWarning, "_GXDaemonGetActivityAlarms called without support for activity alarms.\n");
    return kFailed;
  }
  plat::ValueRef activities = concentrator->copyAlarmInfo();
  // Held by shared_ptr because ownership passes to the call's out block, which outlives this
  // function's locals.
  auto data = std::make_shared<std::vector<uint8_t>>();
  // A failed encoding may leave partial bytes, so they are dropped. No activities and a failed
  // encoding both end as an empty block with code 0.
  if (activities && !plat::plist::encode(*activities, plat::plist::Format::Binary, *data)) data->clear();
  // A caller that provides no place for the block still gets 0.
  if (call.outBlock) *call.outBlock = std::move(data);
  return 0;
}
