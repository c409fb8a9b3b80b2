#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"

#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"

namespace {

constexpr const char* kCategory = "LOCATION";
constexpr double kNever = GXTimer::kNever;

// Sends `data` through the provider vended as `serviceName`, synchronously in
// its silo; false when that service is not there.
bool sendThrough(const char* serviceName, const GXLocationProvider_Type::NotificationData& data) {
  if (!GXServiceVendor::isServiceEnabled(serviceName)) return false;
  auto adapter = std::dynamic_pointer_cast<GXLocationProviderAdapter>(GXServiceVendor::getServiceWithName(serviceName));
  if (!adapter || !adapter->silo()) return false;
  bool sent = false;
  adapter->silo()->sync([&] {
    if (GXLocationProvider* provider = adapter->locationProvider()) {
      provider->sendSimulatedLocation(data.location, data.locationPrivate);
      sent = true;
      GXLOG(kCategory, kGXLogStatus, "Sent simulated location to provider %p\n", static_cast<void*>(provider));
    }
  });
  return sent;
}

const char* targetOf(int32_t type) {
  switch (type) {
    case kGXLocationTypeGPS:
    case kGXLocationTypeGPSCoarse: return "GXGpsController";
    case kGXLocationTypeNMEA: return "GXNmeaLocationProvider";
    case kGXLocationTypeAccessory: return "GXAccessoryLocationProvider";
    case kGXLocationTypeWiFi: return "GXWifiLocationProvider";
    case kGXLocationTypeSkyhook: return "GXSkyhookLocationProvider";
    case kGXLocationTypeCell:
    case kGXLocationTypeLAC:
    case kGXLocationTypeMCC: return "GXUnifiedCellLocationProvider";
    default: return nullptr;
  }
}

}  // namespace

GXSimulationController::GXSimulationController(std::shared_ptr<GXSilo> silo)
    : fMutex("SimulationController", true, silo), fSilo(silo) {
  GXMutexGuard guard(fMutex);
  clearPendingLocationsInternal_nl(true);
  fRunning = false;
  fTimer = silo->newTimer();
  fTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->sendNextLocation();
  });

  GXClientLocation start;
  start.horizontalAccuracy = 5;
  start.type = kGXLocationTypeGPS;
  start.timestamp = now();
  start.lifespan = -1;
  start.integrity = kGXLocationIntegrityMedium;
  start.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  auto settings = GXDaemonSettings::instance();
  double latitude = 0, longitude = 0;
  if (settings->get("SimulatedLocationLatitude", latitude, -1) &&
      settings->get("SimulatedLocationLongitude", longitude, -1)) {
    start.coordinate = {latitude, longitude};
    settings->get("SimulatedLocationAccuracy", start.horizontalAccuracy, -1);
    settings->get("SimulatedLocationType", start.type, -1);
    settings->get("SimulatedLocationAltitude", start.altitude, -1);
    settings->get("SimulatedLocationAltitudeAccuracy", start.verticalAccuracy, -1);
    GXLOG(kCategory, kGXLogStatus, "Using simulated location <%+.8f,%+.8f> acc %.2f alt %.1f vacc. %.2f type %d\n",
          start.coordinate.latitude, start.coordinate.longitude, start.horizontalAccuracy, start.altitude,
          start.verticalAccuracy, start.type);
  } else {
    start = GXClientLocation();
  }
  if (start.horizontalAccuracy > 0) {
    addPendingLocations({start});
    setSimulationType(0);
    startSimulation();
  }
}

GXSimulationController::~GXSimulationController() {
  fWeak.invalidate();
  if (fTimer) fTimer->invalidate();
}

double GXSimulationController::now() const { return GXCommonGetCurrentReferenceTime(); }

double GXSimulationController::timerFireTime() const { return fTimer->nextFireTime(); }

void GXSimulationController::setTimer_nl(double fireTime) {
  if (fireTime >= kNever) {
    fTimer->setNextFireTime(kNever);
  } else {
    fTimer->setNextFireAfterDelay(std::max(fireTime - now(), 1e-6));
  }
}

