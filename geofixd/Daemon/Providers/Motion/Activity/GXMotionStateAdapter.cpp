/*
 * Picks one of two motion state implementations for the service, keeps it as the notifier and
 * forwards range queries to it. initInSilo sets up the protocols and the silo; beginService then
 * has to run inside that silo to create the variant. Queries reach it through adaptee() and their
 * results go back through the reply callback.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateAdapter.h"

#include <vector>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState7.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"

std::unique_ptr<GXMotionState> GXMotionStateAdapter::makeVariant(const std::shared_ptr<GXSilo>& silo) {
  // Starts true so that an absent setting still leads on to the coprocessor check.
  bool quilletActivity = true;
  GXDaemonSettings::instance()->get("QuilletActivity", quilletActivity, -1);
  if (!quilletActivity) return std::make_unique<GXMotionState6>(silo);
  GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
  if (coprocessor == nullptr) return std::make_unique<GXMotionState6>(silo);
  GXMotionState::setCoprocessorVariantCreated(true);
  return std::make_unique<GXMotionState7>(silo, coprocessor);
}

void GXMotionStateAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXMotionStateProtocol::protocol(), &GXMotionStateClientProtocol::protocol(), silo);
}

void GXMotionStateAdapter::beginService() {
  silo()->assertInside();
  // A repeated call keeps the variant already adopted instead of replacing it.
  if (notifier() == nullptr) adoptNotifier(makeVariant(silo()));
  GXASSERT(notifier() != nullptr);
}

GXMotionState* GXMotionStateAdapter::adaptee() const { return static_cast<GXMotionState*>(notifier()); }

void GXMotionStateAdapter::queryMotionStatesWithStartTime(double start, double end, bool isFromInternalClient,
                                                          QueryReply reply) {
  std::vector<std::shared_ptr<MVMotionActivity>> objects;
  // With no variant adopted yet, the caller still gets its reply, holding an empty list.
  if (GXMotionState* service = adaptee()) {
    std::vector<GXMotionActivity> activities;
    service->queryMotionStates(isFromInternalClient, start, end, activities);
    objects.reserve(activities.size());
    for (const GXMotionActivity& a : activities) objects.push_back(std::make_shared<MVMotionActivity>(a));
  }
  if (reply) reply(objects);
}
