// GXFenceMonitor: decides, for every fence the fence manager hands it, when
// the device enters or leaves it, and publishes kNotificationFenceStatusChange.
//
// What runs where:
// - A member object of the fence manager, built, called and destroyed in the
//   manager's silo; every operation runs there. The notifier's recursive
//   mutex is the monitor's lock; operations ending in _nl assert it is held.
// - Starting, stopping and per-fence location handling never run inside the
//   caller: they are queued on the serial queue
//   "com.zarvo.geofixd.FenceMonitor.LowPriority", whose worker carries each
//   item into the silo synchronously, so items run one at a time in order,
//   after the code that queued them has returned. Items queued for a monitor
//   that is gone are dropped.
// - It watches the location controller's fixes (3, 4 and 9) while it has
//   fences and never asks for fixes; when a trigger (sub-monitors, car
//   Bluetooth, power, airplane mode, timers) suggests a boundary may have
//   been crossed it asks the Wi-Fi location provider for one low-priority
//   fix under a watchdog.
// - Its timers are persistent wake timers ("FenceTrigger",
//   "FenceTriggerDeAss", "FenceContTrack", "FenceSettledTimer",
//   "FenceLocWatchdog") firing in the silo; the consolidated trigger is a
//   run-loop timer on the daemon run loop that hops into the silo. Queued
//   work and timers reach the monitor through a GXWeakPtr only.
//
//   GXFenceMonitor monitor(silo);                       // in the silo
//   auto client = GXFenceMonitor_Type::Client::create(&monitor, &onStatus, this, silo);
//   client->registerForNotification(GXFenceMonitor_Type::kNotificationFenceStatusChange);
//   monitor.startMonitoringFences({fence});
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorContinuous.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitor.h"
#include "geofixd/Shared/GXBluetoothService_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXFenceMonitorAdapter;
class GXPersistentTimer;
class GXPowerAssertion;
class MVActivityAlarm;
namespace plat {
class RunLoopTimer;
class SerialQueue;
namespace mapframe {
class LocationShifter;
}
}  // namespace plat
namespace GXLocationController_Type {
class Client;
}
namespace GXBluetoothService_Type {
class Client;
}
namespace GXWifiService_Type {
class Client;
}
namespace GXFenceMonitorCell_Type {
class Client;
}
namespace GXFenceMonitorWifi_Type {
class Client;
}
namespace GXFenceMonitorContinuous_Type {
class Client;
}

class GXFenceMonitor : public GXFenceMonitorNotifier {
 public:
  using Fence = GXFenceManager_Type::Fence;
  using FencesVector = GXFenceManager_Type::FencesVector;
  using FenceMonitoringStatus = GXFenceMonitorLogic::FenceMonitoringStatus;
  using MonitoredFencesIter = GXFenceMonitorLogic::MonitoredFencesIter;

  enum RequiredAction : int32_t {
    kRequiredActionNone = 0,
    kRequiredActionStartMonitorNow = 1,
    kRequiredActionHanldeLocation = 2,
    kRequiredActionHandleNoApsArea = 3,
    kRequiredActionCheckContinousEngagement = 4,
    kRequiredActionStopMonitoring = 5,
  };

  // One unit of deferred work.
  struct FenceMonitorLowPriorityAction {
    GXFenceMonitor* pThis = nullptr;
    int32_t requiredAction = kRequiredActionNone;
    FenceMonitoringStatus status;
    Fence fence;
    GXTypeLocation location;
  };

  // Recent-event bits of the events mask.
  enum EventBit : int {
    kEventCarBluetooth = 0,
    kEventContinuousTrackingTimer = 1,
    kEventLocationWatchdog = 5,
    kEventWatchdogGps = 6,
    kEventTether = 9,
    kEventCellFix = 10,
    kEventWifiFix = 11,
    kEventPreciseFix = 12,
  };

  static constexpr double kFenceMonitorFarFarAway = 50000.0;
  static constexpr double kMaxFenceRadius = 2128000.0;
  static constexpr double kSettledTimerInterval = 300.0;
  static constexpr double kTravelSpeed = 45.0;  // m/s assumed since the last dispatch

  // In `silo`, for its whole life. Reads the settings and the routine and
  // activity alarm services once.
  explicit GXFenceMonitor(std::shared_ptr<GXSilo> silo);
  ~GXFenceMonitor() override;

  // ---- the fence manager's interface ----
  void startMonitoringFences(const FencesVector& fences);
  void stopMonitoringFences(const FencesVector& fences);
  void stopMonitoringAllFences();
  void handleMonitoringDataChanged(const Fence& fence);
  bool canPerformMonitoringForFence(const Fence& fence, Fence& suggested);
  GXFenceManager_Type::FenceStatus getCurrentFenceState(const Fence& fence);
  void getMonitoredGeoRegions(GXFenceManager_Type::CombinedFencesList& out, const GXTypeLocation& location);
  void shutdown() override;

