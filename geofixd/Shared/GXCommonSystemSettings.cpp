/*
 * Reads boolean preferences and bundle Info values, and turns missing or wrongly typed input into
 * fixed answers instead of errors. The preference getters share one reader that reports presence
 * apart from the value, so a getter can choose its own default: a missing carrier key counts as
 * available, a missing user key as disabled. The bundle functions parse the property list afresh
 * on each call and keep nothing between calls.
 */
#include "geofixd/Shared/GXCommonSystemSettings.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"

namespace {

constexpr const char* kMobileUser = "mobile";
constexpr const char* kDaemonDomain = "com.zarvo.geofixd";
constexpr const char* kCarrierDomain = "com.zarvo.carrier";

}  // namespace

bool GXCommonCopyBooleanPreference(const char* key, const char* domain, bool* present) {
  // Cleared first, so that the early returns below report absence without having to set it again.
  if (present) *present = false;
  if (!key || !domain) return false;
  plat::ValueRef v = plat::prefs::copyValue(domain, key, kMobileUser);
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) {
    if (present) *present = true;
    return v->boolValue();
  }
  // Floating-point numbers are refused: 1.0 reads as absent, while the integer 2 reads as true.
  if (v->is(plat::Kind::Number) && !v->isFloat()) {
    int64_t n = 0;
    v->numberAs(n);
    if (present) *present = true;
    return n != 0;
  }
  return false;
}

bool GXCommonIsCarrierLocationServicesAvailable() {
  bool present = false;
  bool available = GXCommonCopyBooleanPreference("LocationServicesAvailable", kCarrierDomain, &present);
  return !present || available;
}

int GXCommonGetLocationServicesState() {
  // The carrier is asked first, so its refusal wins even when the user's switch is on.
  if (!GXCommonIsCarrierLocationServicesAvailable()) return kGXLocationServicesUnavailable;
  bool present = false;
  bool enabled = GXCommonCopyBooleanPreference("LocationServicesEnabledIn8_0", kDaemonDomain, &present);
  return present && enabled ? kGXLocationServicesEnabled : kGXLocationServicesDisabled;
}

bool GXCommonIsGpsNetworkTestMode() {
  bool present = false;
  bool enabled = GXCommonCopyBooleanPreference("GpsNetworkCtrl", kDaemonDomain, &present);
  GXLOG("Generic", kGXLogStatus, "GPS_NETWORK: enabled %d found %d\n", enabled, present);
  return enabled;
}

bool GXCommonIsDigitizerSignpostsEnabled() {
  // Initialised once, on the first call and safely across threads; a later change of the
  // preference is not seen until the process restarts.
  static const bool enabled = [] {
    bool present = false;
    bool value = GXCommonCopyBooleanPreference("PGDigitizerSignpostsEnabled", "com.zarvo.hidboardd", &present);
    return present && value;
  }();
  return enabled;
}

plat::ValueRef GXCommonCopyBundleInfoValue(const char* bundlePath, const char* key) {
  if (!bundlePath || !key) return nullptr;
  struct stat st {};
  if (::stat(bundlePath, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  std::string infoPath = std::string(bundlePath) + "/Info.plist";
  plat::plist::Error error;
  plat::ValueRef info = plat::plist::readFileBeneath(bundlePath, "Info.plist", &error);
  if (!info) {
    // A bundle without an Info dictionary simply declares nothing.
    if (error.domain != "posix") {
      GXLOG("Generic", kGXLogWarning, "cannot read %s: %s\n", infoPath.c_str(), error.description.c_str());
    }
    return nullptr;
  }
  if (!info->is(plat::Kind::Dictionary)) return nullptr;
  plat::ValueRef v = info->entry(key);
  // The copy keeps the result independent of the parsed dictionary, which goes out of scope here.
  return v ? v->deepCopy() : nullptr;
}

bool GXCommonGetBundleInfoBool(const char* bundlePath, const char* key) {
  plat::ValueRef v = GXCommonCopyBundleInfoValue(bundlePath, key);
  return v && v->is(plat::Kind::Boolean) && v->boolValue();
}
