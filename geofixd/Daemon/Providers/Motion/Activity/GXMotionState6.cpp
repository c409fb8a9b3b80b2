#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
using A = GXMotionActivity;
// The classifier's system folder, under the daemon's root.
std::string modelDirectoryOr(const std::string& directory) {
  if (!directory.empty()) return directory;
  return GXDaemonCache::getSystemRootDirectory() + "/System/Library/Frameworks/Kinetra.framework/Support";
}
using MS = GXMotionState_Type::Notification;
constexpr uint32_t kCarDeviceTypes[] = {17, 22};
// Batches written to the binary log, process-wide; only the service's silo
// counts.
int32_t gLoggedBatches = 0;
}  // namespace

GXMotionState6::GXMotionState6(std::shared_ptr<GXSilo> silo, GXAccelerometer* accelerometer,
                               const std::string& modelDirectory)
    : GXMotionState(std::move(silo)),
      fAccelerometer(accelerometer != nullptr ? accelerometer : GXAccelerometer::instance()),
      fClassifier(modelDirectoryOr(modelDirectory)) {
  int disableGps = 0;
  if (GXDaemonSettings::instance()->get("DisableGPSForMotionContext", disableGps, -1) && disableGps != 0) {
    fClassifier.fGpsDisabled = true;
    GXLOG("Generic", kGXLogStatus, "DisableGPSForMotionContext set to true");
  }
}

GXMotionState6::~GXMotionState6() {
  shutdown();
}

void GXMotionState6::shutdown() {
  GXMutexGuard guard(fMutex);
  issueUnknownNotifications();
  GXMotionState::shutdown();
  fLocationClient.reset();
  fBluetoothClient.reset();
  fDaemonStatusClient.reset();
  fLocationRegistered = fBluetoothRegistered = fDaemonStatusRegistered = false;
  stopSensing();
}

size_t GXMotionState6::queryMotionStates(bool, double, double, std::vector<GXMotionActivity>&) { return 0; }

void GXMotionState6::issueUnknownNotifications() {
  GXMutexGuard guard(fMutex);
  fClassifier.reset();
  GXMotionState::issueUnknownNotifications();
}

bool GXMotionState6::hasClientsFor(Notification notification) {
  return countClientsForNotifications(&notification, 1) > 0;
}

void GXMotionState6::onBatch(const Sample* samples, size_t count, void* info) {
  static_cast<GXMotionState6*>(info)->onAccelerometerData(samples, count);
}

void GXMotionState6::startSensing(double interval) {
  if (fAccelerometer == nullptr) return;
  fDispatcher = std::make_unique<Dispatcher>(&onBatch, this, fSilo, kBatchSize);
  fAccelerometer->addDispatcher(0, fDispatcher.get(), interval);
}

void GXMotionState6::setSensingInterval(double interval) {
  if (fAccelerometer != nullptr && fDispatcher) fAccelerometer->setUpdateInterval(0, fDispatcher.get(), interval);
}

void GXMotionState6::stopSensing() {
  if (!fDispatcher) return;
  fAccelerometer->removeDispatcher(0, fDispatcher.get());
  fDispatcher.reset();  // batches still queued for the silo are dropped
}

void GXMotionState6::forgetLastData() {
  clearNotification(GXMotionState_Type::kNotificationMovementCoarse);
  clearNotification(GXMotionState_Type::kNotificationMovementFine);
  clearNotification(GXMotionState_Type::kNotificationMovementSpectator);
}

bool GXMotionState6::registerForNotificationInternal(const Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Client registered for notification %d", static_cast<int32_t>(notification));
  notifyNewClient(notification);
  if (notification == GXMotionState_Type::kNotificationMovementFine) {
    if (fDispatcher) setSensingInterval(kFineInterval);
    else startSensing(kFineInterval);
    subscribeInputs();
  } else if (notification == GXMotionState_Type::kNotificationMovementCoarse &&
             !hasClientsFor(GXMotionState_Type::kNotificationMovementFine)) {
    if (!fDispatcher) startSensing(kCoarseInterval);
    subscribeInputs();
  }
  return GXMotionState::registerForNotificationInternal(notification);
}

