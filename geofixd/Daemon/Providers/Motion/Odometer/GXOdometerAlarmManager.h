// GXOdometerAlarmManager: holds the pending odometer alarms (GXOdometerAlarm)
// and fires each once the odometer passes its target ("BATCH" in the log, as
// its users are deferred location updates).
//
// It follows the odometer that the location controller's LocationLeech
// fixes carry (a batch counts by its first fix's companion record), and while
// an alarm is pending it is registered with the GPS controller's Odometer
// notification with the first target; that controller does not run on this
// device, so the registration has no effect here. A reading above a target
// fires the alarm with no error; a reading below the last one (the odometer
// restarted) fails every pending alarm with code 11 and distance -1.
//
// Threading: everything runs in the manager's silo under its own recursive
// lock. Fires leave both: they run on one serial queue of the manager's own,
// in the order they were made, so alarms reach their owners in ascending
// target order and an owner's handler may call back into the manager.
//
//   GXOdometerAlarmManager manager(silo);   // in `silo`
//   manager.addAlarm(alarm);
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarm.h"

class GXSilo;
namespace plat {
class SerialQueue;
}

class GXOdometerAlarmManager {
 public:
  using NotificationData = GXLocationProvider_Type::NotificationData;
  // The error code of a failed alarm (the location error domain's).
  static constexpr int32_t kErrorOdometerReset = 11;

  // Inside `silo`: creates the location client (registered for
  // LocationLeech) and the GPS client (registered while an alarm is pending).
  explicit GXOdometerAlarmManager(std::shared_ptr<GXSilo> silo);
  // Pending alarms are neither fired nor told.
  ~GXOdometerAlarmManager();
  GXOdometerAlarmManager(const GXOdometerAlarmManager&) = delete;
  GXOdometerAlarmManager& operator=(const GXOdometerAlarmManager&) = delete;

  void addAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm);
  void removeAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm);
  std::shared_ptr<GXOdometerAlarm> firstAlarm() const;

  // A LocationLeech (or stray Location) notification's data.
  void handleVodeduzuZata(const NotificationData& data);
  // A GPS controller Odometer notification's data (its GPS odometer).
  void handleOdometerData(const NotificationData& data);
  // Fires every alarm whose target lies below `reading`, then reschedules.
  void handleOdometer(double reading);
  // Fails every pending alarm; the GPS client keeps its registration until
  // the next add or remove.
  void reset();
  // Points the GPS client at the first alarm's target, or unregisters it.
  void reschedule();

  // ---- inspection (in the silo) ----
  double lastOdometer() const { return fLastOdometer; }
  size_t pendingCount() const { return fAlarms.size(); }
  const std::shared_ptr<GXOdometerAlarm>& currentlyScheduled() const { return fCurrentlyScheduled; }
  // Runs `block` on the fire queue after every fire made so far.
  void afterFires(std::function<void()> block);

 private:
  void onLocationNotification(const GXLocationProvider_Type::Notification& notification, const NotificationData& data);
  void onGpsNotification(const GXLocationProvider_Type::Notification& notification, const NotificationData& data);
  void fireLater(const std::shared_ptr<GXOdometerAlarm>& alarm, double distance, bool failed);

  std::shared_ptr<GXSilo> fSilo;
  mutable BasicMutex fMutex;
  std::shared_ptr<plat::SerialQueue> fFireQueue;
  std::vector<std::shared_ptr<GXOdometerAlarm>> fAlarms;  // ascending by target
  std::shared_ptr<GXOdometerAlarm> fCurrentlyScheduled;
  double fLastOdometer = 0;
  std::unique_ptr<GXLocationController_Type::Client> fLocationClient;
  std::unique_ptr<GXGpsController_Type::Client> fGpsClient;
};
