/*
 * Wires sensors, services and helper emulators together behind the coprocessor interface. The
 * constructor reads settings, picks a step counter, subscribes to the services that are enabled
 * and attaches the two sensors last; static callbacks recover the object from their context
 * pointer. Service notifications cross from the main silo to the motion thread with runSync, and
 * alarm commands with runAsync. The announce methods carry results outward, to the step count
 * emulator, the sedentary alarm and the notifier's clients.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXStepCountEmulator.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountAutoIncrement.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

namespace {

// The value starts as the fallback and the result of get is not looked at, so a key that get
// leaves untouched yields the fallback.
bool setting(const char* key, bool fallback) {
  bool value = fallback;
  GXMotionCore::getSettings()->get(key, value, -1);
  return value;
}

}  // namespace

// The static local is initialised once even when several threads make the first call. The object
// is not deleted, so its destructor does not run at program exit.
GXQuilletEmulator* GXQuilletEmulator::instance() {
  static GXQuilletEmulator* const emulator = new GXQuilletEmulator(GXAccelerometer::instance(), GXPressure::instance());
  return emulator;
}

GXQuilletEmulator::GXQuilletEmulator(GXAccelerometer* accelerometer, GXPressure* pressure)
    : GXMotionCoprocessorInterface("GXQuilletEmulator", kNotificationCount),
      fAccelerometer(accelerometer),
      fPressure(pressure),
      fPowerAssertion("GXQuilletEmulator", reinterpret_cast<uintptr_t>(this), 0),
      fAlarmEmulator(std::make_unique<GXQuilletAlarmEmulator>()),
      fSedentaryAlarm(std::make_unique<GXSedentaryAlarmEmulator>()) {
  // Kept in a member so that the destructor releases the assertion only if it was taken here.
  fHoldPowerAssertion = setting("QuilletEmulationPowerAssertion", true);
  if (fHoldPowerAssertion) fPowerAssertion.takePowerAssertion("ctor");

  fAutoIncrement = setting("QuilletEmulationAutoIncrement", false);
  if (fAutoIncrement) {
    fStepCounter = std::make_unique<GXStepCountAutoIncrement>();
  } else {
    auto emulator = std::make_unique<GXStepCountEmulator>();
    // A second, non-owning pointer to the concrete type, for pushStepCountEntry; fStepCounter owns
    // the object. It is set in this branch alone, and announceStepCountUpdate tests it for null to
    // tell the two modes apart.
    fStepCountEmulator = emulator.get();
    fStepCounter = std::move(emulator);
  }
  fStepCountingEnabled = fStepCounter->isStepCountingEnabled();

  // A program without one of the services (a tool, a test) goes without its
  // input.
  auto silo = GXMotionCore::getMainSilo();
  if (GXServiceVendor::isServiceEnabled(GXDaemonStatus::kServiceName)) {
    auto status = GXDaemonStatus_Type::Client::create(
        [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
           void* context) { static_cast<GXQuilletEmulator*>(context)->onDaemonStatusBounce(n, d); },
        this, silo);
    // Only the battery notification changes anything in onDaemonStatusBounce; the others are
    // registered for the replay log.
    for (GXDaemonStatus_Type::Notification n :
         {GXDaemonStatus_Type::kNotificationBattery, GXDaemonStatus_Type::kNotificationSleep,
          GXDaemonStatus_Type::kNotificationWake, GXDaemonStatus_Type::kNotificationDisplay,
          GXDaemonStatus_Type::kNotificationLockScreen})
      status->registerForNotification(n);
    fDaemonStatusClient = std::move(status);
  }

  if (GXServiceVendor::isServiceEnabled("GXLocationController")) {
    auto location = GXLocationController_Type::Client::create(
        [](int32_t, const GXLocationProvider_Type::Notification& n, const GXLocationProvider_Type::NotificationData& d,
           void* context) { static_cast<GXQuilletEmulator*>(context)->onLocationBounce(n, d); },
        this, silo);
    // The setting picks which of the two location notifications is requested. onLocationBounce
    // accepts both, so nothing else depends on the choice.
    location->registerForNotification(setting("QuilletEmulationAlwaysOnLocation", false)
                                          ? GXLocationProvider_Type::kNotificationLocation
                                          : GXLocationProvider_Type::kNotificationLocationLeech);
    fLocationClient = std::move(location);
  }

  fLogReplay = setting("LogMotionStateReplay", false);
  if (setting("QuilletEmulationAlwaysOnBluetooth", false) && GXServiceVendor::isServiceEnabled("GXBluetoothService")) {
    auto bluetooth = GXBluetoothService_Type::Client::create(
        [](int32_t, const GXBluetoothService_Type::Notification& n, const GXBluetoothService_Type::NotificationData& d,
           void* context) {
          auto* self = static_cast<GXQuilletEmulator*>(context);
          // Bluetooth events go to the replay log and nowhere else, so this client has an effect
          // only when LogMotionStateReplay is on too.
          if (self->fLogReplay)
            GXLOG("Generic", kGXLogStatus,
                  "[QuilletEmuReplay] Bluetooth notification, %d, address, %s, name, %s, deviceClass, %u\n",
                  static_cast<int>(n), d.device.address.c_str(), d.device.name.c_str(), d.device.deviceClass);
        },
        this, silo);
    bluetooth->registerForNotification(GXBluetoothService_Type::kNotificationConnect);
    bluetooth->registerForNotification(GXBluetoothService_Type::kNotificationDisconnect);
    fBluetoothClient = std::move(bluetooth);
  }
  if (fLogReplay) GXLOG("Generic", kGXLogStatus, "[QuilletEmuReplay] Started.\n");

  setOnBodyParameters(nullptr);
  // Samples can arrive as soon as a dispatcher is added, so this comes after the step counter and
  // the on-body parameters are in place. runSync keeps the constructor from returning before both
  // sensors have been handled.
  GXMotionCore::runSync([this] {
    if (fAccelerometer != nullptr && !fAccelerometerDispatcher) {
      fAccelerometerDispatcher =
          std::make_unique<GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample>>(&onAccelerometer, this);
      fAccelerometer->addDispatcher(0, fAccelerometerDispatcher.get(), 0.01);
    }
    startStopPressure(true);
  });
}

GXQuilletEmulator::~GXQuilletEmulator() {
  // The dispatchers carry a raw this, so they are detached before anything else is torn down.
  // runSync waits until that is done.
  GXMotionCore::runSync([this] {
    // A dispatcher exists only if the sensor pointer was not null, so this test also covers
    // fAccelerometer.
    if (fAccelerometerDispatcher) {
      // Removed from the sensor before it is freed, since the sensor was given only a raw pointer
      // to it.
      fAccelerometer->removeDispatcher(0, fAccelerometerDispatcher.get());
      fAccelerometerDispatcher.reset();
    }
    startStopPressure(false);
  });
  if (fHoldPowerAssertion) fPowerAssertion.releasePowerAssertion();
  if (fLogReplay) GXLOG("Generic", kGXLogStatus, "[QuilletEmuReplay] Stopped\n");
  // The clients hold a raw this as their callback context, so they are reset explicitly while the
  // members their callbacks use still exist.
  fLocationClient.reset();
  fBluetoothClient.reset();
  fSedentaryAlarm.reset();
  fAlarmEmulator.reset();
  fDaemonStatusClient.reset();
  // The step counter's handler is released on the motion thread before the
  // base goes.
  fStepCounter.reset();
}

void GXQuilletEmulator::onAccelerometer(const GXAccelerometer::Sample& sample, void* info) {
  auto* self = static_cast<GXQuilletEmulator*>(info);
  // Both the replay setting and the SENSOR log must be on. The record holds the time of logging
  // and the sample's own timestamp, so delivery delay stays visible in a replay log.
  if (self->fLogReplay && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    GXBinaryLog::AccelQuilletEmu record;
    record.time = GXLogNow();
    record.timestamp = sample.timestamp;
    record.x = sample.acceleration.x;
    record.y = sample.acceleration.y;
    record.z = sample.acceleration.z;
    GXBinaryLog::instance()->write(record);
  }
  self->onAccelerometerData(sample);
}

void GXQuilletEmulator::onPressure(const GXPressure::Sample& sample, void* info) {
  auto* self = static_cast<GXQuilletEmulator*>(info);
  // Written before the sample is processed, as for the accelerometer, so the log shows the input
  // as it arrived.
  if (self->fLogReplay && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    GXBinaryLog::PressureQuilletEmu record;
    record.time = GXLogNow();
    record.timestamp = sample.timestamp;
    record.pressure = sample.pressure;
    record.temperature = sample.temperature;
    GXBinaryLog::instance()->write(record);
  }
  self->onPressureData(sample);
}

// ---- commands ----

void GXQuilletEmulator::setActivityAlarmHandler(GXMotionCoprocessorAlarmInterface::Handler handler) {
  // The alarm emulator has no lock, so the alarm commands are queued to the motion thread. This
  // returns before the handler is installed, and the handler is later called on the motion thread,
  // not the caller's.
  GXMotionCore::runAsync(
      [this, handler = std::move(handler)]() mutable { fAlarmEmulator->setActivityAlarmHandler(std::move(handler)); });
}

void GXQuilletEmulator::setActivityAlarm(uint32_t trigger, double duration) {
  // The caller gets no result: a trigger out of range is only logged once the block runs, and an
  // alarm already reached fires from that block, not inside this call.
  GXMotionCore::runAsync([this, trigger, duration] { fAlarmEmulator->setActivityAlarm(trigger, duration); });
}

void GXQuilletEmulator::clearActivityAlarm(uint32_t trigger) {
  GXMotionCore::runAsync([this, trigger] { fAlarmEmulator->clearActivityAlarm(trigger); });
}

void GXQuilletEmulator::enableStepCounting(int32_t on) {
  // Waits, unlike the alarm commands, so the new state is in force when this returns. Any nonzero
  // value counts as on.
  GXMotionCore::runSync([this, on] {
    fStepCounter->enableStepCounting(on);
    fStepCountingEnabled = on != 0;
  });
}

bool GXQuilletEmulator::isStepCountingEnabled() {
  bool enabled = false;
  // Has to wait for the block, because it writes to a local of this frame.
  GXMotionCore::runSync([this, &enabled] { enabled = fStepCounter->isStepCountingEnabled(); });
  return enabled;
}

void GXQuilletEmulator::setStepCountUpdateHandler(UpdateHandler handler) {
  fStepCounter->setStepCountUpdateHandler(std::move(handler));
}

void GXQuilletEmulator::setOnBodyParameters(const plat::ValueRef& parameters) {
  const GXOnBodyNotifier_Type::Params params = GXOnBodyNotifier_Type::Params::getParams(parameters, nullptr);
  params.log();
  setOnBodyDetectorWithParameters(params);
}

void GXQuilletEmulator::setSedentaryAlarmHandler(GXSedentaryAlarmInterface::Handler handler) {
  fSedentaryAlarm->setSedentaryAlarmHandler(std::move(handler));
}

void GXQuilletEmulator::startSedentaryAlarm(const Parameters& parameters) {
  fSedentaryAlarm->startSedentaryAlarm(parameters);
}

void GXQuilletEmulator::stopSedentaryAlarm() { fSedentaryAlarm->stopSedentaryAlarm(); }

// The handler is not kept, so it is not called later; the request only leaves an error in the log.
void GXQuilletEmulator::setCoarseElevationChangeUpdateHandler(CoarseElevationHandler) {
  GXLOG("Generic", kGXLogError, "Coarse Elevation un-supported in emulation\n");
}

void GXQuilletEmulator::setCoarseElevationTracking(bool) {
  GXLOG("Generic", kGXLogError, "Coarse Elevation un-supported in emulation\n");
}

// ---- publication ----

void GXQuilletEmulator::announceStepCountUpdate(uint32_t count, uint32_t floorsAscended, uint32_t floorsDescended,
                                                uint32_t, uint32_t, double rawDistance, double activeTime,
                                                double pace, double cadence, double timestamp) {
  // Comes before the early return, so the sedentary alarm gets the count in both step counter
  // modes.
  fSedentaryAlarm->onCoprocessorStepCount(count);
  if (fStepCountEmulator == nullptr) return;  // the auto increment counts by itself
  // The two unnamed parameters are not passed on.
  fStepCountEmulator->pushStepCountEntry(count, floorsAscended, floorsDescended, rawDistance, activeTime, pace,
                                         cadence, timestamp);
}

void GXQuilletEmulator::announceMotionStateUpdate(int notification, const MotionStateUpdate& update) {
  // Passed as an address and a size, so a receiver has to know from the notification number which
  // struct it is reading.
  notifyClientsUndecimated(notification, &update, sizeof update);
}

void GXQuilletEmulator::announceOnBodyStatusChange(int notification, const OnBodyUpdate& update) {
  GXLOG("Generic", kGXLogStatus, "announceOnBodyStatusChange,onBodyStatus,%d,%d,%f\n", update.status,
        update.confidence, update.timestamp);
  notifyClientsUndecimated(notification, &update, sizeof update);
}

void GXQuilletEmulator::startStopPressure(bool on) {
  // A repeated start or stop ends here, so it neither resets the pressure state nor adds a second
  // dispatcher.
  if (on == fPressureRunning) return;
  GXLOG("Generic", kGXLogStatus, "startStopPressure,%d\n", on ? 1 : 0);
  // Runs on a start as well as a stop, and before the dispatcher is added, so the first new sample
  // meets freshly reset state.
  resetPressure();
  if (on && fPressure != nullptr && !fPressureDispatcher) {
    fPressureDispatcher = std::make_unique<GXMotionNotifier::CallbackDispatcher<GXPressure::Sample>>(&onPressure, this);
    fPressure->addDispatcher(0, fPressureDispatcher.get(), 0.04);
  } else if (!on && fPressureDispatcher) {
    fPressure->removeDispatcher(0, fPressureDispatcher.get());
    fPressureDispatcher.reset();
  }
  // Set even when there is no pressure sensor: it records what was asked for, not that samples
  // flow. A later stop then finds no dispatcher and skips the removal.
  fPressureRunning = on;
}

// ---- notifier clients (main silo) ----

void GXQuilletEmulator::onDaemonStatusBounce(const GXDaemonStatus_Type::Notification& notification,
                                             const GXDaemonStatus_Type::NotificationData& data) {
  if (fLogReplay) {
    const uint8_t first = *reinterpret_cast<const uint8_t*>(&data);
    GXLOG("Generic", kGXLogStatus,
          "[QuilletEmuReplay] Daemon status notification, %d, battery status, %d, display, %d, locked, %d\n",
          static_cast<int>(notification), data.battery.connected ? 1 : 0, first, first);
  }
  // Placed after the replay log, so that log also shows the notifications that are dropped here.
  if (notification != GXDaemonStatus_Type::kNotificationBattery) return;
  // Copied out first, so the block on the motion thread needs only the flag and not the
  // notification data.
  const bool connected = data.battery.connected;
  GXMotionCore::runSync([this, connected] {
    GXLOG("Generic", kGXLogStatus, "BatteryStatus connected=%d\n", connected ? 1 : 0);
    setBatteryConnected(connected);
  });
}

void GXQuilletEmulator::onLocationBounce(const GXLocationProvider_Type::Notification& notification,
                                         const GXLocationProvider_Type::NotificationData& data) {
  const GXClientLocation& l = data.location;
  if (fLogReplay)
    GXLOG("Generic", kGXLogStatus,
          "[QuilletEmuReplay] Location notification, %d, speed, %f, accuracy, %f, lat, %f, long, %f\n",
          static_cast<int>(notification), l.speed, l.speedAccuracy, l.coordinate.latitude, l.coordinate.longitude);
  // Checked after the replay log, so a fix that is logged there may still not be used.
  if (disableGpsForMotionContext()) return;
  if (notification != GXLocationProvider_Type::kNotificationLocation &&
      notification != GXLocationProvider_Type::kNotificationLocationLeech)
    return;
  const float speed = static_cast<float>(l.speed);
  // An accuracy of 0.4 is passed on as it is; 0 or a negative one is replaced by 1.5, so the
  // uncertainty handed on is not zero or negative.
  const float uncertainty = l.speedAccuracy > 0 ? static_cast<float>(l.speedAccuracy) : 1.5f;
  GXMotionCore::runSync([this, speed, uncertainty] {
    GXLOG("Generic", kGXLogStatus, "GpsSpeed speed_mps=%f uncertainty=%f\n", static_cast<double>(speed),
          static_cast<double>(uncertainty));
    // Stamped with the sample clock, the clock the classifier judges
    // freshness on (a wall-clock stamp would keep one fix fresh for ever).
    const double now = GXCommonGetMachAbsoluteTimeSeconds();
    // Seconds become whole microseconds: 12.5 gives 12500000. A reading that is not positive gives
    // 0, because converting a negative double to an unsigned integer is undefined.
    feedGpsSpeed(speed, uncertainty, now > 0 ? static_cast<uint64_t>(now * 1000000.0) : 0);
  });
}
