/*
 * Checks the device answers of GXPlatformInfo by writing property lists under a platform root that
 * belongs to the test, then questioning the one process-wide instance. Most tests build a
 * dictionary, write it where the device layer reads it, drop the cached answers and compare both
 * the answers and the captured log text. Because cached answers outlive a test, a changed source
 * shows up only after a reset. Daemon settings and preferences are further inputs, and several
 * predicates follow the settings live. One test runs in a child process, where two threads meet at
 * the logger's lock.
 */
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/GXPlatformInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXLogfileStreambuf.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Value;
using plat::ValueRef;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fixture that gives each test its own root and empty caches. Without useDevice() a test sees the
// default simulated TV device; with it, the device described by the dictionary.
class PlatformInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences are cached in the process too, so values read under an earlier test's root would
    // otherwise survive into this one.
    plat::prefs::resetCacheForTesting();
    GXPlatformInfo::resetCachesForTesting();
  }
  void TearDown() override {
    // Reset again on the way out, so that a later test that does not use this fixture cannot
    // inherit answers computed from this root.
    GXPlatformInfo::resetCachesForTesting();
    plat::prefs::resetCacheForTesting();
  }

  // Encodes the dictionary and stores it at the mapped path, replacing any earlier file. A failed
  // ASSERT here leaves only this helper, not the calling test. Cached answers stay as they are,
  // which AnswersAreCachedUntilReset relies on.
  void writePlist(std::string_view platformPath, const ValueRef& root) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
    std::string path = plat::paths::map(platformPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A real (non-simulated) device of the given types.
  ValueRef device(std::vector<std::string> tokens) {
    // IsSimulator has to be an explicit false, since the device layer answers for a simulated
    // device by default. The model J99AP matters as well: the table test looks for it in the log
    // when no row matches.
    ValueRef info = Value::dictionary();
    info->setEntry("IsSimulator", Value::boolean(false));
    info->setEntry("HardwareModel", Value::string("J99AP"));
    ValueRef list = Value::array();
    for (const auto& t : tokens) list->append(Value::string(t));
    info->setEntry("DeviceTypes", list);
    return info;
  }
  // Installs a device and forgets what was computed for the previous one. Calling it several times
  // in one test is fine, but settings made through GXDaemonSettings stay in force across calls.
  void useDevice(const ValueRef& info) {
    writePlist(plat::device::kInfoPath, info);
    GXPlatformInfo::resetCachesForTesting();
  }

  GXPlatformInfo& info() { return GXPlatformInfo::instance(); }

  // As a member, the root is in place before SetUp() runs and is removed after TearDown(), so both
  // cache resets happen while it still exists.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(PlatformInfoTest, SimulatedTvDevice) {
  GXLogCapture log;
  EXPECT_EQ(&GXPlatformInfo::instance(), &info());
  EXPECT_EQ(info().getHardwareType(), GXPlatformInfo::kHardwareSimulator);
  uint32_t providers = info().getProviders();
  // 0x2306 is 0x2000 + 0x200 + 0x100 + 0x4 + 0x2: simulated, significant change, fences, NMEA and
  // Wi-Fi. The checks below name these bits one at a time.
  EXPECT_EQ(providers, 0x2306u);
  EXPECT_TRUE(providers & GXPlatformInfo::kProviderWifi);
  EXPECT_TRUE(providers & GXPlatformInfo::kProviderNmea);
  EXPECT_TRUE(providers & GXPlatformInfo::kProviderFences);
  EXPECT_TRUE(providers & GXPlatformInfo::kProviderSignificantChange);
  EXPECT_TRUE(providers & GXPlatformInfo::kProviderSimulated);
  EXPECT_FALSE(providers & GXPlatformInfo::kProviderCell);
  EXPECT_EQ(info().getReleaseType(), GXPlatformInfo::kReleaseTypeUnknown);
  EXPECT_FALSE(info().isInternalBuild());
  EXPECT_FALSE(info().isNonUiRelease());
  EXPECT_EQ(info().getHardwareModel(), "TVSimulator");
  EXPECT_EQ(info().getSerialNumber(), "");
  std::string serial = "unchanged";
  EXPECT_FALSE(info().readDeviceSerialNumber(serial));
  EXPECT_FALSE(info().readDeviceMlbSerialNumber(serial));
  // A failed read must leave the caller's string alone, for both kinds of serial number.
  EXPECT_EQ(serial, "unchanged");
  double when = 0;
  EXPECT_FALSE(info().getManufactureDateFromSerialNumber(when));
  EXPECT_EQ(info().getOsVersionString(), "<null>");
  EXPECT_EQ(info().getOsVersionDescription(), "??? ??? (??" "?)");
  EXPECT_FALSE(info().isPhoneClass());
  EXPECT_FALSE(info().isTabletClass());
  EXPECT_FALSE(info().isKnownGnssHardware());
  EXPECT_EQ(info().getBasebandClientKind(), 0);
  // The simulated device answers its capability questions: no error.
  EXPECT_FALSE(info().supportsCobaltine());
  EXPECT_FALSE(info().supportsFallowmere());
  EXPECT_FALSE(info().supportsCrudeProx());
  EXPECT_FALSE(info().supportsPLOS());
  EXPECT_FALSE(info().supportsCampOnly());
  EXPECT_TRUE(info().isFeatureAlwaysOn());
  // isSimulatedHardware() is false even though getHardwareType() answers 24, so the two are not
  // interchangeable as a test for the simulator.
  EXPECT_FALSE(info().isSimulatedHardware());
  // Row 24 has no Bluetooth values, so these two results, 0 and -59, are the defaults of the
  // GXCommon functions and not table entries.
  EXPECT_EQ(GXCommonGetHardwareRssiOffset(), 0);
  EXPECT_EQ(GXCommonGetHardwareRssiReference(), -59);
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("provider is 0x2306"));
  EXPECT_THAT(text, Not(HasSubstr("unexpected device information")));
  EXPECT_THAT(text, HasSubstr("CAMP: device id [24] [TVSimulator], camping support [0]"));
}

