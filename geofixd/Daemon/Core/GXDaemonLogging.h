// GXDaemonSetUpLogging: the daemon's start-up steps for logging, in order:
//   1. GXWattlogInit (the power-event switch from "GXWattlogEnable");
//   2. the logging defaults written into the daemon settings' defaults layer
//      ("LogFile" = cache folder + "geofixd.log", "LogFileDirectory" = cache
//      folder + "logs", "LogFilePrefix", rotation size and storage count, and
//      the levels and switches: no log file, no ring, system log at "ERROR");
//   3. GXLog::instance()->setSettings with the daemon settings (opens the log
//      file when the settings ask for one);
//   4. the assert-syslog switch on for release types Carrier, Internal,
//      Desense, Lite Internal, Vendor and NonUI.
// Called once on the main thread before any service starts.
//
// GXDaemonFlushLogs: the daemon's last logging step before it ends with
// _exit, which runs no exit handlers: the binary sensor log writes its
// pending records and closes its file, then the text log is flushed.
//
//   int main() { GXCommonSetRunLoop(...); GXDaemonSetUpLogging(); ... GXDaemonFlushLogs(); _exit(result); }
#pragma once

void GXDaemonSetUpLogging();
void GXDaemonFlushLogs();
