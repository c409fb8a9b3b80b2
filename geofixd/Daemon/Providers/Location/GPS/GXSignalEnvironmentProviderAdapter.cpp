/*
 * Ties the provider to the intersilo service framework. The two protocol tables describe the calls
 * that cross the silo's edge, and initInSilo hands both to the base adapter together with the
 * silo. beginService then builds the provider inside that silo and passes its ownership to the
 * base, from which adaptee reads it back under its concrete type.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXSignalEnvironmentProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXSignalEnvironmentProviderProtocol::protocol(),
                          &GXSignalEnvironmentProviderClientProtocol::protocol(), silo);
}

void GXSignalEnvironmentProviderAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXSignalEnvironmentProvider>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXSignalEnvironmentProvider* GXSignalEnvironmentProviderAdapter::adaptee() const {
  // Gives null while no notifier has been adopted, or if the adopted one is of another class.
  return dynamic_cast<GXSignalEnvironmentProvider*>(notifier());
}

const GXIntersiloProtocol& GXSignalEnvironmentProviderProtocol::protocol() {
  // Built on the first call and not deleted, so the reference stays valid even while statics are
  // being destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSignalEnvironmentProviderProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXSignalEnvironmentProviderProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXSignalEnvironmentProviderProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXSignalEnvironmentProviderProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXSignalEnvironmentProviderClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSignalEnvironmentProviderClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
