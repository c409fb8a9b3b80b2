#include "geofixd/Shared/GXOperatorSettings.h"

#include <unistd.h>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"

GXOperatorSettings::GXOperatorSettings(std::shared_ptr<GXSilo> silo)
    : GXPreferences(kDomain, true, "mobile"), GXNotifier("GXOperatorSettings", silo) {
  // Removing the observer does not wait for a call already begun, so the call
  // holds the silo and a weak handle, not the settings.
  fObserver = plat::SystemNotificationCenter::shared().addObserver(
      kNewOperatorNotification, [silo = fSilo, weak = fWeak.weak()](const std::string&) {
        silo->assertOutside();
        silo->sync([&weak] {
          if (GXOperatorSettings* self = weak.get()) self->onOperatorChangeNotification();
        });
      });
  if (fObserver == 0) GXLOG_ERROR("Could not register for notification %s\n", kNewOperatorNotification);
}

GXOperatorSettings::~GXOperatorSettings() {
  if (fObserver) plat::SystemNotificationCenter::shared().removeObserver(fObserver);
}

void GXOperatorSettings::setInternal(const std::string&, const plat::ValueRef&) {
  GXLOG_ERROR("should not write to operator bundle\n");
}

std::string GXOperatorSettings::notificationName(const GXOperatorSettings_Type::Notification& n) {
  return std::to_string(static_cast<int>(n));
}

void GXOperatorSettings::onOperatorChangeNotification() {
  if (!synchronize()) {
    GXLOG_ERROR("Could not refresh settings\n");
    return;
  }
  GXMutexGuard guard(fMutex);
  notifyClientsWithData(GXOperatorSettings_Type::kNotificationOperatorSettingsChanged, {}, false, -1, false);
}

bool GXOperatorSettings::isUnknownBundle() {
  char target[1024];
  const ssize_t n = ::readlink(filePath().c_str(), target, sizeof(target) - 1);
  if (n < 0) {
    GXLOG("Generic", kGXLogStatus, "Couldn't follow operator settings symlink; returning unknown bundle\n");
    return true;
  }
  return std::string(target, static_cast<size_t>(n)).find("Unknown.bundle") != std::string::npos;
}

// ---- adapter ----

const GXIntersiloProtocol& GXOperatorSettingsProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOperatorSettingsProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXOperatorSettingsProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXOperatorSettingsProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXOperatorSettingsProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXOperatorSettingsClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOperatorSettingsClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

void GXOperatorSettingsAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXOperatorSettingsProtocol::protocol(), &GXOperatorSettingsClientProtocol::protocol(),
                          silo);
}

void GXOperatorSettingsAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXOperatorSettings>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXOperatorSettings* GXOperatorSettingsAdapter::adaptee() const {
  return static_cast<GXOperatorSettings*>(
      static_cast<GXNotifier<GXOperatorSettings_Type::Notification, GXNotifier_Type::NotificationData, char, char>*>(
          notifier()));
}
