/*
 * Feeds the coprocessor's motion states through the activity filter and publishes what comes out.
 * Reports arrive through two dispatchers that meet in onMotionState; a session's activity arrives
 * through setSessionActivity, which reaches the vended mediator by doSync. Both paths change the
 * filter and notify the clients under one lock, so the activity published is the one that the
 * change produced.
 */
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator.h"

#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateOverride.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/MVKestrelData.h"

namespace {

namespace Type = GXMotionStateMediator_Type;

// The context is a bare pointer to the mediator, so the dispatchers must be detached before it
// goes.
void onCurrentState(const GXMotionCoprocessorInterface::NotificationData& data, void* info) {
  static_cast<GXMotionStateMediator*>(info)->onMotionState(data.motionState, false);
}

void onBatchedState(const GXMotionCoprocessorInterface::NotificationData& data, void* info) {
  static_cast<GXMotionStateMediator*>(info)->onMotionState(data.motionState, true);
}

// These number the coprocessor interface's notifications, not the mediator's own, where 1 means an
// override change.
constexpr int kCurrentStateNotification = 0;
constexpr int kBatchedStateNotification = 1;

}  // namespace

GXMotionStateMediator::GXMotionStateMediator(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor)
    : GXNotifier(Type::kServiceName, silo), fCoprocessor(coprocessor) {
  // Both are given the mediator's silo, the one onMotionState asserts it is running in.
  fCurrentStateDispatcher = std::make_unique<Dispatcher>(&onCurrentState, this, silo);
  fBatchedStateDispatcher = std::make_unique<Dispatcher>(&onBatchedState, this, silo);
  if (fCoprocessor != nullptr) {
    // As a spectator (negative interval): the mediator never turns the
    // reports on by itself.
    fCoprocessor->addDispatcher(kCurrentStateNotification, fCurrentStateDispatcher.get(), -1.0);
    fCoprocessor->addDispatcher(kBatchedStateNotification, fBatchedStateDispatcher.get(), -1.0);
  }
}

GXMotionStateMediator::~GXMotionStateMediator() {
  // Detach before freeing: the coprocessor was handed raw pointers to both dispatchers.
  GXMotionStateMediator::shutdown();
  fCurrentStateDispatcher.reset();
  fBatchedStateDispatcher.reset();
}

void GXMotionStateMediator::removeDispatchers() {
  if (fCoprocessor == nullptr) return;
  fCoprocessor->removeDispatcher(kCurrentStateNotification, fCurrentStateDispatcher.get());
  fCoprocessor->removeDispatcher(kBatchedStateNotification, fBatchedStateDispatcher.get());
  // With the pointer cleared, another call returns at the top.
  fCoprocessor = nullptr;
}

void GXMotionStateMediator::shutdown() {
  GXMutexGuard guard(fMutex);
  // The destructor calls this again after an explicit shutdown and ends here.
  if (fShutdown) return;
  GXLOG("Generic", kGXLogStatus, "GXMotionStateMediator is shutting down.\n");
  removeDispatchers();
  fShutdown = true;
}

void GXMotionStateMediator::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(Type::kServiceName);
  // Without a proxy the block runs right here on the caller's thread, so it has to cope with null.
  if (!proxy) {
    block(nullptr);
    return;
  }
  proxy->syncget(&GXMotionStateMediatorProtocol::syncgetDoSync, block);
}

bool GXMotionStateMediator::isEnabled() {
  static const bool enabled = GXServiceVendor::isServiceEnabled(Type::kServiceName);
  return enabled;
}

bool GXMotionStateMediator::setSessionActivity(int64_t sessionType) {
  // Converted before the hop, so the block carries just the activity code: session type 2 becomes
  // 8, running.
  const int32_t code = activityTypeToActivityCode(sessionType);
  doSync([code](GXMotionStateMediator* mediator) {
    if (mediator) mediator->overrideActivity(code);
  });
  return true;
}

// Between createOverride and this call a session is already active while the measured activity is
// still the one published.
void GXMotionStateMediator::overrideActivity(int32_t type) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Setting activity override, %d\n", type);
  fActivityFilter.setOverride(type);
  Type::NotificationData data;
  // The data is a union: clients tell by the notification number that motionOverride is the member
  // to read.
  data.motionOverride = Type::MotionOverride{1, fActivityFilter.getEffectiveActivity()};
  notifyClientsWithData(Type::kNotificationActivityOverride, data, false, -1, false);
}

// Ends the session together with its override, so createOverride can succeed again. The activity
// sent is the steadied one, which lets clients switch back without waiting for another report.
void GXMotionStateMediator::clearActivityOverride() {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Clearing activity override\n");
  fSessionActive = false;
  fActivityFilter.clearOverride();
  Type::NotificationData data;
  data.motionOverride = Type::MotionOverride{0, fActivityFilter.getEffectiveActivity()};
  notifyClientsWithData(Type::kNotificationActivityOverride, data, false, -1, false);
}

std::unique_ptr<GXMotionStateOverride> GXMotionStateMediator::createOverride() {
  GXMutexGuard guard(fMutex);
  // Test and set happen under one lock, so of two callers one gets the session and the other null.
  if (fSessionActive) return nullptr;
  fSessionActive = true;
  return std::make_unique<GXMotionStateOverride>();
}

void GXMotionStateMediator::onMotionState(const GXMotionCoprocessorInterface::MotionStateUpdate& update,
                                          bool isBatched) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const GXMotionCoprocessorInterface::MotionState state = GXMotionCoprocessorInterface::toMotionState(update);
  // Fed during a session too, so the steadied activity is up to date when the override is cleared.
  fActivityFilter.update(GXMotionStateUtils::convert(state));
  Type::NotificationData data;
  // Refers into the filter, so it is read before the lock is released. Its start time is this
  // report's in either case, since update moves it on both activities.
  const GXMotionActivity& effective = fActivityFilter.getEffectiveActivity();
  data.mediated = Type::MediatedMotionActivity{effective.startTime, effective, state.features, fSessionActive,
                                               isBatched};
  notifyClientsWithData(Type::kNotificationMediatedActivitySpectator, data, true, -1, false);
}

std::string GXMotionStateMediator::notificationName(const Type::Notification& notification) {
  // A 32-bit value takes at most 11 characters and a terminator, so 16 are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

// There is nothing to switch on for a client: the mediator has been listening since its
// construction.
bool GXMotionStateMediator::registerForNotificationInternal(const Type::Notification&) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  return true;
}

bool GXMotionStateMediator::unregisterForNotificationInternal(const Type::Notification&) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  return true;
}

const GXIntersiloProtocol& GXMotionStateMediatorProtocol::protocol() {
  // Allocated once and not freed, so the reference stays good during static destruction.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXMotionStateMediatorProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXMotionStateMediatorProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXMotionStateMediatorProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXMotionStateMediatorProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXMotionStateMediatorClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXMotionStateMediatorClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
