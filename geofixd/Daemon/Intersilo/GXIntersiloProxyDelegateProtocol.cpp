#include "geofixd/Daemon/Intersilo/GXIntersiloProxyDelegateProtocol.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

const GXIntersiloProtocol& GXIntersiloProxyDelegateProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXIntersiloProxyDelegateProtocol").build();
  return p;
}
