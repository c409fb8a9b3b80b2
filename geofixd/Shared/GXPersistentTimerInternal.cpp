#include "geofixd/Shared/GXPersistentTimerInternal.h"

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/waketimer/WakeTimer.h"

namespace {

// The assertions of the persistent timer name its historical source file.
constexpr const char* kAssertionSource = "Daemon/Utilities/GXPersistentTimer.cpp";

#define GX_PERSISTENT_TIMER_ASSERT(condition, line)                                   \
  do {                                                                                \
    if (!(condition)) GXAssertFailed(kAssertionSource, (line), __PRETTY_FUNCTION__); \
  } while (0)

// -1 stands for "never" in log records.
double loggable(double seconds) { return seconds >= kGXPersistentTimerNever ? -1.0 : seconds; }

}  // namespace

std::shared_ptr<GXPersistentTimerInternal> GXPersistentTimerInternal::create(
    double fireDate, double timeInterval, const char* serviceIdentifier, bool wakeDevice, GXPersistentTimer* gxTimer,
    const std::shared_ptr<GXSilo>& silo, double minimumEarlyFireProportion) {
  GX_PERSISTENT_TIMER_ASSERT(gxTimer != nullptr, 63);
  GXASSERT(silo != nullptr);
  auto internal = std::make_shared<GXPersistentTimerInternal>(Token{}, serviceIdentifier, wakeDevice, gxTimer, silo,
                                                              timeInterval, minimumEarlyFireProportion);
  double delay = fireDate >= 0 ? fireDate - plat::RunLoopTimer::referenceNow() : timeInterval;
  internal->setTimerWithInterval(delay);
  return internal;
}

GXPersistentTimerInternal::GXPersistentTimerInternal(Token, const char* serviceIdentifier, bool wakeDevice,
                                                     GXPersistentTimer* gxTimer, const std::shared_ptr<GXSilo>& silo,
                                                     double timeInterval, double minimumEarlyFireProportion)
    : gxTimer_(gxTimer),
      silo_(silo),
      strIdentifier_(serviceIdentifier ? serviceIdentifier : ""),
      serviceIdentifier_(strIdentifier_),
      wakeDevice_(wakeDevice),
      timeInterval_(timeInterval),
      minimumEarlyFireProportion_(minimumEarlyFireProportion) {}

GXPersistentTimerInternal::~GXPersistentTimerInternal() {
  GX_PERSISTENT_TIMER_ASSERT(platformTimer_ == nullptr, 145);
  GX_PERSISTENT_TIMER_ASSERT(gxTimer_ != nullptr, 150);
}

void GXPersistentTimerInternal::setNextFireDate(double date) {
  setTimerWithInterval(date - plat::RunLoopTimer::referenceNow());
}

void GXPersistentTimerInternal::setTimerWithInterval(double seconds) {
  const char* id = strIdentifier_.c_str();
  GXLOG("Generic", kGXLogStatus, "setTimerWithInterval, %s, interval, %.1lf\n", id, loggable(seconds));
  invalidate();
  if (!(seconds > 0)) {
    GXLOG("Generic", kGXLogStatus, "interval, %s, %.5lf, flooring to 1.0, interval\n", id, 1.0);
    seconds = 1.0;
  } else if (seconds >= kGXPersistentTimerNever) {
    GXLOG("Generic", kGXLogStatus, "setTimerWithInterval, %s, interval, DBL_MAX\n", id);
    return;
  }
  GXLOG("Generic", kGXLogStatus, "setTimerWithInterval, %s, interval, %.1lf\n", id, seconds);
  std::weak_ptr<GXPersistentTimerInternal> weak = weak_from_this();
  auto timer = plat::WakeTimer::create(serviceIdentifier_, seconds, [weak](plat::WakeTimer& fired) {
    if (auto self = weak.lock()) self->bounceTimerFired(fired.shared_from_this());
  });
  timer->setMinimumEarlyFireProportion(minimumEarlyFireProportion_);
  timer->setWakesSystem(wakeDevice_);
  if (!timer->schedule(plat::RunLoop::main())) {
    GXLOG_ERROR("setTimerWithInterval, %s, could not arm the platform timer\n", id);
  }
  platformTimer_ = std::move(timer);
}

void GXPersistentTimerInternal::invalidate() {
  if (!platformTimer_) return;
  // Out of the field first: a firing of it that is already queued is stale.
  std::shared_ptr<plat::WakeTimer> timer = std::move(platformTimer_);
  platformTimer_ = nullptr;
  GXLOG("Generic", kGXLogStatus, "Scheduling invalidation, %s, %p\n", strIdentifier_.c_str(),
        static_cast<void*>(timer.get()));
  GXSilo::main()->async([timer, identifier = strIdentifier_] {
    GXLOG("Generic", kGXLogStatus, "invalidate, %s, %p\n", identifier.c_str(), static_cast<void*>(timer.get()));
    timer->invalidate();
  });
}

void GXPersistentTimerInternal::bounceTimerFired(const std::shared_ptr<plat::WakeTimer>& timer) {
  std::shared_ptr<GXPersistentTimerInternal> self = shared_from_this();
  silo_->async([self, timer] { self->timerFired(timer); });
}

void GXPersistentTimerInternal::timerFired(const std::shared_ptr<plat::WakeTimer>& timer) {
  GXLOG("Generic", kGXLogStatus, "timerFired: timer, _gxTimer, %s, %p, %p\n", strIdentifier_.c_str(),
        static_cast<void*>(timer.get()), static_cast<void*>(gxTimer_));
  if (timer != platformTimer_) return;
  if (timeInterval_ < kGXPersistentTimerNever) setTimerWithInterval(timeInterval_);
  gxTimer_->timerFired();
}
