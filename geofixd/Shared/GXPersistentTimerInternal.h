// GXPersistentTimerInternal: the platform side of a GXPersistentTimer.
//
// Owns the current platform wake timer and arms, replaces and invalidates it.
// Its fields change only in the owner's silo. The platform timer fires on the
// main thread (bounceTimerFired), which queues timerFired into the owner's
// silo; invalidation of a platform timer is queued into the main silo, the
// thread whose run loop the timer is scheduled on. Because that is queued, a
// firing may still arrive after invalidate(); timerFired discards every
// firing that is not of the current platform timer.
//
// Shared: queued firings keep it alive until they have run; the back pointer
// to the GXPersistentTimer is used only for firings of the current timer,
// which the owner's invalidate (before destruction) rules out.
//
//   auto internal = GXPersistentTimerInternal::create(date, 3600.0, "id", true, &timer, silo, 0.9);
//   internal->setNextFireDate(later);
//   internal->invalidate();
#pragma once

#include <memory>
#include <string>

class GXSilo;
class GXPersistentTimer;

namespace plat {
class WakeTimer;
}

class GXPersistentTimerInternal : public std::enable_shared_from_this<GXPersistentTimerInternal> {
 public:
  // Stores its arguments and arms the first firing: fireDate - now when
  // fireDate >= 0, else timeInterval.
  static std::shared_ptr<GXPersistentTimerInternal> create(double fireDate, double timeInterval,
                                                           const char* serviceIdentifier, bool wakeDevice,
                                                           GXPersistentTimer* gxTimer,
                                                           const std::shared_ptr<GXSilo>& silo,
                                                           double minimumEarlyFireProportion);
  ~GXPersistentTimerInternal();
  GXPersistentTimerInternal(const GXPersistentTimerInternal&) = delete;
  GXPersistentTimerInternal& operator=(const GXPersistentTimerInternal&) = delete;

  // setTimerWithInterval(date - now).
  void setNextFireDate(double date);
  // Replaces the platform timer with one `seconds` from now (<= 0 -> 1 s;
  // the largest double -> none).
  void setTimerWithInterval(double seconds);
  // Drops the current platform timer; its invalidation is queued into the
  // main silo. Nothing happens without one.
  void invalidate();

  // The platform timer's target, on the main thread.
  void bounceTimerFired(const std::shared_ptr<plat::WakeTimer>& timer);
  // In the owner's silo.
  void timerFired(const std::shared_ptr<plat::WakeTimer>& timer);

  // The current platform timer (null when idle).
  const std::shared_ptr<plat::WakeTimer>& platformTimer() const { return platformTimer_; }

  struct Token {};
  GXPersistentTimerInternal(Token, const char* serviceIdentifier, bool wakeDevice, GXPersistentTimer* gxTimer,
                            const std::shared_ptr<GXSilo>& silo, double timeInterval,
                            double minimumEarlyFireProportion);

 private:
  std::shared_ptr<plat::WakeTimer> platformTimer_;
  GXPersistentTimer* gxTimer_;
  std::shared_ptr<GXSilo> silo_;
  std::string strIdentifier_;
  std::string serviceIdentifier_;
  bool wakeDevice_;
  double timeInterval_;
  double minimumEarlyFireProportion_;
};
