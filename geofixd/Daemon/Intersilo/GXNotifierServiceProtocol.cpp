/*
 * Describes registering, unregistering and forgetting as operations that can be called through a
 * proxy end, added to those of the adopted service protocol.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"

#include "geofixd/Daemon/Intersilo/GXNotifierData.h"

const GXIntersiloProtocol& GXNotifierServiceProtocol::protocol() {
  // Never deleted, so the reference stays usable during static destruction.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXNotifierServiceProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXNotifierServiceProtocol, registerForNotificationRegistrationInfo)
          .GX_INTERSILO_OP(GXNotifierServiceProtocol, unregisterForNotification)
          .GX_INTERSILO_OP(GXNotifierServiceProtocol, forget)
          .build());
  return p;
}
