/*
 * Turns telephony notifications into reloads of a preferences domain and puts the resulting object
 * behind an Intersilo service. The constructor subscribes a telephony client whose callback leads
 * to onTelephonyNotification, which reloads under fMutex and then notifies this object's own
 * clients. The adapter at the end creates the object in beginService and hands it out through
 * adaptee.
 */
#include "geofixd/Shared/GXCarrierSettings.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

GXCarrierSettings::GXCarrierSettings(std::shared_ptr<GXSilo> silo, GXTelephonyService* telephony)
    : GXPreferences(kDomain, true, "mobile"), GXNotifier("GXCarrierSettings", silo) {
  auto callback = [weak = fWeak.weak()](int32_t, const GXTelephonyService_Type::Notification& n,
                                        const GXTelephonyService_Type::NotificationData&, void*) {
    if (GXCarrierSettings* self = weak.get()) self->onTelephonyNotification(n);
  };
  fTelephonyClient = telephony ? GXTelephonyService_Type::Client::createForService(telephony, callback, this, silo)
                               : GXTelephonyService_Type::Client::create(callback, this, silo);
  fTelephonyClient->registerForNotification(
      GXTelephonyService_Type::Notification(GXTelephonyService::kCarrierBundleChangedNotification), 0);
}

// Ends the telephony client while fWeak is still alive. Left to member destruction, fWeak would go
// first, being declared last.
GXCarrierSettings::~GXCarrierSettings() { fTelephonyClient.reset(); }

// Ends the write path: key and value are dropped, and each call leaves one error record.
void GXCarrierSettings::setInternal(const std::string&, const plat::ValueRef&) {
  GXLOG_ERROR("should not write to carrier bundle\n");
}

// The name is the enum's decimal value, so kNotificationCarrierSettingsChanged becomes "0".
std::string GXCarrierSettings::notificationName(const GXCarrierSettings_Type::Notification& n) {
  return std::to_string(static_cast<int>(n));
}

void GXCarrierSettings::onTelephonyNotification(const GXTelephonyService_Type::Notification& notification) {
  const std::string name = notification.name();
  if (name == GXTelephonyService::kConnectedNotification || name == GXTelephonyService::kDisconnectedNotification)
    return;
  if (name != GXTelephonyService::kCarrierBundleChangedNotification) {
    GXLOG("Generic", kGXLogWarning, "received unknown notification %s from telephony service\n", name.c_str());
    return;
  }
  GXLOG("Generic", kGXLogStatus, "carrier settings changes, refreshing\n");
  // Held across both the reload and the publishing, so no other holder of fMutex can act between
  // the new values and their announcement.
  GXMutexGuard guard(fMutex);
  if (synchronize()) {
    notifyClientsWithData(GXCarrierSettings_Type::kNotificationCarrierSettingsChanged, {}, false, -1, false);
  } else {
    GXLOG_ERROR("could not refresh settings\n");
  }
}

// ---- adapter ----

const GXIntersiloProtocol& GXCarrierSettingsProtocol::protocol() {
  // Built once on first use and never deleted, so the reference stays good even while static
  // objects are destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXCarrierSettingsProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXCarrierSettingsProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXCarrierSettingsProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXCarrierSettingsProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXCarrierSettingsClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXCarrierSettingsClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

void GXCarrierSettingsAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXCarrierSettingsProtocol::protocol(), &GXCarrierSettingsClientProtocol::protocol(), silo);
}

void GXCarrierSettingsAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXCarrierSettings>(silo()));
  GXASSERT(notifier() != nullptr);
}

// The static_casts shift the pointer from the GXNotifier base, which is listed after
// GXPreferences, to the whole object; a reinterpret_cast would not. Nothing is checked at run
// time: the result is right because beginService adopts a GXCarrierSettings.
GXCarrierSettings* GXCarrierSettingsAdapter::adaptee() const {
  return static_cast<GXCarrierSettings*>(
      static_cast<GXNotifier<GXCarrierSettings_Type::Notification, GXNotifier_Type::NotificationData, char, char>*>(
          notifier()));
}
