// GXGpsUtilities: stateless helpers of the GPS and baseband positioning code.
// They read the carrier's settings afresh on each call: the emergency
// positioning switches, the SUPL server (H-SLP) with its port and flags, and
// the cellular data contexts (APNs) a SUPL session may use; they validate an
// H-SLP host, decode PDN type masks for the log, make the modem's APN profile
// and convert between GPS, Unix and absolute times. Callable from any silo.
//
//   GXGpsUtilities::SuplSettings s;            // defaultPort 7275
//   if (GXGpsUtilities::getSuplSettingsFromCarrierBundle(s)) use(s.hslpAddress, s.port);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiClientManager_Type.h"

class GXGpsUtilities {
 public:
  // The emergency positioning switches; all false by default.
  struct LocationSettings {
    bool enableE911CPI = false;
    bool enableEarlyReturn = false;
    bool allowOTDOADuringEmergencyMode = false;
  };

  // The SUPL server set-up of the carrier bundle.
  struct SuplSettings {
    uint16_t defaultPort = 7275;  // used when the address names no valid port
    std::string hslpAddress;      // host, without port
    uint16_t port = 7275;
    uint32_t udpPortConfig = 0;  // passed on unchanged
    uint32_t suplFlags = 0;      // the kSupl* bits
  };

  enum SuplFlag : uint32_t {
    kSuplAllowNonEmergencySupl = 0x1,
    kSuplAllowSuplWithoutEmergencyNotification = 0x2,
    kSuplAllowHslpMismatch = 0x4,
    kSuplAllowHslpWildCard = 0x8,
    kSuplAllowNonConformingEslpAddress = 0x10,
  };

  // One usable packet data context.
  struct ApnInfo {
    std::string apn;
    uint32_t typeMask = 0;      // PDN type bits; bit 0 Internet
    uint32_t techTypeMask = 0;  // bit 0 UMTS; 0 unknown
  };

  // H-SLP texts longer than this are refused before any pattern runs.
  static constexpr size_t kMaxHslpLength = 255;

  // The daemon setting "CarrierBundleLocationSettings" when present, else the
  // carrier bundle's "Location" dictionary (read through the vended carrier
  // settings; the two CPI switches only on hardware group 5 and later).
  static LocationSettings getLocationSettingsFromCarrierBundle();

  // Fills `settings` (whose defaultPort the caller sets) from the carrier's
  // "SUPL" dictionary, checked against the operator's unless the flags allow
  // a mismatch; true when SUPL may be used.
  static bool getSuplSettingsFromCarrierBundle(SuplSettings& settings);
  // The same with both ports 7275, handing out host, port and UDP config.
  static bool getSuplServerFromCarrierBundle(std::string& host, uint16_t& port, uint32_t& udpPortConfig);

  // With allowWildCard the needle is an ECMAScript pattern matched against
  // the whole haystack; otherwise a non-empty haystack equal to the needle.
  static bool stringMatch(const std::string& haystack, const std::string& needle, bool allowWildCard);
  // The host against the general or emergency SLP pattern, each with or
  // without "*".
  static bool validHslpAddressSpecification(const std::string& host, bool allowWildCard, bool allowGeneralHost);
  // The host against `pattern`, unless it is an invalid specification.
  static bool validHslpAddress(const std::string& host, const std::string& pattern, bool allowWildCard);

  // The cellular data contexts that reach the Internet over UMTS (or an
  // unknown technology), in the order of the network services.
  static std::vector<ApnInfo> getAllowedWcdmaInternetApns();
  // Logs the named bits of a PDN type mask; unknown bits are an error notice.
  static void inspectPdnTypeMask(uint32_t mask);
  static GXQmiClientManager_Type::SuplApnProfiles makeSuplApnProfiles(const ApnInfo& apn);

  // Absolute time (seconds since 2001-01-01 UTC) to GPS week and whole
  // seconds of week. A time before the GPS epoch or past the 32-bit week
  // range gives week 0, second 0.
  static void gpsTimeFromAbsoluteTime(double absoluteTime, uint32_t& week, uint32_t& secondsOfWeek);
};

// Setting the clock from GPS is disabled: reports so and changes nothing.
void SetSystemTimeFromGPS(uint32_t week, double secondsOfWeek);
// GPS week and seconds of week of the system clock and of a Unix time (out of
// range as gpsTimeFromAbsoluteTime).
void GXGpsTimeFromSystemClock(uint32_t& week, double& secondsOfWeek);
void GXGpsTimeFromUnixTime(double unixTime, uint32_t& week, double& secondsOfWeek);
// The Unix time of a GPS time; the week is read modulo 1024 in the second
// 1024-week period.
double GXUnixTimeFromGpsTime(uint32_t week, double secondsOfWeek);