  // ---- start and stop ----
  void startMonitoring(const Fence& fence, const FenceMonitoringStatus& status);
  void startMonitoringNow_nl(const Fence& fence, const FenceMonitoringStatus& status);
  void restartMonitoringForAllFences_nl();
  void stopMonitoringAFence_nl(MonitoredFencesIter it);
  void stopMonitoringAFenceNow_nl(const FenceMonitorLowPriorityAction& action);
  void onExecuteLowPriorityAction(const FenceMonitorLowPriorityAction* action);

  // ---- locations ----
  void onLocationNotification(const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::NotificationData& data);
  void handleLocation(const GXTypeLocation& location);
  void handleLocation(const GXTypeLocation& location, const Fence& fence);
  void handleLocation_nl(const GXTypeLocation& location, MonitoredFencesIter it);
  int32_t getAvailableTech_nl();
  int32_t getRequiredTechLevel(MonitoredFencesIter it, const GXTypeLocation& location);
  void adjustTechLevel_nl(MonitoredFencesIter it, int32_t options, bool statusChanged);
  void startSettled(const Fence& fence);
  void stopSettled(const Fence& fence);
  bool shiftLocationForFence(const Fence& fence, GXTypeLocation& location);

  // ---- triggers, scans and the location watchdog ----
  void triggerReceived(const char* reason, bool needWatchdog);
  void triggerReceivedNow();
  void onConsolidatedTrigger(plat::RunLoopTimer* timer);
  void requestScan();
  bool requestWifiLocationUpdate(const char* reason);
  void scheduleLocationWatchdog(double delay);
  void cancelLocationWatchdog();
  void onLocationWatchdogExpired(GXPersistentTimer& timer);
  void handleNoWifiApsArea(const FenceMonitorLowPriorityAction& action);
  void scheduleNextTriggerWake(const char* reason, bool resetCount, double eventTime);
  void cancelTriggerWake();
  void onDelayedTriggerTimer(GXPersistentTimer& timer);
  void scheduleNextDeassociationDelayedTrigger(double eventTime);
  void cancelDeassociationDelayedTrigger();
  void onDeAssTriggerTimer(GXPersistentTimer& timer);
  uint32_t getRecentEvents();

