/*
 * Checks the client-entry questions against entries built in memory and bundles written to disk.
 * The authorization and activity tests are tables: each row becomes a fresh entry, and its name or
 * key is printed on failure. The bundle tests write property lists under mapped system paths first
 * and only then ask for the type, since the answers come from those files and from the permissions
 * of their folders. Times are plain numbers around a fixed now of 1000, so no result depends on
 * the real clock.
 */
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::Value;
using plat::ValueRef;

// Set up during static initialization, before any test runs. Nothing reads the variable
// afterwards, hence the attribute.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Creates the missing parent folders, so callers can name a bundle that does not exist yet. The
// stream is a temporary and closes at the end of its statement, so the data is written out before
// the caller goes on. A failed encoding marks the test as failed but returns from this helper
// alone; the caller continues without the file.
void writePlist(const std::string& path, const ValueRef& value) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, plat::plist::Format::Binary, bytes));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The "BundleId" keeps these entries away from the bundle branch, so no bundle on disk affects
// them. With a null key nothing else is set, which makes the client unknown and its mask unset.
GXNameValuePair entryWith(const char* key, ValueRef value) {
  GXNameValuePair entry;
  entry.set("BundleId", std::string("com.example.app"));
  if (key) entry.set(key, value);
  return entry;
}

// The expected numbers are the mask values themselves: 0 unset, 1 never, 2 when in use, 4 always.
// The rows with 3 and 6 hold combined bits, which must read as unset.
TEST(ClientDictionaryUtilitiesTest, AuthorizationMaskTable) {
  struct Case {
    const char* key;
    ValueRef value;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"Authorization", Value::int32(0), 0}, {"Authorization", Value::int32(1), 1},
      {"Authorization", Value::int32(2), 2}, {"Authorization", Value::int32(3), 0},
      {"Authorization", Value::int32(4), 4}, {"Authorization", Value::int32(6), 0},
      {"Authorized", Value::boolean(true), 4}, {"Authorized", Value::boolean(false), 1},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXClientDictionaryUtilities::getAuthorizationMask(entryWith(c.key, c.value)), c.expected)
        << (c.key ? c.key : "none");
  }
}

TEST(ClientDictionaryUtilitiesTest, AuthorizationOfAnotherTypeIsUnsetDespiteTheLegacyFlag) {
  // The store is read from a file: a mask of the wrong type must not fall
  // back to the older "Authorized", which would grant "always".
  for (const ValueRef& stored : {Value::string("4"), Value::float64(4.5), Value::array()}) {
    GXNameValuePair entry = entryWith("Authorization", stored);
    entry.set("Authorized", true);
    // Declared inside the loop and before the call, so each stored value must produce its own log
    // line; one left by an earlier round cannot satisfy the check.
    GXLogCapture log;
    EXPECT_EQ(GXClientDictionaryUtilities::getAuthorizationMask(entry), 0u);
    EXPECT_NE(log.text().find("Authorization is not an integer"), std::string::npos);
  }
}

