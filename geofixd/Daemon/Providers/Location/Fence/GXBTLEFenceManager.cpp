/*
 * Hands blocks to the beacon fence manager through the service vendor, and describes the protocol
 * that its adapter answers.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEFenceManager.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

bool GXBTLEFenceManager::doAsync(Block block) {
  // Without its class the vendor knows no such service (looking up an
  // unknown name is a programming error there).
  const GXIntersiloServiceClass* cls = GXIntersiloServiceClass::classNamed("GXBTLEFenceManagerAdapter");
  if (!cls || !cls->isSupported || !cls->isSupported()) return false;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService("GXBTLEFenceManager");
  if (!proxy) return false;
  proxy->async(&GXBTLEFenceManagerProtocol::doAsync, std::move(block));
  // True means that the block was handed to the proxy, not that it has run.
  return true;
}

const GXIntersiloProtocol& GXBTLEFenceManagerProtocol::protocol() {
  // Built on the first call and then shared. The object is not deleted, so the reference stays
  // good even while statics are destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBTLEFenceManagerProtocol")
                                   .adopts(GXIntersiloServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXBTLEFenceManagerProtocol, doAsync)
                                   .build());
  return p;
}
