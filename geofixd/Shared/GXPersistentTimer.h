// GXPersistentTimer: a timer for work at a wall-clock time or period that
// must happen even across sleep, with its callback run in the owner's silo.
//
// Unlike a silo timer (GXTimer, monotonic: stops while the machine sleeps),
// it rides on the platform's wake timer (plat::WakeTimer), which counts
// through sleep, is registered under the timer's identifier and may be
// allowed to wake the device. The platform timer fires on the main thread;
// each firing is carried asynchronously into the owner's silo, where the
// callback runs.
//
// Contract:
// - Construct, re-arm (setNextFireDate), invalidate and destroy in the owner's
//   silo; the callback runs there too. No lock is taken.
// - The first firing is at `fireDate` (reference time) when it is >= 0,
//   otherwise `interval` seconds from now. A delay of zero or less is raised
//   to one second: a date in the past fires after about a second, never at
//   once. `interval` (when not kGXPersistentTimerNever) repeats, each period
//   counted from the previous firing; kGXPersistentTimerNever as a delay or a
//   date leaves the timer idle until armed again.
// - At most one platform timer belongs to the object at a time; only its
//   firing reaches the callback. Firings of replaced or invalidated platform
//   timers that were already on their way are dropped.
// - The timer keeps nothing across a restart: an owner that must survive one
//   stores its next date itself and passes it as `fireDate` when it makes the
//   timer again.
//
// Example (in the owner's silo):
//   fTimer = std::make_unique<GXPersistentTimer>(
//       "com.zarvo.geofixd.harvest", &Harvester::onTimer /* static */, this, fSilo, true,
//       -1.0, 3600.0, 0.9);
//   ...
//   fTimer->setNextFireDate(nextDate);
#pragma once

#include <functional>
#include <memory>
#include <string>

class GXSilo;
class GXPersistentTimerInternal;

inline constexpr double kGXPersistentTimerNever = 1.7976931348623157e308;

class GXPersistentTimer {
 public:
  using Callback = std::function<void(GXPersistentTimer& timer, void* context)>;

  // Arms the first firing at once (see above). `silo` must not be null.
  GXPersistentTimer(const std::string& identifier, Callback callback, void* context,
                    const std::shared_ptr<GXSilo>& silo, bool wakeDevice, double fireDate, double interval,
                    double minimumEarlyFireProportion);
  ~GXPersistentTimer();
  GXPersistentTimer(const GXPersistentTimer&) = delete;
  GXPersistentTimer& operator=(const GXPersistentTimer&) = delete;

  // Re-arms for `date` (reference time), replacing the armed platform timer.
  void setNextFireDate(double date);
  // Disarms; the callback is not called until the timer is armed again.
  void invalidate();
  std::string identifier() const;
  // Whether its platform timers may wake the device.
  bool wakesDevice() const { return wakeDevice_; }

  // Called by the internal object in the owner's silo: runs the callback.
  void timerFired();

 private:
  std::shared_ptr<GXPersistentTimerInternal> internal_;
  Callback callback_;
  void* context_;
  GXSilo* silo_;
  std::string identifier_;
  bool wakeDevice_;
};