double GXSimulationController::bearing(const GXClientLocation& start, const GXClientLocation& target) {
  const double dLat = target.coordinate.latitude - start.coordinate.latitude;
  // The short way across the 180th meridian: from 179.9 to -179.9 is east.
  const double dLon =
      GXDistanceCalc::longitudeNear(target.coordinate.longitude, start.coordinate.longitude) - start.coordinate.longitude;
  double b = std::fmod(std::atan2(dLat, -dLon) + 3 * M_PI / 2, 2 * M_PI);
  if (b < 0) b += 2 * M_PI;
  return b * 180.0 / M_PI;
}

// ---------------------------------------------------------------------------
// Operations

void GXSimulationController::setSimulationScenarioURL(const std::string& path) {
  std::vector<uint8_t> contents;
  if (!path.empty()) {
    // The path may come from another process: opened without blocking and
    // without following a final link, so a FIFO or device put in the file's
    // place cannot stall this silo.
    auto read = plat::files::readChecked(path, plat::files::Trust::kAny, kGXSimulationScenarioMaxBytes);
    if (read.ok()) {
      contents = std::move(*read);
    } else {
      GXLOG_ERROR("Couldn't set simulation scenario");
    }
  }
  setSimulationScenario(path, std::move(contents));
}

void GXSimulationController::setSimulationScenario(const std::string& path, std::vector<uint8_t> contents) {
  GXMutexGuard guard(fMutex);
  clearPendingLocationsInternal_nl(true);
  fScenarioURL = path;
  fScenarioContents = std::move(contents);
  if (!fScenarioURL.empty()) startScenarioInternal_nl();
}

void GXSimulationController::startSimulation() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Simulation start request received\n");
  if (fRunning) return;
  fRunning = true;
  adjustSimulationType_nl();
  sendFirstLocation_nl();
}

void GXSimulationController::stopSimulation() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Simulation stop request received\n");
  if (!fRunning) return;
  fRunning = false;
  adjustSimulationType_nl();
  setTimer_nl(kNever);
}

void GXSimulationController::addPendingLocations(const std::vector<GXSimulatedLocation>& locations) {
  GXMutexGuard guard(fMutex);
  clearScenario_nl();
  addPendingLocationsInternal_nl(locations);
}

void GXSimulationController::clearPendingLocations() {
  GXMutexGuard guard(fMutex);
  clearPendingLocationsInternal_nl(true);
}

void GXSimulationController::setSimulationType(GXSimulationDaemonCommLocationSimulationType type) {
  GXMutexGuard guard(fMutex);
  if (type == fSimulationType) return;
  GXLOG(kCategory, kGXLogStatus, "Simulation type changed from %d to %d\n", fSimulationType, type);
  fSimulationType = type;
  adjustSimulationType_nl();
}

void GXSimulationController::setRepeatBehavior(GXSimulationDaemonCommLocationRepeatBehavior behavior) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Repeat behaviour changed from %d to %d\n", fRepeatBehavior, behavior);
  fRepeatBehavior = behavior;
}

void GXSimulationController::setIntermediateVodeduzuZistance(double metres) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Intermediate distance changed from %.2f to %.2f\n", fIntermediateDistance, metres);
  fIntermediateDistance = metres;
}

void GXSimulationController::setLocationInterval(double seconds) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Interval changed from %.2f to %.2f\n", fLocationInterval, seconds);
  fLocationInterval = seconds;
}

void GXSimulationController::setTravellingSpeed(double metresPerSecond) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Travelling speed changed from %.2f to %.2f\n", fTravellingSpeed, metresPerSecond);
  fTravellingSpeed = metresPerSecond;
}

// ---------------------------------------------------------------------------
// Internals

void GXSimulationController::resetState_nl() {
  fPending.clear();
  fPreviousLocation = GXSimulatedLocation();
  fCurrentLocation = GXSimulatedLocation();
  fNextLocation = GXSimulatedLocation();
  fIntermediateDistance = -1;
  fLocationInterval = -1;
  fTravellingSpeed = -1;
  fLastNotificationTime = -1;
  fSimulationType = 0;
  fRepeatBehavior = 1;
}

void GXSimulationController::clearPendingLocationsInternal_nl(bool forgetURL) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "Clearing all pending locations and settings\n");
  resetState_nl();
  if (forgetURL) {
    fScenarioURL.clear();
    fScenarioContents.clear();
  }
}

