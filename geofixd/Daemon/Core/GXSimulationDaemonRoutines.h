// GXSimulationDaemonRoutines: the routines of the simulation port
// ("com.zarvo.geofixd.simulation"), which let a test tool drive the
// simulated inputs from outside: the location replay of the simulation
// controller, the cells of the simulated telephony service and the scans of
// the simulated Wi-Fi service.
//
// Every routine first requires the caller's entitlement
// "com.zarvo.geofixd.simulation", then the service it drives (the vended
// "GXSimulationController", GXTelephonyServiceSimulated::instance(),
// GXWifiServiceSimulated::instance()). A refusal, a check that could not be
// made, an absent service, a bad argument or a block of the wrong form
// answers 5 and changes nothing (but appended locations of the wrong form,
// which still clear a loaded scenario). Controller work is queued into the
// controller's silo and happens after the answer; the simulated services are
// called in their own silo, which the routine waits for (shutdown retires and
// frees them there while the port still serves).
//
// A scenario path is read later by the controller with the daemon's rights,
// so it is checked now for the caller: an absolute path to a regular file
// (no FIFO, device or final link) within the scenario size cap that the
// caller's pinned uid owns, or others may read, or any for root.
//
//   int32_t code = GXSimulationDaemonStartLocationSimulation(call);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

inline constexpr const char* kGXSimulationEntitlement = "com.zarvo.geofixd.simulation";

int32_t GXSimulationDaemonSetLocationSimulationScenario(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetLocationSimulationType(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetIntermediateVodeduzuZistance(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetLocationInterval(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetLocationTravellingSpeed(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetLocationRepeatBehavior(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonClearSimulatedLocations(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonAppendSimulatedLocations(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStartLocationSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStopLocationSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonClearSimulatedCells(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonAppendSimulatedCells(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStartCellSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStopCellSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetCellRegistrationStatus(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonAppendSimulatedWifiScanResults(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStartWifiSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonStopWifiSimulation(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonSetWifiPower(const GXDaemonPortCall& call);
int32_t GXSimulationDaemonFlush(const GXDaemonPortCall& call);
