/*
 * Answers requests that concern the daemon as a whole: ping, migration, shutdown, statistics and
 * log copies. Migration asks for an entitlement, while shutdown, statistics and the log routines
 * ask for a trusted caller; a refused caller gets the failure code before any work starts. Caller
 * descriptions and client strings go through GXLogBounded before they are logged.
 */
#include "geofixd/Daemon/Core/GXDaemonPortRoutines.h"

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonCore.h"
#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/SqliteDatabase_Helper.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {
constexpr const char* kCategory = "Generic";
constexpr int32_t kFailed = kGXPortRoutineFailed;
}  // namespace

int32_t _GXDaemonPingDaemon(const GXDaemonPortCall& call) {
  GXLOG(kCategory, kGXLogStatus, "Pinged by external process %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  return 0;
}

int32_t _GXDaemonPerformMigration(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.integritycheck", "_GXDaemonPerformMigration")) return kFailed;
  GXLOG(kCategory, kGXLogStatus, "%s triggered a migration.\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  // The integrity check runs before any table is dropped or data deleted, and the services migrate
  // after that cleanup.
  SqliteDatabase_Helper_performIntegrityCheck();
  SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase();
  GXDaemonCore::deleteObsoleteData(true);
  // An absent manager is skipped and the later steps still run; the same holds for the status
  // service below.
  GXClientManager::doSync([](GXClientManager* manager) {
    if (manager) manager->performMigration();
  });
  GXDaemonStatus::doSync([](GXDaemonStatus* status) {
    if (status) status->migrationPerformed();
  });
  // Posted after the calls above have returned, so listeners are not told of a start while those
  // calls are still running.
  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.started");
  GXLOG(kCategory, kGXLogStatus, "migration complete.\n");
  return 0;
}

int32_t _GXDaemonShutdownDaemon(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonShutdownDaemon")) return kFailed;
  GXLOG(kCategory, kGXLogStatus, "Daemon shutdown requested by %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  // The port answers once this returns: the shutdown runs as the queue's
  // next task, so the caller is told 0 before the daemon starts to exit.
  auto shutdown = [] {
    // The core is looked up when the task runs, not when it is queued, and a null result is
    // skipped. The lambda captures nothing, so it does not depend on `call` still existing by
    // then.
    if (GXDaemonCore* core = GXDaemonCore::getInstance()) core->shutdown(true);
  };
  if (plat::DispatchQueue* queue = plat::DispatchQueue::current()) {
    // shared_from_this yields an owning reference, which keeps the queue alive while the task is
    // added.
    queue->shared_from_this()->async(shutdown);
  } else {
    // Without a current queue there is nothing to defer to, so the shutdown runs before this
    // routine returns.
    shutdown();
  }
  return 0;
}

int32_t _GXDaemonDisplayStatistics(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonDisplayStatistics")) return kFailed;
  GXLOG(kCategory, kGXLogStatus, "Daemon stats requested by %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  GXDaemonStats::instance()->displayStatistics();
  return 0;
}

int32_t _GXDaemonDumpLogs(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonDumpLogs")) return kFailed;
  GXLOG(kCategory, kGXLogStatus, "Log dump requested by %s: %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(), GXLogBounded(call.strings[0]).c_str());
  // The client's string appears only in the log line and is not passed on. The 0 below says that
  // the notification was posted, not that a dump was written.
  plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics");
  return 0;
}

int32_t _GXDaemonCopyLastLog(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineTrustedCaller(call, "_GXDaemonCopyLastLog")) return kFailed;
  // The sensor log is copied only after the text log was.
  if (!GXLog::instance()->copyLogToDumpFolder()) return kFailed;
  // 0 needs both copies. If only this one fails, the caller gets a failure although the text log
  // has already been copied.
  return GXBinaryLog::instance()->copyLogToDumpFolder() ? 0 : kFailed;
}

// Reads nothing from the call and leaves the reply as it was.
int32_t _GXDaemonUnsupportedRoutine(const GXDaemonPortCall&) { return kFailed; }