bool GXMotionState6::unregisterForNotificationInternal(const Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Client unregistered for notification %d", static_cast<int32_t>(notification));
  if (notification == GXMotionState_Type::kNotificationMovementCoarse ||
      notification == GXMotionState_Type::kNotificationMovementFine) {
    const bool coarse = hasClientsFor(GXMotionState_Type::kNotificationMovementCoarse);
    const bool fine = hasClientsFor(GXMotionState_Type::kNotificationMovementFine);
    if (!coarse && !fine) {
      if (fDispatcher) {
        stopSensing();
        issueUnknownNotifications();
      }
      fClassifier.reset();
      forgetLastData();
      unsubscribeInputs();
    } else if (notification == GXMotionState_Type::kNotificationMovementFine && !fine && coarse) {
      setSensingInterval(kCoarseInterval);
    }
  }
  return GXMotionState::unregisterForNotificationInternal(notification);
}

void GXMotionState6::subscribeInputs() {
  // A program without one of the services (a tool, a test) goes without its
  // input.
  if (!fLocationClient && GXServiceVendor::isServiceEnabled("GXLocationController"))
    fLocationClient = GXLocationController_Type::Client::create(
        [](int32_t, const GXLocationProvider_Type::Notification& n, const GXLocationProvider_Type::NotificationData& d,
           void* context) { static_cast<GXMotionState6*>(context)->onLocationNotification(n, d); },
        this, fSilo);
  if (!fBluetoothClient && GXServiceVendor::isServiceEnabled("GXBluetoothService"))
    fBluetoothClient = GXBluetoothService_Type::Client::create(
        [](int32_t, const GXBluetoothService_Type::Notification& n, const GXBluetoothService_Type::NotificationData& d,
           void* context) { static_cast<GXMotionState6*>(context)->onBluetoothNotification(n, d); },
        this, fSilo);
  if (!fDaemonStatusClient && GXServiceVendor::isServiceEnabled(GXDaemonStatus::kServiceName))
    fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
        [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
           void* context) { static_cast<GXMotionState6*>(context)->onDaemonStatusNotification(n, d); },
        this, fSilo);
  if (fLocationClient && !fLocationRegistered) {
    fLocationClient->registerForNotification(GXLocationProvider_Type::kNotificationLocationLeech);
    fLocationRegistered = true;
  }
  if (fBluetoothClient && !fBluetoothRegistered) {
    fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationConnect);
    fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationDisconnect);
    fBluetoothRegistered = true;
  }
  if (fDaemonStatusClient && !fDaemonStatusRegistered) {
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationBattery);
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationSleep);
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationWake);
    fDaemonStatusRegistered = true;
  }
}

void GXMotionState6::unsubscribeInputs() {
  if (fLocationClient && fLocationRegistered)
    fLocationClient->unregisterForNotification(GXLocationProvider_Type::kNotificationLocationLeech);
  if (fBluetoothClient && fBluetoothRegistered) {
    fBluetoothClient->unregisterForNotification(GXBluetoothService_Type::kNotificationConnect);
    fBluetoothClient->unregisterForNotification(GXBluetoothService_Type::kNotificationDisconnect);
  }
  if (fDaemonStatusClient && fDaemonStatusRegistered) {
    fDaemonStatusClient->unregisterForNotification(GXDaemonStatus_Type::kNotificationBattery);
    fDaemonStatusClient->unregisterForNotification(GXDaemonStatus_Type::kNotificationSleep);
    fDaemonStatusClient->unregisterForNotification(GXDaemonStatus_Type::kNotificationWake);
  }
  fLocationRegistered = fBluetoothRegistered = fDaemonStatusRegistered = false;
}