TEST_F(PlatformInfoTest, DeviceTable) {
  // Each case lists the device's tokens and the row they should select. Rows 10 and 52 match on
  // either of their tokens, while row 22 needs both, in any order. No match gives hardware 0 and
  // an empty provider mask, unlike a nonzero value without a row.
  const struct {
    std::vector<std::string> tokens;
    int hardware;
    uint32_t providers;
    int group;  // 0 = no GNSS
    int rssiOffset;
  } cases[] = {
      {{"TV2,2"}, 10, 0x302, 0, -2},
      {{"TV5,3", "TV14,1"}, 18, 0x628302, 0, -4},  // table order decides
      {{"TV11,1"}, 0, 0, 0, 0},                    // half of a token set
      {{"TV11,1-cellular", "TV11,1"}, 22, 0xc7ffff, 0, -5},
      {{"GnssReceiver1,1"}, 13, 0x230a, 0, -2},
      {{"TV13,1"}, 45, 0xe7ffff, 5, -6},
      {{"TV14,2"}, 52, 0xe7ffff, 6, -6},
      {{"TV15,1"}, 60, 0xe7ffff, 7, -7},
      {{}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hardware);
    useDevice(device(c.tokens));
    // Cached answers are computed once after the reset, so the capture has to open before the
    // first question or it would miss what that computation logs.
    GXLogCapture log;
    EXPECT_EQ(info().getHardwareType(), c.hardware);
    EXPECT_EQ(info().getProviders(), c.providers);
    EXPECT_EQ(info().isKnownGnssHardware(), c.group != 0);
    EXPECT_EQ(info().isHardwareGroup5(), c.group == 5);
    EXPECT_EQ(info().isHardwareGroup5b(), c.group == 5);
    EXPECT_EQ(info().isHardwareGroup6(), c.group == 6);
    EXPECT_EQ(info().isHardwareGroup7(), c.group == 7);
    // The AtLeast predicates form a ladder: a group 6 device passes the checks for 4c, 5e and 6b
    // but fails the one for 7. Devices without GNSS have group 0 here and fail them all.
    EXPECT_EQ(info().isHardwareGroupAtLeast4c(), c.group >= 4);
    EXPECT_EQ(info().isHardwareGroupAtLeast5e(), c.group >= 5);
    EXPECT_EQ(info().isHardwareGroupAtLeast6b(), c.group >= 6);
    EXPECT_EQ(info().isHardwareGroupAtLeast7(), c.group >= 7);
    // Hardware 22 has no GNSS group, yet it counts for group D, the baseband client kind and the
    // odometer, because it is the cellular box.
    EXPECT_EQ(info().isHardwareGroupD(), c.group >= 3 || c.hardware == 22);
    EXPECT_EQ(info().getBasebandClientKind(), (c.group != 0 || c.hardware == 22) ? 2 : 0);
    EXPECT_EQ(info().supportsOdometer(), c.group >= 4 || c.hardware == 22);
    EXPECT_EQ(info().supportsBatched(), info().supportsOdometer());
    // LPP starts one generation later than SUPL: hardware 45, in group 5, has SUPL but not LPP. No
    // override is set in this test, so the hardware alone decides.
    EXPECT_EQ(info().supportsLpp(), c.group >= 6);
    EXPECT_EQ(info().supportsSupl(), c.group >= 5);
    EXPECT_EQ(info().hasHardwareCapabilityA(), c.hardware == 10);
    EXPECT_EQ(info().isHardwareGroupJ(), c.hardware == 52);
    EXPECT_EQ(GXCommonGetHardwareRssiOffset(), c.rssiOffset);
    std::string text = log.text();
    if (c.hardware == 0) {
      EXPECT_THAT(text, HasSubstr("unknown hardware model J99AP"));
      EXPECT_THAT(text, HasSubstr("unknown hardware type 0"));
    }
  }
}

