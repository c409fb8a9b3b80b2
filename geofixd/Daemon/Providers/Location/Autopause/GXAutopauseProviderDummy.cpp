/*
 * Passes registrations and unregistrations to noteRegistration and does nothing more: no code here
 * produces pause data, so a registered client hears nothing from this variant. Construction logs
 * one status line, by which a log shows that this variant is running.
 */
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderDummy.h"

#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCategory = "Generic";
}

GXAutopauseProviderDummy::GXAutopauseProviderDummy(std::shared_ptr<GXSilo> silo)
    : GXAutopauseProvider(std::move(silo)) {
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Autopause not suppored on this platform, constructing GXAutopauseProviderDummy\n");
}

GXAutopauseProviderDummy::~GXAutopauseProviderDummy() = default;

bool GXAutopauseProviderDummy::registerForNotificationInternal(const GXAutopauseProvider_Type::Notification& n) {
  return noteRegistration(true, n);
}

bool GXAutopauseProviderDummy::unregisterForNotificationInternal(const GXAutopauseProvider_Type::Notification& n) {
  return noteRegistration(false, n);
}
