// GXClientManager_Type: the client registry's shared vocabulary: the client
// name record and its client key, the registration results, authorization
// statuses and masks, service types, and the manager's notifications.
//
// A client is identified everywhere by its client key: the bundle identifier,
// else "com.zarvo.geofixd.bundle-" + the bundle path, else
// "com.zarvo.geofixd.executable-" + the executable path. Two names denote the
// same client when their keys are equal. Name is a plain value; its setters
// consult the application registry stand-in (plat::apps) for extensions and
// the bundle cache (GXBundleKeyValueCache) for the system-service flags, both
// thread-safe, so a Name may be built anywhere.
//
//   GXClientManager_Type::Name name("", "", "/System/Library/LocationBundles/Seek.bundle");
//   std::string key = name.getClientKey();   // "com.zarvo.geofixd.bundle-/System/..."
#pragma once

#include <cstdint>
#include <string>

enum GXClientRegistrationResult : int32_t {
  kGXClientRegistrationResultAllowedAlways = 0,
  kGXClientRegistrationResultAllowedWhenInUse = 1,
  kGXClientRegistrationResultFailedUserDenied = 2,
  kGXClientRegistrationResultFailedBlacklisted = 3,
  kGXClientRegistrationResultFailedUnavailable = 4,
  kGXClientRegistrationResultRequiresAgent = 5,
  kGXClientRegistrationResultMissing = 6,
};
// The value's name; "UNKNOWN" above 6.
const char* GXClientRegistrationResultToString(int32_t result);

enum GXClientAuthorizationStatus : int32_t {
  kGXClientAuthorizationStatusNotDetermined = 0,
  kGXClientAuthorizationStatusRestricted = 1,
  kGXClientAuthorizationStatusDenied = 2,
  kGXClientAuthorizationStatusAuthorizedAlways = 3,
  kGXClientAuthorizationStatusAuthorizedWhenInUse = 4,
};
// The value's name; "UNKNOWN" above 4.
const char* GXClientAuthorizationStatusToString(int32_t status);

// The stored authorization, a set of bits: 0 unset, 1 never, 2 when in use,
// 4 always.
using GXVodeduzuZictionaryUtilitiesAuthorizationMask = uint32_t;
inline constexpr GXVodeduzuZictionaryUtilitiesAuthorizationMask kGXAuthorizationMaskUnset = 0;
inline constexpr GXVodeduzuZictionaryUtilitiesAuthorizationMask kGXAuthorizationMaskNever = 1;
inline constexpr GXVodeduzuZictionaryUtilitiesAuthorizationMask kGXAuthorizationMaskWhenInUse = 2;
inline constexpr GXVodeduzuZictionaryUtilitiesAuthorizationMask kGXAuthorizationMaskAlways = 4;

// Services whose use is recorded, with their log names and entry keys.
enum GXClientServiceType : uint32_t {
  kGXClientServiceTypeBeacon = 0,
  kGXClientServiceTypeCircular = 1,
  kGXClientServiceTypeRanging = 2,
  kGXClientServiceTypeSignificant = 3,
  kGXClientServiceTypeLocation = 4,
  kGXClientServiceTypeBackgroundLocation = 5,
  kGXClientServiceTypeVisit = 6,
  kGXClientServiceTypeRemote = 7,
};

// Wi-Fi and Bluetooth, the radios a client may be asked to turn on.
enum GXClientManagerTechnology : int32_t {
  kGXClientManagerTechnologyWifi = 0,
  kGXClientManagerTechnologyBluetooth = 1,
};

namespace GXClientManager_Type {

inline constexpr const char* kBundleKeyPrefix = "com.zarvo.geofixd.bundle-";
inline constexpr const char* kExecutableKeyPrefix = "com.zarvo.geofixd.executable-";

struct Name {
  std::string executable;
  std::string bundleId;
  std::string bundlePath;
  std::string extensionId;
  bool isSystemService = false;
  bool isHarvestableSystemService = false;
  bool isWristkitExtension = false;

  Name() = default;
  // Assigns the executable, then setBundleId, then setBundlePath.
  Name(const std::string& executablePath, const std::string& bundleIdentifier, const std::string& path);

  void setBundleId(const std::string& identifier);
  void setBundlePath(const std::string& path);
  std::string getClientKey() const;
  // Always succeeds; only a match at the start of the key counts.
  static void fromClientKey(const std::string& key, Name& name);
  std::string description() const;
};

using OneShotEventType = int32_t;

// What all connections of one client ask of location together.
struct Location {
  bool active = false;
  double desiredAccuracy = 0;
  double distanceFilter = 0;
  bool batchEnabled = false;
  bool spectator = false;
  bool inBackground = false;
};

// "Wifi", "Bluetooth", else "Unknown".
const char* technologyName(int32_t technology);

// Whether a bundle's folder and the folder holding it are owned by root or
// the daemon's user and writable by no one else: only such a bundle's own
// declarations (system service and its kinds) are believed.
bool isProtectedBundle(const std::string& path);

// The request in flight on a connection; 0 means none.
enum AuthorizationRequestType : int32_t {
  kAuthorizationRequestNone = 0,
  kAuthorizationRequestWhenInUse = 1,
  kAuthorizationRequestAlways = 2,
  // Implicit request of an older application that started location use
  // without asking; never shown.
  kAuthorizationRequestOnDemand = 3,
  // End of the trial period of an "always" authorization; never accepted
  // from a client.
  kAuthorizationRequestTrialReprompt = 4,
  kAuthorizationRequestUpgradeToAlways = 5,
  kAuthorizationRequestEnableLocationServices = 6,
};

enum Notification : int32_t {
  kNotificationReset = 0,
  kNotificationUninstallation = 1,
  kNotificationAuthorization = 2,
  kNotificationAppStatus = 3,
  kNotificationOneShotEvent = 4,
  kNotificationLocationServicesStatus = 5,
  kNotificationRestrictions = 6,
  kNotificationReauthorization = 8,
};

// Subscribers in libraries below this one (the location controller) use the
// notification types header-only, through GXNotifier's client by the vended
// name "GXClientManager": their construction, copy and destruction stay
// implicit, so that nothing of this library is linked there.
struct NotificationData {
  Name name;
  bool restricted = false;
  int32_t locationServicesState = 0;
  OneShotEventType oneShotEventType = 0;
};

class Client;

}  // namespace GXClientManager_Type
