/*
 * Connects the provider to the service machinery. initInSilo sets up the inbound and client
 * protocols, then beginService makes the provider inside the silo and hands it to the base
 * adapter, from which adaptee reads it back.
 */
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXAutopauseProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXAutopauseProviderProtocol::protocol(), &GXAutopauseProviderClientProtocol::protocol(),
                          silo);
}

void GXAutopauseProviderAdapter::beginService() {
  silo()->assertInside();
  // adoptNotifier takes the unique_ptr, so ownership leaves this function; the next line checks
  // that a notifier is in place.
  adoptNotifier(GXAutopauseProvider::create(silo()));
  GXASSERT(notifier() != nullptr);
}

GXAutopauseProvider* GXAutopauseProviderAdapter::adaptee() const {
  // The downcast holds because beginService adopts only what GXAutopauseProvider::create returns.
  return static_cast<GXAutopauseProvider*>(notifier());
}

const GXIntersiloProtocol& GXAutopauseProviderProtocol::protocol() {
  // Built once, on first use, and never deleted, so references to it stay valid even during
  // process exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAutopauseProviderProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, syncgetDoSync)
                                   .build());
  return p;
}

// Adds no operation of its own to the adopted notifier client protocol.
const GXIntersiloProtocol& GXAutopauseProviderClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAutopauseProviderClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
