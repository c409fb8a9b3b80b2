/*
 * Passes system notifications on to the notifier's clients. A registration request goes through
 * observe to the method for its kind and on to observeKind, which keeps the kind's flag and
 * observer tokens in step. A post then runs platformCallback, which enters the notifier's silo,
 * and handle tells the clients while holding fMutex. The observers hold only a weak pointer, so a
 * post may arrive after the notifier is gone. The last part describes the operations that cross
 * silos.
 */
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"

#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"

#include <atomic>
#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {
// The notifier, its clients and the proxy request in doSync all use this one name, so they have to
// change together.
constexpr const char* kServiceName = "GXKernoteNotifier";
}

GXKernoteNotifier::GXKernoteNotifier(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

GXKernoteNotifier::~GXKernoteNotifier() {
  // Withdrawing an observation does not wait for a callback already on its
  // way; such a callback finds no notifier.
  fWeak.invalidate();
  GXKernoteNotifier::shutdown();
}

GXKernoteNotifier* GXKernoteNotifier::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXKernoteNotifier>::get();
}

// The block travels through the vendor's proxy to syncgetDoSync. Without a proxy it is dropped
// unrun and the caller is not told.
void GXKernoteNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return;
  proxy->syncget(&GXKernoteNotifierProtocol::syncgetDoSync, block);
}

void GXKernoteNotifier::shutdown() {
  {
    // The guard covers only the flag; it is released before the notification centre is called to
    // withdraw the observers.
    GXMutexGuard guard(fMutex);
    fShutdown = true;
  }
  // These two calls are unconditional, so a kind that was not registered, as on the destructor's
  // run after an earlier shutdown, only logs a warning.
  registerForDaemonSettings(false);
  registerForKeepAppsUpToDate(false);
  // Withdrawn too (quietly when absent), so that no observation outlives a
  // notifier that is destroyed.
  if (registeredForSuggestedActionNudge) registerForSuggestedActionNudge(false);
}

std::string GXKernoteNotifier::notificationName(const GXKernoteNotifier_Type::Notification& notification) {
  // 32 bytes hold any 32-bit int in decimal: the longest, -2147483648, takes 11 characters and the
  // terminator.
  char text[32];
  std::snprintf(text, sizeof(text), "%d", static_cast<int>(notification));
  return text;
}

bool GXKernoteNotifier::registerForNotificationInternal(const GXKernoteNotifier_Type::Notification& notification) {
  if (observe(notification, true)) return true;
  GXLOG_ERROR("Unknown registration requested: %d\n", static_cast<int>(notification));
  return false;
}

bool GXKernoteNotifier::unregisterForNotificationInternal(const GXKernoteNotifier_Type::Notification& notification) {
  if (observe(notification, false)) return true;
  GXLOG_ERROR("Unknown unregistration requested: %d\n", static_cast<int>(notification));
  return false;
}

// True means that the kind is known, not that anything changed: registering a kind twice is logged
// in observeKind and still gives true. A value outside the three cases falls out of the switch and
// gives false.
bool GXKernoteNotifier::observe(GXKernoteNotifier_Type::Notification kind, bool enable) {
  switch (kind) {
    case GXKernoteNotifier_Type::DaemonSettings:
      registerForDaemonSettings(enable);
      return true;
    case GXKernoteNotifier_Type::KeepAppsUpToDate:
      registerForKeepAppsUpToDate(enable);
      return true;
    case GXKernoteNotifier_Type::SuggestedActionNudge:
      registerForSuggestedActionNudge(enable);
      return true;
  }
  return false;
}

