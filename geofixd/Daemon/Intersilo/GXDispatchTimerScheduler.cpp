/*
 * Turns a timer's next fire time and interval into the settings of one dispatch source, and each
 * event of that source into a shouldFire() call. setTimer() decides which timer the events reach
 * and reflectNextFireTime() decides when they come; neither one does the other's part.
 */
#include "geofixd/Daemon/Intersilo/GXDispatchTimerScheduler.h"

#include <chrono>
#include <cstdint>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"

// The source's handler holds this weakly: it leads to the timer only while
// the scheduler lives.
struct GXDispatchTimerScheduler::Link {
  std::weak_ptr<GXTimer> timer;
};

GXDispatchTimerScheduler::GXDispatchTimerScheduler(const std::shared_ptr<GXDispatchSilo>& silo)
    : link_(std::make_shared<Link>()) {
  source_ = plat::TimerSource::create(silo->queue());
  std::weak_ptr<Link> weakLink = link_;
  source_->setEventHandler([weakLink] {
    std::shared_ptr<Link> link = weakLink.lock();
    if (!link) return;
    std::shared_ptr<GXTimer> timer = link->timer.lock();
    if (!timer) return;
    timer->shouldFire();
  });
  // The source gets its unarmed setting before resume(), so it starts with no deadline pending.
  // Later arming only changes the setting.
  reflectNextFireTime(GXTimer::kNever, GXTimer::kNever);
  source_->resume();
}

GXDispatchTimerScheduler::~GXDispatchTimerScheduler() {
  if (source_) source_->cancel();
}

void GXDispatchTimerScheduler::setTimer(const std::shared_ptr<GXTimer>& timer) {
  // Both references must change together: timer() reads this one, the source's handler reads the
  // one in the link.
  timer_ = timer;
  link_->timer = timer;
}

void GXDispatchTimerScheduler::reflectNextFireTime(double nextFireTime, double fireInterval) {
  GXASSERT_AT(source_ != nullptr, 106);
  using plat::TimerSource;
  TimerSource::Clock::time_point start = TimerSource::kNever;
  if (nextFireTime != GXTimer::kNever) {
    // Past times fire at once; absurdly far ones never.
    const TimerSource::Clock::time_point deadline = plat::Clock::deadlineForReference(nextFireTime);
    if (deadline != TimerSource::Clock::time_point::max()) start = deadline;
  }
  std::chrono::nanoseconds period = TimerSource::kNoRepeat;
  if (fireInterval != GXTimer::kNever) {
    // Seconds become whole nanoseconds, so 0.5 gives 500000000. Zero, negative, NaN and huge
    // intervals fail the range test and leave a single shot, which also keeps the cast within
    // int64_t.
    double ns = fireInterval * 1e9;
    if (ns >= 1 && ns < 9.0e18) period = std::chrono::nanoseconds(static_cast<int64_t>(ns));
  }
  source_->setTimer(start, period, std::chrono::nanoseconds::zero());
}
