// geofixd's process entry: prepares settings and logging, refuses arguments,
// installs signal handling and runs the daemon core until it stops.
//
// Signal context does only async-signal-safe work: SIGINT, SIGQUIT and
// SIGTERM arm the 3-second alarm and signal the shutdown source (the
// shutdown itself runs on the main thread); SIGALRM re-arms the alarm and
// wakes the watchdog thread, which saves the daemon's state and ends the
// process with status 1; an alarm that finds the watchdog already woken ends
// the process at once.
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonCore.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Core/GXDaemonLogging.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {

constexpr unsigned kWatchdogSeconds = 3;

// Read by the signal handler: plain pointers and lock-free atomics only.
std::atomic<plat::RunLoopSource*> gShutdownSource{nullptr};
std::atomic<int> gLastSignal{0};
volatile sig_atomic_t gWatchdogFlag = 0;
sem_t gWatchdogWake;

std::atomic<GXDaemonCore*> gCurrentCore{nullptr};

std::unique_ptr<plat::ProcessTransaction> gLowWaterTransaction;
std::shared_ptr<plat::RunLoopTimer> gLowWaterTimer;

void saveDaemonState() {
  GXDaemonCache::shutdownInstance();
  GXDaemonStats::shutdownInstance();
  GXClientManager::shutdownInstance();
  GXServiceVendor::retireServiceWithName("GXSignificantChangeManager");
}

void performShutdownSource() {
  GXLOG("Generic", kGXLogStatus, "received signal %d\n", gLastSignal.load());
  if (GXDaemonCore* core = gCurrentCore.load()) core->shutdown(true);
}

extern "C" void _handleSignal(int signalNumber) {
  const int savedErrno = errno;
  gLastSignal.store(signalNumber);
  switch (signalNumber) {
    case SIGINT:
    case SIGQUIT:
    case SIGTERM:
      ::alarm(kWatchdogSeconds);
      if (plat::RunLoopSource* source = gShutdownSource.load()) source->signal();
      break;
    case SIGALRM:
      ::alarm(kWatchdogSeconds);
      if (gWatchdogFlag) ::_exit(1);
      gWatchdogFlag = 1;
      ::sem_post(&gWatchdogWake);
      break;
    default:
      break;
  }
  errno = savedErrno;
}

// The watchdog's save runs here, outside signal context, bounded by the
// alarm the handler re-armed.
void watchdogThread() {
  while (::sem_wait(&gWatchdogWake) != 0 && errno == EINTR) {
  }
  GXLOG("Generic", kGXLogStatus, "received signal %d\n", SIGALRM);
  GXLOG("Generic", kGXLogWarning, "received watchdog signal, force exiting...\n");
  saveDaemonState();
  GXLogFlush();
  ::_exit(1);
}

void openLowWaterTransaction() {
  double interval = 60;
  GXDaemonSettings::instance()->get("LowWaterLoopProtectionInterval", interval, -1);
  if (!(interval > 0)) return;
  gLowWaterTransaction = plat::ProcessTransaction::create("main.low-water-loop-protection");
  gLowWaterTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + interval, 0,
                                              [](plat::RunLoopTimer&) { gLowWaterTransaction.reset(); });
  GXCommonGetRunLoop()->addTimer(gLowWaterTimer);
}

