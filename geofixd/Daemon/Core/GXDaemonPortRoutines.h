// GXDaemonPortRoutines: the daemon-maintenance routines of the port table
// (ping, migration, shutdown, statistics, diagnostics, log copies) and the
// table's stand-ins.
//
// Each is called by its table's unpacker after the request passed every
// check, on the port's thread, and returns the reply's return code (0
// success, 5 refused or failed). Out-values go into the reply buffer
// through the call; a routine never keeps the call's pointers. Shutdown,
// statistics, log dumps and log copies serve only root and the daemon's
// own user.
//
//   int32_t code = _GXDaemonPingDaemon(call);   // logs the caller, answers 0
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

int32_t _GXDaemonPingDaemon(const GXDaemonPortCall& call);
int32_t _GXDaemonPerformMigration(const GXDaemonPortCall& call);
int32_t _GXDaemonShutdownDaemon(const GXDaemonPortCall& call);
int32_t _GXDaemonDisplayStatistics(const GXDaemonPortCall& call);
int32_t _GXDaemonDumpLogs(const GXDaemonPortCall& call);
int32_t _GXDaemonCopyLastLog(const GXDaemonPortCall& call);
// The one routine of the table that is attached to no port.
int32_t _GXDaemonUnsupportedRoutine(const GXDaemonPortCall& call);
