// plat::WakeTimer: a one-shot timer that keeps counting while the machine
// sleeps and may wake it.
//
// Under a test's plat::ManualClock it waits on that clock instead (through a
// run-loop timer on the same loop), so tests move it like any other timer.
//
// Built on a timerfd of the boot-time clock, which, unlike the monotonic
// clock of run-loop timers and silo timers, advances during suspend. A timer
// allowed to wake the system uses the alarm form of that clock; a process
// without the right to set wake alarms (EPERM) falls back to the plain
// boot-time clock, so it still fires on time once the machine is awake.
//
// Contract:
// - create() fixes the fire time: `delaySeconds` from now on the boot-time
//   clock (<= 0 means as soon as it is scheduled). The service identifier
//   names the timer's owner in logs; the minimum early-fire proportion and
//   the wake flag are set before schedule(). This platform never fires early.
// - schedule(loop) arms it; the callback then runs once, on the thread of
//   that run loop (the main thread), through an fd watch. After the callback
//   the timer is spent (isValid() false).
// - invalidate() stops a timer that has not fired yet; a firing that has
//   not begun is then never delivered. Meant for the loop's own thread, safe
//   from any. The callback and every reference it captures are dropped once
//   the timer has fired or been invalidated.
// - The object is shared: the run loop holds it while it is scheduled.
//
// Example:
//   auto t = plat::WakeTimer::create("com.zarvo.geofixd.harvest", 3600.0,
//                                    [](plat::WakeTimer& t) { harvest(); });
//   t->setMinimumEarlyFireProportion(0.9);
//   t->setWakesSystem(true);
//   t->schedule(plat::RunLoop::main());
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

class RunLoop;
class RunLoopFdWatch;
class RunLoopTimer;

class WakeTimer : public std::enable_shared_from_this<WakeTimer> {
 public:
  using Callback = std::function<void(WakeTimer&)>;

  static std::shared_ptr<WakeTimer> create(std::string serviceIdentifier, double delaySeconds, Callback callback);
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  void setMinimumEarlyFireProportion(double proportion);
  double minimumEarlyFireProportion() const;
  // Default true.
  void setWakesSystem(bool wakes);
  bool wakesSystem() const;

  // Arms the timer on `loop`. A second call, or a call after invalidate(),
  // does nothing. False when the timer could not be armed (no timerfd, or
  // the loop could not wait on it: out of descriptors); it is then left
  // unscheduled.
  bool schedule(RunLoop& loop);
  void invalidate();
  // Not yet fired nor invalidated.
  bool isValid() const;
  // Armed on the alarm clock (may wake the machine), once scheduled.
  bool usesAlarmClock() const;

  const std::string& serviceIdentifier() const { return serviceIdentifier_; }
  // The fire time on the boot-time clock, in nanoseconds.
  int64_t fireTimeBootNanoseconds() const { return fireBootNs_; }

  WakeTimer(std::string serviceIdentifier, int64_t fireBootNs, Callback callback);

 private:
  // The fd watch's handler: reads the expiry, then delivers.
  void fired();
  // Ends the timer and runs its callback, unless invalidated already.
  void deliver();
  // Under the lock: ends the timer, handing back its callback; `watch` and
  // `loop` receive what retire() must release once the lock is dropped.
  Callback endLocked(std::shared_ptr<RunLoopFdWatch>& watch, RunLoop*& loop);
  static void retire(const std::shared_ptr<RunLoopFdWatch>& watch, RunLoop* loop);
  void closeLocked();

  mutable std::mutex mutex_;
  const std::string serviceIdentifier_;
  const int64_t fireBootNs_;
  Callback callback_;
  double minimumEarlyFireProportion_ = 1.0;
  bool wakesSystem_ = true;
  bool valid_ = true;
  bool scheduled_ = false;
  bool alarmClock_ = false;
  int fd_ = -1;
  RunLoop* loop_ = nullptr;
  std::shared_ptr<RunLoopFdWatch> watch_;
  std::shared_ptr<RunLoopTimer> manualTimer_;  // in place of the timerfd under a ManualClock
};

}  // namespace plat
