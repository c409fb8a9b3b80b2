// System preferences and bundle Info-dictionary attributes that the daemon
// consults.
//
// Preferences are read from the platform preferences store (plat::prefs) for
// the user "mobile", as this process last synchronised them; missing or
// wrongly typed values read as stated per function. A bundle is a folder
// whose Info dictionary is the property list "Info.plist" inside it (paths
// are as given: callers pass paths under the root). All functions may be
// called from any thread; the five bundle attributes are cached for the life
// of the process by GXBundleKeyValueCache.
//
//   if (GXCommonGetLocationServicesState() == kGXLocationServicesEnabled) ...
//   plat::ValueRef v = GXCommonCopyBundleInfoValue(path.c_str(), "GXSystemService");
#pragma once

#include "platform/value/Value.h"

// Results of GXCommonGetLocationServicesState.
enum GXLocationServicesState : int {
  kGXLocationServicesDisabled = 0,
  kGXLocationServicesEnabled = 1,
  kGXLocationServicesUnavailable = 2,
};

// The Info-dictionary key of a bundle's version.
inline constexpr const char* kGXBundleVersionKey = "BundleVersion";

// A boolean preference of the user "mobile": a boolean gives its value, an
// integer number value != 0, both setting *present (when given) to true;
// anything else (missing, floating point, other kinds) gives false and
// leaves *present false.
bool GXCommonCopyBooleanPreference(const char* key, const char* domain, bool* present);

// False only when the carrier sets "LocationServicesAvailable" to false.
bool GXCommonIsCarrierLocationServicesAvailable();
// 2 when the carrier makes location services unavailable; else 1 when the
// user enabled them, else 0.
int GXCommonGetLocationServicesState();
// "GpsNetworkCtrl" of the daemon's domain; logs what it found on each call.
bool GXCommonIsGpsNetworkTestMode();
// "PGDigitizerSignpostsEnabled" of "com.zarvo.hidboardd"; read once.
bool GXCommonIsDigitizerSignpostsEnabled();

// The Info-dictionary value for the key of the bundle at the path (a copy
// the caller owns); nullptr when the path is nullptr, the bundle cannot be
// opened or the key is missing.
plat::ValueRef GXCommonCopyBundleInfoValue(const char* bundlePath, const char* key);
// That value when it is a boolean, else false.
bool GXCommonGetBundleInfoBool(const char* bundlePath, const char* key);

// Attributes system components declare in their Info dictionaries, read once
// per bundle path; missing or non-boolean values count as false. Defined
// beside GXBundleKeyValueCache in the daemon core library (link gx_core).
bool GXCommonIsSystemService(const char* bundlePath);             // "GXSystemService"
bool GXCommonIsHarvestableSystemService(const char* bundlePath);  // "GXHarvestableSystemService"
bool GXCommonIsSeekwell(const char* bundlePath);                  // "GXIsSeekwell"
bool GXCommonIsHabitwise(const char* bundlePath);                 // "GXIsHabitwise"
bool GXCommonIsEmergencyService(const char* bundlePath);          // "GXEmergencyService"
