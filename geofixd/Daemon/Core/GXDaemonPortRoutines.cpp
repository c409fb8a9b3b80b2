#include "geofixd/Daemon/Core/GXDaemonPortRoutines.h"

#include "geofixd/Shared/GXLogInterface.h"

std::string GXDaemonPortDescribeCaller(const GXAuditToken* token) {
  if (!token) return "an unknown process";
  return "pid " + std::to_string(token->val[5]) + " uid " + std::to_string(token->val[1]);
}

int32_t _GXDaemonPingDaemon(const GXDaemonPortCall& call) {
  GXLOG("Generic", kGXLogStatus, "Pinged by external process %s\n", GXDaemonPortDescribeCaller(call.token).c_str());
  return 0;
}

int32_t _GXDaemonUnsupportedRoutine(const GXDaemonPortCall&) { return kGXPortRoutineFailed; }

int32_t GXDaemonPortRoutineNotBuilt(const GXDaemonPortCall&) { return kGXPortRoutineFailed; }