TEST_F(PlatformInfoTest, ReleaseTypes) {
  // Matching is exact and by string: lower-case "internal" is unknown, and so is the number 2,
  // although it equals the enum value of Internal. The null entry stands for a device that gives
  // no answer.
  const struct {
    ValueRef answer;
    int type;
  } cases[] = {
      {Value::string("Beta"), 0},      {Value::string("Carrier"), 1},       {Value::string("Internal"), 2},
      {Value::string("Desense"), 3},   {Value::string("Lite Internal"), 4}, {Value::string("Vendor"), 5},
      {Value::string("NonUI"), 6},     {Value::string("internal"), -1},     {Value::int32(2), -1},
      {nullptr, -1},
  };
  for (const auto& c : cases) {
    ValueRef d = device({"TV5,3"});
    // A null case leaves the key out of the dictionary entirely.
    if (c.answer) d->setEntry("ReleaseType", c.answer);
    useDevice(d);
    EXPECT_EQ(info().getReleaseType(), c.type);
    EXPECT_EQ(info().isNonUiRelease(), c.type == 6);
  }
  ValueRef d = device({"TV5,3"});
  // The internal-build flag is a question of its own: it is true here with no release type set. It
  // must be a real boolean, as the integer 1 below gives false.
  d->setEntry("InternalBuild", Value::boolean(true));
  useDevice(d);
  EXPECT_TRUE(info().isInternalBuild());
  d->setEntry("InternalBuild", Value::int32(1));
  useDevice(d);
  EXPECT_FALSE(info().isInternalBuild());
}

TEST_F(PlatformInfoTest, AnswersAreCachedUntilReset) {
  ValueRef d = device({"TV5,3"});
  d->setEntry("ReleaseType", Value::string("Internal"));
  useDevice(d);
  EXPECT_EQ(info().getReleaseType(), GXPlatformInfo::kReleaseTypeInternal);
  d->setEntry("ReleaseType", Value::string("Carrier"));
  // Writes the file without useDevice(), so the source now says Carrier while the cached answer
  // must remain Internal.
  writePlist(plat::device::kInfoPath, d);
  EXPECT_EQ(info().getReleaseType(), GXPlatformInfo::kReleaseTypeInternal);

  // Concurrent first callers all get the one computed answer.
  GXPlatformInfo::resetCachesForTesting();
  std::vector<std::thread> threads;
  // The slots start at 1, a value that differs from the expected mask, so a thread that stored
  // nothing would be noticed. Each thread writes its own element, and all are joined before the
  // masks are read.
  std::vector<uint32_t> masks(8, 1);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { masks[i] = info().getProviders(); });
  for (auto& t : threads) t.join();
  for (uint32_t m : masks) EXPECT_EQ(m, 0x628302u);
}

