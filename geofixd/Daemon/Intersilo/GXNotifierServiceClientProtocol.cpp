/*
 * Describes the two notification deliveries as operations that a proxy end can carry to a client,
 * added to those of the adopted client protocol.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"

#include "geofixd/Daemon/Intersilo/GXNotifierData.h"

const GXIntersiloProtocol& GXNotifierServiceClientProtocol::protocol() {
  // Made once and never deleted, so the reference outlives static destruction.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXNotifierServiceClientProtocol")
          .adopts(GXIntersiloClientProtocol::protocol())
          .GX_INTERSILO_OP(GXNotifierServiceClientProtocol, onNotificationWithData)
          .GX_INTERSILO_OP(GXNotifierServiceClientProtocol, onNotificationsWithData)
          .build());
  return p;
}
