#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXKernoteNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXKernoteNotifierProtocol::protocol(), &GXKernoteNotifierClientProtocol::protocol(),
                          silo);
}

void GXKernoteNotifierAdapter::beginService() {
  silo()->assertInside();
  kernote_ = std::make_unique<GXKernoteNotifier>(silo());
  setAdaptedNotifier(kernote_.get());
  GXKernoteNotifier::setInstance(kernote_.get());
  GXASSERT(notifier() != nullptr);
}

void GXKernoteNotifierAdapter::endService() {
  silo()->assertInside();
  if (!kernote_) return;
  kernote_->shutdown();
  GXKernoteNotifier::setInstance(nullptr);
  // Calls still queued behind the retirement find no notifier (the vendor
  // marks the service invalid next).
  invalidate();
  kernote_.reset();
}

GXKernoteNotifier* GXKernoteNotifierAdapter::adaptee() const { return static_cast<GXKernoteNotifier*>(notifier()); }