TEST_F(PlatformInfoTest, OsVersionStrings) {
  ValueRef system = Value::dictionary();
  system->setEntry("ProductName", Value::string("TV OS"));
  system->setEntry("ProductVersion", Value::string("17.2"));
  system->setEntry("ProductBuildVersion", Value::string("21K365"));
  writePlist(plat::device::kSystemVersionPath, system);
  // The cached form puts no space between name and version; the description below does. No reset
  // is needed first, as SetUp() cleared the cache and nothing here has asked yet.
  EXPECT_EQ(info().getOsVersionString(), "TV OS17.2/21K365");
  EXPECT_EQ(info().getOsVersionDescription(), "TV OS 17.2 (21K365)");

  // The server dictionary takes precedence while the system one is still on disk. Its gaps are
  // filled with placeholder text and not with values from the system dictionary: the version has
  // the wrong type and the build is absent.
  ValueRef server = Value::dictionary();
  server->setEntry("ProductName", Value::string("Server"));
  server->setEntry("ProductVersion", Value::int32(5));  // not a string: the fallback text
  writePlist(plat::device::kServerVersionPath, server);
  // Needed for the version string, which is cached. The description is rebuilt on each call.
  GXPlatformInfo::resetCachesForTesting();
  EXPECT_EQ(info().getOsVersionString(), "Server<version>/<build>");
  EXPECT_EQ(info().getOsVersionDescription(), "Server ??? (??" "?)");

  ValueRef bundleInfo = Value::dictionary();
  bundleInfo->setEntry(kGXBundleVersionKey, Value::string("2890.1"));
  std::string framework = GXDaemonCache::getFrameworkDirectory();
  std::filesystem::create_directories(framework);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*bundleInfo, plat::plist::Format::Xml, bytes));
  // The framework's Info.plist must be in place before the first version question, because an
  // empty answer would be cached as well. The product description then combines the machine, the
  // OS string and this version.
  std::ofstream(framework + "/Info.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(info().getFrameworkVersion(), "2890.1");
  EXPECT_EQ(info().getProductDescription(),
            "Zarvo " + info().getHardwareMachine() + " Server<version>/<build> Geofixer-2890.1");
}

// Which thread computes the framework version, and word that it has reached
// the logger's lock from inside that computation.
std::atomic<std::thread::id> gComputer;
// Lets the promise be fulfilled once only; a second set_value() would throw.
std::atomic<bool> gAtLoggerLock{false};
std::promise<void> gReachedLoggerLock;

// Stands in for the lock-time clock. A default thread id matches no running thread, so locks taken
// before gComputer is set pass unnoticed. On the computing thread, the first read wakes the main
// thread. The constant 0 keeps measured lock times at zero.
uint64_t ticksNotingTheComputer() {
  if (std::this_thread::get_id() == gComputer.load() && !gAtLoggerLock.exchange(true))
    gReachedLoggerLock.set_value();
  return 0;
}

