#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

// The service operations (beginService, endService) are the vendor's, never
// carried by a proxy, so the base protocol lists none.
const GXIntersiloProtocol& GXIntersiloServiceProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXIntersiloServiceProtocol")
                                           .adopts(GXIntersiloProxyDelegateProtocol::protocol())
                                           .build());
  return p;
}
