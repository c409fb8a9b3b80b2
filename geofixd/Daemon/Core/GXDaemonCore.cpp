#include "geofixd/Daemon/Core/GXDaemonCore.h"

#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"
#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerServer.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNetByteBank.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/SqliteDatabase_Helper.h"
#include "platform/ipc/PeerLimits.h"
#include "platform/ipc/SeqpacketPort.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/syslog/Syslog.h"

namespace {

std::atomic<GXDaemonCore*> gCurrentCore{nullptr};

constexpr const char* kBudgetAccount = "com.zarvo.geofixd.budget.~default";
constexpr unsigned kWatchdogSeconds = 3;
constexpr int kFirstIdlePeriod = 3;

plat::RunLoop& daemonRunLoop() {
  plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : nullptr;
  return loop ? *loop : plat::RunLoop::main();
}

// The profile observer's state (main thread only).
struct ProfileState {
  std::shared_ptr<plat::RunLoopObserver> observer;
  double previousTime = 0;
  unsigned previousActivity = 0;
};
ProfileState& profileState() {
  static ProfileState state;
  return state;
}

std::string activityNames(unsigned activity) {
  std::string names;
  if (activity & plat::RunLoop::kEntry) names += " kZFRunLoopEntry";
  if (activity & plat::RunLoop::kBeforeTimers) names += " kZFRunLoopBeforeTimers";
  if (activity & plat::RunLoop::kBeforeSources) names += " kZFRunLoopBeforeSources";
  if (activity & plat::RunLoop::kBeforeWaiting) names += " kZFRunLoopBeforeWaiting";
  if (activity & plat::RunLoop::kAfterWaiting) names += " kZFRunLoopAfterWaiting";
  if (activity & plat::RunLoop::kExit) names += " kZFRunLoopExit";
  return names;
}

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Serves one message port with `dispatcher` (on the reactor and the port's queue).
std::shared_ptr<plat::ipc::SeqpacketPort> openPort(const char* name, uint32_t number, size_t maxRequest,
                                                   size_t maxReply, plat::ipc::SeqpacketPort::Dispatcher dispatcher,
                                                   const char* failure) {
  plat::ipc::SeqpacketPort::Options options;
  options.maxRequestSize = maxRequest;
  options.maxReplySize = maxReply;
  options.portNumber = number;
  const std::string portName = name;
  auto port = plat::ipc::SeqpacketPort::create(
      portName, options, std::move(dispatcher),
      [portName](const std::string& text) { GXLOG_ERROR("%s: %s\n", portName.c_str(), text.c_str()); });
  if (!port.ok()) {
    GXLOG("Generic", kGXLogStatus, "%s: %s\n", name, port.status().message().c_str());
    GXLOG_ERROR("%s", failure);
    return nullptr;
  }
  return std::move(*port);
}

// The limits every listening socket holds each user to, from the daemon's
// settings (docs/protocol.md gives the keys and defaults).
void configurePeerLimits() {
  plat::ipc::PeerLimits::Settings limits;
  int perUser = 0;
  if (GXDaemonSettings::instance()->get("MaxConnectionsPerUser", perUser, -1) && perUser > 0)
    limits.maxConnectionsPerUser = static_cast<size_t>(perUser);
  double idle = 0;
  if (GXDaemonSettings::instance()->get("PortConnectionIdleTimeout", idle, -1) && idle >= 0 && idle < 86400 * 365)
    limits.portIdleTimeout = std::chrono::milliseconds(static_cast<int64_t>(idle * 1000));
  plat::ipc::PeerLimits::shared().configure(
      limits, [](const std::string& text) { GXLOG("Generic", kGXLogWarning, "%s\n", text.c_str()); });
}

}  // namespace

const std::vector<std::string>& GXDaemonCore::portNames() {
  static const std::vector<std::string> names{"com.zarvo.geofixd.synchronous", "com.zarvo.geofixd.simulation",
                                              "com.zarvo.geofixd.spi"};
  return names;
}

const std::vector<std::string>& GXDaemonCore::startedServiceNames() { return GXDaemonServices::startedNames(); }

const std::vector<std::string>& GXDaemonCore::retiredServiceNames() { return GXDaemonServices::retiredNames(); }

GXDaemonCore::GXDaemonCore() : BasicMutex("GXDaemonCore", true, true), fSilo(GXSilo::main()) {
  GXDaemonCore* previous = gCurrentCore.exchange(this);
  if (previous) GXLOG("Generic", kGXLogWarning, "multiple instances created - last instance %p\n", previous);

  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(&GXDaemonCore::onDaemonStatusNotification, this, fSilo);

  int delay = 0;
  if (!GXDaemonSettings::instance()->get("AutoShutdownDelay", delay, -1)) {
    const int hardware = static_cast<int>(GXPlatformInfo::instance().getHardwareType());
    delay = (hardware >= 1 && hardware <= 5) ? 3 : -1;
  }
  fAutoShutdownDelay = delay;
  double check = 180;
  if (GXDaemonSettings::instance()->get("ObsoleteDataCheckDelay", check, -1)) fObsoleteDataCheckDelay = check;

  auto silo = fSilo;
  fShutdownTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0, [this, silo](plat::RunLoopTimer&) {
    silo->assertInside();
    onShutdownTimer();
  });
  daemonRunLoop().addTimer(fShutdownTimer);
  fObsoleteDataTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + fObsoleteDataCheckDelay, 0,
                                                  [silo](plat::RunLoopTimer&) {
                                                    silo->assertInside();
                                                    deleteObsoleteData(false);
                                                  });
  daemonRunLoop().addTimer(fObsoleteDataTimer);
}