bool GXMotionState6::prepareBatch(const Sample* samples, size_t count, std::vector<Sample>& out) {
  size_t kept = count;
  for (size_t i = 1; i < count; ++i) {
    if (samples[i].timestamp < samples[i - 1].timestamp) {
      GXLOG("Generic", kGXLogWarning, "Accelerometer samples are not montonically increasing in %d samples",
            static_cast<int>(count));
      kept = i;
      break;
    }
  }
  out.assign(samples, samples + kept);
  if (kept < 2) return true;
  const double span = samples[kept - 1].timestamp - samples[0].timestamp;
  const double rate = span > 0 ? static_cast<double>(kept - 1) / span : 0;
  if (!(rate > 64 && rate < 73)) return true;

  const Sample& first = samples[0];
  if (fPreviousSample.timestamp < 0 || first.timestamp - fPreviousSample.timestamp > kGridStep ||
      fLastOutputTime < 0) {
    fPreviousSample = first;
    fPreviousSample.timestamp -= 0.015;
    fLastOutputTime = first.timestamp - kGridStep;
  }
  std::vector<Sample> grid;
  grid.reserve(kept);
  double g = fLastOutputTime + kGridStep;
  for (size_t i = 0; i < kept; ++i) {
    const Sample& s = samples[i];
    if (g > s.timestamp) {
      fPreviousSample = s;
      continue;
    }
    if (s.timestamp == fPreviousSample.timestamp) {
      GXLOG_ERROR("Accelerometer samples with the same timestamp");
      out.clear();
      return false;
    }
    const Sample& p = fPreviousSample;
    const double f = (g - p.timestamp) / (s.timestamp - p.timestamp);
    Sample o{g, {}};
    o.acceleration.x = static_cast<float>(p.acceleration.x + f * (s.acceleration.x - p.acceleration.x));
    o.acceleration.y = static_cast<float>(p.acceleration.y + f * (s.acceleration.y - p.acceleration.y));
    o.acceleration.z = static_cast<float>(p.acceleration.z + f * (s.acceleration.z - p.acceleration.z));
    grid.push_back(o);
    fPreviousSample = s;
    g += kGridStep;
  }
  if (!grid.empty()) {
    fLastOutputTime = grid.back().timestamp;
    out = std::move(grid);
  }
  return true;
}

void GXMotionState6::onAccelerometerData(const Sample* samples, size_t count) {
  GXMutexGuard guard(fMutex);
  if (fLogMotionStateReplay && count > 0) {
    GXLOG("Generic", kGXLogStatus, "Processing %d samples (%f - %f)", static_cast<int>(count), samples[0].timestamp,
          samples[count - 1].timestamp);
    if (GXLogIsEnabled("SENSOR", kGXLogStatus)) {
      const int32_t batch = gLoggedBatches++;
      for (size_t i = 0; i < count; ++i) {
        GXBinaryLog::AccelBatch record;
        record.time = GXLogNow();
        record.timestamp = samples[i].timestamp;
        record.x = samples[i].acceleration.x;
        record.y = samples[i].acceleration.y;
        record.z = samples[i].acceleration.z;
        record.batch = batch;
        GXBinaryLog::instance()->write(record);
      }
    }
  }

  const double now = GXCommonGetCurrentReferenceTime();
  if (fLastBatchTime > 0 && now - fLastBatchTime > kBatchGap) {
    GXLOG("Generic", kGXLogStatus, "Resetting GXMotionCalc due to accelerometer data gap.");
    fClassifier.reset();
    forgetLastData();
  }
  fLastBatchTime = now;

  std::vector<Sample> batch;
  if (!prepareBatch(samples, count, batch)) return;

  const GXMotionActivity previous = fCurrentActivity;
  const double t = GXCommonGetCurrentReferenceTime();
  for (const Sample& s : batch)
    fClassifier.accelerometerInput(s.acceleration.x, s.acceleration.y, s.acceleration.z, s.timestamp, t);
  const GXMotionCalc::State state = fClassifier.getMotionState();
  GXMotionActivity activity = GXMotionActivity::getInit();
  activity.type = state.type;
  activity.confidence = state.confidence;
  activity.mountedState = state.mounted;
  activity.mountedConfidence = state.mountedConfidence;
  activity.tilt = state.tilt;
  activity.exitState = state.exitState;
  activity.estExitTime = state.estimatedExitTime;
  if (fInCar) {
    overrideContextWithDriving(activity);
    activity.isVehicleConnected = true;
  } else {
    activity.isVehicleConnected = false;
  }
  const bool rejected = fClassifier.consumeGpsSpeedRejected();
  if (!GXMotionActivity::isSimilar(activity, previous) || rejected) {
    if (!batch.empty()) activity.timestamp = batch.back().timestamp;
    activity.startTime = t;
    setMotionActivity(activity);
    GXMotionStateUtils::logChange(previous, activity);
  }
}

