#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

namespace {

// A boolean of a dictionary; false when missing or of another kind.
bool flag(const plat::ValueRef& dict, const char* key, bool& out) {
  plat::ValueRef v = dict->entry(key);
  if (!v || !v->is(plat::Kind::Boolean)) return false;
  out = v->boolValue();
  return true;
}

}  // namespace

GXGpsUtilities::LocationSettings GXGpsUtilities::getLocationSettingsFromCarrierBundle() {
  LocationSettings s;
  plat::ValueRef override;
  if (GXDaemonSettings::instance()->get("CarrierBundleLocationSettings", override, -1) && override &&
      override->is(plat::Kind::Dictionary)) {
    GXLOG("Generic", kGXLogWarning, "ECPI: overriding CB e911 support\n");
    flag(override, "EnableCPIDuringEmergencyMode", s.enableE911CPI);
    flag(override, "EnableEarlyReturnDuringEmergencyMode", s.enableEarlyReturn);
    flag(override, "AllowOTDOADuringEmergencyMode", s.allowOTDOADuringEmergencyMode);
  } else {
    plat::ValueRef location;
    bool found = false;
    if (auto proxy = GXServiceVendor::proxyForService("GXCarrierSettings")) {
      proxy->syncget(&GXCarrierSettingsProtocol::syncgetDoSync,
                     GXCarrierSettingsProtocol::Block([&](GXCarrierSettings* settings) {
                       if (settings) found = settings->get("Location", location, -1) && location;
                     }));
    }
    if (!found) {
      GXLOG("Generic", kGXLogStatus, "ECPI: Location key not found in carrier bundle, using defaults\n");
    } else if (!location->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogStatus, "ECPI: wrong type ID for carrierList. Using defaults\n");
    } else {
      if (!flag(location, "AllowOTDOADuringEmergencyMode", s.allowOTDOADuringEmergencyMode))
        GXLOG("Generic", kGXLogStatus, "No OTDOA flags found. Assuming default: OTDOA not supported\n");
      if (GXPlatformInfo::instance().isHardwareGroupAtLeast5()) {
        if (!flag(location, "EnableCPIDuringEmergencyMode", s.enableE911CPI))
          GXLOG("Generic", kGXLogWarning, "ECPI: no e911 CPI flags found. Using default\n");
        if (!flag(location, "EnableEarlyReturnDuringEmergencyMode", s.enableEarlyReturn))
          GXLOG("Generic", kGXLogWarning, "ECPI: no early return flag found. Assuming default\n");
      }
    }
  }
  GXLOG("Generic", kGXLogStatus, "ECPI: enableE911CPI,%d,enableEarlyReturn,%d,allowOTDOADuringEmergencyMode,%d\n",
        s.enableE911CPI ? 1 : 0, s.enableEarlyReturn ? 1 : 0, s.allowOTDOADuringEmergencyMode ? 1 : 0);
  return s;
}
