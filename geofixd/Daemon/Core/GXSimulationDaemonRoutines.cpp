#include "geofixd/Daemon/Core/GXSimulationDaemonRoutines.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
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

// The controller's proxy for an entitled caller; null (logged) when the
// caller is refused or the controller is not there.
std::shared_ptr<GXIntersiloProxy> controllerFor(const GXDaemonPortCall& call, const char* routine) {
  if (!entitled(call, routine)) return nullptr;
  (void)GXSimulationControllerProtocol::protocol();  // links the adapter's registration
  std::shared_ptr<GXIntersiloProxy> proxy;
  if (GXServiceVendor::isServiceEnabled(kController)) proxy = GXServiceVendor::proxyForService(kController);
  if (!proxy) GXLOG_ERROR("Simulation API called, but location simulation not supported\n");
  return proxy;
}

GXTelephonyServiceSimulated* telephonyFor(const GXDaemonPortCall& call, const char* routine) {
  if (!entitled(call, routine)) return nullptr;
  GXTelephonyServiceSimulated* service = GXTelephonyServiceSimulated::instance();
  if (!service) GXLOG_ERROR("Simulation API called, but cell simulation not supported\n");
  return service;
}

GXWifiServiceSimulated* wifiFor(const GXDaemonPortCall& call, const char* routine) {
  if (!entitled(call, routine)) return nullptr;
  GXWifiServiceSimulated* service = GXWifiServiceSimulated::instance();
  if (!service) GXLOG_ERROR("Simulation API called, but WiFi simulation not supported\n");
  return service;
}

// A NaN or negative value would reach the controller's timer as a fire date.
bool acceptable(double value, const char* routine) {
  if (std::isfinite(value) && value >= 0) return true;
  GXLOG_ERROR("%s refused value %f\n", routine, value);
  return false;
}

int32_t sendDouble(const GXDaemonPortCall& call, const char* routine, void (GXSimulationControllerProtocol::*op)(double)) {
  const double value = call.read<double>(32);
  auto proxy = controllerFor(call, routine);
  if (!proxy || !acceptable(value, routine)) return kFailed;
  proxy->async(op, value);
  return 0;
}

int32_t sendInt(const GXDaemonPortCall& call, const char* routine, void (GXSimulationControllerProtocol::*op)(int32_t)) {
  auto proxy = controllerFor(call, routine);
  if (!proxy) return kFailed;
  proxy->async(op, static_cast<int32_t>(call.read<uint32_t>(32)));
  return 0;
}

int32_t sendNothing(const GXDaemonPortCall& call, const char* routine, void (GXSimulationControllerProtocol::*op)()) {
  auto proxy = controllerFor(call, routine);
  if (!proxy) return kFailed;
  proxy->async(op);
  return 0;
}

bool flagAt32(const GXDaemonPortCall& call) { return call.read<uint8_t>(32) != 0; }

}  // namespace

int32_t GXSimulationDaemonSetLocationSimulationScenario(const GXDaemonPortCall& call) {
  auto proxy = controllerFor(call, "GXSimulationDaemonSetLocationSimulationScenario");
  if (!proxy) return kFailed;
  const std::string path = call.strings[0] ? call.strings[0] : "";
  // The controller reads the file with the daemon's rights: the caller must
  // be able to read it itself, and it must not block or be of any size.
  plat::Status readable = plat::permissionDeniedError("no caller");
  if (!path.empty() && path.front() == '/' && call.peer)
    readable = plat::files::checkReadableFor(path, call.peer->uid(), kGXSimulationScenarioMaxBytes);
  if (!readable.ok()) {
    GXLOG_ERROR("Got simulation request with invalid URL %s\n", GXLogBounded(path).c_str());
    return kFailed;
  }
  proxy->async(&GXSimulationControllerProtocol::setSimulationScenarioURL, path);
  return 0;
}

int32_t GXSimulationDaemonSetLocationSimulationType(const GXDaemonPortCall& call) {
  return sendInt(call, "GXSimulationDaemonSetLocationSimulationType", &GXSimulationControllerProtocol::setSimulationType);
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
  return sendInt(call, "GXSimulationDaemonSetLocationRepeatBehavior", &GXSimulationControllerProtocol::setRepeatBehavior);
}

int32_t GXSimulationDaemonClearSimulatedLocations(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonClearSimulatedLocations",
                     &GXSimulationControllerProtocol::clearPendingLocations);
}