TEST(ClientDictionaryUtilitiesTest, ClientTypesOfBundles) {
  const std::string folder = plat::paths::map("/System/Library/LocationBundles");
  ValueRef caps = Value::array();
  // Two of the bundles below require this capability and the third requires none, so the effect of
  // an unsatisfied requirement can be told apart from the effect of the kind.
  caps->append(Value::string("gx-test-numeric-capability"));
  writePlist(folder + "/Routine.bundle/Info.plist",
             Value::dictionary({{"GXIsHabitry", Value::boolean(true)}, {"GXRequiredCapabilities", caps}}));
  writePlist(folder + "/Finder.bundle/Info.plist",
             Value::dictionary({{"GXIsSeekpoint", Value::boolean(true)}, {"GXRequiredCapabilities", caps}}));
  writePlist(folder + "/Service.bundle/Info.plist", Value::dictionary({{"GXSystemService", Value::boolean(true)}}));
  // The device answers the capability with a number: not satisfied.
  writePlist(plat::paths::map("/System/Library/DeviceInfo/DeviceInfo.plist"),
             Value::dictionary({{"gx-test-numeric-capability", Value::int32(1)}}));
  // The entry holds a path and no "BundleId", which is what leads getClientType into its bundle
  // branch.
  auto typeOf = [&](const std::string& bundle) {
    GXNameValuePair entry;
    entry.set("BundlePath", folder + "/" + bundle);
    return GXClientDictionaryUtilities::getClientType(entry);
  };
  EXPECT_EQ(typeOf("Routine.bundle"), GXClientDictionaryUtilities::kClientTypeUnsupportedBundle);
  EXPECT_EQ(typeOf("Finder.bundle"), GXClientDictionaryUtilities::kClientTypeSeekpoint);  // never downgraded
  EXPECT_EQ(typeOf("Service.bundle"), GXClientDictionaryUtilities::kClientTypeSystemService);
  // No property list was written for this one: it declares no kind and requires nothing, so it
  // ends as a plain bundle.
  EXPECT_EQ(typeOf("Absent.bundle"), GXClientDictionaryUtilities::kClientTypeBundle);
  EXPECT_EQ(GXClientDictionaryUtilities::getClientType(entryWith(nullptr, nullptr)),
            GXClientDictionaryUtilities::kClientTypeUnknown);
  EXPECT_EQ(GXClientDictionaryUtilities::getClientType(entryWith("Registered", Value::string("/bin/x"))),
            GXClientDictionaryUtilities::kClientTypeApplication);
  GXNameValuePair service;
  service.set("BundlePath", folder + "/Service.bundle");
  // Nothing is stored about authorization here, so the 4 comes from the bundle's kind alone.
  EXPECT_EQ(GXClientDictionaryUtilities::getAuthorizationMask(service), 4u);
}

TEST(ClientDictionaryUtilitiesTest, BundlesOthersCanRewriteDeclareNoKind) {
  // In a folder anyone may write, and a bundle folder its group may write.
  const std::string open = plat::paths::map("/OpenBundles");
  const std::string shared = plat::paths::map("/System/Library/LocationBundles/Shared.bundle");
  std::vector<std::string> paths;
  // One bundle for each key, so that a declaration wrongly believed shows up under its own path
  // instead of being hidden by another.
  for (const char* key : {"GXSystemService", "GXIsSeekpoint", "GXIsHabitry", "GXEmergencyService"}) {
    paths.push_back(open + "/" + key + ".bundle");
    writePlist(paths.back() + "/Info.plist", Value::dictionary({{key, Value::boolean(true)}}));
  }
  // Here the parent folder is opened while the bundles inside keep their own modes; the shared
  // bundle below is the reverse, group-writable itself in a folder left as it was. Setting the
  // mode with chmod after creation makes it exact whatever the umask is, and the assertion stops
  // the test if the permissions it relies on could not be set.
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  writePlist(shared + "/Info.plist", Value::dictionary({{"GXSystemService", Value::boolean(true)}}));
  ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
  paths.push_back(shared);
  for (const std::string& path : paths) {
    GXNameValuePair entry;
    entry.set("BundlePath", path);
    EXPECT_EQ(GXClientDictionaryUtilities::getClientType(entry), GXClientDictionaryUtilities::kClientTypeBundle) << path;
    // Not always by default: the user is asked.
    EXPECT_EQ(GXClientDictionaryUtilities::getAuthorizationMask(entry), 0u) << path;
  }
}

}  // namespace

