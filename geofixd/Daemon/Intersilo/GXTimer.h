// GXTimer: a timer whose handler runs inside its silo.
//
// Made by GXSilo::newTimer() (unarmed: both times kNever, no handler) and
// owned by the caller. Every operation is called from inside the timer's
// silo, and the handler runs there too, so the timer takes no lock.
//
// Times are the platform's reference time (seconds since 2001-01-01 UTC);
// kNever, the largest finite double, is a value in its own right: as the next
// fire time it means "not armed", as the interval "does not repeat". An armed
// time is turned into a monotonic delay when it is set, so a later change of
// the wall clock does not move it.
//
// Firing: a one-shot timer disarms itself before its handler runs; a
// repeating timer advances its next fire time by whole intervals to the
// first one later than now, so a timer delayed by a busy silo fires
// once and keeps its phase. Releasing the last owner stops the timer.
//
// Example (inside the silo):
//   auto t = silo->newTimer();
//   t->setHandler([] { poll(); });
//   t->setNextFireAfterDelay(10.0, 10.0);   // in 10 s, then every 10 s
//   ...
//   t->invalidate();
#pragma once

#include <functional>
#include <memory>

class GXSilo;
class GXTimerScheduler;

class GXTimer : public std::enable_shared_from_this<GXTimer> {
 public:
  static constexpr double kNever = 1.7976931348623157e308;

  // Both times never, no handler; binds the scheduler to the new timer and
  // reflects the (unarmed) state to it.
  static std::shared_ptr<GXTimer> createInSilo(const std::shared_ptr<GXSilo>& silo,
                                               std::unique_ptr<GXTimerScheduler> scheduler);
  ~GXTimer();
  GXTimer(const GXTimer&) = delete;
  GXTimer& operator=(const GXTimer&) = delete;

  // now + delay when delay > 0, else never.
  void setNextFireAfterDelay(double delay);
  // The later of now and the given time.
  void setNextFireTime(double time);
  // interval when > 0, else never (one-shot).
  void setFireInterval(double interval);
  void setNextFireAfterDelay(double delay, double interval);
  void setNextFireTime(double time, double interval);
  // Drops the handler and disarms.
  void invalidate();
  // Called by the scheduler, in the silo, when the platform timer fires.
  void shouldFire();

  const std::function<void()>& handler() const { return handler_; }
  void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  double nextFireTime() const { return nextFireTime_; }
  double fireInterval() const { return fireInterval_; }
  std::shared_ptr<GXSilo> silo() const { return silo_.lock(); }
  void updateScheduler();

 private:
  GXTimer(const std::shared_ptr<GXSilo>& silo, std::unique_ptr<GXTimerScheduler> scheduler);

  std::weak_ptr<GXSilo> silo_;
  std::unique_ptr<GXTimerScheduler> scheduler_;
  std::function<void()> handler_;
  double nextFireTime_ = kNever;
  double fireInterval_ = kNever;
};