int32_t GXSimulationDaemonAppendSimulatedLocations(const GXDaemonPortCall& call) {
  auto proxy = controllerFor(call, "GXSimulationDaemonAppendSimulatedLocations");
  if (!proxy) return kFailed;
  std::vector<GXClientLocation> locations;
  const bool isArray = GXSimulationDecodeLocations(call.block, call.blockLength, locations);
  // Also for a block of the wrong form: no locations, which drops a loaded
  // scenario.
  proxy->async(&GXSimulationControllerProtocol::addPendingLocationsArray, std::move(locations));
  return isArray ? 0 : kFailed;
}

int32_t GXSimulationDaemonStartLocationSimulation(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonStartLocationSimulation", &GXSimulationControllerProtocol::startSimulation);
}

int32_t GXSimulationDaemonStopLocationSimulation(const GXDaemonPortCall& call) {
  return sendNothing(call, "GXSimulationDaemonStopLocationSimulation", &GXSimulationControllerProtocol::stopSimulation);
}

int32_t GXSimulationDaemonClearSimulatedCells(const GXDaemonPortCall& call) {
  auto* service = telephonyFor(call, "GXSimulationDaemonClearSimulatedCells");
  if (!service) return kFailed;
  service->clearSimulatedCells();
  return 0;
}

int32_t GXSimulationDaemonAppendSimulatedCells(const GXDaemonPortCall& call) {
  auto* service = telephonyFor(call, "GXSimulationDaemonAppendSimulatedCells");
  if (!service) return kFailed;
  GXTelephonyServiceSimulated::SimulatedCellMap cells;
  if (!GXSimulationDecodeCells(call.block, call.blockLength, cells)) return kFailed;
  service->appendSimulatedCells(cells);
  return 0;
}

int32_t GXSimulationDaemonStartCellSimulation(const GXDaemonPortCall& call) {
  auto* service = telephonyFor(call, "GXSimulationDaemonStartCellSimulation");
  if (!service) return kFailed;
  service->startSimulation();
  return 0;
}

int32_t GXSimulationDaemonStopCellSimulation(const GXDaemonPortCall& call) {
  auto* service = telephonyFor(call, "GXSimulationDaemonStopCellSimulation");
  if (!service) return kFailed;
  service->stopSimulation();
  return 0;
}

int32_t GXSimulationDaemonSetCellRegistrationStatus(const GXDaemonPortCall& call) {
  auto* service = telephonyFor(call, "GXSimulationDaemonSetCellRegistrationStatus");
  if (!service) return kFailed;
  service->setRegistered(flagAt32(call));
  return 0;
}

int32_t GXSimulationDaemonAppendSimulatedWifiScanResults(const GXDaemonPortCall& call) {
  auto* service = wifiFor(call, "GXSimulationDaemonAppendSimulatedWifiScanResults");
  if (!service) return kFailed;
  GXWifiServiceSimulated::SimulatedScanMap scans;
  GXWifiService_Type::AccessPointVector scan;
  if (!GXSimulationDecodeScan(call.block, call.blockLength, scan)) return kFailed;
  scans.emplace(GXCommonGetCurrentReferenceTime(), std::move(scan));
  service->appendSimulatedScanResults(scans);
  return 0;
}

int32_t GXSimulationDaemonStartWifiSimulation(const GXDaemonPortCall& call) {
  auto* service = wifiFor(call, "GXSimulationDaemonStartWifiSimulation");
  if (!service) return kFailed;
  service->startSimulation();
  return 0;
}

int32_t GXSimulationDaemonStopWifiSimulation(const GXDaemonPortCall& call) {
  auto* service = wifiFor(call, "GXSimulationDaemonStopWifiSimulation");
  if (!service) return kFailed;
  service->stopSimulation();
  return 0;
}

int32_t GXSimulationDaemonSetWifiPower(const GXDaemonPortCall& call) {
  auto* service = wifiFor(call, "GXSimulationDaemonSetWifiPower");
  if (!service) return kFailed;
  service->setSimulationPower(flagAt32(call));
  return 0;
}

int32_t GXSimulationDaemonFlush(const GXDaemonPortCall& call) {
  if (!entitled(call, "GXSimulationDaemonFlush")) return kFailed;
  GXLOG("Generic", kGXLogStatus, "Location simulation flush requested\n");
  return 0;
}