namespace {

TEST(ClientDictionaryUtilitiesTest, ActiveServicesAndGrace) {
  const double now = 1000;
  struct Case {
    const char* name;
    int authorization;  // stored "Authorization"
    double start, stop;  // < 0: absent
    double quit;         // < 0: absent
    int32_t graceKind;
    bool active;
  };
  // The rows sit on both sides of each limit. For kind 1 a stop at 990.5 is inside the 10 seconds
  // and one at 990 is not. With a stop at 995, a quit at 994.5 takes the grace away and one at 993
  // leaves it. The last two rows have recent stops but no authorization, so only the missing grace
  // can make them inactive.
  const std::vector<Case> cases = {
      {"restarted after its stop", 4, 100, 90, -1, 0, true},
      {"stopped at its start", 4, 100, 100, -1, 0, false},
      {"running", 4, 100, -1, -1, 0, true},
      {"stop 9.5 s ago, grace", 4, 100, now - 9.5, -1, 1, true},
      {"stop 10 s ago, grace", 4, 100, now - 10, -1, 1, false},
      {"stop 30 s ago, long grace", 2, 100, now - 30, -1, 2, true},
      {"stop 0.5 s after a quit", 4, 100, now - 5, now - 5.5, 1, false},
      {"stop 2 s after a quit", 4, 100, now - 5, now - 7, 1, true},
      {"not authorized", 1, 100, now - 1, -1, 1, false},
      {"unset", 0, 100, now - 1, -1, 2, false},
  };
  for (const Case& c : cases) {
    GXNameValuePair entry = entryWith("Authorization", Value::int32(c.authorization));
    // A negative time means the key is left out altogether, which is not the same as storing a
    // zero.
    if (c.start >= 0) entry.set("LocationTimeStarted", c.start);
    if (c.stop >= 0) entry.set("LocationTimeStopped", c.stop);
    if (c.quit >= 0) entry.set("AppSwitcherQuitAppTime", c.quit);
    EXPECT_EQ(GXClientDictionaryUtilities::getActiveServices(entry, c.graceKind, now),
              c.active ? uint32_t(GXClientDictionaryUtilities::kActiveLocation) : 0u)
        << c.name;
  }
  // Two services run and the range service stopped at 20 after starting at 10. With kind 0 there
  // is no grace, so the result is exactly 1 | 32 = 33.
  GXNameValuePair several = entryWith("Authorization", Value::int32(4));
  several.set("FenceTimeStarted", 10.0);
  several.set("VisitTimeStarted", 10.0);
  several.set("RangeTimeStarted", 10.0);
  several.set("RangeTimeStopped", 20.0);
  EXPECT_EQ(GXClientDictionaryUtilities::getActiveServices(several, 0, now),
            uint32_t(GXClientDictionaryUtilities::kActiveFence | GXClientDictionaryUtilities::kActiveVisit));
}

TEST(ClientDictionaryUtilitiesTest, RunningServicesRegionTimesAndDates) {
  const double now = 1000;
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> times;
    bool active;
    bool regionTimes;
    std::optional<double> latestStart;
    std::optional<double> lastUse;
  };
  // The two dates follow different rules. A running fence at 400 is the latest start, yet the last
  // use is the significant-change stop at 120. Where only stops are recorded, the beacon-region
  // one at 500 is passed over for 80, although that key alone makes the region times true. In the
  // last row "BackgroundLocationTimeStopped" is not in the table of pairs, so its 900 is ignored
  // and 70 wins over 60.
  const std::vector<Case> cases = {
      {"nothing recorded", {}, false, false, std::nullopt, std::nullopt},
      {"location running", {{"LocationTimeStarted", 100}}, true, false, 100, now},
      {"location restarted after its stop", {{"LocationTimeStarted", 100}, {"LocationTimeStopped", 90}}, true, false,
       100, now},
      {"location stopped", {{"LocationTimeStarted", 100}, {"LocationTimeStopped", 150}}, false, false, std::nullopt,
       150},
      {"latest of two starts", {{"VisitTimeStarted", 300}, {"RangeTimeStarted", 200}}, true, true, 300, now},
      {"a running fence is no use", {{"FenceTimeStarted", 400}, {"SignificantTimeStopped", 120}}, true, true, 400,
       120},
      {"a beacon-region stop is no use", {{"BeaconRegionTimeStopped", 500}, {"RemoteLocationTimeStopped", 80}}, false,
       true, std::nullopt, 80},
      {"latest of the stops", {{"RangeTimeStopped", 70}, {"BackgroundLocationTimeStopped", 900},
                               {"RemoteLocationTimeStopped", 60}},
       false, false, std::nullopt, 70},
  };
  for (const Case& c : cases) {
    GXNameValuePair entry = entryWith("Authorization", Value::int32(4));
    for (const auto& [key, time] : c.times) entry.set(key, time);
    EXPECT_EQ(GXClientDictionaryUtilities::isActive(entry), c.active) << c.name;
    EXPECT_EQ(GXClientDictionaryUtilities::hasRegionMonitoringTimes(entry), c.regionTimes) << c.name;
    // Comparing optionals keeps "no date" apart from a date of zero.
    EXPECT_EQ(GXClientDictionaryUtilities::copyLatestStartDate(entry), c.latestStart) << c.name;
    EXPECT_EQ(GXClientDictionaryUtilities::copyLastUseDate(entry, now), c.lastUse) << c.name;
  }
}

}  // namespace
