#include "geofixd/Shared/GXPersistentTimer.h"

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimerInternal.h"

GXPersistentTimer::GXPersistentTimer(const std::string& identifier, Callback callback, void* context,
                                     const std::shared_ptr<GXSilo>& silo, bool wakeDevice, double fireDate,
                                     double interval, double minimumEarlyFireProportion)
    : callback_(std::move(callback)),
      context_(context),
      silo_(silo.get()),
      identifier_(identifier),
      wakeDevice_(wakeDevice) {
  internal_ = GXPersistentTimerInternal::create(fireDate, interval, identifier_.c_str(), wakeDevice, this, silo,
                                                minimumEarlyFireProportion);
}

GXPersistentTimer::~GXPersistentTimer() {
  invalidate();
  internal_.reset();
}

void GXPersistentTimer::setNextFireDate(double date) {
  GXLOG("Generic", kGXLogStatus, "setNextFireDate, %s, %.1lf\n", identifier_.c_str(),
        date >= kGXPersistentTimerNever ? -1.0 : date);
  internal_->setNextFireDate(date);
}

void GXPersistentTimer::invalidate() {
  GXLOG("Generic", kGXLogStatus, "Invalidate, %s\n", identifier_.c_str());
  internal_->invalidate();
}

std::string GXPersistentTimer::identifier() const { return identifier_; }

void GXPersistentTimer::timerFired() {
  // The callback's address: the function itself when it is a plain one.
  const void* address = &callback_;
  using Plain = void (*)(GXPersistentTimer&, void*);
  if (const Plain* plain = callback_.target<Plain>()) address = reinterpret_cast<const void*>(*plain);
  GXLOG("Generic", kGXLogStatus, "timerFired, fIdentifier, %s, f, %p\n", identifier_.c_str(), address);
  if (callback_) callback_(*this, context_);
}
