/*
 * Feeds location fixes, vehicle speed, motion and device status into a Kalman filter, an integrity
 * monitor, a speed filter and up to two map-matching engines. Fixes enter through
 * updateKalmanFilter and mapMatch, while the other inputs arrive as notifications that adjust the
 * same filters and engines. Recent vehicle speed and the last fix given to map matching are kept
 * so that motion reports can be corrected before they are passed on. Thermal level, battery saver,
 * signal environment and the Maps app's state meet in one network-usage policy, and
 * applyNetworkUsage must follow a policy change for the engines to see it. The notification
 * handlers and the main fix entry points assert that they run inside the silo given at
 * construction.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationFilterController.h"

#include <cmath>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"

namespace {

constexpr const char* kCategory = "Location";
// About 60 km/h (16.6666 x 3.6). Speeds from zero up to this limit are remembered as evidence for
// the motion correction in onMotionNotification.
constexpr double kLowVehicleSpeed = 16.6666;  // m/s
constexpr const char* kMapsBundle = "com.zarvo.Maps";

// A free function because it runs while the constructor is delegating, before any member exists.
GXLocationFilterController::PlatformSupport askPlatform() {
  GXLocationFilterController::PlatformSupport support;
  // The platform information has no map-matching capability yet: road map
  // matching stays off until it has.
  support.mapMatching = false;
  support.outdoorMatching = GXPlatformInfo::instance().supportsOutdoorMatching();
  return support;
}

// Callers use value only when this returns true, so an absent key leaves the member's default in
// force.
bool readInt(const char* key, int& value) { return GXDaemonSettings::instance()->get(key, value, -1); }

}  // namespace

// ---- the network-usage policy ----

void GXLocationFilterController::MapMatcherNetworkUsage::recompute() {
  // This can only grant usage. Withdrawing it is left to the setters, so a call with battery saver
  // on and Maps in the background leaves the flag as it was.
  if (isMapsForeground) {
    allowNetworkUsage = true;
  } else if (!batterySaverMode && signalEnv != 1) {
    allowNetworkUsage = true;
  }
}

// Hysteresis: going above the high threshold withdraws the thermal vote, and only falling to the
// low threshold or below restores it. With high at 5 and low at 3, a step from 4 to 6 blocks
// usage, a step back to 4 changes nothing, and a step to 3 allows it again if the other conditions
// agree.
void GXLocationFilterController::MapMatcherNetworkUsage::setThermalLevel(int32_t level) {
  const int32_t previous = thermalLevel;
  if (previous <= thermalHighThreshold && level > thermalHighThreshold) {
    // Heat overrides everything, including Maps in the foreground.
    allowNetworkUsage = false;
    thermalVoteToAllow = false;
  } else if (previous > thermalLowThreshold && level <= thermalLowThreshold) {
    thermalVoteToAllow = true;
    recompute();
  } else if (thermalVoteToAllow) {
    recompute();
  }
  // Stored only after the branches, which detect a crossing by comparing the old level with the
  // new one.
  thermalLevel = level;
  log();
}

void GXLocationFilterController::MapMatcherNetworkUsage::setBatterySaverMode(bool on) {
  batterySaverMode = on;
  // With Maps in the foreground, turning battery saver on does not withdraw usage. Turning it off
  // grants usage only if neither heat nor signal environment 1 stands against it.
  if (on && !isMapsForeground) {
    allowNetworkUsage = false;
  } else if (thermalVoteToAllow && signalEnv != 1) {
    allowNetworkUsage = true;
  }
  log();
}

void GXLocationFilterController::MapMatcherNetworkUsage::setSignalEnvironment(int32_t type) {
  signalEnv = type;
  // Mirrors the battery saver rule: environment 1 blocks usage unless Maps is in front, and
  // another type grants it only when heat and battery saver both permit.
  if (type == 1 && !isMapsForeground) {
    allowNetworkUsage = false;
  } else if (thermalVoteToAllow && !batterySaverMode) {
    allowNetworkUsage = true;
  }
  log();
}

void GXLocationFilterController::MapMatcherNetworkUsage::setMapsForeground(bool foreground) {
  if (foreground != isMapsForeground) {
    isMapsForeground = foreground;
    // Both setters run again with their stored values because their outcome depends on
    // isMapsForeground, which therefore has to be set first. When Maps leaves the foreground with
    // battery saver on, this is what withdraws the usage that Maps had gained.
    setSignalEnvironment(signalEnv);
    setBatterySaverMode(batterySaverMode);
    // The setters alone would not grant usage in signal environment 1 or under battery saver. Maps
    // in front outranks both, but not the thermal vote.
    if (foreground && thermalVoteToAllow) allowNetworkUsage = true;
  }
  log();
}

void GXLocationFilterController::MapMatcherNetworkUsage::log() const {
  GXLOG(kCategory, kGXLogStatus,
        "GXMM,AllowNetworkUsage,%d,batterySaverMode,%d,thermalVoteToAllow,%d,signalEnv,%d,isMapsForeground,%d\n",
        allowNetworkUsage, batterySaverMode, thermalVoteToAllow, signalEnv, isMapsForeground);
}

// ---- construction ----

GXLocationFilterController::GXLocationFilterController(std::shared_ptr<GXSilo> silo)
    : GXLocationFilterController(std::move(silo), askPlatform()) {}

// Needs a non-null silo and must run inside it, since the clients created here are bound to that
// silo and their handlers assert it. Passing support explicitly selects the engines without asking
// the platform. The engines are built before the settings are read, because the verbose settings
// are handed straight to them.
GXLocationFilterController::GXLocationFilterController(std::shared_ptr<GXSilo> silo, const PlatformSupport& support)
    : fSilo(std::move(silo)) {
  GXASSERT(fSilo != nullptr);
  fSilo->assertInside();

  // Motion state: the always-on activity context where a motion coprocessor
  // provides it (none on this platform) or where it is asked for.
  int alwaysOn = 0;
  // Only the choice of notification is stored here; onMotionNotification accepts either of the
  // two.
  if (readInt("EnableAlwaysOnActivityContext", alwaysOn) && alwaysOn != 0) {
    fMotionNotification = kNotificationContext;
    GXLOG(kCategory, kGXLogStatus, "registered for kNotificationContext\n");
  } else {
    fMotionNotification = kNotificationContextSpectator;
    GXLOG(kCategory, kGXLogStatus, "registered for kNotificationContextSpectator\n");
  }

  // The daemon status service is part of every daemon build; a program
  // without it (a tool, a test) feeds the callback itself.
  const GXIntersiloServiceClass* statusClass = nullptr;
  GXServiceVendor::getKeyClassAndSiloForServiceWithName(&statusClass, nullptr, GXDaemonStatus::kServiceName);
  if (statusClass != nullptr) {
    fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
        [this](int32_t, const GXDaemonStatus_Type::Notification& notification,
               const GXDaemonStatus_Type::NotificationData& data,
               void*) { onDaemonStatusNotification(notification, data); },
        this, fSilo);
    // These four are the cases handled in onDaemonStatusNotification; a new case there also needs
    // its notification registered here.
    for (auto n : {GXDaemonStatus_Type::kNotificationSleep, GXDaemonStatus_Type::kNotificationWake,
                   GXDaemonStatus_Type::kNotificationThermal, GXDaemonStatus_Type::kNotificationBatterySaverMode}) {
      fDaemonStatusClient->registerForNotification(n);
    }
  }

  fPlatformSupportsMapMatching = support.mapMatching;
  // The engine exists exactly when the flag is set, so later code may test either one before
  // dereferencing the pointer.
  if (fPlatformSupportsMapMatching) fMapMatchingEngine = std::make_unique<GXMapMatchingEngine>(fSilo);
  GXLOG(kCategory, kGXLogStatus, "GXMM, PlatformSupportsMapMatching, %d\n", fPlatformSupportsMapMatching);
  fPlatformSupportsOutdoorMatching = support.outdoorMatching;
  if (fPlatformSupportsOutdoorMatching) fOutdoorMatchingEngine = std::make_unique<GXOutdoorMatchingEngine>();
  GXLOG(kCategory, kGXLogStatus, "OBM,fPlatformSupportsOutdoorMatching,%d\n", fPlatformSupportsOutdoorMatching);

  int value = 0;
  if (readInt("EnableNMEAMapMatching", value)) fEnableNMEAMapMatching = value != 0;
  GXLOG(kCategory, kGXLogStatus, "GXMM, EnableNMEAMapMatching, %d\n", fEnableNMEAMapMatching);
  if (readInt("EnableVerboseMapMatching", value)) fEnableVerboseMapMatching = value != 0;
  GXLOG(kCategory, kGXLogStatus, "GXMM, EnableVerboseMapMatching, %d\n", fEnableVerboseMapMatching);
  // Passed on even when the key is absent, so the engine then gets the member's default. The
  // outdoor engine below is told only when its key is present.
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->setVerboseLogging(fEnableVerboseMapMatching);
  if (fOutdoorMatchingEngine && readInt("ObmVerboseLogging", value)) {
    fOutdoorMatchingEngine->setVerboseLogging(value != 0);
    GXLOG(kCategory, kGXLogStatus, "PLOS, ObmVerboseLogging, %d\n", value);
  }

  bool ignore = false;
  // When this is set no client is created, and onSignalEnvironmentNotification also drops events
  // delivered to it directly.
  if (GXDaemonSettings::instance()->get("IgnoreSignalEnvironment", ignore, -1)) fIgnoreSignalEnvironment = ignore;
  // The first client starts the provider; a program without it hears nothing.
  if (!fIgnoreSignalEnvironment && GXServiceVendor::isServiceEnabled(GXSignalEnvironmentProvider::kServiceName)) {
    auto client = GXSignalEnvironmentProvider_Type::Client::create(
        [this](int32_t, const GXSignalEnvironmentProvider_Type::Notification& notification,
               const GXSignalEnvironmentProvider_Type::NotificationData& type, void*) {
          if (notification == GXSignalEnvironmentProvider_Type::kNotificationSignalEnvironment)
            onSignalEnvironmentNotification(type);
        },
        this, fSilo);
    client->registerForNotification(GXSignalEnvironmentProvider_Type::kNotificationSignalEnvironment);
    fSignalEnvironmentClient = std::move(client);
  }

  // The two thresholds form the hysteresis band of setThermalLevel, so the low one should not
  // exceed the high one.
  if (readInt("MapMatchingNetworkUsageThermalLevelHighThreshold", value)) fNetworkUsage.thermalHighThreshold = value;
  GXLOG(kCategory, kGXLogStatus, "GXMM, MapMatchingNetworkUsageThermalLevelHighThreshold, %d\n",
        fNetworkUsage.thermalHighThreshold);
  if (readInt("MapMatchingNetworkUsageThermalLevelLowThreshold", value)) fNetworkUsage.thermalLowThreshold = value;
  GXLOG(kCategory, kGXLogStatus, "GXMM, MapMatchingNetworkUsageThermalLevelLowThreshold, %d\n",
        fNetworkUsage.thermalLowThreshold);

  // Telephony: a lost registration or an active call ends the serving cell's
  // pull on the filter. A program without the service (a tool, a test) calls
  // the callback itself.
  if (GXServiceVendor::isServiceEnabled("GXTelephonyService")) {
    fTelephonyClient = GXTelephonyService_Type::Client::create(
        [this](int32_t, const GXTelephonyService_Type::Notification& notification,
               const GXTelephonyService_Type::NotificationData&, void*) { onTelephonyNotification(notification.name()); },
        this, fSilo);
    // The payload is not forwarded, only the name; the handler queries the current telephony state
    // itself.
    for (const char* name : {GXTelephonyService::kRegistrationStatusChangedNotification,
                             GXTelephonyService::kCallStatusChangedNotification}) {
      fTelephonyClient->registerForNotification(GXTelephonyService_Type::Notification(name));
    }
  }
}

// The clients' callbacks capture this, so the clients are released here, while the remaining
// members still exist.
GXLocationFilterController::~GXLocationFilterController() {
  fMapMatchingEngine.reset();
  fTelephonyClient.reset();
  fSignalEnvironmentClient.reset();
  fDaemonStatusClient.reset();
  fOutdoorMatchingEngine.reset();
}

// Every recency window here is measured with this clock. Its result is also compared with fix
// timestamps, so a clock set in fClock must use the same time base as the fixes.
double GXLocationFilterController::now() const {
  return fClock ? fClock() : GXCommonGetCurrentReferenceTime();
}

// ---- the Kalman filter ----

bool GXLocationFilterController::updateKalmanFilter(const GXClientLocation& fix) {
  fSilo->assertInside();
  // Cleared first so that a failed update does not leave the previous estimate to be returned as
  // if it were current.
  fLastFilteredLocation = GXClientLocation();
  const bool ok = fKalmanFilter.update(fix, fLastFilteredLocation);
  if (ok) {
    fLastFilteredLocation.timestamp = fix.timestamp;
    // Advances only for accepted fixes; the wake handler uses it to date a sleep it was never told
    // about.
    fLastKalmanInputTime = fix.timestamp;
  }
  return ok;
}

// The output is overwritten even when the result is false, so the caller must check the return
// value. A negative horizontal accuracy marks the absence of an estimate.
bool GXLocationFilterController::getKalmanFilteredLocation(GXClientLocation& location) {
  location = fLastFilteredLocation;
  return fLastFilteredLocation.horizontalAccuracy >= 0;
}

// Asks the filter directly and leaves the stored estimate alone, so a prediction does not change
// what getKalmanFilteredLocation returns.
bool GXLocationFilterController::getKalmanPrediction(double time, GXClientLocation& location) {
  location = GXClientLocation();
  return fKalmanFilter.predict(time, location);
}

// The stored estimate goes together with the filter state; otherwise getKalmanFilteredLocation
// would still return a result from before the reset.
void GXLocationFilterController::clearAll() {
  fLastFilteredLocation = GXClientLocation();
  fKalmanFilter.hardReset();
}

// ---- map matching ----

bool GXLocationFilterController::mapMatch(GXClientLocation& fix, GXClientLocationPrivate& extra) {
  fSilo->assertInside();
  // NMEA fixes take part only when the setting enables them; fix types not listed here are refused
  // without touching fMapMatchingInput.
  const bool eligible = fix.type == kGXLocationTypeGPS || fix.type == kGXLocationTypeAccessory ||
                        fix.type == kGXLocationTypeGPSCoarse ||
                        (fix.type == kGXLocationTypeNMEA && fEnableNMEAMapMatching);
  if (!eligible || !fPlatformSupportsMapMatching) return false;
  // Saved before matching so that the standstill test in onMotionNotification sees the fix as it
  // was received, whatever the engines do to it.
  fMapMatchingInput = fix;
  bool matched = fMapMatchingEngine->mapMatch(fix, extra);
  if (fOutdoorMatchingEngine) {
    fOutdoorMatchingEngine->observe(fix, extra);
    // Evaluated into its own variable because writing the call after the || would skip it whenever
    // the road engine had already matched.
    const bool outdoor = fOutdoorMatchingEngine->mapMatch(fix, extra);
    matched = matched || outdoor;
  }
  return matched;
}

void GXLocationFilterController::startMapMatching() {
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->start();
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->start();
}

void GXLocationFilterController::stopMapMatching() {
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->stop();
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->stop();
}

void GXLocationFilterController::resetMapMatching() {
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->reset();
  // Forgets the last fix too, so that one from before the reset cannot support a standstill
  // decision.
  fMapMatchingInput = GXClientLocation();
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->reset();
}

// Without a road engine the hints are dropped, not kept for later.
void GXLocationFilterController::setMapMatchingRouteHints(const std::shared_ptr<GXMapMatchingRouteHints>& hints) {
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->setRouteHints(hints);
}

void GXLocationFilterController::getMapMatchingUsage(const std::shared_ptr<GXMapMatchingUsageQuery>& query) {
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->getUsage(query);
}

void GXLocationFilterController::onGpsSignalQuality(int32_t quality) {
  // Read once so that both engines get the same time for the same report.
  const double t = now();
  if (fMapMatchingEngine) fMapMatchingEngine->gnssSignalQuality(quality, t);
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->gnssSignalQuality(quality, t);
}

// ---- vehicle speed ----

void GXLocationFilterController::updateVehicleSpeed(double time, double speed, bool& publish, double& filteredSpeed) {
  // Negative speeds and speeds at or above the limit neither refresh nor clear the stored value.
  // After 10 m/s followed by 20 m/s, the 10 stays until it ages out in onMotionNotification.
  if (speed >= 0 && speed < kLowVehicleSpeed) {
    // Stamped with arrival time rather than the time argument, because onMotionNotification
    // measures the age against now().
    fLowVehicleSpeedTime = now();
    fLowVehicleSpeed = speed;
  }
  fVehicleSpeedFilter.update(time, speed, publish, filteredSpeed);
}

// Leaves the low-speed record untouched, so speed derived from a fix does not count as evidence of
// being in a vehicle.
void GXLocationFilterController::updateVehicleSpeedWithLocation(const GXClientLocation& fix, bool& publish,
                                                                double& speed) {
  fVehicleSpeedFilter.updateWithLocation(fix, publish, speed);
}

// ---- motion ----

void GXLocationFilterController::onMotionNotification(int32_t notification, const GXMotionActivity& input) {
  // Corrects the reported activity from recent vehicle speed, then distributes it. The integrity
  // monitor, the Kalman filter and the road engine can be held back around sleep; the outdoor
  // engine is not.
  fSilo->assertInside();
  if (notification == kNotificationMovementCoarse) {
    GXLOG(kCategory, kGXLogWarning, "unexpected kNotificationMovementCoarse\n");
    return;
  }
  if (notification != kNotificationContext && notification != kNotificationContextSpectator) {
    GXLOG(kCategory, kGXLogWarning, "Unknown notification %d\n", notification);
    return;
  }
  const double t = now();
  GXMotionActivity activity = input;

  // A vehicle speed that arrived just now says the device is in a vehicle,
  // whatever the motion classifier makes of the phone's own movement.
  if (std::fabs(t - fLowVehicleSpeedTime) < 1.5) {
    const GXClientLocation& last = fMapMatchingInput;
    // Standstill needs two witnesses: a vehicle speed of exactly zero under 0.5 s old, and a
    // recent fix whose speed is within twice its accuracy of zero. A fix speed of 0.6 with
    // accuracy 0.4 gives -0.2 and passes; 1.0 with 0.4 gives 0.2 and fails.
    const bool stopped = fLowVehicleSpeed == 0 && std::fabs(t - fLowVehicleSpeedTime) < 0.5 &&
                         std::fabs(t - last.timestamp) < 1.5 && last.speed >= 0 &&
                         last.speed - 2 * last.speedAccuracy < 0;
    using A = GXMotionActivity;
    switch (activity.type) {
      case A::kTypeUnknown:
      // Left as reported, so a recent vehicle speed does not turn cycling into driving.
      case A::kTypeCycling:
        break;
      case A::kTypeFrozen:
        // A still phone becomes its in-vehicle counterpart but keeps the classifier's confidence
        // unless the vehicle is shown to be stopped.
        activity.type = A::kTypeInVehicleFrozen;
        if (stopped) activity.confidence = A::kConfidenceHigh;
        break;
      case A::kTypeStatic:
        activity.type = A::kTypeInVehicleStatic;
        if (stopped) activity.confidence = A::kConfidenceHigh;
        break;
      case A::kTypeInVehicleFrozen:
      case A::kTypeInVehicleStatic:
        if (stopped) activity.confidence = A::kConfidenceHigh;
        break;
      case A::kTypeMoving:
      case A::kTypeWalking:
      case A::kTypeSemiStationary:
      case A::kTypeRunning:
      case A::kTypeMovingCoarse:
      case A::kTypeWalkingSlow:
        // Movement on foot or of a general kind is taken as the phone moving inside the vehicle,
        // so the type is replaced and its confidence raised.
        activity.type = A::kTypeDriving;
        activity.confidence = A::kConfidenceHigh;
        break;
      case A::kTypeDriving:
      case A::kTypeVehicularInHand:
      case A::kTypeDrivingOther:
        activity.confidence = A::kConfidenceHigh;
        break;
      default:
        GXLOG_ERROR("Unhandled case\n");
        break;
    }
  }

  const double sinceSleep = t - fSleepTime;
  // The sleep handler has just set the motion to unknown, and a late report would undo that. For a
  // sleep at 200 s, walking at 204 s is withheld, while at 210 s it passes even if no wake has
  // arrived. Unknown always passes.
  if (fSleeping && activity.type != GXMotionActivity::kTypeUnknown && sinceSleep >= 0 && sinceSleep < 10) {
    GXLOG(kCategory, kGXLogStatus, "Going to sleep. Not providing motion state, %d, to the location KF\n",
          activity.type);
  } else {
    fIntegrityMonitor.updateMotion(t, activity.type, activity.confidence);
    fKalmanFilter.updateMotion(t, activity.type, activity.confidence);
    if (fPlatformSupportsMapMatching) {
      fMapMatchingEngine->motion(t, activity);
      GXLOG(kCategory, kGXLogStatus, "GXMM, MotionState,type,%d,confidence,%d,mountedState,%d,mountedConfidence,%d\n",
            activity.type, activity.confidence, activity.mountedState, activity.mountedConfidence);
    }
  }
  if (fOutdoorMatchingEngine) {
    GXLOG(kCategory, kGXLogStatus, "OBM, MotionState,type,%d,confidence,%d,mountedState,%d,mountedConfidence,%d\n",
          activity.type, activity.confidence, activity.mountedState, activity.mountedConfidence);
    fOutdoorMatchingEngine->motion(t, activity);
  }
}

// ---- daemon status ----

void GXLocationFilterController::onDaemonStatusNotification(GXDaemonStatus_Type::Notification notification,
                                                            const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  switch (notification) {
    case GXDaemonStatus_Type::kNotificationSleep:
      GXLOG(kCategory, kGXLogStatus, "device entering sleep - no longer has active cell\n");
      // One timestamp serves the lost cell, both motion updates and the start of the 10 s hold in
      // onMotionNotification.
      fSleepTime = now();
      fKalmanFilter.activeCellLost(fSleepTime);
      fSleeping = true;
      fKalmanFilter.updateMotion(fSleepTime, GXMotionActivity::kTypeUnknown, GXMotionActivity::kConfidenceHigh);
      fIntegrityMonitor.updateMotion(fSleepTime, GXMotionActivity::kTypeUnknown, GXMotionActivity::kConfidenceHigh);
      break;
    case GXDaemonStatus_Type::kNotificationWake: {
      GXLOG(kCategory, kGXLogStatus, "device wake - checking for corresponding sleep\n");
      const double t = now();
      // A wake with no known sleep means the motion state may be stale, so it is reset to unknown.
      // The 2 s limit keeps closely repeated wakes from doing so again: after a wake at 50 s, one
      // at 51 s is skipped.
      if (!fSleeping && t - fWakeTime > 2) {
        GXLOG(kCategory, kGXLogWarning,
              "wake detected with no prior sleep known, sending unknown motion to location KF at time, %.3lf\n",
              fLastKalmanInputTime);
        // Dated at the last accepted fix because the moment the sleep began is not known.
        fKalmanFilter.updateMotion(fLastKalmanInputTime, GXMotionActivity::kTypeUnknown,
                                   GXMotionActivity::kConfidenceHigh);
      }
      fWakeTime = t;
      fSleeping = false;
      break;
    }
    case GXDaemonStatus_Type::kNotificationThermal:
      if (fPlatformSupportsMapMatching || fOutdoorMatchingEngine) {
        // Thermal events carry their value in the integer field and battery saver events in the
        // boolean one. With no engine present, neither reaches the policy.
        fNetworkUsage.setThermalLevel(data.integer);
        applyNetworkUsage();
      }
      break;
    case GXDaemonStatus_Type::kNotificationBatterySaverMode:
      if (fPlatformSupportsMapMatching || fOutdoorMatchingEngine) {
        fNetworkUsage.setBatterySaverMode(data.boolean);
        applyNetworkUsage();
      }
      break;
    default:
      break;
  }
}

// ---- signal environment, telephony, app monitor ----

void GXLocationFilterController::onSignalEnvironmentNotification(int32_t type) {
  fSilo->assertInside();
  if (fIgnoreSignalEnvironment) return;
  // Logged before the policy is updated, since setSignalEnvironment overwrites the prior value.
  GXLOG(kCategory, kGXLogStatus, "priorSignalEnvironment,%d,newSignalEnvironment,%d\n", fNetworkUsage.signalEnv,
        type);
  fNetworkUsage.setSignalEnvironment(type);
  applyNetworkUsage();
}

void GXLocationFilterController::onTelephonyNotification(const std::string& name) {
  fSilo->assertInside();
  if (name == GXTelephonyService::kRegistrationStatusChangedNotification) {
    // Only a loss matters here; regaining registration changes nothing in the filter.
    if (!GXTelephonyService::queryIsRegisteredOnCell()) {
      GXLOG(kCategory, kGXLogStatus, "device lost registration - no longer has active cell\n");
      fKalmanFilter.activeCellLost(now());
    }
  } else if (name == GXTelephonyService::kCallStatusChangedNotification) {
    bool active = false;
    // The query must succeed as well as report a call, so a failed query leaves the active cell in
    // place.
    if (GXTelephonyService::queryActiveCall(active) && active) {
      GXLOG(kCategory, kGXLogStatus, "device on active call - no longer has active cell\n");
      fKalmanFilter.activeCellLost(now());
    }
  }
}

void GXLocationFilterController::setMapsMode(bool on) {
  if (fMapMatchingEngine) {
    fMapMatchingEngine->setFullSnapEnabled(on);
    fMapMatchingEngine->setForceNetworkUsage(on);
  }
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->setForceNetworkUsage(on);
  // The policy is kept up to date even without engines, and applyNetworkUsage then passes the
  // result to those that exist.
  fNetworkUsage.setMapsForeground(on);
  applyNetworkUsage();
}

void GXLocationFilterController::onAppMonitorNotification(int32_t notification, const std::string& bundleIdentifier) {
  fSilo->assertInside();
  if (bundleIdentifier != kMapsBundle) return;
  if (notification == kAppForegroundRunning) {
    // The range test below relies on the numeric order of the app state constants. States outside
    // it, other than foreground, leave the mode unchanged.
    setMapsMode(true);
  } else if (notification >= kAppTerminated && notification <= kAppBackgroundRunning) {
    setMapsMode(false);
  }
}

void GXLocationFilterController::applyNetworkUsage() {
  // The policy holds permission while the engines take a prohibition, hence the inversion.
  const bool disallow = !fNetworkUsage.allowNetworkUsage;
  if (fPlatformSupportsMapMatching) fMapMatchingEngine->setDisallowNetworkUsage(disallow);
  if (fOutdoorMatchingEngine) fOutdoorMatchingEngine->setDisallowNetworkUsage(disallow);
}