void GXSimulationController::clearScenario_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fScenarioURL.empty()) return;
  fScenarioURL.clear();
  clearPendingLocationsInternal_nl(true);
}

void GXSimulationController::startScenarioInternal_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fScenarioURL.empty()) {
    GXLOG_ERROR("Attempt to start scenario, but no scenario is loaded!\n");
    return;
  }
  GXSimulationScenario scenario;
  fScenarioHasLocations = false;
  if (!GXSimulationScenarioParse(fScenarioContents.data(), fScenarioContents.size(), scenario)) return;
  fScenarioHasLocations = !scenario.locations.empty();
  const bool wasRunning = fRunning;
  if (wasRunning) stopSimulation();
  clearPendingLocationsInternal_nl(false);
  addPendingLocationsInternal_nl(scenario.locations);
  if (scenario.simulationType) {
    GXLOG(kCategory, kGXLogStatus, "Setting simulation type to %d\n", *scenario.simulationType);
    setSimulationType(*scenario.simulationType);
  }
  if (scenario.repeatBehavior) {
    GXLOG(kCategory, kGXLogStatus, "Setting repeat behaviour to %d\n", *scenario.repeatBehavior);
    setRepeatBehavior(*scenario.repeatBehavior);
  }
  if (scenario.locationInterval) {
    GXLOG(kCategory, kGXLogStatus, "Setting location interval to %.2f\n", *scenario.locationInterval);
    setLocationInterval(*scenario.locationInterval);
  }
  if (scenario.locationSpeed) {
    GXLOG(kCategory, kGXLogStatus, "Setting location speed to %.2f\n", *scenario.locationSpeed);
    setTravellingSpeed(*scenario.locationSpeed);
  }
  if (scenario.intermediateDistance) {
    GXLOG(kCategory, kGXLogStatus, "Setting intermediate distance to %.2f\n", *scenario.intermediateDistance);
    setIntermediateVodeduzuZistance(*scenario.intermediateDistance);
  }
  if (wasRunning) startSimulation();
}

void GXSimulationController::addPendingLocationsInternal_nl(const std::vector<GXSimulatedLocation>& locations) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (locations.empty()) return;
  fPending.insert(fPending.end(), locations.begin(), locations.end());
  if (fRunning && fNextLocation.horizontalAccuracy < 0) sendFirstLocation_nl();
}

void GXSimulationController::adjustSimulationType_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const bool running = fRunning;
  GXLocationController::doSync([running](GXLocationController* c) {
    if (c) c->setSimulationEnabled(running);
  });
}

void GXSimulationController::sendFirstLocation_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!fRunning) return;
  GXClientLocation last;
  bool have = false;
  GXLocationController::doSync([&](GXLocationController* c) {
    if (c) have = c->getLastLocation(last);
  });
  if (have && last.horizontalAccuracy >= 0) fNextLocation = last;
  fCurrentLocation = fNextLocation;
  fLastNotificationTime = now();
  GXLOG(kCategory, kGXLogStatus, "fNextLocation is <%+.8f,%+.8f> acc %.2f timestamp %.2f\n",
        fNextLocation.coordinate.latitude, fNextLocation.coordinate.longitude, fNextLocation.horizontalAccuracy,
        fNextLocation.timestamp);
  fTimeDelta = 0;
  prepareNextLocation_nl();
  fTimeDelta = now() - fNextLocation.timestamp;
  GXLOG(kCategory, kGXLogStatus, "Time delta is %.2fs\n", fTimeDelta);
  setTimer_nl(now());
}

void GXSimulationController::prepareNextLocation_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "Preparing next location\n");
  fPreviousLocation = fNextLocation;
  if (fPending.empty()) {
    GXLOG(kCategory, kGXLogStatus, "No more pending locations\n");
    fNextLocation = GXSimulatedLocation();
    return;
  }
  fNextLocation = fPending.front();
  fPending.pop_front();
  const double dt = fNextLocation.timestamp - fPreviousLocation.timestamp;
  fDerivedSpeed = dt > 0 ? GXDistanceCalc::distanceBetween(fPreviousLocation.coordinate.latitude,
                                                           fPreviousLocation.coordinate.longitude,
                                                           fNextLocation.coordinate.latitude,
                                                           fNextLocation.coordinate.longitude) /
                               dt
                         : -1;
}