  void onCellMonitorNotification(const GXFenceMonitor_Type::Notification& notification,
                                 const GXFenceMonitor_Type::NotificationData& data);
  void onWifiMonitorNotification(const GXFenceMonitor_Type::Notification& notification,
                                 const GXFenceMonitor_Type::NotificationData& data);
  void onContinuousMonitorNotification(const GXFenceMonitor_Type::Notification& notification,
                                       const GXFenceMonitor_Type::NotificationData& data);
  void onBluetoothNotification(const GXBluetoothService_Type::Notification& notification,
                               const GXBluetoothService_Type::NotificationData& data);
  void onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                            const GXDaemonStatus_Type::NotificationData& data);
  void onWifiNotification(const GXWifiService_Type::Notification& notification,
                          const GXWifiService_Type::NotificationData& data);

  // ---- continuous tracking and settled monitoring ----
  void engageContinuousTrackingIfNeeded();
  void scheduleNextTrackingWake();
  void cancelTrackingWake();
  void onContinousTrackingTimer(GXPersistentTimer& timer);
  void checkPostponeContinuousTracking(int32_t locationType, bool acceptCell);
  void createActivityAlarm(const char* reason);
  void releaseActivityAlarm(const char* reason);
  void onActivityAlarm(MVActivityAlarm& alarm, const char* error);
  void monitorSettled(bool on);
  void scheduleSettledTimer();
  void cancelSettledTimer();
  void onSettledTimerExpired(GXPersistentTimer& timer);
  void handleSettled();
  void onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger);

  // ---- for tests and the sub-monitors' owners, in the silo ----
  GXFenceMonitorCell& cellMonitor() { return fCellMonitor; }
  GXFenceMonitorWifi& wifiMonitor() { return fWifiMonitor; }
  const GXFenceMonitorLogic::MonitoredFences& monitoredFences() const { return fMonitoredFences; }
  bool isSubscribedToLocations() const { return fLocationSubscribed; }
  int32_t settledState() const { return fSettledState; }
  const GXTypeLocation& lastLocation() const { return fLastLocation; }
  double nextTrackingWake() const { return fNextTrackingWake; }
  int32_t waitingForLocationCount() const { return fIsWaitingForLocationCount; }
  double minDistanceToFence() const { return fMinDistanceToFence; }
  void setMinDistanceToFence(double distance, double timestamp) {
    fMinDistanceToFence = distance;
    fMinDistanceToFenceTimestamp = timestamp;
  }

 private:
  void submit(FenceMonitorLowPriorityAction action);
  void submitAction(int32_t requiredAction);
  // Estimated distance to the nearest fence at `t`, horizon `h` seconds.
  double estimatedDistance(double t, double horizon) const;
  bool isWifiPowered();
  bool isWifiTrackingAvailable();
  bool locationServicesEnabled() const;
  void readSettings();
  void makeTimers();

  std::shared_ptr<GXSilo> fSilo;
  std::shared_ptr<plat::SerialQueue> fLowPriorityQueue;
  GXFenceMonitorLogic::MonitoredFences fMonitoredFences;
  GXFenceManager_Type::CombinedFencesList fCombinedFences;
  GXTypeLocation fLastLocation;
  GXTypeLocation fLastHandledLocation;
  GXFenceMonitorCell fCellMonitor;
  GXFenceMonitorWifi fWifiMonitor;
  GXFenceMonitorContinuous fContinuousMonitor;
  GXFenceMonitorLogic fLogic;
  int32_t fSettledState = 0;

  std::unique_ptr<GXBluetoothService_Type::Client> fBluetoothClient;
  std::unique_ptr<GXLocationProvider_Type::Client> fLocationClient;
  std::unique_ptr<GXFenceMonitorCell_Type::Client> fCellMonitorClient;
  std::unique_ptr<GXFenceMonitorWifi_Type::Client> fWifiMonitorClient;
  std::unique_ptr<GXWifiService_Type::Client> fWifiClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fStatusClient;
  std::unique_ptr<GXFenceMonitorContinuous_Type::Client> fContinuousMonitorClient;
  bool fLocationSubscribed = false;
  std::shared_ptr<GXRoutineMonitor> fRoutineMonitor;

  bool fUseCellPositioning = true;
  bool fUseWifiPositioning = true;
  bool fUseGpsPositioning = true;
  bool fUseCrowfootPositioning = true;
  bool fUseContinuousPositioning = true;
  bool fIssueDelayedTriggers = true;
  bool fIsContinuousTrackingEngaged = false;
  std::unique_ptr<GXPersistentTimer> fTriggerTimer;
  std::unique_ptr<GXPersistentTimer> fDeAssTriggerTimer;
  std::unique_ptr<GXPersistentTimer> fContTrackTimer;
  double fNextTrackingWake = 0;
  double fLastScanRequestTime = 0;
  std::unique_ptr<GXPersistentTimer> fLocWatchdogTimer;
  std::unique_ptr<GXPowerAssertion> fWatchdogPowerAssertion;
  bool fIsLocationWatchdogNeeded = false;
  double fLastWifiOffWatchdogTime = 0;
  std::unique_ptr<GXLocationProvider_Type::Client> fGpsClient;
  double fLastGpsSessionStart = 0;
  int32_t fIsWaitingForLocationCount = 0;
  int32_t fScanRetryCounter = 0;
  double fLastWatchdogFired = 0;
  int32_t fDelayedTriggerCount = 0;
  int32_t fDelayedTriggerCountMax = 3;
  double fDelayedTriggerIntervalSeconds = 100.0;
  double fWakeIntervalSeconds = 900.0;
  bool fIsAirplaneMode = false;
  double fMinDistanceToFence = 0;
  double fMinDistanceToFenceTimestamp = 0;
  bool fIsConsolidateTriggersEnabled = true;
  bool fIsScheduleContTrackingWakes = true;
  bool fIsTriggerOnTether = true;
  double fRecentContTimerGpsWindow = 90.0;
  double fConsolidatedTriggersTimeInterval = 2.0;
  std::shared_ptr<plat::RunLoopTimer> fConsolidatedTrigger;
  bool fIsConsolidatedTriggerPending = false;
  int32_t fNormalScan = 12;
  int32_t fLowPriorityScan = 6;
  double fLastTriggerTime = 0;
  bool fIsMonitoringSettled = false;
  std::unique_ptr<GXPersistentTimer> fSettledTimer;
  double fEventTimes[13] = {};  // indexed by EventBit
  bool fIsUseActivityAlarm = false;
  // Moving again after 15 minutes at rest.
  static constexpr uint32_t kActivityAlarmTrigger = 6;
  static constexpr double kActivityAlarmDuration = 900.0;
  std::shared_ptr<MVActivityAlarm> fActivityAlarm;
  GXDistanceCalc fDistanceCalc;
  std::shared_ptr<GXFenceMonitorAdapter> fAdapter;
  std::unique_ptr<plat::mapframe::LocationShifter> fLocationShifter;
  // Process-wide "time since this handler last ran" readings.
  double fLastWatchdogHandlerRun = -1;
  double fLastDelayedTriggerRun = -1;
  double fLastDeAssTriggerRun = -1;
  double fLastContTrackRun = -1;

  GXWeakFactory<GXFenceMonitor> fWeak;  // last member
};