GXDaemonCore::~GXDaemonCore() {
  for (auto* timer : {&fShutdownTimer, &fObsoleteDataTimer}) {
    daemonRunLoop().removeTimer(*timer);
    (*timer)->invalidate();
    timer->reset();
  }
  fDaemonStatusClient.reset();
  GXDaemonCore* self = this;
  gCurrentCore.compare_exchange_strong(self, nullptr);
}

GXDaemonCore* GXDaemonCore::getInstance() { return gCurrentCore.load(); }

int GXDaemonCore::run() {
  lock();
  const bool started = startInitialize();
  fStarted = started;
  if (started) startRun();
  startCleanup();
  unlock();
  releasePorts();
  if (!started) return 1;
  return fExitStatus.load() ? 1 : 0;
}

bool GXDaemonCore::startInitialize() {
  GXASSERT(isLockedByCurrentThread());
  fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationLinger);

  configurePeerLimits();
  auto daemonTable = [](plat::ipc::PortRequest& request, plat::ipc::PortReply& reply) {
    return GXDaemonPortServer(request, reply);
  };
  fSynchronousSource = openPort("com.zarvo.geofixd.synchronous", 1, kGXDaemonPortMaxRequestSize,
                                kGXDaemonPortMaxReplySize, daemonTable,
                                "Could not create MIG background server dispatch source\n");
  if (!fSynchronousSource) return false;
  fSimulationSource = openPort(
      "com.zarvo.geofixd.simulation", 2, kGXSimulationPortMaxRequestSize, kGXSimulationPortMaxReplySize,
      [](plat::ipc::PortRequest& request, plat::ipc::PortReply& reply) { return GXSimulationPortServer(request, reply); },
      "Could not create MIG simulation server dispatch source\n");
  if (!fSimulationSource) return false;
  fSpiSource = openPort("com.zarvo.geofixd.spi", 3, kGXDaemonPortMaxRequestSize, kGXDaemonPortMaxReplySize,
                        daemonTable, "could not create MIG SPI server run loop source\n");
  if (!fSpiSource) return false;

  GXNetByteBank::instance().defineAccount(kBudgetAccount, nullptr, 0, 0);
  GXNetByteBank::instance().startTrackingTransfers();

  startServices();
  return true;
}

void GXDaemonCore::startService(const std::string& name) {
  if (!GXIntersiloServiceClass::classNamed(name) && !GXIntersiloServiceClass::classNamed(name + "Adapter")) {
    GXLOG("Generic", kGXLogStatus, "service %s is not available, not started\n", name.c_str());
    return;
  }
  if (GXServiceVendor::ensureServiceIsRunning(name))
    GXLOG("Generic", kGXLogStatus, "service %s started\n", name.c_str());
  else
    GXLOG("Generic", kGXLogStatus, "service %s is not supported on this device, not started\n", name.c_str());
}

void GXDaemonCore::startServices() {
  // The services are started by name; objects that are not vended (the IO
  // manager and the metrics store after the compass client notifier, the
  // coprocessor interface; the trace recorder with its subsystem) join this
  // sequence; the tiles server channel follows the tiles manager.
  // No telephony server on this host: the recorded stand-in runs in the
  // daemon, up before any service asks for the telephony service.
  if (!GXTelephonyService::startStandInServer()) GXLOG_ERROR("telephony stand-in server has no recording\n");
  // The cached private mode reaches its services before any of them starts.
  GXDaemonPrivateMode::applyCached();
  const auto& names = startedServiceNames();
  for (size_t i = 0; i < names.size(); ++i) {
    // The coprocessor interface is made between the status indicator and
    // the compass database (none on this system yet).
    if (names[i] == "GXCompassDatabaseDaemon") (void)GXMotionCoprocessorInterface::instance(0);
    startService(names[i]);
    if (names[i] == "GXFilteredLocationController")
      GXLocationController::doSync([](GXLocationController* controller) {
        if (controller) controller->start();
      });
    if (names[i] == "GXCompassDaemonClientNotifier") {
      if (GXIoManager::instance().start()) GXLOG("Generic", kGXLogStatus, "IO manager started\n");
      GXDaemonStats::instance();  // the metrics store
    }
    if (names[i] == "GXTilesManager") GXTilesManagerServer::instance().beginService();
  }
}

