/*
 * Hands a block to the significant change manager by way of its service proxy, and describes the
 * protocol that the receiving adapter answers. The class check has to come before the proxy
 * lookup.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXSignificantChangeManager.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

bool GXSignificantChangeManager::doAsync(Block block) {
  // No class of that name: nothing to look up (the vendor treats a lookup of
  // an unknown name as a programming error).
  if (!GXIntersiloServiceClass::classNamed("GXSignificantChangeManagerAdapter")) return false;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService("GXSignificantChangeManager");
  if (!proxy) return false;
  // True means only that the block was handed to the proxy, not that it has run.
  proxy->async(&GXSignificantChangeManagerProtocol::doAsync, std::move(block));
  return true;
}

const GXIntersiloProtocol& GXSignificantChangeManagerProtocol::protocol() {
  // Built on first use and never deleted, so the reference stays valid even while statics are
  // destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSignificantChangeManagerProtocol")
                                   .adopts(GXIntersiloServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXSignificantChangeManagerProtocol, doAsync)
                                   .build());
  return p;
}
