/*
 * Gathers the settings that assisted positioning needs and converts between GPS, Unix and absolute
 * time. Carrier and operator values are fetched through the settings services, daemon settings may
 * override them, and the SUPL address must then pass a host pattern before it is accepted. A
 * separate path walks the network configuration and collects the cellular services that allow
 * internet access, whose masks can be turned into APN profiles. The time functions share one split
 * into week and seconds, and the leap second count is added on the way to GPS time and subtracted
 * on the way back.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"

#include <sys/time.h>

#include <cmath>
#include <regex>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXOperatorSettings.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/netconfig/NetworkConfiguration.h"

namespace {

constexpr double kSecondsPerWeek = 604800.0;
constexpr double kGpsEpochUnix = 315964800.0;       // 1980-01-06 00:00:00 UTC
constexpr double kAbsoluteEpochUnix = 978307200.0;  // 2001-01-01 00:00:00 UTC

// A boolean of a dictionary; false when missing or of another kind.
bool flag(const plat::ValueRef& dict, const char* key, bool& out) {
  plat::ValueRef v = dict->entry(key);
  // The kind must be Boolean, so a number 1 is refused. The output is written just on success,
  // which lets callers preload it with their default.
  if (!v || !v->is(plat::Kind::Boolean)) return false;
  out = v->boolValue();
  return true;
}

// The value of a key of the vended carrier or operator settings, read in the
// settings' silo; null when the service or the key is missing.
template <class Settings, class Protocol>
plat::ValueRef bundleValue(const char* service, const char* key) {
  plat::ValueRef out;
  if (auto proxy = GXServiceVendor::proxyForService(service)) {
    // The lambda captures out and key by reference, so it has to finish before this function
    // returns; an asynchronous call here would write to a dead local.
    proxy->syncget(&Protocol::syncgetDoSync, typename Protocol::Block([&](Settings* settings) {
                     // A failed lookup resets the result to null, so callers can test for a
                     // missing key with a single null check.
                     if (settings && !settings->get(key, out, -1)) out = nullptr;
                   }));
  }
  return out;
}

plat::ValueRef carrierValue(const char* key) {
  return bundleValue<GXCarrierSettings, GXCarrierSettingsProtocol>("GXCarrierSettings", key);
}
plat::ValueRef operatorValue(const char* key) {
  return bundleValue<GXOperatorSettings, GXOperatorSettingsProtocol>("GXOperatorSettings", key);
}

// Week and seconds of week of t seconds since the GPS epoch; 0 and 0 when t
// lies outside what the 32-bit week can hold (the cast would be undefined).
void splitGpsTime(double t, uint32_t& week, double& secondsOfWeek) {
  // Written as a negated comparison so that NaN, which fails every ordered comparison, also takes
  // this branch.
  if (!(t >= 0.0) || t >= kSecondsPerWeek * 4294967296.0) {
    week = 0;
    secondsOfWeek = 0.0;
    return;
  }
  // The cast drops the fraction, giving whole weeks: t = 1209700 gives week 2 and 100 seconds left
  // over.
  week = static_cast<uint32_t>(t / kSecondsPerWeek);
  secondsOfWeek = t - static_cast<double>(week) * kSecondsPerWeek;
}

// Needs at least one dot with a label after it, and a first character that is not a dot:
// "supl.example.com" passes, "localhost" does not. Being a function-local static, the string is
// built on first use.
const std::string& generalHostPattern() {
  static const std::string p = "^[-[:alnum:]_]+[-[:alnum:]_.]*[.][-[:alnum:]_]+$";
  return p;
}
// Also admits '*', but neither as the first character nor in the last label: "slp.*.com" passes,
// "*.com" and "slp.*" do not.
const std::string& generalHostWildCardPattern() {
  static const std::string p = "^[-[:alnum:]_]+([-[:alnum:]_.*]+)?[.][-[:alnum:]_]+$";
  return p;
}
// The emergency form must start with the literal "e-slp."; a '*' may appear in the middle part but
// not in the last label.
const std::string& emergencyHostWildCardPattern() {
  static const std::string p = "^e-slp[.]([-[:alnum:]_.*]+[.])?[-[:alnum:]_]+$";
  return p;
}
// The middle part is optional, so "e-slp.com" and "e-slp.region.example.com" both pass, while
// "h-slp.example.com" fails on its prefix.
const std::string& emergencyHostPattern() {
  static const std::string p = "^e-slp[.]([-[:alnum:]_.]+[.])?[-[:alnum:]_]+$";
  return p;
}
const std::string& invalidSpecificationPattern() {
  static const std::string p = "[^-[:alnum:]_.]|([^-[:alnum:]_][^-[:alnum:]_]+)";
  return p;
}

// Hostile text could exhaust the recursive matcher's stack: refuse it first.
bool tooLong(const std::string& text) {
  // Text of exactly kMaxHslpLength bytes is still accepted.
  if (text.size() <= GXGpsUtilities::kMaxHslpLength) return false;
  GXLOG_ERROR("SUPL: hslp text of %zu bytes refused\n", text.size());
  return true;
}

// Decimal digits into 16 bits (higher digits dropped as the cast would);
// false when anything but digits follows.
bool parsePort(const std::string& text, uint16_t& port) {
  uint64_t value = 0;
  size_t i = 0;
  // Masking to 32 bits keeps value from overflowing on long input and leaves the low 16 bits
  // exact: "70000" becomes 4464. Empty text gives port 0 and true, so the caller must rule it out
  // beforehand.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = (value * 10 + (text[i] - '0')) & 0xFFFFFFFFu;
  port = static_cast<uint16_t>(value);
  return i == text.size();
}

std::string binary32(uint32_t v) {
  std::string s(32, '0');
  // Position 0 holds the highest bit, so the text reads like a written binary number: 5 gives 29
  // zeros followed by "101".
  for (int i = 0; i < 32; ++i)
    if (v & (1u << (31 - i))) s[i] = '1';
  return s;
}

// The index of a name is its bit number in the PDN type mask, so a new name must go at the
// position of its bit; inserting one earlier would relabel the bits after it.
constexpr const char* kPdnBitNames[] = {"Internet",
                                        "VVM",
                                        "MMS",
                                        "PushEmail",
                                        "WirelessModemTraffic",
                                        "WirelessModemAuthentication",
                                        "CellularDataPlanProvisioning",
                                        "ZarvoRadioAudit",
                                        "DataTest",
                                        "OTAActivation",
                                        "3GViewlinkTraffic",
                                        "3GViewlinkAuthentication",
                                        "OMADM",
                                        "OTAInternet",
                                        "ZeroRated",
                                        "EntitlementTraffic",
                                        "InternalDataProbe",
                                        "IMS",
                                        "Emergency",
                                        "BootstrapProvisioning",
                                        "UT",
                                        "BootstrapRoamingInternetBypass",
                                        "End"};
// With 23 names this is 0x7FFFFF. The shift is done in 32 bits, so the table must stay shorter
// than 32 entries.
constexpr uint32_t kKnownPdnBits = (1u << std::size(kPdnBitNames)) - 1;

}  // namespace

GXGpsUtilities::LocationSettings GXGpsUtilities::getLocationSettingsFromCarrierBundle() {
  LocationSettings s;
  plat::ValueRef override;
  // A dictionary here replaces the carrier bundle entirely: a key it lacks keeps the default of
  // LocationSettings, not the carrier's value, and the hardware check below is not applied. A
  // value of another kind is ignored and the carrier bundle is read.
  if (GXDaemonSettings::instance()->get("CarrierBundleLocationSettings", override, -1) && override &&
      override->is(plat::Kind::Dictionary)) {
    GXLOG("Generic", kGXLogWarning, "ECPI: overriding CB e911 support\n");
    flag(override, "EnableCPIDuringEmergencyMode", s.enableE911CPI);
    flag(override, "EnableEarlyReturnDuringEmergencyMode", s.enableEarlyReturn);
    flag(override, "AllowOTDOADuringEmergencyMode", s.allowOTDOADuringEmergencyMode);
  } else {
    plat::ValueRef location = carrierValue("Location");
    if (!location) {
      GXLOG("Generic", kGXLogStatus, "ECPI: Location key not found in carrier bundle, using defaults\n");
    } else if (!location->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogStatus, "ECPI: wrong type ID for carrierList. Using defaults\n");
    } else {
      if (!flag(location, "AllowOTDOADuringEmergencyMode", s.allowOTDOADuringEmergencyMode))
        GXLOG("Generic", kGXLogStatus, "No OTDOA flags found. Assuming default: OTDOA not supported\n");
      // The two emergency CPI flags are read just for hardware group 5 and up; on older hardware
      // they keep their defaults even if the carrier sets them. The OTDOA flag above is read
      // regardless.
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

bool GXGpsUtilities::getSuplSettingsFromCarrierBundle(SuplSettings& s) {
  // Resetting before the first early return keeps an old address or port in a reused structure
  // from surviving a failure. The caller must have set defaultPort.
  s.hslpAddress.clear();
  s.port = s.defaultPort;
  s.udpPortConfig = 0;
  s.suplFlags = 0;

  plat::ValueRef supl = carrierValue("SUPL");
  if (!supl) {
    GXLOG("Generic", kGXLogStatus, "SUPL: not supported by carrier bundle\n");
    return false;
  }
  if (!supl->is(plat::Kind::Dictionary)) {
    GXLOG("Generic", kGXLogStatus, "SUPL: wrong type ID for carrierList. SUPL not supported\n");
    return false;
  }
  const GXNameValuePair carrier(*supl);
  // Missing flags are logged but do not fail the call, unlike a missing server address.
  if (!carrier.get("SuplFlags", s.suplFlags, -1))
    GXLOG("Generic", kGXLogWarning, "SUPL: no supl flags found. Assuming default\n");
  const uint32_t f = s.suplFlags;
  const bool mismatchAllowed = (f & kSuplAllowHslpMismatch) != 0;
  GXLOG("Generic", kGXLogStatus,
        "SUPL: suplFlags,0x%X,allowNonEmergencySupl,%d,allowSuplWithoutEmergencyNotification,%d,allowHslpMismatch,%d,"
        "allowHslpWildCard,%d,allowNonConformingEslpAddress,%d\n",
        f, (f >> 0) & 1, (f >> 1) & 1, (f >> 2) & 1, (f >> 3) & 1, (f >> 4) & 1);

  plat::ValueRef carrierHslpValue = supl->entry("SuplHSLPServerAddress");
  if (!carrierHslpValue) {
    GXLOG("Generic", kGXLogStatus, "SUPL: carrier dictionary does not contain HSLP address. SUPL not supported\n");
    return false;
  }
  if (!carrierHslpValue->is(plat::Kind::String)) {
    GXLOG("Generic", kGXLogStatus, "SUPL: wrong type ID for carrierList. SUPL not supported\n");
    return false;
  }
  std::string carrierHslp = carrierHslpValue->str();

  std::string operatorHslp;
  // When a mismatch is allowed the operator bundle is not consulted at all, so its absence cannot
  // disable SUPL and operatorHslp stays empty.
  if (!mismatchAllowed) {
    plat::ValueRef op = operatorValue("SUPL");
    if (!op) {
      GXLOG("Generic", kGXLogStatus, "SUPL: not supported by operator bundle\n");
      return false;
    }
    if (!op->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogStatus, "SUPL: wrong type ID for operatorList. SUPL not supported\n");
      return false;
    }
    plat::ValueRef address = op->entry("SuplHSLPServerAddress");
    if (!address) {
      GXLOG("Generic", kGXLogStatus, "SUPL: operator dictionary does not contain HSLP address. SUPL not supported\n");
      return false;
    }
    if (!address->is(plat::Kind::String)) {
      GXLOG("Generic", kGXLogStatus, "SUPL: wrong type ID for operatorList. SUPL not supported\n");
      return false;
    }
    operatorHslp = address->str();
  }
  GXLOG("Generic", kGXLogStatus, "SUPL: operator-hslp,[%s],carrier-hslp,[%s]\n", operatorHslp.c_str(),
        carrierHslp.c_str());

  std::string forced;
  // The forced address replaces both strings so that the comparison below succeeds. It is reached
  // after the bundle checks, so it cannot enable SUPL for a carrier whose bundle lacks an address.
  if (GXDaemonSettings::instance()->get("GpsSuplHslpAddress", forced, -1) && !forced.empty()) {
    GXLOG("Generic", kGXLogWarning, "SUPL: overriding carrier and operator hslp address with [%s]\n", forced.c_str());
    carrierHslp = forced;
    operatorHslp = forced;
  }

  // The comparison runs before the port is split off, so "slp.example.com:7275" and
  // "slp.example.com" count as different. Two empty addresses do not match either.
  if (!mismatchAllowed && !stringMatch(operatorHslp, carrierHslp, false)) {
    GXLOG("Generic", kGXLogStatus, "SUPL: carrier and operator bundle HSLP address are different. SUPL disabled \n");
    return false;
  }
  if (carrierHslp.empty()) {
    GXLOG("Generic", kGXLogStatus, "SUPL: carrier-hslp is empty. SUPL disabled\n");
    return false;
  }

  // Without a colon, find returns npos and substr yields the whole text. The port defaults to the
  // value set at the top, which also covers an address that ends in a colon.
  const size_t colon = carrierHslp.find(':');
  s.hslpAddress = carrierHslp.substr(0, colon);
  if (colon != std::string::npos && colon + 1 < carrierHslp.size()) {
    const std::string portText = carrierHslp.substr(colon + 1);
    if (!parsePort(portText, s.port)) {
      GXLOG("Generic", kGXLogWarning, "SUPL: invalid port specification [%s]. reverting to default\n",
            portText.c_str());
      // parsePort writes its output even when it fails: "72x" leaves 72 in the port, so the
      // default has to be put back.
      s.port = s.defaultPort;
    }
  }

  // Any one of these three flags lifts the demand for the "e-slp." prefix and lets a general host
  // name through.
  const bool general = (f & (kSuplAllowSuplWithoutEmergencyNotification | kSuplAllowHslpMismatch |
                             kSuplAllowNonConformingEslpAddress)) != 0;
  // Checked after the split because the patterns admit no colon. On failure the rejected host
  // remains in hslpAddress, so callers must go by the return value.
  if (!validHslpAddressSpecification(s.hslpAddress, (f & kSuplAllowHslpWildCard) != 0, general)) {
    GXLOG_ERROR("SUPL: invalid HSLP specification [%s], port [%d]. SUPL disabled \n", s.hslpAddress.c_str(),
                static_cast<int>(s.port));
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "SUPL: using port %d\n", static_cast<int>(s.port));
  if (!carrier.get("SuplUdpPortConfig", s.udpPortConfig, -1))
    GXLOG("Generic", kGXLogWarning, "SUPL: no supl udp port config found. Assuming default\n");
  GXLOG("Generic", kGXLogStatus, "SUPL: udpPortConfig,%d\n", static_cast<int>(s.udpPortConfig));
  return true;
}

// The outputs are written whatever the result, so a host is usable just when true is returned.
// Port 7275 applies when the bundle gives no valid port.
bool GXGpsUtilities::getSuplServerFromCarrierBundle(std::string& host, uint16_t& port, uint32_t& udpPortConfig) {
  SuplSettings s;
  s.defaultPort = 7275;
  s.port = 7275;
  const bool ok = getSuplSettingsFromCarrierBundle(s);
  host = s.hslpAddress;
  port = s.port;
  udpPortConfig = s.udpPortConfig;
  return ok;
}

bool GXGpsUtilities::stringMatch(const std::string& haystack, const std::string& needle, bool allowWildCard) {
  bool match = false;
  // In this mode needle is an ECMAScript expression that has to cover the whole haystack, and it
  // is held to the same length limit as the text.
  if (allowWildCard) {
    if (!tooLong(haystack) && !tooLong(needle)) {
      try {
        match = std::regex_match(haystack, std::regex(needle, std::regex::ECMAScript));
      } catch (const std::regex_error& e) {
        // Both a malformed expression and a matcher that gives up on its limits arrive here and
        // count as no match, so the exception does not reach callers.
        GXLOG_ERROR("SUPL: regex error caught: [%s]\n", e.what());
        match = false;
      }
    }
  } else {
    // An empty haystack does not match even an empty needle, which is how a missing address is
    // kept from equalling another missing one.
    match = !haystack.empty() && haystack == needle;
  }
  GXLOG("Generic", kGXLogStatus, "SUPL: haystack,%s,needle,%s,allowWildCard,%d,match,%d\n", haystack.c_str(),
        needle.c_str(), allowWildCard ? 1 : 0, match ? 1 : 0);
  return match;
}

bool GXGpsUtilities::validHslpAddressSpecification(const std::string& host, bool allowWildCard,
                                                   bool allowGeneralHost) {
  const std::string& pattern = allowGeneralHost
                                   ? (allowWildCard ? generalHostWildCardPattern() : generalHostPattern())
                                   : (allowWildCard ? emergencyHostWildCardPattern() : emergencyHostPattern());
  if (stringMatch(host, pattern, true)) return true;
  GXLOG("Generic", kGXLogWarning, "SUPL: [%s], failed to match [%s]\n", host.c_str(), pattern.c_str());
  return false;
}

bool GXGpsUtilities::validHslpAddress(const std::string& host, const std::string& pattern, bool allowWildCard) {
  if (tooLong(host)) return false;
  if (std::regex_match(host, std::regex(invalidSpecificationPattern(), std::regex::ECMAScript))) {
    GXLOG("Generic", kGXLogStatus, "SUPL: [%s] matched invalidSpecification [%s]\n", host.c_str(),
          invalidSpecificationPattern().c_str());
    return false;
  }
  // Without wild cards the pattern is an ordinary string that the host must equal; with them it is
  // a regular expression.
  if (stringMatch(host, pattern, allowWildCard)) return true;
  GXLOG("Generic", kGXLogStatus, "SUPL: [%s], failed to match [%s]\n", host.c_str(), pattern.c_str());
  return false;
}

std::vector<GXGpsUtilities::ApnInfo> GXGpsUtilities::getAllowedWcdmaInternetApns() {
  std::vector<ApnInfo> out;
  auto prefs = plat::netconfig::Preferences::open("GXGpsUtilities");
  // Failure to read the preferences gives an empty list, which callers cannot tell from having no
  // suitable service.
  if (!prefs.ok()) {
    GXLOG_ERROR("SUPL: cannot probe SCPreferences\n");
    return out;
  }
  plat::ValueRef set = prefs->currentSet();
  if (!set) {
    GXLOG_ERROR("SUPL: cannot copy prefs\n");
    return out;
  }
  auto services = prefs->services(set);
  if (!services) {
    GXLOG_ERROR("SUPL: cannot copy services\n");
    return out;
  }
  GXLOG("Generic", kGXLogStatus, "SUPL: numServices, %ld\n", static_cast<long>(services->size()));
  for (size_t i = 0; i < services->size(); ++i) {
    GXLOG("Generic", kGXLogStatus, "SUPL: service:%ld\n", static_cast<long>(i));
    const plat::ValueRef& service = (*services)[i];
    // A malformed entry is skipped rather than ending the walk, so one bad service does not hide
    // the others.
    if (!service || !service->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogWarning, "SUPL: null service\n");
      continue;
    }
    plat::ValueRef interface = service->entry("Interface");
    if (!interface || !interface->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogWarning, "SUPL: null interface\n");
      continue;
    }
    plat::ValueRef type = interface->entry("Type");
    if (!type || !type->is(plat::Kind::String)) {
      GXLOG("Generic", kGXLogWarning, "SUPL: null interface type\n");
      continue;
    }
    plat::ValueRef config = interface->entry("Config");
    if (!config) {
      GXLOG("Generic", kGXLogWarning, "SUPL: null interface config\n");
      continue;
    }
    if (!config->is(plat::Kind::Dictionary)) {
      GXLOG("Generic", kGXLogWarning, "SUPL: null interfaceConfigDict\n");
      continue;
    }
    if (type->str() != "com.zarvo.Telcod") continue;

    plat::ValueRef serviceId = service->entry("ServiceID");
    if (!serviceId || !serviceId->is(plat::Kind::String)) {
      GXLOG_ERROR("SUPL: nullptr serviceId\n");
      continue;
    }
    GXLOG("Generic", kGXLogStatus, "SUPL: serviceId,%s\n", serviceId->str().c_str());
    const GXNameValuePair nvp(*config);
    std::vector<std::string> keys;
    nvp.getKeys(keys);
    for (const auto& key : keys) GXLOG("Generic", kGXLogStatus, "SUPL: <key>%s</key>\n", key.c_str());
    if (keys.empty()) {
      GXLOG_ERROR("SUPL: no keys in interfaceConfigDict!\n");
      continue;
    }

    uint32_t allowNetworkAccess = 0;
    // AllowNetworkAccess must stay last in this list because its value is the one left after the
    // loop; the other two are read for the log. Since v starts at 0 on each pass, a positive
    // Version or Available does not carry over.
    for (const char* key : {"Version", "Available", "AllowNetworkAccess"}) {
      uint32_t v = 0;
      if (nvp.get(key, v, -1)) {
        GXLOG("Generic", kGXLogStatus, "SUPL: %s,%u\n", key, v);
      } else {
        GXLOG("Generic", kGXLogWarning, "SUPL: %s not found in nvp\n", key);
      }
      allowNetworkAccess = v;  // the last key read
    }
    if (allowNetworkAccess == 0) {
      GXLOG("Generic", kGXLogStatus, "SUPL: networkAccess false\n");
      continue;
    }

    GXNameValuePair setup;
    if (!nvp.get("Setup", setup, -1)) {
      GXLOG_ERROR("no setup dict!\n");
      continue;
    }
    // A mask that is missing stays 0, with opposite effects below: no type-mask drops the service,
    // no tech-type-mask lets it through.
    uint32_t typeMask = 0;
    uint32_t techTypeMask = 0;
    // Only the first two keys affect the result; the remaining four are read for the log.
    for (const char* key : {"type-mask", "tech-type-mask", "DefaultProtocolMask", "AllowedProtocolMaskInRoaming",
                            "SupportSwitchOver", "AllowedProtocolMask"}) {
      uint32_t v = 0;
      if (!setup.get(key, v, -1)) {
        GXLOG("Generic", kGXLogWarning, "SUPL: %s not found in setupDict\n", key);
        continue;
      }
      GXLOG("Generic", kGXLogStatus, "SUPL: %s,%u,[0x%x],(%s)\n", key, v, v, binary32(v).c_str());
      if (std::string_view(key) == "type-mask") {
        typeMask = v;
        inspectPdnTypeMask(v);
      } else if (std::string_view(key) == "tech-type-mask") {
        techTypeMask = v;
      }
    }
    // A service without an apn entry is still listed, with an empty name; username is merely
    // logged.
    std::string apn;
    for (const char* key : {"username", "apn"}) {
      std::string v;
      if (!setup.get(key, v, -1)) {
        GXLOG("Generic", kGXLogWarning, "SUPL: %s not found in setupDict\n", key);
        continue;
      }
      GXLOG("Generic", kGXLogStatus, "SUPL: %s,%s\n", key, v.c_str());
      if (std::string_view(key) == "apn") apn = v;
    }

    // Bit 0 is the one named "Internet" in kPdnBitNames.
    if ((typeMask & 1u) == 0) {
      GXLOG("Generic", kGXLogStatus, "SUPL: no internet access\n");
      continue;
    }
    // Zero means the technology is not stated and is accepted. Otherwise bit 0 must be set: 3 is
    // kept, 2 is skipped.
    if (techTypeMask == 0) {
      GXLOG("Generic", kGXLogStatus, "SUPL: kTechCBUnknown\n");
    } else if ((techTypeMask & 1u) == 0) {
      GXLOG("Generic", kGXLogStatus, "SUPL: not kTechCBUMTS\n");
      continue;
    }
    out.push_back(ApnInfo{apn, typeMask, techTypeMask});
  }
  return out;
}

void GXGpsUtilities::inspectPdnTypeMask(uint32_t mask) {
  GXLOG("Generic", kGXLogStatus, "SUPL: pdnTypeMask, %d [0x%x]\n", static_cast<int>(mask), mask);
  for (size_t bit = 0; bit < std::size(kPdnBitNames); ++bit)
    if (mask & (1u << bit)) GXLOG("Generic", kGXLogStatus, "SUPL: bit %d, %s\n", static_cast<int>(bit), kPdnBitNames[bit]);
  // Bits beyond the name table are reported together: 0x800001 logs "Internet" and then unknown
  // bits 0x800000.
  if (const uint32_t unknown = mask & ~kKnownPdnBits) GXLOG_ERROR("SUPL: unknown bits: 0x%x\n", unknown);
}

GXQmiClientManager_Type::SuplApnProfiles GXGpsUtilities::makeSuplApnProfiles(const ApnInfo& apn) {
  GXQmiClientManager_Type::SuplApnProfiles p;
  p.profileNumber = 0;
  const bool internet = (apn.typeMask & 1u) != 0;
  const bool second = (apn.typeMask & 2u) != 0;
  // Depends on the two lowest bits: mask 1 gives 0, mask 2 gives 1 and mask 3 gives 2. With
  // neither bit set the result is also 0.
  p.pdnType = internet && second ? 2 : (second ? 1 : 0);
  p.apnName = apn.apn;
  return p;
}

void GXGpsUtilities::gpsTimeFromAbsoluteTime(double absoluteTime, uint32_t& week, uint32_t& secondsOfWeek) {
  double sow = 0.0;
  // Moves the time from the 2001 epoch to the Unix epoch and then to the GPS epoch. Absolute time
  // 0 is 662342400 s after the GPS epoch, that is week 1095 and 86400 s, plus the leap seconds.
  splitGpsTime(absoluteTime + kAbsoluteEpochUnix - kGpsEpochUnix + GXCommonGetGpsUtcLeapSeconds(), week, sow);
  // The fraction of a second is cut off, not rounded.
  secondsOfWeek = static_cast<uint32_t>(sow);
}

// Both arguments are ignored and the clock is left alone; a call just logs an error.
void SetSystemTimeFromGPS(uint32_t, double) { GXLOG_ERROR("Code to set system time from GPS is disabled\n"); }

void GXGpsTimeFromSystemClock(uint32_t& week, double& secondsOfWeek) {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  // At present-day values a double resolves well under a microsecond, so joining seconds and
  // microseconds loses nothing that matters here.
  GXGpsTimeFromUnixTime(static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 0.000001, week,
                        secondsOfWeek);
}

void GXGpsTimeFromUnixTime(double unixTime, uint32_t& week, double& secondsOfWeek) {
  // GPS time does not pause for leap seconds and so runs ahead of UTC, hence the addition. A time
  // before the GPS epoch ends up as week 0 and 0 seconds.
  splitGpsTime(unixTime - kGpsEpochUnix + GXCommonGetGpsUtcLeapSeconds(), week, secondsOfWeek);
}

double GXUnixTimeFromGpsTime(uint32_t week, double secondsOfWeek) {
  const double w = static_cast<double>(week % 1024 + 1024);
  // The leap seconds are subtracted here because the result is UTC-based, the opposite sign to
  // GXGpsTimeFromUnixTime.
  return w * kSecondsPerWeek + secondsOfWeek - GXCommonGetGpsUtcLeapSeconds() + kGpsEpochUnix;
}
