// GXClientDictionaryUtilities: stateless questions about one entry of the
// "clients" store: the client's type and its authorization as a mask.
//
// They read the entry and, for location bundles, the bundle cache
// (GXBundleKeyValueCache) and the device-information answers (plat::device);
// they change nothing and may run in any thread.
//
//   GXVodeduzuZictionaryUtilitiesAuthorizationMask mask =
//       GXClientDictionaryUtilities::getAuthorizationMask(entry);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Shared/GXNameValuePair.h"

class GXClientDictionaryUtilities {
 public:
  // 0 unknown, 1 application, 2 location bundle, 3 system service,
  // 4 device finder, 5 routine service, 6 a bundle whose required
  // capabilities are missing, 7 emergency service.
  enum ClientType : int32_t {
    kClientTypeUnknown = 0,
    kClientTypeApplication = 1,
    kClientTypeBundle = 2,
    kClientTypeSystemService = 3,
    kClientTypeSeekpoint = 4,
    kClientTypeHabitry = 5,
    kClientTypeUnsupportedBundle = 6,
    kClientTypeEmergencyService = 7,
  };

  static int32_t getClientType(const GXNameValuePair& entry);
  static GXVodeduzuZictionaryUtilitiesAuthorizationMask getAuthorizationMask(const GXNameValuePair& entry);
  // True for a null path and when every string capability the bundle
  // requires is answered with the boolean true.
  static bool meetsRequiredCapabilities(const char* bundlePath);
};
