// GXDispatchTimerScheduler: the GXTimerScheduler of dispatch silos.
//
// Owns a platform timer source bound to the silo's queue, started for its
// whole life and merely set to "never" while the timer is unarmed; armed with
// zero leeway. The source's handler reaches the scheduler and the timer only
// through weak references, so a fire after either has gone does nothing.
// Destroying the scheduler cancels the source.
#pragma once

#include <memory>

#include "geofixd/Daemon/Intersilo/GXTimerScheduler.h"

class GXDispatchSilo;
namespace plat {
class TimerSource;
}

class GXDispatchTimerScheduler final : public GXTimerScheduler {
 public:
  explicit GXDispatchTimerScheduler(const std::shared_ptr<GXDispatchSilo>& silo);
  ~GXDispatchTimerScheduler() override;

  void reflectNextFireTime(double nextFireTime, double fireInterval) override;
  std::shared_ptr<GXTimer> timer() const override { return timer_.lock(); }
  void setTimer(const std::shared_ptr<GXTimer>& timer) override;
  const std::shared_ptr<plat::TimerSource>& source() const { return source_; }
  void setSource(std::shared_ptr<plat::TimerSource> source) { source_ = std::move(source); }

 private:
  struct Link;
  std::weak_ptr<GXTimer> timer_;
  std::shared_ptr<plat::TimerSource> source_;
  std::shared_ptr<Link> link_;  // what the source's handler reaches weakly
};
