// GXQuilletEmulator: the software variant of the motion coprocessor
// interface, chosen when "QuilletEmulation" is on. It subscribes the
// accelerometer (0.01 s) and the pressure sensor (0.04 s, while pressure
// runs), runs the base's processing (GXQuilletEmulatorBase) and publishes
// notification 0 (motion state) and 2 (on-body status) undecimated; step
// reports go to the step counter (GXStepCountEmulator, or
// GXStepCountAutoIncrement with "QuilletEmulationAutoIncrement"), sedentary
// alarms to GXSedentaryAlarmEmulator, activity alarms to
// GXQuilletAlarmEmulator. GPS speeds come from the location controller
// (notification 5, or 0 with "QuilletEmulationAlwaysOnLocation"), stamped
// with the sample clock; the battery state from the daemon status.
//
// instance() makes the process's one emulator over the process's sensor
// notifiers; the constructor takes the notifiers (none: that input is
// absent), so a test can run one over its own stand-in. Make and destroy it
// in the main silo: its notifier clients deliver there and hop to the
// motion thread, where everything else runs.
//
//   GXQuilletEmulator* e = GXQuilletEmulator::instance();
//   e->isEmulated();   // true
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulatorBase.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXSedentaryAlarmEmulator.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXPowerAssertion.h"

class GXStepCountEmulator;

class GXQuilletEmulator : public GXMotionCoprocessorInterface, public GXQuilletEmulatorBase {
 public:
  // Both bases name the records.
  using MotionStateUpdate = GXMotionCoprocessorInterface::MotionStateUpdate;
  using OnBodyUpdate = GXMotionCoprocessorInterface::OnBodyUpdate;

  static GXQuilletEmulator* instance();
  GXQuilletEmulator(GXAccelerometer* accelerometer, GXPressure* pressure);
  ~GXQuilletEmulator() override;

  bool isEmulated() override { return true; }

  void setActivityAlarmHandler(GXMotionCoprocessorAlarmInterface::Handler handler) override;
  void setActivityAlarm(uint32_t trigger, double duration) override;
  void clearActivityAlarm(uint32_t trigger) override;

  void enableStepCounting(int32_t on) override;
  bool isStepCountingEnabled() override;
  void setStepCountUpdateHandler(UpdateHandler handler) override;

  void setOnBodyParameters(const plat::ValueRef& parameters) override;

  void setStrideWithParams(uint16_t userConfig) override { GXQuilletEmulatorBase::setStrideWithParams(userConfig); }
  void setActivityOverride(const plat::ValueRef&) override {}
  void setUserInfo(const plat::ValueRef&) override {}

  void setSedentaryAlarmHandler(GXSedentaryAlarmInterface::Handler handler) override;
  void startSedentaryAlarm(const Parameters& parameters) override;
  void stopSedentaryAlarm() override;

  bool isElevationAvailable() override { return false; }
  void setElevationChangeUpdateHandler(ElevationHandler) override {}
  void setCoarseElevationChangeUpdateHandler(CoarseElevationHandler handler) override;
  void setCoarseElevationTracking(bool on) override;

  void announceStepCountUpdate(uint32_t count, uint32_t floorsAscended, uint32_t floorsDescended,
                               uint32_t elevationGain, uint32_t elevationRate, double rawDistance, double activeTime,
                               double pace, double cadence, double timestamp) override;
  void announceMotionStateUpdate(int notification, const MotionStateUpdate& update) override;
  void announceOnBodyStatusChange(int notification, const OnBodyUpdate& update) override;
  void startStopPressure(bool on) override;

  // In the main silo, as the notifier clients deliver.
  void onDaemonStatusBounce(const GXDaemonStatus_Type::Notification& notification,
                            const GXDaemonStatus_Type::NotificationData& data);
  void onLocationBounce(const GXLocationProvider_Type::Notification& notification,
                        const GXLocationProvider_Type::NotificationData& data);

  // Read on the motion thread (tests).
  bool batteryConnected() const { return fBatteryConnected; }
  bool hasPressureDispatcher() const { return fPressureDispatcher != nullptr; }
  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }
  GXStepCountInterface& stepCounter() { return *fStepCounter; }
  GXSedentaryAlarmEmulator& sedentaryAlarm() { return *fSedentaryAlarm; }
  GXQuilletAlarmEmulator& alarmEmulator() { return *fAlarmEmulator; }

 private:
  static void onAccelerometer(const GXAccelerometer::Sample& sample, void* info);
  static void onPressure(const GXPressure::Sample& sample, void* info);

  GXAccelerometer* fAccelerometer;
  GXPressure* fPressure;
  GXPowerAssertion fPowerAssertion;
  bool fHoldPowerAssertion = true;
  std::unique_ptr<GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample>> fAccelerometerDispatcher;
  std::unique_ptr<GXMotionNotifier::CallbackDispatcher<GXPressure::Sample>> fPressureDispatcher;
  std::unique_ptr<GXNotifierClientBase> fDaemonStatusClient;
  std::unique_ptr<GXNotifierClientBase> fLocationClient;
  std::unique_ptr<GXNotifierClientBase> fBluetoothClient;
  std::unique_ptr<GXQuilletAlarmEmulator> fAlarmEmulator;
  std::unique_ptr<GXSedentaryAlarmEmulator> fSedentaryAlarm;
  std::unique_ptr<GXStepCountInterface> fStepCounter;
  GXStepCountEmulator* fStepCountEmulator = nullptr;  // fStepCounter, when it is the emulator
  bool fAutoIncrement = false;
  bool fLogReplay = false;
};
