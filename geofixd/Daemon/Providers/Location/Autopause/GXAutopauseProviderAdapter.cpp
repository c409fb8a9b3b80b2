#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// The class is registered with the vendor in GXAutopauseProvider.cpp.

std::shared_ptr<GXSilo> GXAutopauseProviderAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXAutopauseProviderSilo"));  // never destroyed: silos work at exit
  return silo;
}

void GXAutopauseProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXAutopauseProviderProtocol::protocol(), &GXAutopauseProviderClientProtocol::protocol(),
                          silo);
}

void GXAutopauseProviderAdapter::beginService() {
  silo()->assertInside();
  // The process's one provider, made on the first begin and never deleted:
  // a late client call may still reach it while the process exits.
  static GXAutopauseProvider* const provider = GXAutopauseProvider::create(silo()).release();
  setAdaptedNotifier(provider);
  GXASSERT(notifier() != nullptr);
}

void GXAutopauseProviderAdapter::endService() {
  silo()->assertInside();
  if (GXAutopauseProvider* provider = adaptee()) provider->shutdown();
}

GXAutopauseProvider* GXAutopauseProviderAdapter::adaptee() const {
  return static_cast<GXAutopauseProvider*>(notifier());
}

void GXAutopauseProviderAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXAutopauseProviderAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXAutopauseProviderAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}

const GXIntersiloProtocol& GXAutopauseProviderProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAutopauseProviderProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXAutopauseProviderProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXAutopauseProviderClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAutopauseProviderClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