bool GXDaemonCore::startRun() {
  GXASSERT(isLockedByCurrentThread());
  GXDaemonCache* cache = GXDaemonCache::instance();
  bool clean = true;
  if (cache->get("CleanShutdown", clean, -1) && !clean) GXLOG_ERROR("geofixd was started after an unclean shutdown\n");
  cache->set("CleanShutdown", false);
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");

  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.registration");

  bool profile = false;
  GXDaemonSettings::instance()->get("RunLoopProfileObserver", profile, -1);
  GXLOG("Generic", kGXLogStatus, "OBSERVER: ProfileObserver = %d\n", profile ? 1 : 0);
  if (profile) installProfileObserver();

  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.started");
  fRunning.store(1);
  if (fAutoShutdownDelay != -1) {
    GXLOG("Generic", kGXLogStatus, "starting idle shutdown timer of %d seconds\n", kFirstIdlePeriod);
    scheduleShutdown(kFirstIdlePeriod);
  }

  while (fRunning.load() == 1) {
    unlock();
    GXASSERT(isNotLockedByCurrentThread());
    daemonRunLoop().run();
    lock();
  }
  return true;
}

void GXDaemonCore::installProfileObserver() {
  ProfileState& state = profileState();
  if (state.observer) return;
  state.previousTime = monotonicSeconds();
  // The monotonic clock counts nanoseconds: a time base of 1/1.
  GXLOG("Generic", kGXLogStatus, "sTimebaseInfo.denom %d sTimebaseInfo.numer %d\n", 1, 1);
  state.observer = plat::RunLoopObserver::create(plat::RunLoop::kAllActivities, true, [](plat::RunLoop::Activity a) {
    ProfileState& s = profileState();
    const double now = monotonicSeconds();
    const double elapsed = now - s.previousTime;
    if (!(a & plat::RunLoop::kAfterWaiting) && elapsed >= 2.0)
      GXLOG("Generic", kGXLogWarning,
            "OBSERVER: TIMEOUT: %s => %s RunLoop is really busy time(%.8lf) tdiff(%.8lf)\n",
            activityNames(s.previousActivity).c_str(), activityNames(a).c_str(), s.previousTime, elapsed);
    s.previousTime = now;
    s.previousActivity = a;
  });
  daemonRunLoop().addObserver(state.observer);
}

bool GXDaemonCore::shutdown(bool exitStatus) {
  GXLOG("Generic", kGXLogStatus, "daemon shutting down\n");
  lock();
  int32_t expected = 1;
  if (!fRunning.compare_exchange_strong(expected, 0)) {
    unlock();
    return false;
  }
  // Armed only by the shutdown that won: a refused request must not end a
  // daemon that is still starting.
  ::alarm(kWatchdogSeconds);
  fExitStatus.store(exitStatus);
  for (const std::string& name : retiredServiceNames()) GXServiceVendor::retireServiceWithName(name);
  daemonRunLoop().stop();
  unlock();
  return true;
}

void GXDaemonCore::scheduleShutdown(int seconds) {
  std::lock_guard<BasicMutex> guard(*this);
  if (fRunning.load() != 1) return;
  if (seconds == -1) seconds = fAutoShutdownDelay;
  if (seconds < 0) return;
  GXLOG("Generic", kGXLogStatus, "no more clients, %d second(s) to auto-shutdown\n", seconds);
  GXCommonSetTimerNowPlusDelay(fShutdownTimer, seconds);
}

double GXDaemonCore::shutdownFireDate() const { return fShutdownTimer->nextFireDate(); }

int GXDaemonCore::countLingerRequests() {
  int count = 0;
  const auto request = static_cast<GXDaemonStatus_Type::Notification>(GXDaemonStatus_Type::kRequestLinger);
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status) count = status->countClientsForNotifications(&request, 1);
  });
  return count;
}

void GXDaemonCore::onShutdownTimer() {
  std::lock_guard<BasicMutex> guard(*this);
  if (countLingerRequests() > 0) {
    GXLOG("Generic", kGXLogStatus, "linger requested - not shutting down\n");
    return;
  }
  shutdown(false);
  GXCommonSetTimerNever(fShutdownTimer);
}