void migrateOldKeys() {
  auto settings = GXDaemonSettings::instance();
  bool flag = false;
  std::string text;
  if (settings->get("LogLocationsFlush", flag, -1)) {
    settings->remove("LogLocationsFlush", -1);
    settings->set("LogFileFlush", flag);
  }
  if (settings->get("LogLocationsFile", text, -1)) {
    settings->remove("LogLocationsFile", -1);
    settings->set("LogFile", text);
  }
  if (settings->get("LogLocations", flag, -1)) {
    settings->remove("LogLocations", -1);
    settings->set("LogFileLevel", flag ? 3 : -1);
    settings->set("LogShowUI", flag);
    settings->remove("LogConsoleLevel", -1);
    settings->remove("LogStackLevel", -1);
  }
  // The daemon domain spells the switch as its readers do; the
  // not-backed-up domain keeps the older spelling.
  if (!settings->get("LocationServicesEnabledIn8_0", flag, -1)) {
    GXPreferences notBackedUp("com.zarvo.geofixd.notbackedup", true, "mobile");
    if (notBackedUp.get("LocationServicesEnabledIn8.0", flag, -1)) settings->set("LocationServicesEnabledIn8_0", flag);
  }
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  // Sockets send with MSG_NOSIGNAL; output whose reader has gone (stdout or
  // stderr to a closed pipe) then fails with EPIPE instead of ending the
  // daemon.
  ::signal(SIGPIPE, SIG_IGN);
  plat::RunLoop& runLoop = plat::RunLoop::main();
  GXCommonSetRunLoop(&runLoop);
  GXDaemonServices::registerClasses();

  if (argc > 1) {
    // Refused before the logger is configured, so the record reaches the
    // system log alone; only the two notice switches are read. Configuring
    // the logger here would open the running daemon's log file, or move it
    // away under "LogDumpOnLoad".
    GXPreferences settings("com.zarvo.geofixd", true, "mobile");
    bool showError = false;
    bool showUI = false;
    settings.get("ShowError", showError, -1);
    settings.get("LogShowUI", showUI, -1);
    GXLog::instance()->setNoticeSwitches(showError, showUI);
    GXLOG_ERROR("geofixd does not take any command-line arguments. Use ZFPreferences instead.\n");
    GXLogFlush();
    return 0;
  }

  openLowWaterTransaction();
  // Its own location providers connect to its channel as the daemon.
  GXDaemonClientAuthorization::setThisProcessIsTheDaemon(true);
  migrateOldKeys();
  auto settings = GXDaemonSettings::instance();
  settings->set("LastSystemVersion", GXPlatformInfo::instance().getOsVersionString());
  settings->synchronize();
  GXDaemonSetUpLogging();

  bool lockTimeDebugging = false;
  const bool lockTimeSet = settings->get("EnableLockTimeDebugging", lockTimeDebugging, -1);
  if (lockTimeSet) setLockTimeChecks(lockTimeDebugging);
  if (lockTimeSet && lockTimeDebugging) GXLOG("Generic", kGXLogStatus, "Lock time debugging is enabled\n");

  auto shutdownSource = plat::RunLoopSource::create(&performShutdownSource);
  if (!shutdownSource) {
    // A stop signal would reach no one.
    GXLOG_ERROR("no descriptor for the shutdown source, not starting\n");
    GXLogFlush();
    ::_exit(1);
  }
  runLoop.addSource(shutdownSource);
  gShutdownSource.store(shutdownSource.get());

  ::sem_init(&gWatchdogWake, 0, 0);
  std::thread(&watchdogThread).detach();
  sigset_t handled;
  sigemptyset(&handled);
  for (int signalNumber : {SIGALRM, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction action{};
    action.sa_handler = &_handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
    sigaddset(&handled, signalNumber);
  }
  // A blocked mask is inherited across exec (a starter that waits for its
  // signals in a thread of its own blocks them): blocked here, a stop would
  // never reach the handler, nor the watchdog's alarm.
  ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);

  int result = 1;
  bool started = false;
  {
    GXDaemonCore core;
    gCurrentCore.store(&core);
    result = core.run();
    started = core.didStart();
    GXLOG("Generic", kGXLogStatus, "GXDaemonCore stopped.\n");
    gCurrentCore.store(nullptr);
  }
  // After a refused start the stored state is the running instance's.
  if (started) saveDaemonState();
  for (int signalNumber : {SIGALRM, SIGINT, SIGQUIT, SIGTERM}) ::signal(signalNumber, SIG_IGN);
  GXDaemonFlushLogs();
  // Service threads may still be running; ending here keeps the static
  // destructors from racing them.
  ::_exit(result);
}
