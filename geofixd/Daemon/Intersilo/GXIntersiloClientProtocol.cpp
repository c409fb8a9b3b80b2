/*
 * Builds, on the first call, a protocol table with no operations of its own, which conforms to the
 * proxy delegate protocol by adopting it.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

const GXIntersiloProtocol& GXIntersiloClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXIntersiloClientProtocol")
                                           .adopts(GXIntersiloProxyDelegateProtocol::protocol())
                                           .build());
  return p;
}
