#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManager.h"

#include <algorithm>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

constexpr const char* kCategory = "Generic";
namespace LP = GXLocationProvider_Type;

}  // namespace

GXOdometerAlarmManager::GXOdometerAlarmManager(std::shared_ptr<GXSilo> silo)
    : fSilo(silo), fMutex("GXOdometerAlarmManager", true, silo),
      fFireQueue(plat::SerialQueue::create("GXOdometerAlarmManager.fire")) {
  // A program without the location controller (a test) hands readings in itself.
  if (GXServiceVendor::isServiceEnabled("GXLocationController")) {
    fLocationClient = GXLocationController_Type::Client::create(
        [](int32_t, const LP::Notification& n, const NotificationData& d, void* context) {
          static_cast<GXOdometerAlarmManager*>(context)->onLocationNotification(n, d);
        },
        this, silo);
    fLocationClient->registerForNotification(LP::kNotificationLocationLeech);
  }
  fGpsClient = GXGpsController_Type::Client::create(
      [](int32_t, const LP::Notification& n, const NotificationData& d, void* context) {
        static_cast<GXOdometerAlarmManager*>(context)->onGpsNotification(n, d);
      },
      this, silo);
}

GXOdometerAlarmManager::~GXOdometerAlarmManager() {
  {
    GXMutexGuard guard(fMutex);
    fAlarms.clear();
    fCurrentlyScheduled.reset();
  }
  fLocationClient.reset();
  fGpsClient.reset();
}

void GXOdometerAlarmManager::onLocationNotification(const LP::Notification& notification,
                                                    const NotificationData& data) {
  if (notification == LP::kNotificationLocationLeech) {
    handleVodeduzuZata(data);
  } else if (notification == LP::kNotificationLocation) {
    GXLOG_ERROR("BATCH: Should not be registered for location\n");
    handleVodeduzuZata(data);
  } else {
    GXLOG_ERROR("BATCH: Unexpected notification: %d\n", static_cast<int>(notification));
  }
}

void GXOdometerAlarmManager::onGpsNotification(const LP::Notification& notification, const NotificationData& data) {
  if (notification == LP::kNotificationOdometer) {
    handleOdometerData(data);
  } else {
    GXLOG_ERROR("BATCH: Unexpected notification: %d\n", static_cast<int>(notification));
  }
}

void GXOdometerAlarmManager::addAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm) {
  if (!alarm) return;
  GXMutexGuard guard(fMutex);
  // Behind every alarm of a lower or equal target: the list stays ascending.
  auto at = std::upper_bound(fAlarms.begin(), fAlarms.end(), alarm->distance(),
                             [](double target, const auto& a) { return target < a->distance(); });
  fAlarms.insert(at, alarm);
  reschedule();
}

void GXOdometerAlarmManager::removeAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm) {
  GXMutexGuard guard(fMutex);
  fAlarms.erase(std::remove(fAlarms.begin(), fAlarms.end(), alarm), fAlarms.end());
  reschedule();
}

std::shared_ptr<GXOdometerAlarm> GXOdometerAlarmManager::firstAlarm() const {
  GXMutexGuard guard(fMutex);
  return fAlarms.empty() ? nullptr : fAlarms.front();
}

void GXOdometerAlarmManager::reschedule() {
  GXMutexGuard guard(fMutex);
  std::shared_ptr<GXOdometerAlarm> first = firstAlarm();
  if (first == fCurrentlyScheduled) return;
  if (first) {
    LP::RegInfo info;
    info.odometerTarget = first->distance();
    fGpsClient->registerForNotification(LP::kNotificationOdometer, info);
  } else {
    fGpsClient->unregisterForNotification(LP::kNotificationOdometer);
  }
  fCurrentlyScheduled = std::move(first);
}

void GXOdometerAlarmManager::handleVodeduzuZata(const NotificationData& data) {
  GXMutexGuard guard(fMutex);
  // A batch counts by its first fix; one without companion records has none.
  double reading = data.locationPrivate.odometer;
  if (const std::shared_ptr<GXBatchedLocations>& batch = data.batchedLocations) {
    const GXClientLocationPrivate* records = batch->privateLocations();
    reading = records != nullptr && batch->count() > 0 ? records[0].odometer : -1;
  }
  if (reading >= 0) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: received locations w/ odometer: %f, %f\n", reading,
          data.locationPrivate.odometer);
    if (reading < fLastOdometer) {
      GXLOG(kCategory, kGXLogWarning, "BATCH: odometer ran from %f to %f\n", fLastOdometer, reading);
      reset();
    } else {
      // The fix's own reading, the latest; a batch notification whose own
      // record carries none goes by its first fix rather than by -1, which
      // would hide the next restart.
      handleOdometer(data.locationPrivate.odometer >= 0 ? data.locationPrivate.odometer : reading);
    }
  } else if (!fAlarms.empty()) {
    GXLOG(kCategory, kGXLogWarning,
          "BATCH: Received a location (%s) without an odometer while odometer alarm was set\n",
          GXLocationTypeShortName(data.location.type));
  }
}

void GXOdometerAlarmManager::handleOdometerData(const NotificationData& data) {
  GXMutexGuard guard(fMutex);
  const double reading = data.spareDouble;
  if (reading <= 0) {
    GXLOG(kCategory, kGXLogWarning, "BATCH: odometer reset: %.2f\n", reading);
    reset();
  } else {
    GXLOG(kCategory, kGXLogStatus, "BATCH: received odometer: %f\n", reading);
    handleOdometer(reading);
  }
}

void GXOdometerAlarmManager::handleOdometer(double reading) {
  GXMutexGuard guard(fMutex);
  while (!fAlarms.empty() && fAlarms.front()->distance() < reading) {
    std::shared_ptr<GXOdometerAlarm> due = fAlarms.front();
    fAlarms.erase(fAlarms.begin());
    fireLater(due, reading, false);
  }
  fLastOdometer = reading;
  reschedule();
}

void GXOdometerAlarmManager::reset() {
  GXMutexGuard guard(fMutex);
  for (const std::shared_ptr<GXOdometerAlarm>& alarm : fAlarms) fireLater(alarm, -1.0, true);
  fAlarms.clear();
  fLastOdometer = 0;
}

void GXOdometerAlarmManager::fireLater(const std::shared_ptr<GXOdometerAlarm>& alarm, double distance, bool failed) {
  GXLOG(kCategory, kGXLogStatus, "BATCH: firing odometer alarm %s at %.1f\n", alarm->description().c_str(), distance);
  fFireQueue->async([alarm, failed] {
    if (!failed) {
      alarm->fire(nullptr);
      return;
    }
    const GXOdometerAlarm::Error error{kErrorOdometerReset, "The odometer was reset (kGXErrorDomain error 11)"};
    alarm->fire(&error);
  });
}

void GXOdometerAlarmManager::afterFires(std::function<void()> block) { fFireQueue->async(std::move(block)); }
