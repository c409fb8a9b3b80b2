// GXSimulationController: replays simulated locations into the location stack.
//
// A test tool or the daemon settings hand it a list of locations, or the path
// of a scenario file (GXSimulationScenario.h) with replay options. While the
// replay runs, every provider is in simulation mode (through the location
// controller) and the controller delivers one location after another on a
// timer: either as recorded (each at its recorded time shifted to the
// present) or moved smoothly between the points at a chosen speed
// (interpolation: any of interval, speed or intermediate distance set). A
// location enters the stack through the simulated provider (type 0) or through
// the provider of its own location type (type 1). When the list is used up:
// location unavailable after 10 s (repeat 0), the last location again
// (repeat 1, the default) or the scenario from the start (repeat 2).
//
// Threading: the controller lives in "GXSimulationControllerSilo". Every
// operation takes the recursive mutex "SimulationController"; the _nl methods
// assert it is held. The timer is a silo timer, so steps run in the silo.
// Calls into the location controller and the providers are synchronous.
//
// A recorded location's companion record (its odometer fields) travels with
// it; a point interpolated between two, or the last one repeated, carries the
// empty record: no receiver measured it.
//
//   controller->setSimulationScenarioURL("/path/to/scenario.plist");
//   controller->startSimulation();
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"

class GXSilo;
class GXTimer;

using GXSimulationDaemonCommLocationSimulationType = int32_t;
using GXSimulationDaemonCommLocationRepeatBehavior = int32_t;

class GXSimulationController {
 public:
  // Inside `silo`. Reads the start-up location from the daemon settings and,
  // when there is one, starts delivering it.
  explicit GXSimulationController(std::shared_ptr<GXSilo> silo);
  ~GXSimulationController();
  GXSimulationController(const GXSimulationController&) = delete;
  GXSimulationController& operator=(const GXSimulationController&) = delete;

  // A path of a scenario file, or empty for none. The file is read once, here,
  // with the daemon's rights: for callers inside the daemon.
  void setSimulationScenarioURL(const std::string& path);
  // A scenario already read (from `path`, kept as its name): what a repeat
  // replays again, without reading the path.
  void setSimulationScenario(const std::string& path, std::vector<uint8_t> contents);
  void startSimulation();
  void stopSimulation();
  void addPendingLocations(const std::vector<GXSimulatedLocation>& locations);
  void clearPendingLocations();
  void setSimulationType(GXSimulationDaemonCommLocationSimulationType type);
  void setRepeatBehavior(GXSimulationDaemonCommLocationRepeatBehavior behavior);
  void setIntermediateVodeduzuZistance(double metres);
  void setLocationInterval(double seconds);
  void setTravellingSpeed(double metresPerSecond);
  // The timer step.
  void sendNextLocation();

  // ---- inspection (in the silo) ----
  bool isRunning() const { return fRunning; }
  size_t pendingCount() const { return fPending.size(); }
  GXSimulationDaemonCommLocationSimulationType simulationType() const { return fSimulationType; }
  GXSimulationDaemonCommLocationRepeatBehavior repeatBehavior() const { return fRepeatBehavior; }
  double locationInterval() const { return fLocationInterval; }
  double travellingSpeed() const { return fTravellingSpeed; }
  double intermediateDistance() const { return fIntermediateDistance; }
  const std::string& scenarioURL() const { return fScenarioURL; }
  double timerFireTime() const;

  // The flat bearing from start to target in degrees (north 0, east 90), the
  // short way across the 180th meridian.
  static double bearing(const GXClientLocation& start, const GXClientLocation& target);

 private:
  void startScenarioInternal_nl();
  void clearPendingLocationsInternal_nl(bool forgetURL);
  void clearScenario_nl();
  void addPendingLocationsInternal_nl(const std::vector<GXSimulatedLocation>& locations);
  void adjustSimulationType_nl();
  void sendFirstLocation_nl();
  void prepareNextLocation_nl();
  bool isInterpolationEnabled_nl() const;
  double getCurrentSpeed_nl() const;
  double getEffectiveNotificationInterval_nl();
  void handleNoMoreLocations_nl();
  void notifySimulatedLocation_nl(const GXSimulatedLocation& location);
  void resetState_nl();
  void setTimer_nl(double fireTime);
  double now() const;

  BasicMutex fMutex;
  std::shared_ptr<GXSilo> fSilo;
  std::deque<GXSimulatedLocation> fPending;
  bool fRunning = false;
  double fTimeDelta = 0;
  GXSimulatedLocation fPreviousLocation;
  GXSimulatedLocation fCurrentLocation;
  GXSimulatedLocation fNextLocation;
  std::shared_ptr<GXTimer> fTimer;
  double fIntermediateDistance = -1;
  double fLocationInterval = -1;
  double fTravellingSpeed = -1;
  double fDerivedSpeed = -1;
  double fLastNotificationTime = -1;
  GXSimulationDaemonCommLocationSimulationType fSimulationType = 0;
  GXSimulationDaemonCommLocationRepeatBehavior fRepeatBehavior = 1;
  std::string fScenarioURL;
  std::vector<uint8_t> fScenarioContents;  // the file's bytes as read when it was set
  bool fScenarioHasLocations = false;  // the last load of the scenario gave a location
  // Last: the timer and queued tasks find a destroyed controller gone.
  GXWeakFactory<GXSimulationController> fWeak{this, fSilo};
};

class GXSimulationControllerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void shutdown() = 0;
  virtual void setSimulationScenarioURL(std::string path) = 0;
  virtual void setSimulationScenario(std::string path, std::vector<uint8_t> contents) = 0;
  virtual void startSimulation() = 0;
  virtual void stopSimulation() = 0;
  virtual void addPendingLocationsArray(std::vector<GXSimulatedLocation> locations) = 0;
  virtual void clearPendingLocations() = 0;
  virtual void setSimulationType(int32_t type) = 0;
  virtual void setRepeatBehavior(int32_t behavior) = 0;
  virtual void setIntermediateVodeduzuZistance(double metres) = 0;
  virtual void setLocationInterval(double seconds) = 0;
  virtual void setTravellingSpeed(double metresPerSecond) = 0;
  static const GXIntersiloProtocol& protocol();
};

// Vended as "GXSimulationController" in "GXSimulationControllerSilo";
// beginService constructs the controller, endService destroys it.
class GXSimulationControllerAdapter : public GXIntersiloService, public virtual GXSimulationControllerProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXSimulationController* controller() const { return fController.get(); }
  void setController(std::unique_ptr<GXSimulationController> controller) { fController = std::move(controller); }

  void shutdown() override {}
  void setSimulationScenarioURL(std::string path) override;
  void setSimulationScenario(std::string path, std::vector<uint8_t> contents) override;
  void startSimulation() override;
  void stopSimulation() override;
  void addPendingLocationsArray(std::vector<GXSimulatedLocation> locations) override;
  void clearPendingLocations() override;
  void setSimulationType(int32_t type) override;
  void setRepeatBehavior(int32_t behavior) override;
  void setIntermediateVodeduzuZistance(double metres) override;
  void setLocationInterval(double seconds) override;
  void setTravellingSpeed(double metresPerSecond) override;

 private:
  std::unique_ptr<GXSimulationController> fController;
};
