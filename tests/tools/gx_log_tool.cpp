// Drives the daemon's logging start-up for the process-level log file test:
// sets up logging exactly as the daemon does, writes a few records and
// flushes.
#include "geofixd/Daemon/Core/GXDaemonLogging.h"
#include "geofixd/Shared/GXLogInterface.h"

int main(int, char**) {
  GXDaemonSetUpLogging();
  GXLOG("Generic", kGXLogStatus, "gx_log_tool record %d\n", 1);
  GXLOG("SENSOR", kGXLogStatus, "two\nlines");
  GXLOG("Generic", kGXLogInfo, "gx_log_tool not admitted\n");
  GXLOG_ERROR("gx_log_tool error %s\n", "text");
  GXLogFlush();
  return 0;
}