namespace {

// One kind's observations: add or withdraw every name of `names`, keeping the
// tokens in `tokens`. Only the notifier's silo calls this.
template <size_t N>
void observeKind(bool enable, bool& registered, const char* const (&names)[N], uint64_t* const (&tokens)[N],
                 const std::function<void()>& onPost, const char* function) {
  // Both arrays share the length N, so each name has its token slot, and a call with unequal
  // lengths does not compile.
  auto& centre = plat::SystemNotificationCenter::shared();
  if (enable) {
    // Going on here would overwrite the stored tokens, and the observers added earlier could no
    // longer be withdrawn.
    if (registered) {
      if (GXLogIsEnabled("Generic", kGXLogError)) {
        GXLogReportError(function, "Attempted to re-register for daemon settings while already registered\n");
      }
      return;
    }
    // Each observer keeps its own copy of onPost, because the reference passed in ends with the
    // caller's statement.
    for (size_t i = 0; i < N; ++i) {
      *tokens[i] = centre.addObserver(names[i], [onPost](const std::string&) { onPost(); });
    }
    registered = true;
  } else {
    if (!registered) {
      if (GXLogIsEnabled("Generic", kGXLogWarning)) {
        GXLogPrint("Generic", false, kGXLogWarning, function,
                   "Attempted to unregister for daemon settings while not registered\n");
      }
      return;
    }
    for (size_t i = 0; i < N; ++i) {
      centre.removeObserver(*tokens[i]);
      *tokens[i] = 0;
    }
    registered = false;
  }
}

}  // namespace

// Two notifications share one flag and one kind: a post of either leads to the same handling, and
// both are added and withdrawn together.
void GXKernoteNotifier::registerForDaemonSettings(bool enable) {
  static const char* const names[] = {kDaemonSettingsNotification, plat::kProfileListChangedNotification};
  // Not static, unlike the names, because it holds the addresses of this object's own fields.
  uint64_t* const tokens[] = {&fSettingsToken, &fProfilesToken};
  observeKind(
      enable, registeredForDaemonSettings, names, tokens,
      [weak = fWeak.weak()] { platformCallback(weak, GXKernoteNotifier_Type::DaemonSettings); }, __PRETTY_FUNCTION__);
}

void GXKernoteNotifier::registerForKeepAppsUpToDate(bool enable) {
  static const char* const names[] = {kKeepAppsUpToDateNotification};
  uint64_t* const tokens[] = {&fKeepAppsToken};
  observeKind(
      enable, registeredForKeepAppsUpToDate, names, tokens,
      [weak = fWeak.weak()] { platformCallback(weak, GXKernoteNotifier_Type::KeepAppsUpToDate); }, __PRETTY_FUNCTION__);
}

void GXKernoteNotifier::registerForSuggestedActionNudge(bool enable) {
  static const char* const names[] = {kSuggestedActionNudgeNotification};
  uint64_t* const tokens[] = {&fNudgeToken};
  observeKind(
      enable, registeredForSuggestedActionNudge, names, tokens,
      [weak = fWeak.weak()] { platformCallback(weak, GXKernoteNotifier_Type::SuggestedActionNudge); }, __PRETTY_FUNCTION__);
}

void GXKernoteNotifier::platformCallback(const GXWeakPtr<GXKernoteNotifier>& weak,
                                         GXKernoteNotifier_Type::Notification kind) {
  // The silo is taken from the weak pointer, since the notifier itself may already be gone. The
  // notifier is looked up only inside the silo, so one that was invalidated while this call waited
  // for its turn is skipped.
  std::shared_ptr<GXSilo> silo = weak.silo();
  if (!silo) return;
  silo->assertOutside();
  silo->sync([&] {
    if (GXKernoteNotifier* self = weak.get()) self->handle(kind);
  });
}

void GXKernoteNotifier::handle(GXKernoteNotifier_Type::Notification kind) {
  fSilo->assertInside();
  if (kind == GXKernoteNotifier_Type::DaemonSettings) {
    // Before any client is told, so that each reads the new values.
    GXDaemonSettings::instance()->synchronize();
  }
  // Taken after the settings are synchronized, so that step runs without fMutex; the clients are
  // notified with it held.
  GXMutexGuard guard(fMutex);
  notifyClientsWithoutData(kind, false, -1);
}

namespace GXKernoteNotifier_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXKernoteNotifier_Type

// Built on the first call and never destroyed, so references to it stay valid until the process
// ends. doSync depends on syncgetDoSync being listed here, as the list names the operations a
// proxy can carry.
const GXIntersiloProtocol& GXKernoteNotifierProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXKernoteNotifierProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXKernoteNotifierProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXKernoteNotifierProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXKernoteNotifierProtocol, syncgetDoSync)
                                           .build());
  return p;
}

// Adds no operation of its own; clients are reached through those of the adopted protocol.
const GXIntersiloProtocol& GXKernoteNotifierClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXKernoteNotifierClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}
