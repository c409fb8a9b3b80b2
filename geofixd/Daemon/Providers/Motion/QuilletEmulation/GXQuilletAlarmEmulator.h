// GXQuilletAlarmEmulator: the coprocessor's activity alarms in software, for
// devices whose motion coprocessor is emulated (GXQuilletEmulator owns it and
// hands its alarm calls on to it, on the motion thread).
//
// Like the coprocessor it holds one alarm per trigger (0 to 12). A trigger's
// condition is judged from the current activity the motion state service
// publishes (kNotificationActivity): 0 static, 1 moving, 2 walking,
// 3 running, 4 driving, each counted from the update it began in; 6 moving
// after a rest, counted from the start of that rest, for the one update in
// which moving began; 5 and 7 to 12 never hold. The armed alarms are checked
// at every update and once a second; a reached alarm is disarmed, then
// reported to the handler (trigger, wake false, elapsed seconds), whose
// answer, when 0 or more, arms it again from the next check on.
//
// While at least one trigger is armed it is subscribed: a client of the
// motion state service (when that service is vended; its updates are
// delivered in the main silo and hop to the motion thread), a 1 s repeating
// timer on the motion thread's run loop and the power assertion
// "GXQuilletAlarmEmulator". Unsubscribing forgets every start time, so a
// condition counts from the first update after subscription.
//
// Everything runs on the motion thread; no lock of its own. Times are
// reference-time seconds (plat::Clock, so a test's ManualClock moves them).
//
//   GXQuilletAlarmEmulator alarms;        // on the motion thread:
//   alarms.setActivityAlarmHandler([](uint32_t trigger, bool wake, double elapsed) { return -1.0; });
//   alarms.setActivityAlarm(2, 120.0);
//   alarms.onActivityUpdate(activity);    // what the motion state client delivers
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "geofixd/Daemon/IO/GXMotionCoprocessorAlarmInterface.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"
#include "geofixd/Shared/GXPowerAssertion.h"

class GXQuilletEmulator;

namespace plat {
class RunLoopTimer;
}

class GXQuilletAlarmEmulator : public GXMotionCoprocessorAlarmInterface {
 public:
  // Triggers 0 to 12.
  static constexpr size_t kTriggerCount = 13;
  static constexpr double kCheckInterval = 1.0;  // s
  enum Trigger : uint32_t {
    kTriggerStatic = 0,
    kTriggerMoving = 1,
    kTriggerWalking = 2,
    kTriggerRunning = 3,
    kTriggerDriving = 4,
    kTriggerMovingAfterStatic = 6,
  };

  GXQuilletAlarmEmulator();
  ~GXQuilletAlarmEmulator() override;
  GXQuilletAlarmEmulator(const GXQuilletAlarmEmulator&) = delete;
  GXQuilletAlarmEmulator& operator=(const GXQuilletAlarmEmulator&) = delete;

  void setActivityAlarm(uint32_t trigger, double duration) override;
  void clearActivityAlarm(uint32_t trigger) override;

  // One current activity from the motion state service.
  void onActivityUpdate(const GXMotionActivity& activity);
  // Fires every reached alarm, then subscribes or unsubscribes as needed
  // (what the timer runs).
  void triggerAlarms();

  GXQuilletEmulator* owner() const { return fOwner; }
  const GXMotionCoprocessorAlarmInterface* alarmInterface() const { return fAlarmInterface; }
  const std::array<double, kTriggerCount>& durations() const { return fDurations; }
  const std::array<double, kTriggerCount>& startTimes() const { return fStartTimes; }
  const GXMotionActivity& activity() const { return fActivity; }
  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }
  bool subscribed() const { return fSubscribed; }
  const std::shared_ptr<plat::RunLoopTimer>& timer() const { return fTimer; }

 private:
  void updateSubscriptions();

  GXQuilletEmulator* fOwner = nullptr;
  GXMotionCoprocessorAlarmInterface* fAlarmInterface;
  GXPowerAssertion fPowerAssertion;
  std::array<double, kTriggerCount> fDurations;
  std::array<double, kTriggerCount> fStartTimes;
  GXMotionActivity fActivity;
  bool fSubscribed = false;
  std::unique_ptr<GXMotionState_Type::Client> fMotionStateClient;
  std::shared_ptr<plat::RunLoopTimer> fTimer;
  // Updates queued to the motion thread find the emulator through this.
  std::shared_ptr<GXQuilletAlarmEmulator*> fSelf;
};
