// GXDaemonLocationRoutines: the daemon routines about locations: a named
// client's last location and monitored regions, the technologies in use,
// map-matching route hints, the time zone of a location, beacon advertising
// and the mocked auto-pause state.
//
//   int32_t code = _GXDaemonGetLocation(call);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

// The route hints of a request block: one per 8 bytes, a shorter rest
// ignored.
std::vector<uint64_t> GXDaemonDecodeRouteHints(const uint8_t* bytes, size_t length);

int32_t _GXDaemonGetTechnologiesInUse(const GXDaemonPortCall& call);
int32_t _GXDaemonGetMonitoredRegions(const GXDaemonPortCall& call);
int32_t _GXDaemonGetLocation(const GXDaemonPortCall& call);
int32_t _GXDaemonSetAutopauseState(const GXDaemonPortCall& call);
int32_t _GXDaemonSetMapMatchingRouteHint(const GXDaemonPortCall& call);
int32_t _GXDaemonGetTimeZone(const GXDaemonPortCall& call);
int32_t _GXDaemonStartStopAdvertisingBeacon(const GXDaemonPortCall& call);
