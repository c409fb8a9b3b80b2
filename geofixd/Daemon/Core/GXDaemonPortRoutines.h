// GXDaemonPortRoutines: the routines behind the daemon's port tables.
//
// Each is called by its table's unpacker after the request passed every
// check, on the port's thread, and returns the reply's return code (0
// success, 5 refused or failed). Out-values go into the reply buffer
// through the call; a routine never keeps the call's pointers.
//
//   int32_t code = _GXDaemonPingDaemon(call);   // logs the caller, answers 0
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

// "pid <n> uid <n>" of a token's sender, for log records.
std::string GXDaemonPortDescribeCaller(const GXAuditToken* token);

int32_t _GXDaemonPingDaemon(const GXDaemonPortCall& call);
// The one routine of the table that is attached to no port.
int32_t _GXDaemonUnsupportedRoutine(const GXDaemonPortCall& call);
// Stands in for the routines that are not built yet: answers 5.
int32_t GXDaemonPortRoutineNotBuilt(const GXDaemonPortCall& call);
