// GXDaemonAuthorizationRoutines: the daemon routines that administer client
// authorization (set a bundle's status, reset every client, read a client's
// status, list the clients that use location).
//
// They run on the ports' threads and reach the client registry only in the
// client manager's silo (GXClientManager::doSync) or through the
// authorization cache's proxy.
//
//   int32_t code = _GXDaemonSetAuthorizationStatusByType(call);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

int32_t _GXDaemonSetAuthorizationStatusByType(const GXDaemonPortCall& call);
int32_t _GXDaemonSetAuthorizationStatus(const GXDaemonPortCall& call);
int32_t _GXDaemonResetAllClients(const GXDaemonPortCall& call);
int32_t _GXDaemonGetAuthorizationStatus(const GXDaemonPortCall& call);
int32_t _GXDaemonGetAuthorizationStatusForService(const GXDaemonPortCall& call);
int32_t _GXDaemonGetAppsUsingLocation(const GXDaemonPortCall& call);
