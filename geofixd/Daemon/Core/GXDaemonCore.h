// GXDaemonCore: the daemon's life cycle in one object.
//
// The program entry constructs one core on the main thread and calls run(),
// which returns the process exit status only when the daemon is to exit:
//   startInitialize  serves the message ports "com.zarvo.geofixd.synchronous",
//                    "com.zarvo.geofixd.simulation", "com.zarvo.geofixd.spi"
//                    (plat::ipc::SeqpacketPort; a live socket of another
//                    instance fails the start): synchronous and SPI with the
//                    daemon routine table (2104-byte requests), simulation
//                    with its own table (1064-byte requests),
//                    defines the byte-budget account and starts the services
//                    by name in a fixed order (a service that does not exist
//                    or is not supported here is logged and skipped);
//   startRun         notes an unclean previous shutdown ("CleanShutdown" in
//                    the daemon cache), posts "com.zarvo.geofixd.registration"
//                    and "com.zarvo.geofixd.started" system-wide, arms the
//                    first idle period and runs the daemon run loop until
//                    shutdown() stops it;
//   startCleanup     records "CleanShutdown" true, stops serving the
//                    synchronous and SPI ports and retires what is left.
// run() answers 1 when the start failed, otherwise the status recorded by the
// shutdown that won: 1 from a signal or a routine, 0 from the idle timer.
// A refused start leaves the daemon's stored state alone (the program entry
// saves it only after a start), since it belongs to the running instance.
//
// Idle shutdown: "AutoShutdownDelay" (seconds; missing: 3 on hardware types 1
// to 5, -1 = never elsewhere). The first idle period after the start is 3
// seconds unless the delay is -1. A registration for the daemon-status
// request Linger keeps the daemon up; when the last one goes, the Linger
// notification re-arms the idle timer with the delay.
//
// Threads: everything runs on the main thread (the main silo) except
// shutdown(), which may be called from any thread, and the port routines,
// which run on their ports' serial queues and reach the core only through
// getInstance(). The ports are released after run() has unlocked the core,
// since releasing one waits for a running routine that may want the lock. The core is its own
// recursive lock, held by the main thread for the core's whole life except
// while the run loop runs. shutdown() succeeds at most once per core.
//
//   GXDaemonCore core;
//   int status = core.run();
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXSilo;
namespace plat {
class RunLoopObserver;
class RunLoopTimer;
namespace ipc {
class SeqpacketPort;
}
}  // namespace plat

class GXDaemonCore : public BasicMutex {
 public:
  // The ports in the order they are opened.
  static const std::vector<std::string>& portNames();
  // The services started by name, in start order.
  static const std::vector<std::string>& startedServiceNames();
  // The services retired by shutdown(), in retire order.
  static const std::vector<std::string>& retiredServiceNames();

  GXDaemonCore();
  ~GXDaemonCore() override;

  int run();
  bool startInitialize();
  bool startRun();
  void startCleanup();

  // True when this call began the shutdown. Arms the 3-second watchdog alarm
  // once it has won; a refused call changes nothing.
  bool shutdown(bool exitStatus);
  // Arms the idle timer after `seconds`; -1 means autoShutdownDelay.
  void scheduleShutdown(int seconds);
  void onShutdownTimer();
  static void deleteObsoleteData(bool force);

  static GXDaemonCore* getInstance();

  // startInitialize succeeded (the ports are this instance's).
  bool didStart() const { return fStarted; }
  int autoShutdownDelay() const { return fAutoShutdownDelay; }
  bool isRunning() const { return fRunning.load() == 1; }
  // The idle timer's next fire date (kNever when unarmed).
  double shutdownFireDate() const;

  static void onDaemonStatusNotification(int32_t client, const GXDaemonStatus_Type::Notification& notification,
                                         const GXDaemonStatus_Type::NotificationData& data, void* context);

 private:
  void startServices();
  static void startService(const std::string& name);
  // Linger requests held now (0 when the daemon status does not run).
  static int countLingerRequests();
  void installProfileObserver();
  void releasePorts();

  std::shared_ptr<GXSilo> fSilo;
  std::atomic<int32_t> fRunning{0};
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  int fAutoShutdownDelay = -1;
  std::shared_ptr<plat::RunLoopTimer> fShutdownTimer;
  std::atomic<bool> fExitStatus{true};
  std::shared_ptr<plat::ipc::SeqpacketPort> fSpiSource;
  std::shared_ptr<plat::ipc::SeqpacketPort> fSynchronousSource;
  std::shared_ptr<plat::ipc::SeqpacketPort> fSimulationSource;
  double fObsoleteDataCheckDelay = 180;
  bool fStarted = false;
  std::shared_ptr<plat::RunLoopTimer> fObsoleteDataTimer;
};
