// GXQuilletAlarmEmulator: the coprocessor's activity alarms in software, for
// devices whose motion coprocessor is emulated.
//
// For now its construction, as the coprocessor emulator (its owner) makes
// it: no owner yet, no handler, every trigger's duration and start time at
// the largest finite double (not armed, condition not holding), the last
// activity unknown and the power assertion "GXQuilletAlarmEmulator" not
// held; the handler is kept, and a trigger outside 0..12 is logged
// ("Invalid trigger.") and refused. Arming, the once-a-second check and the
// motion state subscription come with the motion state service.
//
// Runs on the motion thread of its owner; no lock of its own.
//
//   auto alarms = std::make_unique<GXQuilletAlarmEmulator>();
#pragma once

#include <array>
#include <cstddef>

#include "geofixd/Daemon/IO/GXMotionCoprocessorAlarmInterface.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXPowerAssertion.h"

class GXQuilletEmulator;

class GXQuilletAlarmEmulator : public GXMotionCoprocessorAlarmInterface {
 public:
  // Triggers 0 to 12.
  static constexpr size_t kTriggerCount = 13;

  GXQuilletAlarmEmulator();
  ~GXQuilletAlarmEmulator() override;

  void setActivityAlarm(uint32_t trigger, double duration) override;
  void clearActivityAlarm(uint32_t trigger) override;
  GXQuilletAlarmEmulator(const GXQuilletAlarmEmulator&) = delete;
  GXQuilletAlarmEmulator& operator=(const GXQuilletAlarmEmulator&) = delete;

  GXQuilletEmulator* owner() const { return fOwner; }
  const GXMotionCoprocessorAlarmInterface* alarmInterface() const { return fAlarmInterface; }
  const std::array<double, kTriggerCount>& durations() const { return fDurations; }
  const std::array<double, kTriggerCount>& startTimes() const { return fStartTimes; }
  const GXMotionActivity& activity() const { return fActivity; }
  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }

 private:
  GXQuilletEmulator* fOwner = nullptr;
  GXMotionCoprocessorAlarmInterface* fAlarmInterface;
  GXPowerAssertion fPowerAssertion;
  std::array<double, kTriggerCount> fDurations;
  std::array<double, kTriggerCount> fStartTimes;
  GXMotionActivity fActivity;
};
