// GXLocationFilterController: everything the location controller applies to a
// fix after arbitration: the integrity monitor, the dual-mode Kalman filter,
// map matching (road and outdoor engines) and the vehicle speed filter. It
// feeds the filter and the monitor with motion activity, tells the filter when
// the serving cell stops being active (sleep, lost registration, active call)
// and decides whether the map-matching engines may use the network (thermal
// level, battery saver, signal environment, maps application in front).
//
// A plain member object of the location controller, built, used and destroyed
// in the controller's silo; every operation and callback runs there and the
// callbacks check it on entry. It owns no thread, timer or lock.
//
// Inputs arrive as the on...Notification callbacks. The daemon status
// (sleep, wake, thermal level, battery saver) and the telephony service
// (registration and call status) are subscribed to here when they are
// vended; the motion-state, signal-environment and app-monitor services
// deliver through the same callbacks once they exist on this platform (until
// then the location controller or a test calls them).
//
//   GXLocationFilterController filters(silo);        // in the silo
//   if (filters.integrityMonitor().updateIM(fix)) return;
//   if (filters.updateKalmanFilter(fix)) filters.getKalmanFilteredLocation(fix);
//   filters.mapMatch(fix, extra);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
#include "geofixd/Daemon/Providers/Location/GXDualModeKalmanFilter.h"
#include "geofixd/Daemon/Providers/Location/GXIntegrityMonitor.h"
#include "geofixd/Daemon/Providers/Location/GXVehicleSpeedFilter.h"
#include "geofixd/Daemon/Providers/Location/MapMatching/GXMapMatchingEngine.h"
#include "geofixd/Daemon/Providers/Location/MapMatching/GXOutdoorMatchingEngine.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXTelephonyService.h"

class GXNotifierClientBase;

class GXLocationFilterController {
 public:
  // The network-usage policy of the map-matching engines.
  struct MapMatcherNetworkUsage {
    int32_t thermalLevel = -1;
    int32_t thermalHighThreshold = 5;
    int32_t thermalLowThreshold = 3;
    bool thermalVoteToAllow = true;
    bool batterySaverMode = false;
    bool isMapsForeground = false;
    bool allowNetworkUsage = true;
    int32_t signalEnv = 0;

    void setThermalLevel(int32_t level);
    void setBatterySaverMode(bool on);
    void setSignalEnvironment(int32_t type);
    void setMapsForeground(bool foreground);
    void log() const;

   private:
    void recompute();
  };

  // What the platform offers; the one-argument constructor asks the platform.
  struct PlatformSupport {
    bool mapMatching = false;
    bool outdoorMatching = false;
  };

  // Motion notifications of the motion-state service.
  enum MotionNotification : int32_t {
    kNotificationMovementCoarse = 0,
    kNotificationContext = 1,
    kNotificationContextSpectator = 2,
  };
  // App-monitor notifications.
  enum AppNotification : int32_t {
    kAppTerminated = 1,
    kAppBackgroundRunning = 3,
    kAppForegroundRunning = 4,
  };

  explicit GXLocationFilterController(std::shared_ptr<GXSilo> silo);
  GXLocationFilterController(std::shared_ptr<GXSilo> silo, const PlatformSupport& support);
  ~GXLocationFilterController();

  GXLocationFilterController(const GXLocationFilterController&) = delete;
  GXLocationFilterController& operator=(const GXLocationFilterController&) = delete;

  // The Kalman filter on `fix`; on success the output keeps the fix's timestamp.
  bool updateKalmanFilter(const GXClientLocation& fix);
  // The last filter output; true when it has a valid accuracy.
  bool getKalmanFilteredLocation(GXClientLocation& location);
  bool getKalmanPrediction(double time, GXClientLocation& location);
  void clearAll();

  // Map matches GPS, Accessory and GPSCoarse fixes (NMEA with
  // "EnableNMEAMapMatching") when the platform supports it; true when matched.
  bool mapMatch(GXClientLocation& fix, GXClientLocationPrivate& extra);
  void startMapMatching();
  void stopMapMatching();
  void resetMapMatching();
  void setMapMatchingRouteHints(const std::shared_ptr<GXMapMatchingRouteHints>& hints);
  void getMapMatchingUsage(const std::shared_ptr<GXMapMatchingUsageQuery>& query);
  void onGpsSignalQuality(int32_t quality);

  void updateVehicleSpeed(double time, double speed, bool& publish, double& filteredSpeed);
  void updateVehicleSpeedWithLocation(const GXClientLocation& fix, bool& publish, double& speed);

  // ---- inputs ----
  void onMotionNotification(int32_t notification, const GXMotionActivity& activity);
  void onDaemonStatusNotification(GXDaemonStatus_Type::Notification notification,
                                  const GXDaemonStatus_Type::NotificationData& data);
  void onSignalEnvironmentNotification(int32_t type);
  // `name`: one of GXTelephonyService's notification names.
  void onTelephonyNotification(const std::string& name);
  void onAppMonitorNotification(int32_t notification, const std::string& bundleIdentifier);

  // Tells the engines whether they may use the network.
  void applyNetworkUsage();

  // ---- for the location controller and diagnostics ----
  GXIntegrityMonitor& integrityMonitor() { return fIntegrityMonitor; }
  GXDualModeKalmanFilter& kalmanFilter() { return fKalmanFilter; }
  GXMapMatchingEngine* mapMatchingEngine() { return fMapMatchingEngine.get(); }
  GXOutdoorMatchingEngine* outdoorMatchingEngine() { return fOutdoorMatchingEngine.get(); }
  const MapMatcherNetworkUsage& networkUsage() const { return fNetworkUsage; }
  bool isSleeping() const { return fSleeping; }
  // The motion notification the controller listens to (Context or ContextSpectator).
  MotionNotification motionNotification() const { return fMotionNotification; }

  // Replaces the clock (absolute time in seconds); for tests.
  void setClockForTesting(std::function<double()> clock) { fClock = std::move(clock); }

 private:
  double now() const;
  void setMapsMode(bool on);

  GXIntegrityMonitor fIntegrityMonitor;
  std::shared_ptr<GXSilo> fSilo;
  GXDualModeKalmanFilter fKalmanFilter;
  GXClientLocation fLastFilteredLocation;
  std::unique_ptr<GXMapMatchingEngine> fMapMatchingEngine;
  std::unique_ptr<GXOutdoorMatchingEngine> fOutdoorMatchingEngine;
  bool fPlatformSupportsMapMatching = false;
  bool fEnableNMEAMapMatching = false;
  bool fEnableVerboseMapMatching = true;
  bool fPlatformSupportsOutdoorMatching = false;
  GXVehicleSpeedFilter fVehicleSpeedFilter;
  GXClientLocation fMapMatchingInput;
  double fLowVehicleSpeed = -1;
  double fLowVehicleSpeedTime = 0;
  double fSleepTime = 0;
  double fLastKalmanInputTime = 0;
  double fWakeTime = 0;
  bool fSleeping = false;
  bool fIgnoreSignalEnvironment = false;
  MapMatcherNetworkUsage fNetworkUsage;
  MotionNotification fMotionNotification = kNotificationContextSpectator;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  std::unique_ptr<GXTelephonyService_Type::Client> fTelephonyClient;
  std::unique_ptr<GXNotifierClientBase> fSignalEnvironmentClient;
  std::function<double()> fClock;
};
