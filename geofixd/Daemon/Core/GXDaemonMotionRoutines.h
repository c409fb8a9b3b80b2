// GXDaemonMotionRoutines: the daemon routines of factory, calibration and
// diagnostic tools: the GPS controller's control-plane report and time
// offset, the gyro calibration and compass databases, the motion
// coprocessor's configuration and time sync, and the armed activity alarms.
//
// Each reaches its service synchronously in the service's silo (the
// coprocessor interface directly); a service that is not there makes the
// routine answer as for a failed call (5; 6 for the control-plane report
// while no GPS controller runs; 0 for the compass writes). The tokenless
// writes (insert, both copies, set bias) serve only root and the daemon's
// own user.
//
//   int32_t code = _GXDaemonConfigure(call);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

// The 21-byte configure command the coprocessor takes, from the 20-byte
// configuration record of a request.
void GXDaemonBuildConfigureCommand(const uint8_t record[20], uint8_t command[21]);

int32_t _GXDaemonGetControlPlaneStatusReport(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseGetBiasFit(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseInsert(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseCopy(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseWipe(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseGetNumTemperatures(const GXDaemonPortCall& call);
int32_t _GXDaemonGyroCalibrationDatabaseSupportsMiniCalibration(const GXDaemonPortCall& call);
int32_t _GXDaemonCompassDatabaseLookupBias(const GXDaemonPortCall& call);
int32_t _GXDaemonCompassDatabaseSetBias(const GXDaemonPortCall& call);
int32_t _GXDaemonCompassDatabaseCopy(const GXDaemonPortCall& call);
int32_t _GXDaemonConfigure(const GXDaemonPortCall& call);
int32_t _GXDaemonQuilletTimeSync(const GXDaemonPortCall& call);
int32_t _GXDaemonGetGpsTimeOffset(const GXDaemonPortCall& call);
int32_t _GXDaemonGetActivities(const GXDaemonPortCall& call);
