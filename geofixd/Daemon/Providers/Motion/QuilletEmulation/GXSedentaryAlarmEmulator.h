// GXSedentaryAlarmEmulator: the coprocessor's sedentary timer in software:
// GXSedentaryAlarm run on the motion thread from the motion-state and
// step-count notifications and a 2.56 s timer.
//
// The handler receives absolute (reference-date) times: fired = now, start =
// now + the event's start offset.
//
// It is subscribed exactly while an alarm is armed (start to stop): a
// motion-state client (notification 1) and a step-count client
// (notification 0), both delivering in the main silo and hopping to the
// motion thread, a repeating timer on the motion thread's run loop (first
// firing at once) and the power assertion "GXQuilletAlarmEmulator", which
// keeps the device awake for the checks. A second start re-arms the
// algorithm without subscribing again. Ticks check the alarm only once a
// step count has arrived since arming. Where no step-count service runs,
// the coprocessor's own step reports stand in for its notifications
// (onCoprocessorStepCount).
//
// The interface's operations queue their work on the motion thread and
// return at once; destruction resets and unsubscribes on the destroying
// thread.
//
//   GXSedentaryAlarmEmulator sedentary;
//   sedentary.setSedentaryAlarmHandler([](int32_t type, bool woke, double start, double fired) {});
//   sedentary.startSedentaryAlarm(parameters);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/IO/GXSedentaryAlarmInterface.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier_Type.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXSedentaryAlarm.h"

namespace plat {
class RunLoopTimer;
}

class GXSedentaryAlarmEmulator : public GXSedentaryAlarmInterface, public GXSedentaryAlarm {
 public:
  static constexpr double kTickInterval = 2.56;  // s

  GXSedentaryAlarmEmulator();
  ~GXSedentaryAlarmEmulator() override;

  void setSedentaryAlarmHandler(GXSedentaryAlarmInterface::Handler handler) override;
  void startSedentaryAlarm(const Parameters& parameters) override;
  void stopSedentaryAlarm() override;

  void onSedentaryAlarm(const SedentaryAlarmEvent* event) override;

  // On the motion thread: what the clients and the timer deliver.
  void onMotionState(const GXMotionActivity& activity);
  void onStepCount(uint32_t count);
  void onTimer();
  // On the motion thread: the coprocessor's cumulative step count, taken
  // while armed when no step-count service delivers one.
  void onCoprocessorStepCount(uint32_t count);

  // Read on the motion thread (tests).
  bool subscribed() const { return fSubscribed; }
  bool stepsSeen() const { return fStepsSeen; }
  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }
  const std::shared_ptr<plat::RunLoopTimer>& timer() const { return fTimer; }

 private:
  void updateSubscriptions(bool subscribe);

  GXSedentaryAlarmInterface::Handler fHandler;
  std::unique_ptr<GXMotionState_Type::Client> fMotionStateClient;
  std::unique_ptr<GXStepCountNotifier_Type::Client> fStepCountClient;
  GXPowerAssertion fPowerAssertion;
  std::shared_ptr<plat::RunLoopTimer> fTimer;
  bool fStepsSeen = false;
  bool fSubscribed = false;
};
