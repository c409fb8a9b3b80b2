// GXMotionState7: the motion state service over the motion coprocessor (or
// its emulation).
//
// Each motion state the coprocessor reports (notification 0; earlier states
// of a batch as 1) is converted (GXMotionStateUtils::convert). A new current
// state that is not similar to the current activity is published (0, 1, 2)
// and fed to the dominant activity; batched states are recorded and fed to
// the dominant history without publication. Every recorded state passes the
// Wi-Fi motion-state filter (location-aided slow walking against cycling;
// on only with the motion calibration service authorized and a coprocessor
// of version 2 or later, or "MotionStateForceWifiFilter"), then the 75-second
// motion-state filter, into "MotionStateHistory" through the aggregator
// (expiry 604800 s, divided by "MotionStateSpeedUpRate" above 1; a daily
// pass, "MotionStateAggregateTimerInterval"; none with
// "MotionStateDisableAggregation").
//
// Range queries answer from the history. An external client's query is
// written as "LastMotionStateQuery" to the daemon cache: for the following
// "MotionStateActiveScanValidRange" seconds (7 days) active scanning follows
// the location decision; otherwise it is on only with
// "MotionStateForceActiveWSB". While the screen is unlocked the Wi-Fi filter
// is flushed 10 s after the unlock and every 30 s.
//
// Threading: the service's silo, under the notifier's mutex; the coprocessor
// dispatchers copy each state into the silo.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiMotionStateFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateRecorderDb.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXIntersiloProxy;
class GXServiceLocationProvider;
namespace GXBundleLocationProvider_Type {
class Client;
}
namespace GXFilteredLocationController_Type {
class Client;
}

class GXMotionState7 : public GXMotionState {
 public:
  using MotionState = GXMotionCoprocessorInterface::MotionState;
  using MotionStateUpdate = GXMotionCoprocessorInterface::MotionStateUpdate;
  using QuilletVersion = std::function<int32_t()>;
  static constexpr const char* kMotionCalibrationKey =
      "com.zarvo.geofixd.bundle-/System/Library/LocationBundles/MotionCalibration.bundle";
  static constexpr double kDefaultExpiration = 604800.0;
  // Past the filter's 75 s, so that the release timer finds its state due.
  static constexpr double kReleaseMargin = 0.001;

  // `quilletVersion` answers the coprocessor's version (the sensor
  // interface's by default).
  GXMotionState7(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor,
                 QuilletVersion quilletVersion = nullptr);
  ~GXMotionState7() override;

  void shutdown() override;
  size_t queryMotionStates(bool isFromInternalClient, double start, double end,
                           std::vector<GXMotionActivity>& activities) override;

  // In the silo: notifications 0 and 1 of the coprocessor.
  void onMotionState(const MotionState& state);
  void onBatchedMotionState(const MotionState& state);
  void onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& data);
  void onDaemonStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data);

  bool checkAuthorization();
  bool isRecentMotionStateQuery(double last, double now);
  void updateStateOnAuthorization(bool authorized, bool recentQuery);

  // Inspection, in the silo.
  bool locationAuthorized() const { return fLocationAuthorized; }
  bool activeScanning() const { return fActiveScanning; }
  bool wifiFilterEnabled() const { return fWifiFilter.enabled(); }
  double lastMotionStateQuery() const { return fLastMotionStateQuery; }
  const GXActivityAggregator<MotionState>& aggregator() const { return fAggregator; }
  const std::shared_ptr<GXMotionStateRecorderDb>& recorderDb() const { return fRecorderDb; }
  const GXMotionStateFilter& motionStateFilter() const { return fMotionStateFilter; }
  double wifiFlushTimerNextFire() const;
  double filterReleaseTimerNextFire() const;
  bool hasAggregateTimer() const { return fAggregateTimer != nullptr; }
  bool hasFilteredLocationClient() const { return fFilteredLocationClient != nullptr; }

 protected:
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

 private:
  void recordMotionState(const MotionState& state);
  void armFilterReleaseTimer();
  void onFilterReleaseTimer();
  void onWifiFlushTimer();
  void setUpAggregateOnTimer();
  void logLocation(int32_t notification, const GXClientLocation& location);
  void destroyFilteredLocationClient();

  GXMotionCoprocessorInterface* fCoprocessor;
  QuilletVersion fQuilletVersion;
  std::unique_ptr<GXMotionNotifier::SiloDispatcher<MotionStateUpdate>> fCurrentDispatcher;
  std::unique_ptr<GXMotionNotifier::SiloDispatcher<MotionStateUpdate>> fEarlierDispatcher;
  std::shared_ptr<GXMotionStateRecorderDb> fRecorderDb;
  GXActivityAggregator<MotionState> fAggregator;
  std::shared_ptr<GXTimer> fAggregateTimer;
  bool fDetailedLogging = true;
  bool fLocationAuthorized = false;
  bool fActiveScanning = false;
  bool fForceActiveWSB = false;
  bool fForceWifiFilter = false;
  double fLastMotionStateQuery = 0;
  double fActiveScanValidRange = 604800.0;
  std::shared_ptr<GXTimer> fFilterReleaseTimer;
  std::shared_ptr<GXTimer> fWifiFlushTimer;
  GXMotionStateFilter fMotionStateFilter{true};
  GXWifiMotionStateFilter fWifiFilter;
  std::unique_ptr<GXServiceLocationProvider> fMotionCalibrationProvider;
  std::unique_ptr<GXBundleLocationProvider_Type::Client> fMotionCalibrationClient;
  std::unique_ptr<GXFilteredLocationController_Type::Client> fFilteredLocationClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  std::shared_ptr<GXIntersiloProxy> fAuthorizationCache;
};