void GXDaemonCore::onDaemonStatusNotification(int32_t, const GXDaemonStatus_Type::Notification& notification,
                                              const GXDaemonStatus_Type::NotificationData&, void* context) {
  auto* core = static_cast<GXDaemonCore*>(context);
  core->fSilo->assertInside();
  if (notification != GXDaemonStatus_Type::kNotificationLinger) return;
  if (countLingerRequests() == 0) core->scheduleShutdown(-1);
}

void GXDaemonCore::startCleanup() {
  GXASSERT(isLockedByCurrentThread());
  // A refused start (another instance holds the ports) must not record a
  // clean shutdown over the running instance's state.
  if (fStarted) {
    GXDaemonCache::instance()->set("CleanShutdown", true);
    startService("GXClientManager");  // so that the final save finds it
  }
  // Cancelling does not wait; the ports are released by run() once the core
  // is unlocked, so a routine still waiting for the lock can finish.
  if (fSpiSource) fSpiSource->cancel();
  if (fSynchronousSource) fSynchronousSource->cancel();
  GXServiceVendor::retireServiceWithName("GXLocationController");
  GXServiceVendor::retireServiceWithName("GXDaemonTracer");
  GXIoManager::instance().stop();
  GXLOG("Generic", kGXLogStatus, "IO manager stopped\n");
  GXTilesManagerServer::instance().shutdown();
  GXServiceVendor::retireServiceWithName("GXTilesManager");
  GXNetByteBank::instance().stopTrackingTransfers();
}

void GXDaemonCore::releasePorts() {
  // Each release waits for its port's running routine, then removes the
  // socket while it is still this instance's.
  fSpiSource.reset();
  fSynchronousSource.reset();
  fSimulationSource.reset();
}

void GXDaemonCore::deleteObsoleteData(bool force) {
  auto settings = GXDaemonSettings::instance();
  if (!force) {
    bool deleted = false;
    if (settings->get("ObsoleteDataDeleted", deleted, -1) && deleted) {
      GXLOG("Generic", kGXLogStatus, "Obsolete data has already been deleted; not deleting again\n");
      return;
    }
  }
  GXLOG("Generic", kGXLogStatus, "Deleting obsolete data\n");
  const double start = monotonicSeconds();
  SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase();

  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->remove("PreviousLocation", -1);
  cache->remove("WifiLocationNearby", -1);
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");
  settings->remove("LocationEnabled", -1);

  static const char* const kObsoleteFiles[] = {
      "cells.plist", "cells-local.plist", "h-cells.plist", "h-wifis.plist", "clients-b.plist", "c-trained.plist",
      "cells.db", "cells.db-journal", "wifis.db", "wifis.db-journal", "cells-local.db", "cells-local.db-journal",
      "h-locations.db", "h-locations.db-journal", "h-cells.db", "h-cells.db-journal", "h-wifis.db",
      "h-wifis.db-journal", "compass.db", "compass.db-journal", "history.db", "history.db-journal", "glgps_nvs.bin"};
  const std::string directory = GXDaemonCache::getCacheDirectory();
  if (!directory.empty()) {
    for (const char* name : kObsoleteFiles) {
      const std::string path = directory + name;
      plat::syslog::write(plat::syslog::kNotice, "Deleting " + path + " if present");
      GXLOG("Generic", kGXLogStatus, "Deleting %s if present\n", path.c_str());
      ::unlink(path.c_str());
    }
    const std::string wifi = directory + "wifi";
    if (GXCommonFileExists(wifi.c_str())) {
      GXLOG("Generic", kGXLogStatus, "Deleting obsolete wifi subdirectory\n");
      GXEnumerateDirectory(wifi, [&](const std::string& entry) {
        const std::string path = wifi + "/" + entry;
        GXLOG("Generic", kGXLogStatus, "Deleting %s\n", path.c_str());
        if (!GXCommonDeleteFile(path.c_str())) GXLOG_ERROR("Could not delete file %s\n", entry.c_str());
        return true;
      });
      ::rmdir(wifi.c_str());
    }
  }

  if (GXPlatformInfo::instance().getProviders() & 0x20000u) {
    GXPreferences homeboard("com.zarvo.homeboard", true, "mobile");
    std::string version;
    bool present = false;
    if (homeboard.get("HMLastSystemVersion", version, -1) && !version.empty() && version[0] == '9' &&
        !settings->get("GestureServiceEnabled", present, -1))
      settings->set("GestureServiceEnabled", true);
  }

  GXLOG("Generic", kGXLogStatus, "Obsolete data deleted in %.2f seconds\n", monotonicSeconds() - start);
  settings->set("ObsoleteDataDeleted", true);
  settings->synchronize();
}
