// GXFenceMonitorWifi: the Wi-Fi fence monitor, the fence monitor's
// sub-monitor that lets the Wi-Fi chip watch the monitored fences while the
// device sleeps. A notifier named "GXFenceMonitorWifi", a member object of
// the fence monitor, called directly in its silo.
//
// Fence changes, data changes and an airplane mode change arm one
// recalculation 5 s later (one however many arrive); it chooses entry and
// exit networks with GXFenceMonitorWifiLogic around the current location and
// programs them, with an exit scan count, into the Wi-Fi service's background
// scanner (or its fence scanner with "FenceWifiScannerEnabled"). The count is
// 3 scans, 6 with exit networks but nothing visible, plus the exits of the
// current exit sequence once it lasted (d - 1) x 45 - 10 s; never above 10,
// 0 in airplane mode; a sequence older than an hour starts over.
//
// Background entries and exits, roams, power changes, joining and losing
// Wi-Fi (not while about to sleep) and waking publish triggers; they only
// mark that a recalculation is wanted, which recalculateIfNeeded (called by
// the fence monitor after it handled the trigger) arms. Wi-Fi events are
// ignored in airplane mode or with location services off. The power
// assertion "GXFenceMonitorWifi" (300 s) is held from an event or a request
// until the recalculation is done.
//
// Every operation runs in the fence monitor's silo under the notifier's
// recursive lock; it calls the Wi-Fi service and the daemon status
// synchronously in their silos and programs the scanner asynchronously.
//
//   GXFenceMonitorWifi wifi(silo);
//   wifi.startMonitoring(fence, true);   // watched for an entry
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogic.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogicExternal.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXTimer;
class GXWifiAccessPointLocationService;
namespace GXWifiService_Type {
class Client;
}

class GXFenceMonitorWifi : public GXFenceMonitorNotifier {
 public:
  using MonitoredFences = GXFenceMonitorWifiLogic::MonitoredFences;

  static constexpr double kRecalculationDelay = 5.0;
  static constexpr double kStaleScanAge = 120.0;
  static constexpr double kSequenceReset = 3600.0;
  static constexpr double kDelayedTriggerInterval = 900.0;
  static constexpr double kMaxNetworks = 180.0;
  static constexpr int kMaxExitScanCount = 10;

  explicit GXFenceMonitorWifi(std::shared_ptr<GXSilo> silo);
  ~GXFenceMonitorWifi() override;

  // Always true: the fence monitor's technology ladder ends with Wi-Fi.
  bool wifiMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location) const;
  // `isEntry`: the fence is to be watched for an entry. Always true.
  bool startMonitoring(const GXFenceManager_Type::Fence& fence, bool isEntry);
  bool stopMonitoring(const GXFenceManager_Type::Fence& fence);
  void handleMonitoringDataChanged(const GXFenceManager_Type::Fence& fence);
  // Arms a recalculation when an event asked for one; whether one did.
  bool recalculateIfNeeded();
  bool needsTracking() const { return fIsContinuousMonitoringNeeded; }
  // Bits 2 (reachability), 3 (roam), 4 (scan), 7 (background exit) and 8
  // (background entry) for events within `window` seconds of `time`.
  uint32_t getRecentEvents(double time, double window) const;
  void setAirplaneMode(bool on);
  void shutdown() override;

  // The recalculation timer's handler.
  void recalculateNow();

  const MonitoredFences& monitoredFences() const { return fFences; }
  bool isRecalculationPending() const { return fIsRecalculationPending; }
  bool isPowerAssertionHeld() const { return fPowerAssertion.refCount() > 0; }

 private:
  void recalculate();
  void calculateAPsForFences(std::vector<GXWifiService_Type::AccessPoint>& entry,
                             std::vector<GXWifiService_Type::AccessPoint>& exit,
                             const std::vector<GXWifiService_Type::AccessPoint>& visible, bool& needContinuous);
  void resetScanResult();
  void resetConsecutiveExits();
  void takePowerAssertionIfNeeded_nl(bool isRecalculate, const char* reason);
  void onWifiNotification(const GXWifiService_Type::Notification& n, const GXWifiService_Type::NotificationData& d);
  void onStatusNotification(const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d);
  void publish(GXFenceMonitor_Type::Notification n, const GXFenceMonitor_Type::NotificationData& d = {});
  static bool isWifiTrackingAvailable();
  double now() const;

  MonitoredFences fFences;
  bool fScanOnWake = true;
  std::shared_ptr<GXTimer> fRecalculationTimer;
  std::unique_ptr<GXWifiService_Type::Client> fWifiClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fStatusClient;
  bool fIsContinuousMonitoringNeeded = false;
  bool fIsRecalculate = false;
  bool fIsRecalculationPending = false;
  double fLastRecalculationTriggerTime = 0;
  GXPowerAssertion fPowerAssertion;
  double fSequenceStartTime = 0;
  uint32_t fSequenceCount = 0;
  bool fIsCountUpdated = false;
  std::vector<GXWifiService_Type::AccessPoint> fLastScanResult;
  double fLastScanResultTime = -1;
  bool fIsAirplaneMode = false;
  GXWifiService_Type::AssociationState fAssociationState;
  bool fIsWoW = false;
  double fLastDelayedTriggerTime = -1;
  double fLastReachabilityChangeTime = -1;
  double fLastBackgroundExitTime = -1;
  double fLastBackgroundEntryTime = -1;
  double fLastRoamTime = -1;
  double fLastScanTime = -1;
  std::unique_ptr<GXWifiAccessPointLocationService> fAccessPointLocationService;
  GXFenceMonitorWifiLogicExternal fLocationSource;
};