bool GXSimulationController::isInterpolationEnabled_nl() const {
  return fLocationInterval > 0 || fIntermediateDistance > 0 || fTravellingSpeed > 0;
}

double GXSimulationController::getCurrentSpeed_nl() const {
  if (fTravellingSpeed > 0) return fTravellingSpeed;
  // Fixes a known time apart keep their own pace, standing still included
  // (a standing fix told as 10 m/s reads as a drive); 10 m/s only where that
  // time is unknown.
  if (fDerivedSpeed >= 0) return fDerivedSpeed;
  return 10;
}

double GXSimulationController::getEffectiveNotificationInterval_nl() {
  if (isInterpolationEnabled_nl()) {
    const double speed = getCurrentSpeed_nl();
    if (speed > 0 && fIntermediateDistance > 0) return fIntermediateDistance / speed;
    if (fLocationInterval > 0) return fLocationInterval;
    return 1;
  }
  if (fNextLocation.horizontalAccuracy < 0) return 1;
  const double t = now();
  GXLOG(kCategory, kGXLogStatus, "interval = %.2f, fNextLocation.timestamp = %.2f, time = %.2f\n", fTimeDelta,
        fNextLocation.timestamp, t);
  const double interval = fTimeDelta + fNextLocation.timestamp - t;
  return interval > 0 ? interval : 1;
}

void GXSimulationController::handleNoMoreLocations_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const GXWeakPtr<GXSimulationController> weak = fWeak.weak();
  switch (fRepeatBehavior) {
    case 2:
      // A scenario that gave nothing to play would be read again at once,
      // for ever: its replay ends instead.
      if (!fScenarioURL.empty() && !fScenarioHasLocations) {
        GXLOG(kCategory, kGXLogStatus, "Looping repeat behavior selected, but the scenario has no locations\n");
      } else if (!fScenarioURL.empty()) {
        GXLOG(kCategory, kGXLogStatus, "Looping repeat behavior selected; starting scenario again\n");
        fSilo->async([this, weak] {
          if (!weak.get()) return;
          GXMutexGuard guard(fMutex);
          startScenarioInternal_nl();
        });
      }
      break;
    case 1:
      GXLOG(kCategory, kGXLogStatus, "Repeat location behavior selected; repeating last location\n");
      fNextLocation = fPreviousLocation;
      fNextLocation.timestamp = now() + 1;
      fNextLocation.companion = GXClientLocationPrivate();
      break;
    case 0:
      GXLOG(kCategory, kGXLogStatus, "Scheduling send of location unavailable notification\n");
      fNextLocation = GXSimulatedLocation();
      fSilo->afterIntervalAsync(10.0, [this, weak] {
        if (!weak.get()) return;
        GXMutexGuard guard(fMutex);
        GXLOG(kCategory, kGXLogStatus, "Sending appropriate location unavailable notification\n");
        if (fNextLocation.horizontalAccuracy < 0 && fSimulationType == 0) {
          GXSimulatedLocationProvider::doSync([](GXSimulatedLocationProvider* p) {
            if (p) p->sendSimulatedLocationUnavailable();
          });
        }
      });
      break;
    default:
      break;
  }
}

