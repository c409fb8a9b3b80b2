/*
 * Drives the GPS helpers through real files and reads both their results and their log text. The
 * bundle tests write property lists under one temporary root, have the vended carrier and operator
 * settings reload them, and then call the helper. Daemon settings act as overrides on top of the
 * bundles. The root, the settings and the vended objects last for the whole process, so each case
 * must write all the inputs it relies on. Pattern, PDN mask and time tests need no bundle files,
 * and the time test takes its expected values from the calendar.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXOperatorSettings.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/files/Files.h"
#include "platform/netconfig/NetworkConfiguration.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// One root for the file: the vended settings keep the paths of the root they
// started under.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
// Initialised after kRoot, since objects in one source file are set up in the order of their
// definition. The three adapters are registered here by name so that the proxies used below can be
// looked up.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXCarrierSettingsAdapter>("GXCarrierSettingsAdapter");
  GXIntersiloServiceClass::registerClass<GXOperatorSettingsAdapter>("GXOperatorSettingsAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
}));

using ::testing::HasSubstr;
using ::testing::Not;

// A bundle as the carrier's installer leaves it; null entries are left out.
void writeBundle(const char* domain, plat::Value::Dict entries) {
  const std::string path = plat::prefs::filePath(domain, "mobile");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  // A failed ASSERT in a void helper returns from that helper only. The calling test goes on and
  // would then read whatever the file held before.
  ASSERT_TRUE(plat::plist::encode(*plat::Value::dictionary(std::move(entries)), plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

// Both bundles reloaded, as after the telephony daemon's change notices.
void reloadBundles() {
  // Both silos must be there before the synchronous calls below are made.
  ASSERT_TRUE(GXCarrierSettingsAdapter::getSilo());
  ASSERT_TRUE(GXOperatorSettingsAdapter::getSilo());
  // The vended object outlives a single case, so writing the file is not enough: synchronize() has
  // to run on that same object before the helper is called. The assertion inside the block leaves
  // only the block when it fails.
  GXServiceVendor::proxyForService("GXCarrierSettings")
      ->syncget(&GXCarrierSettingsProtocol::syncgetDoSync,
                GXCarrierSettingsProtocol::Block([](GXCarrierSettings* s) { ASSERT_TRUE(s && s->synchronize()); }));
  GXServiceVendor::proxyForService("GXOperatorSettings")
      ->syncget(&GXOperatorSettingsProtocol::syncgetDoSync,
                GXOperatorSettingsProtocol::Block([](GXOperatorSettings* s) { ASSERT_TRUE(s && s->synchronize()); }));
}

// Builds a "SUPL" dictionary for either bundle. A null hslp leaves the address out, and a negative
// flags value leaves "SuplFlags" out, which differs from writing 0: only the missing key leads to
// the "no supl flags found" line. The UDP value is fixed at 3, and the tests below look for it.
plat::ValueRef supl(const char* hslp, int flags = -1) {
  plat::Value::Dict d;
  if (hslp) d["SuplHSLPServerAddress"] = plat::Value::string(hslp);
  if (flags >= 0) d["SuplFlags"] = plat::Value::int32(flags);
  d["SuplUdpPortConfig"] = plat::Value::int32(3);
  return plat::Value::dictionary(std::move(d));
}

// One process, one vended carrier settings: both sources in one test.
TEST(GXGpsUtilitiesLocation, CarrierBundleThenTheSettingsOverride) {
  // Two switches are set and the early return switch is left out, so the first half covers both a
  // value that is found and a missing one that falls back to false.
  writeBundle("com.zarvo.carrier", {{"Location", plat::Value::dictionary(
                                                     {{"AllowOTDOADuringEmergencyMode", plat::Value::boolean(true)},
                                                      {"EnableCPIDuringEmergencyMode", plat::Value::boolean(true)}})}});
  reloadBundles();
  {
    // The inner block ends this capture before the override is set, so each half examines only its
    // own log text.
    GXLogCapture log;
    const auto s = GXGpsUtilities::getLocationSettingsFromCarrierBundle();
    EXPECT_TRUE(s.allowOTDOADuringEmergencyMode);
    // The expected CPI value follows the hardware the test runs on, so the test holds on either
    // side of group 5. The OTDOA switch above is expected to be true on both.
    const bool group5 = GXPlatformInfo::instance().isHardwareGroupAtLeast5();
    EXPECT_EQ(s.enableE911CPI, group5);
    EXPECT_FALSE(s.enableEarlyReturn);
    const std::string text = log.text();
    if (group5) {
      EXPECT_THAT(text, HasSubstr("ECPI: no early return flag found. Assuming default"));
    }
    EXPECT_THAT(text, HasSubstr("ECPI: enableE911CPI,"));
  }

  // The daemon setting replaces the bundle's dictionary as a whole and is not merged with it.
  // OTDOA is still true in the bundle but missing here, so it must come out false.
  ASSERT_TRUE(GXDaemonSettings::instance()->set(
      "CarrierBundleLocationSettings",
      plat::Value::dictionary({{"EnableCPIDuringEmergencyMode", plat::Value::boolean(true)},
                               {"EnableEarlyReturnDuringEmergencyMode", plat::Value::int32(1)}})));
  GXLogCapture log;
  const auto s = GXGpsUtilities::getLocationSettingsFromCarrierBundle();
  // No hardware condition applies here: the switch is expected to be on for every group when it
  // comes from the daemon setting.
  EXPECT_TRUE(s.enableE911CPI);
  EXPECT_FALSE(s.enableEarlyReturn);  // not a boolean
  EXPECT_FALSE(s.allowOTDOADuringEmergencyMode);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("ECPI: overriding CB e911 support"));
  EXPECT_THAT(text, HasSubstr("ECPI: enableE911CPI,1,enableEarlyReturn,0,allowOTDOADuringEmergencyMode,0"));
}

TEST(GXGpsUtilitiesSupl, CarrierAndOperatorCases) {
  struct Case {
    const char* name;
    plat::ValueRef carrier;   // the carrier's "SUPL", null for none
    plat::ValueRef op;        // the operator's "SUPL", null for none
    const char* forced;       // "GpsSuplHslpAddress"
    bool ok;
    const char* host;
    uint16_t port;
    const char* logged;       // a line the case must log
    const char* notLogged;    // a line it must not
  };
  // Case names count flag bits from 0, so bit 4 is 0x10 and bits 1, 2 and 4 are 0x2, 0x4 and 0x10.
  // A port above 65535 keeps its low 16 bits: 70000 - 65536 = 4464. A bare colon gives the default
  // port without a complaint, while "72x" gives the default and logs the bad text. With 0x4 set,
  // the missing operator entry must not matter, so that row also forbids any mention of the
  // operator bundle.
  const Case cases[] = {
      {"general host needs bit 1, 2 or 4", supl("supl.example.com:7276", 0), supl("supl.example.com:7276"), "",
       false, "supl.example.com", 7276, "failed to match", nullptr},
      {"bit 4 allows the general host", supl("supl.example.com:7276", 0x10), supl("supl.example.com:7276"), "", true,
       "supl.example.com", 7276, "SUPL: using port 7276", nullptr},
      {"emergency host, no port", supl("e-slp.example.com"), supl("e-slp.example.com"), "", true, "e-slp.example.com",
       7275, "SUPL: no supl flags found. Assuming default", nullptr},
      {"colon and nothing", supl("e-slp.example.com:", 0), supl("e-slp.example.com:"), "", true, "e-slp.example.com",
       7275, "SUPL: using port 7275", "invalid port"},
      {"invalid port", supl("e-slp.example.com:72x", 0), supl("e-slp.example.com:72x"), "", true, "e-slp.example.com",
       7275, "SUPL: invalid port specification [72x]. reverting to default", nullptr},
      {"port kept in 16 bits", supl("e-slp.example.com:70000", 0), supl("e-slp.example.com:70000"), "", true,
       "e-slp.example.com", 4464, "SUPL: using port 4464", nullptr},
      {"wildcard refused without its bit", supl("e-slp.*.example.com", 0), supl("e-slp.*.example.com"), "", false,
       "e-slp.*.example.com", 7275, "SUPL: invalid HSLP specification [e-slp.*.example.com]", nullptr},
      {"wildcard with its bit", supl("e-slp.*.example.com", 0x8), supl("e-slp.*.example.com"), "", true,
       "e-slp.*.example.com", 7275, "allowHslpWildCard,1", nullptr},
      {"mismatch allowed never reads the operator", supl("supl.example.com", 0x4), nullptr, "", true,
       "supl.example.com", 7275, "SUPL: operator-hslp,[],carrier-hslp,[supl.example.com]", "operator bundle"},
      {"missing operator refuses", supl("e-slp.example.com", 0), nullptr, "", false, "", 7275,
       "SUPL: not supported by operator bundle", nullptr},
      {"carrier and operator differ", supl("e-slp.example.com", 0), supl("e-slp.example.net"), "", false, "", 7275,
       "SUPL: carrier and operator bundle HSLP address are different", nullptr},
      {"the override wins", supl("e-slp.example.com", 0), supl("e-slp.example.net"), "e-slp.other.org", true,
       "e-slp.other.org", 7275, "SUPL: overriding carrier and operator hslp address with [e-slp.other.org]", nullptr},
      {"empty operator never matches", supl("", 0), supl(""), "", false, "", 7275,
       "SUPL: haystack,,needle,,allowWildCard,0,match,0", nullptr},
      {"no carrier SUPL", nullptr, supl("e-slp.example.com"), "", false, "", 7275,
       "SUPL: not supported by carrier bundle", nullptr},
      {"carrier address not a string", plat::Value::dictionary({{"SuplHSLPServerAddress", plat::Value::int32(1)}}),
       supl("x"), "", false, "", 7275, "SUPL: wrong type ID for carrierList. SUPL not supported", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::Value::Dict carrier, op;
    // A null in the table means the "SUPL" key is absent from the bundle, which is how the "not
    // supported by" rows are reached.
    if (c.carrier) carrier["SUPL"] = c.carrier;
    if (c.op) op["SUPL"] = c.op;
    writeBundle("com.zarvo.carrier", carrier);
    writeBundle("com.zarvo.operator", op);
    // Both bundles are rewritten and reloaded for every row, and the forced address is set again
    // below, so no row inherits input from the one before it.
    reloadBundles();
    ASSERT_TRUE(GXDaemonSettings::instance()->set("GpsSuplHslpAddress", plat::Value::string(c.forced)));

    GXLogCapture log;
    GXGpsUtilities::SuplSettings s;
    s.defaultPort = 7275;
    EXPECT_EQ(GXGpsUtilities::getSuplSettingsFromCarrierBundle(s), c.ok);
    // On a refusal the host and port are compared only if the row names a port other than 7275. Of
    // the refused rows, that is just the general host with port 7276; the host listed in the
    // refused wildcard row is not checked. A new refusal row with the default port gets no such
    // check either.
    if (c.ok || c.port != 7275) {
      EXPECT_EQ(s.hslpAddress, c.host);
      EXPECT_EQ(s.port, c.port);
    }
    // The 3 written by supl() must arrive unchanged on each success, also when the forced address
    // replaces the host or no operator entry exists.
    if (c.ok) {
      EXPECT_EQ(s.udpPortConfig, 3u);
    }
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(c.logged));
    if (c.notLogged) {
      EXPECT_THAT(text, Not(HasSubstr(c.notLogged)));
    }
  }

  // The server form hands the same out.
  writeBundle("com.zarvo.carrier", {{"SUPL", supl("e-slp.example.com:7280", 0)}});
  writeBundle("com.zarvo.operator", {{"SUPL", supl("e-slp.example.com:7280")}});
  reloadBundles();
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GpsSuplHslpAddress", plat::Value::string("")));
  std::string host;
  // Starting from 0 shows that the call itself wrote 7280 and 3.
  uint16_t port = 0;
  uint32_t udp = 0;
  EXPECT_TRUE(GXGpsUtilities::getSuplServerFromCarrierBundle(host, port, udp));
  EXPECT_EQ(host, "e-slp.example.com");
  EXPECT_EQ(port, 7280);
  EXPECT_EQ(udp, 3u);
}

TEST(GXGpsUtilitiesSupl, PatternsAndHostileText) {
  GXLogCapture log;
  // "(" is not a valid pattern. The regex error must be caught and turned into a plain mismatch,
  // with the message checked at the end of this test. The two calls after it use the same texts,
  // so only the wildcard switch decides whether the dot is a pattern or a literal character.
  EXPECT_FALSE(GXGpsUtilities::stringMatch("abc", "(", true));
  EXPECT_TRUE(GXGpsUtilities::stringMatch("abc", "a.c", true));
  EXPECT_FALSE(GXGpsUtilities::stringMatch("abc", "a.c", false));

  // Refused by length before any matcher runs.
  const std::string hostile = "e-slp." + std::string(300, 'a') + ".com";
  // The text has 6 + 300 + 4 = 310 bytes, over the limit of 255. In the next call the pattern ".*"
  // would accept any host, so only the length check can refuse it.
  EXPECT_FALSE(GXGpsUtilities::validHslpAddressSpecification(hostile, true, true));
  EXPECT_FALSE(GXGpsUtilities::validHslpAddress(hostile, ".*", true));
  // 6 + 245 + 4 = 255 bytes, exactly the limit, which must still pass. If the prefix or suffix
  // changes, the 10 has to change with it.
  const std::string longest = "e-slp." + std::string(GXGpsUtilities::kMaxHslpLength - 10, 'a') + ".com";
  EXPECT_TRUE(GXGpsUtilities::validHslpAddressSpecification(longest, false, false));

  // An invalid specification as a whole, then the pattern.
  EXPECT_FALSE(GXGpsUtilities::validHslpAddress("%", ".*", true));
  // "%" was refused even though ".*" matches it, so the invalid specification is tested before the
  // pattern. These two hosts get past that test, and here the pattern alone decides.
  EXPECT_TRUE(GXGpsUtilities::validHslpAddress("h.example.com", "h[.].*", true));
  EXPECT_FALSE(GXGpsUtilities::validHslpAddress("h.example.com", "x.*", true));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("SUPL: regex error caught: ["));
  EXPECT_THAT(text, HasSubstr("SUPL: hslp text of 310 bytes refused"));
  EXPECT_THAT(text, HasSubstr("SUPL: [%] matched invalidSpecification"));
  EXPECT_THAT(text, HasSubstr("SUPL: [h.example.com], failed to match [x.*]"));
}

TEST(GXGpsUtilitiesApn, PdnMaskAndProfiles) {
  GXLogCapture log;
  // Bit 0 has a name and bit 23 has none: 1 + 8388608 = 8388609, or 0x800001. Unnamed bits are
  // reported together as one remaining mask, 0x800000, and not one by one.
  GXGpsUtilities::inspectPdnTypeMask(1u | (1u << 23));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("SUPL: pdnTypeMask, 8388609 [0x800001]"));
  EXPECT_THAT(text, HasSubstr("SUPL: bit 0, Internet"));
  EXPECT_THAT(text, HasSubstr("SUPL: unknown bits: 0x800000"));
  EXPECT_THAT(text, Not(HasSubstr("SUPL: bit 23")));

  const struct {
    uint32_t mask;
    uint32_t pdn;
  } profiles[] = {{3, 2}, {2, 1}, {1, 0}, {0, 0}, {7, 2}};
  // Only the two low mask bits decide in these rows: both set gives 2, bit 1 alone gives 1, and
  // anything else gives 0. Mask 7 has bit 2 as well and still gives 2.
  for (const auto& p : profiles) {
    const auto profile = GXGpsUtilities::makeSuplApnProfiles({"apn.example", p.mask, 0});
    EXPECT_EQ(profile.pdnType, p.pdn) << p.mask;
    EXPECT_EQ(profile.profileNumber, 0u);
    EXPECT_EQ(profile.apnName, "apn.example");
  }
}

// Builds one network service entry, with the masks and the APN nested under Interface, Config and
// Setup. The defaults describe a usable cellular context, so a caller names access or type only to
// break that condition.
plat::ValueRef cellService(const char* id, const char* apn, int typeMask, int techMask, int access = 1,
                           const char* type = "com.zarvo.Telcod") {
  auto setup = plat::Value::dictionary({{"type-mask", plat::Value::int32(typeMask)},
                                        {"tech-type-mask", plat::Value::int32(techMask)},
                                        {"apn", plat::Value::string(apn)}});
  auto config = plat::Value::dictionary({{"Version", plat::Value::int32(1)},
                                         {"Available", plat::Value::int32(1)},
                                         {"AllowNetworkAccess", plat::Value::int32(access)},
                                         {"Setup", setup}});
  return plat::Value::dictionary(
      {{"ServiceID", plat::Value::string(id)},
       {"Interface", plat::Value::dictionary({{"Type", plat::Value::string(type)}, {"Config", config}})}});
}

TEST(GXGpsUtilitiesApn, UsableContextsOfTheNetworkServices) {
  const std::string path = plat::netconfig::path();
  // The store must be missing for the first half, which expects an empty list and a log line
  // instead of a failure.
  std::filesystem::remove(path);
  {
    GXLogCapture log;
    EXPECT_TRUE(GXGpsUtilities::getAllowedWcdmaInternetApns().empty());
    EXPECT_THAT(log.text(), HasSubstr("SUPL: cannot probe SCPreferences"));
  }
  // Each rejected entry breaks one condition. Entry 2 has technology mask 2, without bit 0; entry
  // 4 denies access; entry 5 has type mask 4, without bit 0; entry 6 is not a cellular interface;
  // the last two are malformed. Entry 1 passes because technology 0 counts as unknown, and entry 3
  // because bit 0 is set in both of its masks.
  auto services = plat::Value::array({
      cellService("1", "unknown.tech", 1, 0),
      cellService("2", "lte.only", 1, 2),
      cellService("3", "umts", 3, 1),
      cellService("4", "no.access", 1, 1, 0),
      cellService("5", "mms.only", 4, 1),
      cellService("6", "wifi", 1, 1, 1, "Ethernet"),
      plat::Value::string("junk"),
      plat::Value::dictionary({{"Interface", plat::Value::int32(0)}}),
  });
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(
      *plat::Value::dictionary({{"CurrentSet", plat::Value::dictionary({{"Services", services}})}}),
      plat::plist::Format::Xml, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());

  GXLogCapture log;
  const auto apns = GXGpsUtilities::getAllowedWcdmaInternetApns();
  // ASSERT stops the test here on a wrong count, so the indexing below cannot run past the end.
  // The order must be that of the services.
  ASSERT_EQ(apns.size(), 2u);
  EXPECT_EQ(apns[0].apn, "unknown.tech");
  EXPECT_EQ(apns[0].typeMask, 1u);
  EXPECT_EQ(apns[0].techTypeMask, 0u);
  EXPECT_EQ(apns[1].apn, "umts");
  EXPECT_EQ(apns[1].typeMask, 3u);
  const std::string text = log.text();
  // The count of 8 includes the malformed entries, which are skipped one at a time without ending
  // the walk.
  for (const char* line : {"SUPL: numServices, 8", "SUPL: kTechCBUnknown", "SUPL: not kTechCBUMTS",
                           "SUPL: networkAccess false", "SUPL: no internet access", "SUPL: null service",
                           "SUPL: null interface", "SUPL: serviceId,3", "SUPL: <key>Setup</key>",
                           "SUPL: type-mask,3,[0x3],(00000000000000000000000000000011)",
                           "SUPL: DefaultProtocolMask not found in setupDict", "SUPL: apn,umts"})
    EXPECT_THAT(text, HasSubstr(line));
}

// GPS time computed independently from the calendar.
double unixOf(std::chrono::sys_days day) {
  // sys_days counts from 1970-01-01 without leap seconds, so the result is directly a Unix time.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count());
}

TEST(GXGpsUtilitiesTime, AgainstTheCalendar) {
  using namespace std::chrono;
  // Taken from the shared helper, so a change in the leap second count does not break the expected
  // values.
  const int leap = GXCommonGetGpsUtcLeapSeconds();
  const sys_days gpsEpoch = 1980y / January / 6;
  const sys_days day = 2027y / January / 4;
  const long nDays = (day - gpsEpoch).count();
  const uint32_t week = static_cast<uint32_t>(nDays / 7);
  // From 1980-01-06 to 2027-01-04 there are 17165 days: 2452 full weeks and 1 day. The second of
  // the week is therefore 86400 + 3600 + leap, and the added 0.25 shows that the fraction
  // survives.
  const double sow = static_cast<double>((nDays % 7) * 86400 + 3600 + leap) + 0.25;

  uint32_t w = 0;
  double s = 0;
  GXGpsTimeFromUnixTime(unixOf(day) + 3600.25, w, s);
  EXPECT_EQ(w, week);
  EXPECT_DOUBLE_EQ(s, sow);

  uint32_t ws = 0;
  // Moves the same instant to the 2001 epoch. This form returns whole seconds, so the quarter
  // second must be cut off.
  GXGpsUtilities::gpsTimeFromAbsoluteTime(unixOf(day) + 3600.25 - unixOf(2001y / January / 1), w, ws);
  EXPECT_EQ(w, week);
  EXPECT_EQ(ws, static_cast<uint32_t>(sow));

  // Weeks 0, 1024 and 2048 all read as week 1024.
  const double expected = unixOf(gpsEpoch + days(1024 * 7)) + 100.5 - leap;
  // Weeks 0, 1024 and 2048 all leave 0 modulo 1024, and adding 1024 gives the same week each time.
  // Leap seconds are subtracted on the way back to Unix time.
  for (uint32_t wk : {0u, 1024u, 2048u}) EXPECT_DOUBLE_EQ(GXUnixTimeFromGpsTime(wk, 100.5), expected) << wk;

  // Before the epoch: week 0, not an undefined cast.
  GXGpsTimeFromUnixTime(-1e12, w, s);
  // w and s still held the 2027 values, so the zeros prove that the call wrote them.
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(s, 0.0);
  GXGpsTimeFromSystemClock(w, s);
  EXPECT_GT(w, week - 1);
  // A week has 7 × 86400 = 604800 seconds, and the second of the week must stay below that.
  EXPECT_LT(s, 604800.0);

  GXLogCapture log;
  SetSystemTimeFromGPS(w, s);
  EXPECT_THAT(log.text(), HasSubstr("Code to set system time from GPS is disabled"));
}

}  // namespace
