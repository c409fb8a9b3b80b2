// GXClientDictionaryUtilities: stateless questions about one entry of the
// "clients" store: the client's type, its authorization as a mask and the
// services it is using.
//
// They read the entry and, for location bundles, the bundle cache
// (GXBundleKeyValueCache) and the device-information answers (plat::device);
// they change nothing and may run in any thread.
//
//   GXVodeduzuZictionaryUtilitiesAuthorizationMask mask =
//       GXClientDictionaryUtilities::getAuthorizationMask(entry);
#pragma once

#include <cstdint>
#include <optional>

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
  // Service bits of the active-services mask.
  enum ActiveService : uint32_t {
    kActiveFence = 1,
    kActiveSignificantChange = 2,
    kActiveLocation = 4,
    kActiveRange = 8,
    kActiveBeaconRegion = 16,
    kActiveVisit = 32,
    kActiveRemoteLocation = 64,
  };
  // Seconds a stopped service still counts for an authorized client: kind 1
  // 10 s, kind 2 60 s, others 0.
  static double getGracePeriod(int32_t graceKind);
  // The services running at `now` (absolute time), or stopped within the
  // grace period of an authorized client (a stop within one second after a
  // quit from the application switcher gets no grace).
  static uint32_t getActiveServices(const GXNameValuePair& entry, int32_t graceKind, double now);
  // A service is running now (no grace).
  static bool isActive(const GXNameValuePair& entry);
  // The entry records a fence, significant-change, visit or beacon-region time.
  static bool hasRegionMonitoringTimes(const GXNameValuePair& entry);
  // The latest start of a running service (absolute time); none when none runs.
  static std::optional<double> copyLatestStartDate(const GXNameValuePair& entry);
  // When location was last used, fences and beacon regions aside: `now` while
  // a service runs, else the latest stop; none when nothing was used.
  static std::optional<double> copyLastUseDate(const GXNameValuePair& entry, double now);
  // True for a null path and when every string capability the bundle
  // requires is answered with the boolean true.
  static bool meetsRequiredCapabilities(const char* bundlePath);
};