void GXSimulationController::sendNextLocation() {
  GXMutexGuard guard(fMutex);
  if (!fRunning) {
    GXLOG(kCategory, kGXLogStatus, "Simulation is not running\n");
    return;
  }
  if (fNextLocation.horizontalAccuracy < 0) {
    GXLOG(kCategory, kGXLogStatus, "Nowhere to go; not preparing next location\n");
    handleNoMoreLocations_nl();
    if (fNextLocation.horizontalAccuracy < 0) return;
  }
  const double t = now();
  GXSimulatedLocation out = fCurrentLocation;
  if (!isInterpolationEnabled_nl()) {
    out = fNextLocation;
    if (out.timestamp > 0) {
      GXLOG(kCategory, kGXLogStatus, "Adjusting next location timestamp (%.2f) forward by %.2fs\n", out.timestamp,
            fTimeDelta);
      out.timestamp += fTimeDelta;
    } else {
      out.timestamp = t;
    }
    prepareNextLocation_nl();
  } else {
    const double elapsed = t - fLastNotificationTime;
    const double speed = getCurrentSpeed_nl();
    const double distance =
        GXDistanceCalc::distanceBetween(fNextLocation.coordinate.latitude, fNextLocation.coordinate.longitude,
                                        fCurrentLocation.coordinate.latitude, fCurrentLocation.coordinate.longitude);
    GXLOG(kCategory, kGXLogStatus, "snl: fNextLocation is <%+.8f,%+.8f> acc %.2f timestamp %.2f\n\n",
          fNextLocation.coordinate.latitude, fNextLocation.coordinate.longitude, fNextLocation.horizontalAccuracy,
          fNextLocation.timestamp);
    GXLOG(kCategory, kGXLogStatus, "snl: fCurrentLocation is <%+.8f,%+.8f> acc %.2f timestamp %.2f\n\n",
          fCurrentLocation.coordinate.latitude, fCurrentLocation.coordinate.longitude,
          fCurrentLocation.horizontalAccuracy, fCurrentLocation.timestamp);
    GXLOG(kCategory, kGXLogStatus, "snl: speed is %.2f, timeElapsed = %.2f\n", speed, elapsed);
    GXLOG(kCategory, kGXLogStatus, "distance is %.2f\n", distance);
    double course = -1;
    // A first fix jumped to from no real location has no pace of its own.
    const bool jumped = fCurrentLocation.horizontalAccuracy < 0;
    if (distance <= speed * elapsed || fCurrentLocation.horizontalAccuracy < 0) {
      GXLOG(kCategory, kGXLogStatus, "Reached location <%+.8f,%+.8f>, preparing next\n",
            fNextLocation.coordinate.latitude, fNextLocation.coordinate.longitude);
      out = fNextLocation;
      prepareNextLocation_nl();
      course = fNextLocation.horizontalAccuracy >= 0 ? bearing(out, fNextLocation) : -1;
    } else {
      course = bearing(fCurrentLocation, fNextLocation);
      GXLOG(kCategory, kGXLogStatus, "Next location is <%+.8f,%+.8f>\n", fNextLocation.coordinate.latitude,
            fNextLocation.coordinate.longitude);
      GXLOG(kCategory, kGXLogStatus, "Propogating <%+.8f,%+.8f> acc %.2f for %.2f seconds at %.2f m/s course %.2f\n",
            fCurrentLocation.coordinate.latitude, fCurrentLocation.coordinate.longitude,
            fCurrentLocation.horizontalAccuracy, elapsed, speed, course);
      double lat = fCurrentLocation.coordinate.latitude, lon = fCurrentLocation.coordinate.longitude;
      if (elapsed > 0 && speed > 0 && course >= 0 && lat > -90 && lat < 90) {
        GXCommonProjectAlongCourse(lat, lon, fCurrentLocation.coordinate.latitude,
                                   fCurrentLocation.coordinate.longitude, elapsed, speed,
                                   course);
      }
      out.coordinate = {lat, lon};
      out.companion = GXClientLocationPrivate();
    }
    out.speed = jumped && fTravellingSpeed <= 0 ? -1 : speed;
    out.course = course;
  }
  GXLOG(kCategory, kGXLogStatus, "Notify location is %+.8f,%+.8f (speed %.2f, course %.2f, timestamp %.2f)\n",
        out.coordinate.latitude, out.coordinate.longitude, out.speed, out.course, out.timestamp);
  fCurrentLocation = out;
  notifySimulatedLocation_nl(fCurrentLocation);
  fLastNotificationTime = now();
  const double interval = getEffectiveNotificationInterval_nl();
  GXLOG(kCategory, kGXLogStatus, "Notifying in %.2f seconds\n", interval);
  setTimer_nl(interval < 0 ? kNever : now() + interval);
}

