#include "geofixd/Daemon/Core/GXSimulationDaemonRoutines.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXTelephonyServiceSimulated.h"
#include "geofixd/Shared/GXWifiServiceSimulated.h"
#include "platform/files/Files.h"
#include "platform/ipc/PeerCredentials.h"

namespace {

constexpr int32_t kFailed = kGXPortRoutineFailed;
constexpr const char* kController = "GXSimulationController";

bool entitled(const GXDaemonPortCall& call, const char* routine) {
  return GXDaemonRoutineEntitled(call, kGXSimulationEntitlement, routine);
}

// The controller's end for one routine. A queued call runs only while its
// proxy lives: the proxy is handed to the controller's silo after the call,
// so it lives until the call has run there.
struct Controller {
  std::shared_ptr<GXIntersiloProxy> proxy;
  std::shared_ptr<GXSilo> silo;

  explicit operator bool() const { return proxy && silo; }

  template <class Op, class... A>
  void send(Op op, A&&... args) const {
    proxy->async(op, std::forward<A>(args)...);
    silo->async([keep = proxy] {});
  }
};

// The controller for an entitled caller; empty (logged) when the caller is
// refused or the controller is not there.
Controller controllerFor(const GXDaemonPortCall& call, const char* routine) {
  Controller controller;
  if (!entitled(call, routine)) return controller;
  (void)GXSimulationControllerProtocol::protocol();  // links the adapter's registration
  if (GXServiceVendor::isServiceEnabled(kController)) {
    controller.proxy = GXServiceVendor::proxyForService(kController);
    controller.silo = GXServiceVendor::getSiloForService(kController);
  }
  if (!controller) GXLOG_ERROR("Simulation API called, but location simulation not supported\n");
  return controller;
}

// Runs `work` on a simulated service, in the service's silo: shutdown
// retires (and frees) the service there while this port still serves, so
// only there is the instance known to stay alive for the call. 5 when the
// service is not there or `work` answers false.
template <class Service, class Work>
int32_t onService(const char* serviceName, const char* missing, Work work) {
  int32_t code = kFailed;
  bool there = false;
  // The first look starts the service, which must not be asked from its own
  // silo; afterwards instance() only reads.
  (void)Service::instance();
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService(serviceName);
  if (silo) {
    silo->sync([&] {
      Service* service = Service::instance();
      if (!service) return;
      there = true;
      if constexpr (std::is_void_v<decltype(work(*service))>) {
        work(*service);
        code = 0;
      } else {
        code = work(*service) ? 0 : kFailed;
      }
    });
  }
  if (!there) GXLOG_ERROR("%s", missing);
  return code;
}

template <class Work>
int32_t onCells(const GXDaemonPortCall& call, const char* routine, Work work) {
  if (!entitled(call, routine)) return kFailed;
  return onService<GXTelephonyServiceSimulated>("GXTelephonyService",
                                                "Simulation API called, but cell simulation not supported\n", work);
}

template <class Work>
int32_t onWifi(const GXDaemonPortCall& call, const char* routine, Work work) {
  if (!entitled(call, routine)) return kFailed;
  return onService<GXWifiServiceSimulated>("GXWifiService", "Simulation API called, but WiFi simulation not supported\n",
                                           work);
}

bool acceptable(double value, const char* routine) {
  if (GXSimulationReplayValueIsAcceptable(value)) return true;
  GXLOG_ERROR("%s refused value %f\n", routine, value);
  return false;
}

int32_t sendDouble(const GXDaemonPortCall& call, const char* routine, void (GXSimulationControllerProtocol::*op)(double)) {
  const double value = call.read<double>(32);
  Controller controller = controllerFor(call, routine);
  if (!controller || !acceptable(value, routine)) return kFailed;
  controller.send(op, value);
  return 0;
}

// A choice beyond the last the controller knows would be kept and then do
// nothing (no fix sent, no repeat): refused like a bad value.
int32_t sendChoice(const GXDaemonPortCall& call, const char* routine, uint32_t last,
                   void (GXSimulationControllerProtocol::*op)(int32_t)) {
  const uint32_t value = call.read<uint32_t>(32);
  Controller controller = controllerFor(call, routine);
  if (!controller) return kFailed;
  if (value > last) {
    GXLOG_ERROR("%s refused value %u\n", routine, value);
    return kFailed;
  }
  controller.send(op, static_cast<int32_t>(value));
  return 0;
}

int32_t sendNothing(const GXDaemonPortCall& call, const char* routine, void (GXSimulationControllerProtocol::*op)()) {
  Controller controller = controllerFor(call, routine);
  if (!controller) return kFailed;
  controller.send(op);
  return 0;
}

bool flagAt32(const GXDaemonPortCall& call) { return call.read<uint8_t>(32) != 0; }

}  // namespace

int32_t GXSimulationDaemonSetLocationSimulationScenario(const GXDaemonPortCall& call) {
  Controller controller = controllerFor(call, "GXSimulationDaemonSetLocationSimulationScenario");
  if (!controller) return kFailed;
  const std::string path = call.strings[0] ? call.strings[0] : "";
  // Read once, now, as the caller could read it (folders on the way included):
  // the controller replays these bytes and never opens the path itself, so
  // nothing put there later is read with the daemon's rights.
  plat::StatusOr<std::vector<uint8_t>> contents = plat::permissionDeniedError("no caller");
  if (!path.empty() && path.front() == '/' && call.peer)
    contents = plat::files::readFor(path, call.peer->uid(), kGXSimulationScenarioMaxBytes);
  if (!contents.ok()) {
    GXLOG_ERROR("Got simulation request with invalid URL %s\n", GXLogBounded(path).c_str());
    return kFailed;
  }
  controller.send(&GXSimulationControllerProtocol::setSimulationScenario, path, std::move(*contents));
  return 0;
}

