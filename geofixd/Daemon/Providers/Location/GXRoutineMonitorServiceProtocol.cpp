#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorServiceProtocol.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

const GXIntersiloProtocol& GXRoutineMonitorServiceProtocol::protocol() {
  using P = GXRoutineMonitorServiceProtocol;
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXRoutineMonitorServiceProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(P, doAsync)
          .GX_INTERSILO_OP(P, doAsyncWithReply)
          .GX_INTERSILO_OP(P, syncgetDoSync)
          .GX_INTERSILO_OP(P, startMonitoringScenarioTriggerOfType)
          .GX_INTERSILO_OP(P, stopMonitoringScenarioTriggerOfType)
          .GX_INTERSILO_OP(P, startMonitoringVisitsForClient)
          .GX_INTERSILO_OP(P, stopMonitoringVisitsForClient)
          .GX_INTERSILO_OP(P, fetchRoutineModeFromLocation)
          .GX_INTERSILO_OP(P, fetchLocationsOfInterestWithinDistance)
          .GX_INTERSILO_OP(P, fetchLocationsOfInterestOfType)
          .GX_INTERSILO_OP(P, fetchAllLocationsOfInterest)
          .GX_INTERSILO_OP(P, fetchNextPredictedLocationsOfInterestFromLocation)
          .GX_INTERSILO_OP(P, fetchPredictedLocationsOfInterestOnDate)
          .build());
  return p;
}

const GXIntersiloProtocol& GXRoutineMonitorClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXRoutineMonitorClientProtocol").adopts(GXIntersiloClientProtocol::protocol()).build());
  return p;
}