// The log header asks for these answers while it holds the logger's lock.
// Another thread's first computation of the same answer may log (a damaged
// Info.plist of the framework) and so wait for that lock: the header must not
// wait for it in turn.
TEST_F(PlatformInfoTest, AQuestionUnderTheLoggerLockNeverWaitsForAnotherThreadsComputation) {
  // In this style the child runs the test binary afresh instead of continuing from a fork, so it
  // starts with its own caches and threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The main thread holds the logger's lock while the other thread starts computing, meets the
  // damaged file and wants to log. Once that thread reports reaching the lock, the main thread
  // asks the same question and must get an empty string at once. Waiting for the computation would
  // deadlock, and the alarm's signal is not exit code 0. The lock is released at the end of the
  // inner block, before join(), since the computing thread needs it to finish.
  EXPECT_EXIT(
      {
        alarm(30);  // a deadlock ends the child, not the run
        const std::string framework = GXDaemonCache::getFrameworkDirectory();
        std::filesystem::create_directories(framework);
        std::ofstream(framework + "/Info.plist") << "not a property list";
        GXLog::instance()->enableStandardError();  // the warning is written, under the lock
        // The lock-time clock is read on every lock of a BasicMutex: the first
        // read on the computing thread is its lock of the logger.
        setLockTimeTickSourceForTesting(&ticksNotingTheComputer);
        setLockTimeChecks(true);
        std::string underLock = "unset";
        std::thread computing;
        {
          GX::Log::logfile_streambuf holdingTheLoggerLock;
          computing = std::thread([] {
            // Set before the question, so that the first lock taken during the computation is
            // recognised.
            gComputer = std::this_thread::get_id();
            GXPlatformInfo::instance().getFrameworkVersion();
          });
          gReachedLoggerLock.get_future().wait();
          underLock = GXPlatformInfo::instance().getFrameworkVersion();
        }
        computing.join();
        setLockTimeChecks(false);
        exit(underLock.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PlatformInfoTest, IdentifiersAndSerials) {
  ValueRef d = device({"TV5,3"});
  useDevice(d);
  EXPECT_EQ(info().getUniqueDeviceId(), "NotAvailable");
  d->setEntry("UniqueDeviceID", Value::string("00008030-001A2B3C4D5E6F70"));
  d->setEntry("SerialNumber", Value::string("AB405CDEFGH"));
  d->setEntry("MLBSerialNumber", Value::string("C02ABCDEFGHIJKLMNOPQRS"));
  // The dictionary was changed in memory after it was written, so it has to be written again and
  // the cached "NotAvailable" dropped.
  useDevice(d);
  EXPECT_EQ(info().getUniqueDeviceId(), "00008030-001A2B3C4D5E6F70");
  GXLogCapture log;
  std::string serial;
  ASSERT_TRUE(info().readDeviceSerialNumber(serial));
  EXPECT_EQ(serial, "AB405CDEFGH");
  ASSERT_TRUE(info().readDeviceMlbSerialNumber(serial));
  EXPECT_EQ(serial, "C02ABCDEFGHIJKLMNOP");  // at most 19 characters
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Regular serial num: AB405CDEFGH"));
  EXPECT_THAT(text, HasSubstr("MLB serial num: C02ABCDEFGHIJKLMNOP"));
  // Hardware 18: threshold 9, base 2000; digit 4 -> 2014, week 05.
  double when = 0;
  ASSERT_TRUE(info().getManufactureDateFromSerialNumber(when));
  // (2014 - 2001) * 365 + 4 * 7 = 4773 days, times 86400 gives 412387200. Week 05 means four full
  // weeks have passed, and leap days are not counted.
  EXPECT_EQ(when, 412387200);
}

TEST_F(PlatformInfoTest, ManufactureDates) {
  const char* savedTz = getenv("TZ");
  // Copied at once, because the setenv() call below may invalidate the pointer from getenv().
  // Afterwards savedTz serves only to tell an unset variable from a set one.
  std::string saved = savedTz ? savedTz : "";
  // The expected values are exact second counts, so the time zone is pinned; a date built in local
  // time would shift by the host's offset.
  setenv("TZ", "UTC", 1);
  tzset();
  // With 11 or 13 characters the year digit is at index 2 and the week follows; with 17 both move
  // up by one. Digits wrap within a decade: for hardware 2, 9 is 2009 but 6 is 2016. A week of 0
  // gives minus seven days. With 12 characters, indexes 3 and 4 hold codes: C and D are the halves
  // of 2010, 26 weeks apart, so 283564800 + 182 * 86400 = 299289600.
  const struct {
    const char* serial;
    int hardware;
    bool ok;
    double when;
  } cases[] = {
      {"AB405CDEFGH", 12, true, 412387200},            // 11 characters, base 2010
      {"AB405CDEFGH", 1, false, 0},                    // no date on this kind
      {"AB905CDEFGH", 2, true, ((2009 - 2001) * 365 + 4 * 7) * 86400.0},
      {"AB605CDEFGH", 2, true, ((2016 - 2001) * 365 + 4 * 7) * 86400.0},
      {"AB705CDEFGHIJ", 4, true, ((2017 - 2001) * 365 + 4 * 7) * 86400.0},  // 13 characters
      {"ABC810XXXXXXXXXXX", 40, true, ((2018 - 2001) * 365 + 9 * 7) * 86400.0},  // 17: index 3
      {"AB4X5CDEFGH", 12, true, ((2014 - 2001) * 365 - 7) * 86400.0},  // week ends at a non-digit
      {"ABCD1XXXXXXX", 12, true, 299289600},           // 2010, second half, week code 0
      {"ABCC1XXXXXXX", 12, true, 283564800},           // Sunday before 1 Jan 2010
      {"ABCDUXXXXXXX", 12, false, 0},                  // unknown week character
      {"ABCAUXXXXXXX", 12, false, 0},                  // unknown year character
      {"SHORT", 12, false, 0},
      {"", 12, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    double when = -1;
    EXPECT_EQ(GXPlatformInfo::getDateFromSerialNumber(c.serial, static_cast<GXPlatformInfo::Hardware>(c.hardware),
                                                      when),
              c.ok);
    // The time is compared only when decoding succeeds; on failure the test makes no claim about
    // it.
    if (c.ok) {
      EXPECT_EQ(when, c.when);
    }
  }
  GXLogCapture log;
  double when = 0;
  GXPlatformInfo::getDateFromSerialNumber("ABCDUXXXXXXX", static_cast<GXPlatformInfo::Hardware>(12), when);
  GXPlatformInfo::getDateFromSerialNumber("SHORT", static_cast<GXPlatformInfo::Hardware>(12), when);
  GXPlatformInfo::getDateFromSerialNumber("AB405CDEFGH", static_cast<GXPlatformInfo::Hardware>(12), when);
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Invalid year/week code."));
  EXPECT_THAT(text, HasSubstr("Invalid serial number format: SHORT"));
  // The log shows the week as read, 5, while the time counts four elapsed weeks.
  EXPECT_THAT(text, HasSubstr("device SN date info type:11 - date:2014 5 412387200.000000"));
  if (savedTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The C library has to be told again, or later tests in this process would keep running in UTC.
  tzset();
}

TEST_F(PlatformInfoTest, SettingOverrides) {
  auto settings = GXDaemonSettings::instance();
  useDevice(device({"TV5,3"}));  // hardware 18, no GNSS
  EXPECT_FALSE(info().supportsPLOS());
  EXPECT_FALSE(info().supportsSupl());
  EXPECT_FALSE(info().supportsOutdoorMatching());
  {
    GXLogCapture log;
    settings->set("GpsForcePlosSupport", true);
    settings->set("GpsForceSuplSupportIgnoringHw", true);
    // An override set to false is still an override: the log reports the hardware as ignored, with
    // forceSupport,0.
    settings->set("GpsForceSupportOutdoorMatching", false);
    EXPECT_TRUE(info().supportsPLOS());
    EXPECT_TRUE(info().supportsSupl());
    EXPECT_FALSE(info().supportsOutdoorMatching());
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("PLOS: ignoring hw. forceSupport,1"));
    EXPECT_THAT(text, HasSubstr("SUPL: ignoring hw. forceSuplSupport,1"));
    EXPECT_THAT(text, HasSubstr("OBM, ignoring hw. forceSupport,0"));
  }
  // Read once: a later change has no effect until restart.
  EXPECT_TRUE(info().supportsBeaconBestEffortAlwaysEnabled());  // hardware 18
  settings->set("BeaconFenceBestEffortAlways", false);
  EXPECT_TRUE(info().supportsBeaconBestEffortAlwaysEnabled());

  useDevice(device({"TV15,1"}));  // group 7
  // Group 7 now reads the false stored above, because useDevice() dropped the earlier answer.
  EXPECT_FALSE(info().supportsBeaconBestEffortAlwaysEnabled());  // the override
  // Even the newest group lacks these two until their settings turn them on, and the change is
  // seen without a reset.
  EXPECT_FALSE(info().supportsLppm());
  EXPECT_FALSE(info().supportsGnssRfConfig());
  settings->set("GpsEnableLPPM", true);
  settings->set("GpsEnableGnssRfConfig", true);
  EXPECT_TRUE(info().supportsLppm());
  EXPECT_TRUE(info().supportsGnssRfConfig());

  GXPlatformInfo::GnssRfConfig rf = info().getGnssRfConfig();
  EXPECT_EQ(rf.peakAntennaGain, -4);
  EXPECT_EQ(rf.gpsLoss, 33);
  {
    GXLogCapture log;
    // Replaces the gain alone; the losses still come from the row of hardware 60.
    settings->set("GnssPeakAntennaGain", -17);
    rf = info().getGnssRfConfig();
    EXPECT_EQ(rf.peakAntennaGain, -17);
    EXPECT_EQ(rf.gloLoss_plus6, 39);
    std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("GNSSRF: overriding peak antenna gain, -17 tenth-dB"));
    EXPECT_THAT(text, HasSubstr("GNSSRF: peakAntennaGain,-17,gpsLoss,33,gloLoss_0,38,gloLoss_minus7,38,gloLoss_plus6,39"));
  }
  useDevice(device({"TV5,3"}));
  {
    GXLogCapture log;
    rf = info().getGnssRfConfig();
    // Hardware 18 has no RF row, so the losses are fallback values, 30 and 35. The gain override
    // set earlier still applies on top of them.
    EXPECT_EQ(rf.peakAntennaGain, -17);
    EXPECT_EQ(rf.gpsLoss, 30);
    EXPECT_EQ(rf.gloLoss_0, 35);
    EXPECT_THAT(log.text(), HasSubstr("GNSSRF: no config for 18"));
  }

  // Hardware 16 batches only when the setting says so.
  useDevice(device({"TV3,1"}));
  EXPECT_FALSE(info().supportsOdometer());
  // Takes effect without a reset, and batching follows the odometer answer.
  settings->set("UsePikeForDace", true);
  EXPECT_TRUE(info().supportsOdometer());
  EXPECT_TRUE(info().supportsBatched());
}

TEST_F(PlatformInfoTest, CapabilityAnswers) {
  ValueRef d = device({"TV5,3"});
  useDevice(d);
  {
    GXLogCapture log;
    EXPECT_FALSE(info().supportsCobaltine());
    EXPECT_FALSE(info().supportsFallowmere());
    EXPECT_FALSE(info().isDisableTilesWhileLocked());
    EXPECT_FALSE(info().supportsWifiScanBuffer());
    EXPECT_FALSE(info().supportsBasebandApTimeSync());
    // A missing answer gives false and a log line, whereas the simulated device answers the same
    // question without one.
    EXPECT_THAT(log.text(), HasSubstr("unexpected device information answer for barometer"));
  }
  d->setEntry("barometer", Value::boolean(true));
  // A string is not accepted as a yes here, so this capability stays false below.
  d->setEntry("DeviceSupportsAlwaysOnCompass", Value::string("yes"));
  d->setEntry("RegionalBehaviorNoPasscodeLocationTiles", Value::boolean(true));
  // The accepted types differ by question: the integer 1 is enough for the scan buffer and a
  // string for the time sync, while the internal-build flag takes only a boolean.
  d->setEntry("WLANBkgScanCache", Value::int32(1));
  d->setEntry("BasebandAPTimeSync", Value::string("any"));
  d->setEntry("DeviceClass", Value::string("Tallyset"));
  d->setEntry("watch-companion", Value::boolean(true));
  useDevice(d);
  EXPECT_TRUE(info().supportsCobaltine());
  EXPECT_FALSE(info().supportsFallowmere());
  EXPECT_TRUE(info().isDisableTilesWhileLocked());
  EXPECT_TRUE(info().supportsWifiScanBuffer());
  EXPECT_TRUE(info().supportsBasebandApTimeSync());
  EXPECT_TRUE(info().isPhoneClass());
  EXPECT_TRUE(info().isWatchCompanion());
  EXPECT_FALSE(info().supportsCampOnly());  // row 18 has no camp-only flag

  // The setting outranks the device's own true answer for the barometer; the reset makes the next
  // call start afresh.
  GXDaemonSettings::instance()->set("ForceSupportCobaltine", false);
  GXPlatformInfo::resetCachesForTesting();
  EXPECT_FALSE(info().supportsCobaltine());
}

TEST_F(PlatformInfoTest, StoreDemoProgramFiveIsAWatchCompanion) {
  useDevice(device({"TV5,3"}));
  EXPECT_FALSE(info().isWatchCompanion());
  // Both preferences are required: demo mode with program 4 is not enough, and 5 is. The device
  // itself gives no watch-companion answer in this test, so the preferences alone change the
  // result. Each step resets the caches, because an earlier false could otherwise be returned
  // again.
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.demo-settings", "StoreDemoMode", Value::boolean(true), "mobile"));
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.demo-settings", "FProgramNumber", Value::int32(4), "mobile"));
  GXPlatformInfo::resetCachesForTesting();
  EXPECT_FALSE(info().isWatchCompanion());
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.demo-settings", "FProgramNumber", Value::int32(5), "mobile"));
  GXPlatformInfo::resetCachesForTesting();
  EXPECT_TRUE(info().isWatchCompanion());
}

}  // namespace
