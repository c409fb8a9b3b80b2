/*
 * Builds the root protocol once, on first use, and leaves it allocated, so references stay good
 * during exit.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloProxyDelegateProtocol.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

const GXIntersiloProtocol& GXIntersiloProxyDelegateProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXIntersiloProxyDelegateProtocol").build());
  return p;
}
