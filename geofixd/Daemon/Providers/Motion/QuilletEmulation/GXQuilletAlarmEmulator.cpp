/*
 * Keeps two arrays indexed by trigger, the armed duration and the time its condition began, and
 * fires an alarm once the time since that start reaches the duration. Activity updates rewrite the
 * start times; arming, updates and the repeating timer all run the same check, triggerAlarms.
 * Checks and clears end in updateSubscriptions, which compares what is armed with fSubscribed and
 * starts or stops the client, the timer and the power assertion together.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {
// Any ordinary elapsed time is below the largest double, so an unarmed trigger fails the duration
// comparison in triggerAlarms without a test of its own.
constexpr double kNotArmed = std::numeric_limits<double>::max();
// As a start time this makes now - start hugely negative, which triggerAlarms skips.
constexpr double kNotHolding = std::numeric_limits<double>::max();
}  // namespace

GXQuilletAlarmEmulator::GXQuilletAlarmEmulator()
    : fAlarmInterface(this),
      fPowerAssertion("GXQuilletAlarmEmulator", reinterpret_cast<uintptr_t>(this), 0),
      fActivity(GXMotionActivity::getInit()),
      fSelf(std::make_shared<GXQuilletAlarmEmulator*>(this)) {
  fDurations.fill(kNotArmed);
  fStartTimes.fill(kNotHolding);
}

// With the durations emptied, updateSubscriptions finds nothing wanted and drops the client and
// the timer, both of which were given a raw this. Clearing the shared cell turns updates still
// queued to the motion thread into no-ops.
GXQuilletAlarmEmulator::~GXQuilletAlarmEmulator() {
  *fSelf = nullptr;
  fDurations.fill(kNotArmed);
  fHandler = nullptr;
  updateSubscriptions();
  fPowerAssertion.releasePowerAssertion();
}

void GXQuilletAlarmEmulator::setActivityAlarm(uint32_t trigger, double duration) {
  if (trigger >= kTriggerCount) {
    GXLOG_ERROR("Invalid trigger.\n");
    return;
  }
  GXLOG("Generic", kGXLogStatus, "trigger,%d,duration,%f\n", static_cast<int>(trigger), duration);
  // Replaces any earlier duration for this trigger. The check that follows can fire inside this
  // call: static for 90 s and armed with 60 reports 90 at once.
  fDurations[trigger] = duration;
  triggerAlarms();
}

void GXQuilletAlarmEmulator::clearActivityAlarm(uint32_t trigger) {
  if (trigger >= kTriggerCount) {
    GXLOG_ERROR("Invalid trigger.\n");
    return;
  }
  GXLOG("Generic", kGXLogStatus, "trigger,%d\n", static_cast<int>(trigger));
  fDurations[trigger] = kNotArmed;
  updateSubscriptions();
}

void GXQuilletAlarmEmulator::triggerAlarms() {
  const double now = GXCommonGetCurrentReferenceTime();
  for (uint32_t trigger = 0; trigger < kTriggerCount; ++trigger) {
    const double elapsed = now - fStartTimes[trigger];
    // With a start of 100 and a duration of 60, a check at 159 passes on and one at 160 fires.
    if (elapsed < 0 || elapsed < fDurations[trigger]) continue;
    GXLOG("Generic", kGXLogStatus, "Alarm Triggered,trigger,%d,duration,%f\n", static_cast<int>(trigger), elapsed);
    // Disarmed before the handler runs, so a check nested in the handler's own calls cannot report
    // this alarm a second time.
    fDurations[trigger] = kNotArmed;
    if (fHandler) {
      const double next = fHandler(trigger, false, elapsed);
      // Armed again for the next check, not this one: an answer not beyond
      // `elapsed` would otherwise fire again here without end.
      if (next >= 0) {
        GXLOG("Generic", kGXLogStatus, "trigger,%d,duration,%f\n", static_cast<int>(trigger), next);
        fDurations[trigger] = next;
      }
    }
  }
  updateSubscriptions();
}

void GXQuilletAlarmEmulator::updateSubscriptions() {
  const bool wanted =
      std::any_of(fDurations.begin(), fDurations.end(), [](double d) { return d != kNotArmed; });
  // Only a change gets past here, so the once-a-second checks do not take the assertion again or
  // rebuild the client and timer.
  if (wanted == fSubscribed) return;
  fSubscribed = wanted;
  GXLOG("Generic", kGXLogStatus, "subscribe,%d\n", wanted ? 1 : 0);
  if (!wanted) {
    if (fTimer) {
      fTimer->invalidate();
      if (GXMotionCore::isMotionThread()) GXMotionCore::getRunLoop().removeTimer(fTimer);
      fTimer.reset();
    }
    fMotionStateClient.reset();
    fPowerAssertion.releasePowerAssertion();
    // No updates arrive while unsubscribed, so a kept start would count time nobody observed.
    fStartTimes.fill(kNotHolding);
    return;
  }
  fPowerAssertion.takePowerAssertion("updateSubscriptions");
  // A program without the motion state service (a tool, a test) gets no
  // updates; the alarms then never hold.
  if (GXServiceVendor::isServiceEnabled(GXMotionState_Type::kServiceName)) {
    fMotionStateClient = GXMotionState_Type::Client::create(
        [](int32_t, const GXMotionState_Type::Notification& notification,
           const GXMotionState_Type::NotificationData& data, void* context) {
          if (notification != GXMotionState_Type::kNotificationActivity) return;
          // The start times belong to the motion thread, where the timer
          // reads them.
          std::weak_ptr<GXQuilletAlarmEmulator*> weak = static_cast<GXQuilletAlarmEmulator*>(context)->fSelf;
          const GXMotionActivity activity = data.activity;
          GXMotionCore::runAsync([weak, activity] {
            if (auto self = weak.lock(); self && *self) (*self)->onActivityUpdate(activity);
          });
        },
        this, GXMotionCore::getMainSilo());
    fMotionStateClient->registerForNotification(GXMotionState_Type::kNotificationActivity);
  }
  fTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow(), kCheckInterval,
                                      [this](plat::RunLoopTimer&) { triggerAlarms(); });
  GXMotionCore::getRunLoop().addTimer(fTimer);
}

void GXQuilletAlarmEmulator::onActivityUpdate(const GXMotionActivity& activity) {
  fActivity = activity;
  const double now = GXCommonGetCurrentReferenceTime();
  if (activity.isMoving()) {
    fStartTimes[kTriggerMoving] = std::min(fStartTimes[kTriggerMoving], now);
    // Must run before follow clears the static start. Rest from 100, moving at 1000: this trigger
    // gets 100, so 900 s elapsed. The next moving update copies kNotHolding.
    fStartTimes[kTriggerMovingAfterStatic] = fStartTimes[kTriggerStatic];
  } else {
    fStartTimes[kTriggerMoving] = kNotHolding;
    fStartTimes[kTriggerMovingAfterStatic] = kNotHolding;
  }
  const auto follow = [&](Trigger trigger, bool holds) {
    // min keeps the start of a spell already running and turns kNotHolding into now.
    fStartTimes[trigger] = holds ? std::min(fStartTimes[trigger], now) : kNotHolding;
  };
  follow(kTriggerStatic, activity.isStatic());
  follow(kTriggerWalking, activity.isWalking());
  follow(kTriggerRunning, activity.isRunning());
  follow(kTriggerDriving, activity.isDriving());
  triggerAlarms();
}
