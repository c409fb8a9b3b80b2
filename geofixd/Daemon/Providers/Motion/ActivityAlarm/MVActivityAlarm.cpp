/*
 * Arms a one-shot alarm with a concentrator and hands its handler to a silo or a run loop when the
 * alarm fires. The public factories funnel into make(), which fills in the delivery target and
 * registers the alarm last. From then on fIsValid decides the outcome: whichever of fire(),
 * invalidate() or detach() takes fLock first clears it along with the handler and target, and a
 * later fire() or invalidate() returns at once.
 */
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/runloop/RunLoop.h"

bool MVActivityAlarm::activityAlarmAvailable() { return GXActivityAlarmConcentrator::instance() != nullptr; }

plat::ValueRef MVActivityAlarm::activityAlarmInfo() {
  GXActivityAlarmConcentrator* concentrator = GXActivityAlarmConcentrator::instance();
  return concentrator ? concentrator->copyAlarmInfo() : nullptr;
}

MVActivityAlarm::MVActivityAlarm(Token, uint32_t trigger, double duration, std::string bundleId,
                                 std::string executable)
    : fTrigger(trigger), fDuration(duration), fBundleId(std::move(bundleId)), fExecutable(std::move(executable)) {}

MVActivityAlarm::~MVActivityAlarm() { invalidate(); }

std::shared_ptr<MVActivityAlarm> MVActivityAlarm::make(uint32_t trigger, double duration,
                                                       std::shared_ptr<GXSilo> silo, plat::RunLoop* runLoop,
                                                       std::string bundleId, std::string executable, Handler handler,
                                                       GXActivityAlarmConcentrator* concentrator) {
  // Valid triggers run from 0 to 12, so 12 passes and 13 gives null. This test comes before the
  // concentrator test, so a bad trigger gives null even where alarms are unsupported.
  if (trigger >= kTriggerCount) return nullptr;
  auto alarm = std::make_shared<MVActivityAlarm>(Token{}, trigger, duration, std::move(bundleId),
                                                 std::move(executable));
  if (concentrator == nullptr) {
    // Callers ask activityAlarmAvailable() first; one that did not gets an
    // alarm that never fires rather than a stopped daemon.
    GXLOG_ERROR("Activity alarm created without activity alarm support, trigger,%u,duration,%f\n", trigger,
                duration);
    // fIsValid is still false and fConcentrator null here, so isValid() reports false and the
    // destructor's invalidate() returns before it would use the concentrator.
    return alarm;
  }
  alarm->fConcentrator = concentrator;
  alarm->fIsValid = true;
  alarm->fRunLoop = runLoop;
  alarm->fQueue = std::move(silo);
  alarm->fHandler = std::move(handler);
  // Registration comes last because the concentrator may fire the alarm once it knows it. An alarm
  // registered before fIsValid, the target and the handler were set could lose its firing.
  concentrator->addAlarm(alarm);
  return alarm;
}

std::shared_ptr<MVActivityAlarm> MVActivityAlarm::create(uint32_t trigger, double duration,
                                                         std::shared_ptr<GXSilo> silo, Handler handler) {
  return create(trigger, duration, std::move(silo), std::move(handler), GXActivityAlarmConcentrator::instance());
}

std::shared_ptr<MVActivityAlarm> MVActivityAlarm::create(uint32_t trigger, double duration,
                                                         std::shared_ptr<GXSilo> silo, Handler handler,
                                                         GXActivityAlarmConcentrator* concentrator) {
  // The null is the run loop: a silo alarm leaves fRunLoop unset, so fire() takes only the fQueue
  // branch. createOnRunLoop() does the reverse with a null silo.
  return make(trigger, duration, std::move(silo), nullptr, kInternalOwner, kInternalOwner, std::move(handler),
              concentrator);
}

std::shared_ptr<MVActivityAlarm> MVActivityAlarm::createForClient(uint32_t trigger, double duration,
                                                                  std::shared_ptr<GXSilo> silo,
                                                                  const std::string& bundleId,
                                                                  const std::string& executable, Handler handler,
                                                                  GXActivityAlarmConcentrator* concentrator) {
  return make(trigger, duration, std::move(silo), nullptr, bundleId, executable, std::move(handler), concentrator);
}

std::shared_ptr<MVActivityAlarm> MVActivityAlarm::createOnRunLoop(uint32_t trigger, double duration,
                                                                  plat::RunLoop& runLoop, Handler handler,
                                                                  GXActivityAlarmConcentrator* concentrator) {
  return make(trigger, duration, nullptr, &runLoop, kInternalOwner, kInternalOwner, std::move(handler),
              concentrator);
}

void MVActivityAlarm::fire() {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fIsValid) return;
  // Cleared under the lock before anything is posted, so a second fire() posts nothing and a later
  // invalidate() does not call removeAlarm().
  fIsValid = false;
  // The delivery keeps the alarm alive until the handler has run.
  auto self = shared_from_this();
  if (fRunLoop != nullptr && fHandler) {
    // The closure owns copies of the handler and of the shared pointer, so the resets below don't
    // affect it. An invalidate() that arrives after this point does not cancel the delivery.
    fRunLoop->perform([self, handler = fHandler] { handler(*self, nullptr); });
  }
  fRunLoop = nullptr;
  if (fQueue && fHandler) {
    fQueue->async([self, handler = fHandler] { handler(*self, nullptr); });
  }
  fQueue.reset();
  // Dropping the handler also releases what it captured, which ends a reference cycle if it held a
  // shared pointer to this alarm.
  fHandler = nullptr;
}

void MVActivityAlarm::invalidate() {
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (!fIsValid) return;
    fIsValid = false;
    fHandler = nullptr;
    fQueue.reset();
    fRunLoop = nullptr;
  }
  // Called after fLock is released, since the lock order puts the concentrator's lock before the
  // alarm's. It passes a raw pointer because the destructor also comes this way, when
  // shared_from_this() can no longer give an owner.
  fConcentrator->removeAlarm(this);
}

// Unlike invalidate(), this makes no call back into the concentrator, and with fIsValid false the
// destructor makes none either.
void MVActivityAlarm::detach() {
  std::lock_guard<std::mutex> guard(fLock);
  fIsValid = false;
  fHandler = nullptr;
  fQueue.reset();
  fRunLoop = nullptr;
  fConcentrator = nullptr;
}

bool MVActivityAlarm::isValid() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fIsValid;
}
