// GXMotionCore: the motion thread, and what motion code asks of its host.
//
// One motion thread per process, with a run loop of its own, made by the
// first instance() call (exactly once, also when threads race); instance()
// returns once the thread's run loop exists, so work may be queued at once.
// Every sensor callback, every motion notifier operation and delivery runs on
// it. The thread never ends.
//
// Guarantees:
// - runAsync(f) queues f on the motion thread and returns at once; callables
//   queued from one thread run in that order, one at a time.
// - runSync(f) from the motion thread runs f inline, before it returns;
//   from any other thread it queues f and blocks until f has run.
// - The motion thread never waits on a silo: it hands data to silos with
//   async; a synchronous silo call from it stops the process naming the
//   thread and the silo (GXSilo::markThreadNeverWaits).
// - getSettings() is the daemon settings inside geofixd (program name
//   exactly "geofixd"), elsewhere a store over "com.zarvo.Kinetra". Reading a
//   setting does not start the motion thread.
//
//   GXMotionCore::runAsync([] { /* on the motion thread */ });
//   int rate = 0;
//   GXMotionCore::runSync([&] { rate = notifier.rate(); });
//   float timeout = 300;
//   GXMotionCore::getSettings()->get("WifiMotionStateFilterMotionTimeout", timeout, -1);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>

#include "geofixd/Daemon/Utilities/GXSettings.h"

class GXSilo;

namespace plat {
class RunLoop;
}

class GXMotionCore {
 public:
  static constexpr const char* kThreadName = "com.zarvo.Kinetra.MotionThread";
  static constexpr const char* kSettingsDomain = "com.zarvo.Kinetra";

  static GXMotionCore* instance();

  static void runSync(const std::function<void()>& block);
  static void runAsync(std::function<void()> block);
  // Whether the caller runs on the motion thread (false before it exists).
  static bool isMotionThread();

  // The motion thread's run loop: motion timers, sources and fd watches go here.
  static plat::RunLoop& getRunLoop();
  static bool isDaemon();
  static std::shared_ptr<GXSettings> getSettings();
  static std::shared_ptr<GXSilo> getMainSilo();
  static std::string getProgramName();
  // "LogSensorAscii" (0 when absent), read on the first call only.
  static bool shouldLogSensorAscii();
  // On the motion thread, with its current policy; a priority of 0 or less
  // keeps the current one. Whether the change was applied.
  static bool setMotionThreadPriority(int priority);

 private:
  GXMotionCore() = default;
  static GXMotionCore* create();
  static void runMotionThread(GXMotionCore* core, std::binary_semaphore* started);

  plat::RunLoop* runLoop_ = nullptr;
  bool daemon_ = false;
  std::once_flag logSensorAsciiOnce_;
  int logSensorAscii_ = 0;
};