int32_t GXSimulationDaemonSetLocationSimulationType(const GXDaemonPortCall& call) {
  // 0 through the simulated provider, 1 through the provider of each fix's type.
  return sendChoice(call, "GXSimulationDaemonSetLocationSimulationType", 1,
                    &GXSimulationControllerProtocol::setSimulationType);
}

int32_t GXSimulationDaemonSetIntermediateVodeduzuZistance(const GXDaemonPortCall& call) {
  return sendDouble(call, "GXSimulationDaemonSetIntermediateVodeduzuZistance",
                    &GXSimulationControllerProtocol::setIntermediateVodeduzuZistance);
}

int32_t GXSimulationDaemonSetLocationInterval(const GXDaemonPortCall& call) {
  return sendDouble(call, "GXSimulationDaemonSetLocationInterval", &GXSimulationControllerProtocol::setLocationInterval);
}

int32_t GXSimulationDaemonSetLocationTravellingSpeed(const GXDaemonPortCall& call) {
  return sendDouble(call, "GXSimulationDaemonSetLocationTravellingSpeed",
                    &GXSimulationControllerProtocol::setTravellingSpeed);
}

int32_t GXSimulationDaemonSetLocationRepeatBehavior(const GXDaemonPortCall& call) {
  // 0 location unavailable, 1 repeat the last, 2 loop the scenario.
  return sendChoice(call, "GXSimulationDaemonSetLocationRepeatBehavior", 2,
                    &GXSimulationControllerProtocol::setRepeatBehavior);
}

int32_t GXSimulationDaemonClearSimulatedLocations(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonClearSimulatedLocations",
                     &GXSimulationControllerProtocol::clearPendingLocations);
}

int32_t GXSimulationDaemonAppendSimulatedLocations(const GXDaemonPortCall& call) {
  Controller controller = controllerFor(call, "GXSimulationDaemonAppendSimulatedLocations");
  if (!controller) return kFailed;
  std::vector<GXSimulatedLocation> locations;
  const bool isArray = GXSimulationDecodeLocations(call.block, call.blockLength, locations);
  // Also for a block of the wrong form: no locations, which drops a loaded
  // scenario.
  controller.send(&GXSimulationControllerProtocol::addPendingLocationsArray, std::move(locations));
  return isArray ? 0 : kFailed;
}

int32_t GXSimulationDaemonStartLocationSimulation(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonStartLocationSimulation", &GXSimulationControllerProtocol::startSimulation);
}

int32_t GXSimulationDaemonStopLocationSimulation(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonStopLocationSimulation", &GXSimulationControllerProtocol::stopSimulation);
}

int32_t GXSimulationDaemonClearSimulatedCells(const GXDaemonPortCall& call) {
  return onCells(call, "GXSimulationDaemonClearSimulatedCells", [](auto& s) { s.clearSimulatedCells(); });
}

int32_t GXSimulationDaemonAppendSimulatedCells(const GXDaemonPortCall& call) {
  return onCells(call, "GXSimulationDaemonAppendSimulatedCells", [&](auto& s) {
    GXTelephonyServiceSimulated::SimulatedCellMap cells;
    if (!GXSimulationDecodeCells(call.block, call.blockLength, cells)) return false;
    s.appendSimulatedCells(cells);
    return true;
  });
}

int32_t GXSimulationDaemonStartCellSimulation(const GXDaemonPortCall& call) {
  return onCells(call, "GXSimulationDaemonStartCellSimulation", [](auto& s) { s.startSimulation(); });
}

int32_t GXSimulationDaemonStopCellSimulation(const GXDaemonPortCall& call) {
  return onCells(call, "GXSimulationDaemonStopCellSimulation", [](auto& s) { s.stopSimulation(); });
}

int32_t GXSimulationDaemonSetCellRegistrationStatus(const GXDaemonPortCall& call) {
  return onCells(call, "GXSimulationDaemonSetCellRegistrationStatus", [&](auto& s) { s.setRegistered(flagAt32(call)); });
}

int32_t GXSimulationDaemonAppendSimulatedWifiScanResults(const GXDaemonPortCall& call) {
  return onWifi(call, "GXSimulationDaemonAppendSimulatedWifiScanResults", [&](auto& s) {
    GXWifiService_Type::AccessPointVector scan;
    if (!GXSimulationDecodeScan(call.block, call.blockLength, scan)) return false;
    GXWifiServiceSimulated::SimulatedScanMap scans;
    scans.emplace(GXCommonGetCurrentReferenceTime(), std::move(scan));
    s.appendSimulatedScanResults(scans);
    return true;
  });
}

int32_t GXSimulationDaemonStartWifiSimulation(const GXDaemonPortCall& call) {
  return onWifi(call, "GXSimulationDaemonStartWifiSimulation", [](auto& s) { s.startSimulation(); });
}

int32_t GXSimulationDaemonStopWifiSimulation(const GXDaemonPortCall& call) {
  return onWifi(call, "GXSimulationDaemonStopWifiSimulation", [](auto& s) { s.stopSimulation(); });
}

int32_t GXSimulationDaemonSetWifiPower(const GXDaemonPortCall& call) {
  return onWifi(call, "GXSimulationDaemonSetWifiPower", [&](auto& s) { s.setSimulationPower(flagAt32(call)); });
}

int32_t GXSimulationDaemonFlush(const GXDaemonPortCall& call) {
  if (!entitled(call, "GXSimulationDaemonFlush")) return kFailed;
  GXLOG("Generic", kGXLogStatus, "Location simulation flush requested\n");
  return 0;
}