void GXSimulationController::notifySimulatedLocation_nl(const GXSimulatedLocation& location) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLocationProvider_Type::NotificationData data;
  data.location = location;
  data.locationPrivate = location.companion;
  const char* target = nullptr;
  if (fSimulationType == 0) {
    data.location.confidence = 100;
    data.location.timestamp = now();
    // Only an interpolated fix needs the interval here; without interpolation
    // asking for it would write the step's interval line a second time.
    if (isInterpolationEnabled_nl()) {
      const double interval = getEffectiveNotificationInterval_nl();
      if (data.location.lifespan < interval) data.location.lifespan = interval + 1;
    }
    target = "GXSimulatedLocationProvider";
  } else if (fSimulationType == 1) {
    target = targetOf(location.type);
  } else {
    GXLOG_ERROR("Unknown simulation type %d\n", fSimulationType);
  }
  if (!target || !sendThrough(target, data)) {
    GXLOG(kCategory, kGXLogWarning, "No location provider found for <%+.8f,%+.8f> acc %.2f timestamp %.2f type %d\n",
          location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
          location.timestamp, location.type);
    sendThrough("GXSimulatedLocationProvider", data);
  }
}

// ---------------------------------------------------------------------------
// Adapter

const GXIntersiloProtocol& GXSimulationControllerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXSimulationControllerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXSimulationControllerProtocol, shutdown)
          .op("setSimulationScenarioURL:", &GXSimulationControllerProtocol::setSimulationScenarioURL)
          .op("setSimulationScenarioURL:contents:", &GXSimulationControllerProtocol::setSimulationScenario)
          .GX_INTERSILO_OP(GXSimulationControllerProtocol, startSimulation)
          .GX_INTERSILO_OP(GXSimulationControllerProtocol, stopSimulation)
          .op("addPendingLocationsArray:", &GXSimulationControllerProtocol::addPendingLocationsArray)
          .GX_INTERSILO_OP(GXSimulationControllerProtocol, clearPendingLocations)
          .op("setSimulationType:", &GXSimulationControllerProtocol::setSimulationType)
          .op("setRepeatBehavior:", &GXSimulationControllerProtocol::setRepeatBehavior)
          .op("setIntermediateVodeduzuZistance:", &GXSimulationControllerProtocol::setIntermediateVodeduzuZistance)
          .op("setLocationInterval:", &GXSimulationControllerProtocol::setLocationInterval)
          .op("setTravellingSpeed:", &GXSimulationControllerProtocol::setTravellingSpeed)
          .build());
  return p;
}

std::shared_ptr<GXSilo> GXSimulationControllerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXSimulationControllerSilo"));
  return silo;
}

void GXSimulationControllerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXSimulationControllerProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
}

void GXSimulationControllerAdapter::beginService() {
  silo()->assertInside();
  fController = std::make_unique<GXSimulationController>(silo());
}

void GXSimulationControllerAdapter::endService() {
  silo()->assertInside();
  fController.reset();
}

void GXSimulationControllerAdapter::setSimulationScenarioURL(std::string path) {
  if (fController) fController->setSimulationScenarioURL(path);
}
void GXSimulationControllerAdapter::setSimulationScenario(std::string path, std::vector<uint8_t> contents) {
  if (fController) fController->setSimulationScenario(path, std::move(contents));
}
void GXSimulationControllerAdapter::startSimulation() {
  if (fController) fController->startSimulation();
}
void GXSimulationControllerAdapter::stopSimulation() {
  if (fController) fController->stopSimulation();
}
void GXSimulationControllerAdapter::addPendingLocationsArray(std::vector<GXSimulatedLocation> locations) {
  if (fController) fController->addPendingLocations(locations);
}
void GXSimulationControllerAdapter::clearPendingLocations() {
  if (fController) fController->clearPendingLocations();
}
void GXSimulationControllerAdapter::setSimulationType(int32_t type) {
  if (fController) fController->setSimulationType(type);
}
void GXSimulationControllerAdapter::setRepeatBehavior(int32_t behavior) {
  if (fController) fController->setRepeatBehavior(behavior);
}
void GXSimulationControllerAdapter::setIntermediateVodeduzuZistance(double metres) {
  if (fController) fController->setIntermediateVodeduzuZistance(metres);
}
void GXSimulationControllerAdapter::setLocationInterval(double seconds) {
  if (fController) fController->setLocationInterval(seconds);
}
void GXSimulationControllerAdapter::setTravellingSpeed(double metresPerSecond) {
  if (fController) fController->setTravellingSpeed(metresPerSecond);
}
