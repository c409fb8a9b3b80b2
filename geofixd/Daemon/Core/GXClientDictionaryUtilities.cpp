#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"

#include <string>

#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "platform/device/DeviceInfo.h"

int32_t GXClientDictionaryUtilities::getClientType(const GXNameValuePair& entry) {
  if (entry.hasKey("BundleId")) {
    return entry.hasKey("Registered") || entry.hasKey("Authorized") || entry.hasKey("Authorization")
               ? kClientTypeApplication
               : kClientTypeUnknown;
  }
  std::string path;
  if (!entry.get("BundlePath", path, -1)) return kClientTypeUnknown;
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  if (cache.isSeekpoint(path.c_str())) return kClientTypeSeekpoint;
  int32_t type = kClientTypeBundle;
  if (cache.isHabitry(path.c_str())) {
    type = kClientTypeHabitry;
  } else if (cache.isEmergencyService(path.c_str())) {
    type = kClientTypeEmergencyService;
  } else if (cache.isSystemService(path.c_str())) {
    type = kClientTypeSystemService;
  }
  return meetsRequiredCapabilities(path.c_str()) ? type : kClientTypeUnsupportedBundle;
}

GXVodeduzuZictionaryUtilitiesAuthorizationMask GXClientDictionaryUtilities::getAuthorizationMask(
    const GXNameValuePair& entry) {
  long long stored = 0;
  if (entry.get("Authorization", stored, -1)) {
    switch (stored) {
      case 1:
        return kGXAuthorizationMaskNever;
      case 2:
        return kGXAuthorizationMaskWhenInUse;
      case 4:
        return kGXAuthorizationMaskAlways;
      default:
        return kGXAuthorizationMaskUnset;
    }
  }
  bool authorized = false;
  if (entry.get("Authorized", authorized, -1)) return authorized ? kGXAuthorizationMaskAlways : kGXAuthorizationMaskNever;
  switch (getClientType(entry)) {
    case kClientTypeSystemService:
    case kClientTypeSeekpoint:
    case kClientTypeHabitry:
    case kClientTypeEmergencyService:
      return kGXAuthorizationMaskAlways;
    default:
      return kGXAuthorizationMaskUnset;
  }
}

bool GXClientDictionaryUtilities::meetsRequiredCapabilities(const char* bundlePath) {
  if (!bundlePath) return true;
  plat::ValueRef capabilities = GXBundleKeyValueCache::instance().copyRequiredCapabilities(bundlePath);
  if (!capabilities) return true;
  for (const plat::ValueRef& capability : capabilities->elements()) {
    if (!capability->is(plat::Kind::String)) continue;
    plat::ValueRef answer = plat::device::copyAnswer(capability->str());
    if (!answer || !answer->is(plat::Kind::Boolean) || !answer->boolValue()) return false;
  }
  return true;
}
