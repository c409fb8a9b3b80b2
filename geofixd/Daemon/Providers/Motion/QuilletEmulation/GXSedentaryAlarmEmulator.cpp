/*
 * Feeds motion activity, step counts and timer ticks into the inherited alarm algorithm and passes
 * its events on to the handler. Setting the handler, starting and stopping only queue tasks, so
 * the state is changed on the motion thread without a lock. The updateSubscriptions method
 * acquires and gives up all event sources together, and onTimer holds back the algorithm's ticks
 * until onStepCount has run since the last start.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXSedentaryAlarmEmulator.h"

#include <cmath>

#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {
// Continuous time also advances while the device sleeps, so sleep counts towards a deadline.
// Fractions are cut off: 12.9 becomes 12.
int64_t nowSeconds() { return static_cast<int64_t>(GXCommonGetMachContinuousTimeSeconds()); }
}  // namespace

GXSedentaryAlarmEmulator::GXSedentaryAlarmEmulator()
    : fPowerAssertion("GXQuilletAlarmEmulator", reinterpret_cast<uintptr_t>(this), 0) {}

GXSedentaryAlarmEmulator::~GXSedentaryAlarmEmulator() {
  // Cleared first, so nothing raised during the teardown can reach the owner's handler.
  fHandler = nullptr;
  reset();
  updateSubscriptions(false);
}

void GXSedentaryAlarmEmulator::setSedentaryAlarmHandler(GXSedentaryAlarmInterface::Handler handler) {
  // The lambda is mutable so that the captured handler can be moved on; the new handler takes
  // effect when the task runs, not when this call returns.
  GXMotionCore::runAsync([this, handler = std::move(handler)]() mutable { fHandler = std::move(handler); });
}

void GXSedentaryAlarmEmulator::startSedentaryAlarm(const Parameters& parameters) {
  // The parameters are copied because the caller's object may be gone by the time the task runs.
  GXMotionCore::runAsync([this, parameters] {
    updateSubscriptions(true);
    // Every start closes the gate again, so a count from an earlier arming does not let ticks
    // through.
    fStepsSeen = false;
    configure(nowSeconds(), parameters);
  });
}

void GXSedentaryAlarmEmulator::stopSedentaryAlarm() {
  GXMotionCore::runAsync([this] {
    reset();
    updateSubscriptions(false);
  });
}

void GXSedentaryAlarmEmulator::updateSubscriptions(bool subscribe) {
  // Makes repeated calls harmless and keeps the power assertion balanced: two starts take it once,
  // and one stop releases it.
  if (subscribe == fSubscribed) return;
  fSubscribed = subscribe;
  GXLOG("Generic", kGXLogStatus, "subscribe,%d\n", subscribe ? 1 : 0);
  if (!subscribe) {
    if (fTimer) {
      fTimer->invalidate();
      // The destructor may run on another thread, where the timer is only invalidated and the
      // motion thread's run loop is left alone.
      if (GXMotionCore::isMotionThread()) GXMotionCore::getRunLoop().removeTimer(fTimer);
      fTimer.reset();
    }
    fStepCountClient.reset();
    fMotionStateClient.reset();
    fPowerAssertion.releasePowerAssertion();
    return;
  }
  fPowerAssertion.takePowerAssertion("updateSubscriptions");
  // The motion-state and step-count services come with their subsystems;
  // until they run there is nothing to subscribe to.
  auto silo = GXMotionCore::getMainSilo();
  if (GXServiceVendor::isServiceEnabled(GXMotionState_Type::kServiceName)) {
    fMotionStateClient = GXMotionState_Type::Client::create(
        [](int32_t, const GXMotionState_Type::Notification&, const GXMotionState_Type::NotificationData& data,
           void* context) {
          auto* self = static_cast<GXSedentaryAlarmEmulator*>(context);
          // Copied out because `data` is only borrowed for the callback, while the task runs later
          // on the motion thread.
          const GXMotionActivity activity = data.activity;
          GXMotionCore::runAsync([self, activity] { self->onMotionState(activity); });
        },
        this, silo);
    fMotionStateClient->registerForNotification(GXMotionState_Type::kNotificationActivity);
  }
  // Checked only on subscribing. If the service is absent the client stays null, which makes
  // onCoprocessorStepCount the source until a stop and a new start.
  if (GXServiceVendor::isServiceEnabled(GXStepCountNotifier_Type::kServiceName)) {
    fStepCountClient = GXStepCountNotifier_Type::Client::create(
        [](int32_t, const GXStepCountNotifier_Type::Notification&,
           const GXStepCountNotifier_Type::NotificationData& data, void* context) {
          auto* self = static_cast<GXSedentaryAlarmEmulator*>(context);
          const uint32_t count = data.entry.count;
          GXMotionCore::runAsync([self, count] { self->onStepCount(count); });
        },
        this, silo);
    fStepCountClient->registerForNotification(GXStepCountNotifier_Type::kNotificationStepCount);
  }
  fTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow(), kTickInterval,
                                      [this](plat::RunLoopTimer&) { onTimer(); });
  GXMotionCore::getRunLoop().addTimer(fTimer);
}

void GXSedentaryAlarmEmulator::onMotionState(const GXMotionActivity& activity) { setActivity(activity.isMoving()); }

void GXSedentaryAlarmEmulator::onStepCount(uint32_t count) {
  setStepCount(static_cast<int32_t>(count));
  fStepsSeen = true;
}

void GXSedentaryAlarmEmulator::onTimer() {
  if (fStepsSeen) tick(nowSeconds());
}

void GXSedentaryAlarmEmulator::onCoprocessorStepCount(uint32_t count) {
  // A step-count service delivers the same counts; only without one are the
  // emulator's own taken.
  if (fSubscribed && !fStepCountClient) onStepCount(count);
}

void GXSedentaryAlarmEmulator::onSedentaryAlarm(const SedentaryAlarmEvent* event) {
  // The rule runs on the monotonic clock; the handler takes absolute times.
  const double now = GXCommonGetCurrentReferenceTime();
  // An offset of -300 at time 10000 gives a start of 9700; an offset of 0 makes start and fired
  // equal.
  const double startTime = now + event->startOffset;
  GXLOG("Generic", kGXLogStatus, "Type,GXQuilletEmulator,SedentaryAlarm:startTime,%f,firedTime,%f,type,%d,didWake,%d\n",
        startTime, now, event->type, event->didWake ? 1 : 0);
  if (fHandler) fHandler(event->type, event->didWake, startTime, now);
}
