/*
 * Configures the daemon's text and binary logs at start and drains both before the process ends.
 * Setup fills the defaults of the shared settings object before it hands that object to either
 * log, so both find the defaults in place when they first read it. The flush closes the binary log
 * before it flushes the text log.
 */
#include "geofixd/Daemon/Core/GXDaemonLogging.h"

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

void GXDaemonSetUpLogging() {
  GXWattlogInit();

  const std::shared_ptr<GXDaemonSettings> settings = GXDaemonSettings::instance();
  const std::string cacheFolder = GXDaemonCache::getCacheDirectory();
  GXPreferences::OtherPrefs& defaults = settings->defaults();
  // No separator is added, so the file lands inside the folder only if the folder's path ends in a
  // slash.
  defaults.set("LogFile", cacheFolder + "geofixd.log");
  defaults.set("LogFileDirectory", cacheFolder + "logs");
  defaults.set("LogFilePrefix", std::string("geofixd"));
  defaults.set("LogFileRotationSize", 0x3200000);
  defaults.set("LogFileStorageCount", 6);
  defaults.set("LogFileLevel", -1);
  defaults.set("LogFileFlush", false);
  defaults.set("LogShowUI", false);
  defaults.set("LogFence", false);
  defaults.set("LogBufferLevel", -1);
  defaults.set("LogBufferSize", 0);
  defaults.set("LogConsoleLevel", 0);
  defaults.set("LogStackLevel", 0);

  GXLog::instance()->setSettings(settings);
  GXBinaryLog::instance()->setSettings(settings);

  const GXPlatformInfo::ReleaseType release = GXPlatformInfo::instance().getReleaseType();
  // The test relies on the order of the enumerators: a release type added between the two bounds
  // gets assert reporting as well.
  GXLog::instance()->setAssertSyslogEnabled(release >= GXPlatformInfo::kReleaseTypeCarrier &&
                                            release <= GXPlatformInfo::kReleaseTypeNonUI);
}

void GXDaemonFlushLogs() {
  // The exit handler that would write them does not run under _exit; a log
  // never used is not made here.
  GXBinaryLog::shutdownAtExit();
  GXLogFlush();
}