void GXMotionState6::overrideContextWithDriving(GXMotionActivity& a) {
  const int32_t type = a.type;
  const int32_t confidence = a.confidence;
  if (a.isInVehicle() && confidence == A::kConfidenceLow) {
    a.confidence = A::kConfidenceMedium;
  } else {
    const bool low = confidence == A::kConfidenceLow;
    const bool atMostMedium = confidence <= A::kConfidenceMedium;
    if (type == A::kTypeUnknown && a.exitState == 0 && low) a.type = A::kTypeDriving;
    else if (type == A::kTypeFrozen && atMostMedium) a.type = A::kTypeInVehicleFrozen;
    else if (type == A::kTypeStatic && atMostMedium) a.type = A::kTypeInVehicleStatic;
    else if (type == A::kTypeWalkingSlow && a.exitState == 0 && atMostMedium) a.type = A::kTypeDriving;
    else return;
    a.confidence = A::kConfidenceMedium;
  }
  GXLOG("Generic", kGXLogStatus, "MotionState,overriding state %d confidence %d to state %d confidence %d", type,
        confidence, a.type, a.confidence);
}

void GXMotionState6::onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& d) {
  GXMutexGuard guard(fMutex);
  const GXClientLocation& l = d.location;
  if (fLogMotionStateReplay)
    GXLOG("Generic", kGXLogStatus, "Type, Speed, SpeedUncertainty, LocationTimestamp, %d, %f, %f, %f", l.type, l.speed,
          l.speedAccuracy, l.timestamp);
  if (notification == GXLocationProvider_Type::kNotificationLocationLeech && l.type == kGXLocationTypeGPS &&
      l.speed >= 0) {
    const float speed = static_cast<float>(l.speed);
    const float uncertainty = l.speedAccuracy > 0 ? static_cast<float>(l.speedAccuracy) : 1.5f;
    fClassifier.setGpsSpeed(speed, uncertainty, l.timestamp);
  }
  if (fCurrentActivity.type != A::kTypeUnknown) {
    const double timeDiff = GXCommonGetCurrentReferenceTime() - fLastBatchTime;
    if (timeDiff > kSensorTimeout) {
      GXLOG("Generic", kGXLogWarning, "Accel sensor timeout,timeDiff,%.1lf,issueing unknown", timeDiff);
      issueUnknownNotifications();
    }
  }
}

void GXMotionState6::onBluetoothNotification(int32_t notification, const GXBluetoothService_Type::NotificationData& d) {
  GXMutexGuard guard(fMutex);
  if (notification == GXBluetoothService_Type::kNotificationDisconnect) {
    fInCar = false;
    GXLOG("Generic", kGXLogStatus, "bluetooth device disconnected");
  } else if (notification == GXBluetoothService_Type::kNotificationConnect) {
    fInCar = false;
    for (uint32_t car : kCarDeviceTypes) fInCar = fInCar || d.device.deviceType == car;
    if (fInCar) GXLOG("Generic", kGXLogStatus, "currently connected to car bluetooth device - assuming in car");
    else GXLOG("Generic", kGXLogStatus, "no car bluetooth device connected");
  }
}

void GXMotionState6::onDaemonStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& d) {
  GXMutexGuard guard(fMutex);
  if (notification == GXDaemonStatus_Type::kNotificationSleep || notification == GXDaemonStatus_Type::kNotificationWake) {
    GXLOG("Generic", kGXLogStatus, "Issuing unknown notifications");
    issueUnknownNotifications();
  } else if (notification == GXDaemonStatus_Type::kNotificationBattery) {
    GXLOG("Generic", kGXLogStatus, "Power status, connected,%d.", d.battery.connected ? 1 : 0);
    fClassifier.fMountedInfo.isPluggedIn = d.battery.connected;
  }
}
