/*
 * Exercises the preference getters and the bundle readers against a temporary platform root
 * instead of the machine's own settings. Each test writes its input through the fixture, as a
 * preference or as an Info.plist on disk, then checks what the getters make of it. The cached
 * signposts getter is not called here, as its first answer would stay for the rest of the process.
 * The preference cache is process-wide, so the fixture resets it around each test.
 */
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;
using ::testing::HasSubstr;

namespace {

class SystemSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset on both sides of a test: values cached under one test's root must not be seen under
    // the next one's.
    plat::prefs::resetCacheForTesting();
  }
  void TearDown() override {
    plat::prefs::resetCacheForTesting();
  }

  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and the
  // calling test goes on.
  static void setPref(const char* domain, const char* key, ValueRef v) {
    ASSERT_TRUE(plat::prefs::setValue(domain, key, v, "mobile"));
  }

  // Takes raw bytes rather than a Value, so that a test can also write a property list that does
  // not parse.
  std::string makeBundle(const std::string& name, const std::string& infoBytes) {
    std::string dir = root_ + "/Bundles/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/Info.plist", std::ios::binary) << infoBytes;
    return dir;
  }
  static std::string plistBytes(const Value& v) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::plist::encode(v, plat::plist::Format::Xml, bytes));
    return std::string(bytes.begin(), bytes.end());
  }

  // Declared before root_, which is initialised from it; members are constructed in the order of
  // declaration.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(SystemSettingsTest, BooleanPreferenceKinds) {
  const struct {
    const char* name;
    ValueRef value;
    bool result;
    bool present;
  } cases[] = {
      {"true", Value::boolean(true), true, true},   {"false", Value::boolean(false), false, true},
      {"int 2", Value::int32(2), true, true},       {"int 0", Value::int64(0), false, true},
      {"float", Value::float64(1.0), false, false}, {"string", Value::string("1"), false, false},
      {"missing", nullptr, false, false},
  };
  // The rows share one key, so each row overwrites what the row before it stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) {
      setPref("com.zarvo.test", "Key", c.value);
    } else {
      setPref("com.zarvo.test", "Key", nullptr);
    }
    // Starts as the opposite of the expected answer, so the check below fails if the function
    // never writes to it.
    bool present = !c.present;
    EXPECT_EQ(GXCommonCopyBooleanPreference("Key", "com.zarvo.test", &present), c.result);
    EXPECT_EQ(present, c.present);
  }
  EXPECT_FALSE(GXCommonCopyBooleanPreference("Key", "com.zarvo.test", nullptr));
}

TEST_F(SystemSettingsTest, LocationServicesState) {
  // With nothing stored the two defaults differ: the carrier counts as available and the user's
  // switch as off, which gives Disabled rather than Unavailable.
  EXPECT_EQ(GXCommonGetLocationServicesState(), kGXLocationServicesDisabled);
  EXPECT_TRUE(GXCommonIsCarrierLocationServicesAvailable());
  setPref("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(true));
  EXPECT_EQ(GXCommonGetLocationServicesState(), kGXLocationServicesEnabled);
  setPref("com.zarvo.carrier", "LocationServicesAvailable", Value::boolean(true));
  EXPECT_EQ(GXCommonGetLocationServicesState(), kGXLocationServicesEnabled);
  // The user's switch is still on from above, so Unavailable here shows that the carrier's false
  // takes precedence.
  setPref("com.zarvo.carrier", "LocationServicesAvailable", Value::boolean(false));
  EXPECT_FALSE(GXCommonIsCarrierLocationServicesAvailable());
  EXPECT_EQ(GXCommonGetLocationServicesState(), kGXLocationServicesUnavailable);
  // Removing the carrier's value lifts the block, so the state follows the user's switch again.
  setPref("com.zarvo.carrier", "LocationServicesAvailable", nullptr);
  setPref("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(false));
  EXPECT_EQ(GXCommonGetLocationServicesState(), kGXLocationServicesDisabled);
}

TEST_F(SystemSettingsTest, PreferencesWrittenByAnotherProcessAreRead) {
  // Write the file the way another process would, then start fresh.
  setPref("com.zarvo.geofixd", "GpsNetworkCtrl", Value::boolean(true));
  // Has to come before the reset: the value must be in the file before the cached copy is dropped,
  // or the read below would find nothing.
  ASSERT_TRUE(plat::prefs::synchronize("com.zarvo.geofixd", "mobile"));
  plat::prefs::resetCacheForTesting();
  GXLogCapture log;
  EXPECT_TRUE(GXCommonIsGpsNetworkTestMode());
  EXPECT_THAT(log.text(), HasSubstr("GPS_NETWORK: enabled 1 found 1"));
}

TEST_F(SystemSettingsTest, BundleInfoValues) {
  ValueRef info = Value::dictionary();
  info->setEntry("GXSystemService", Value::boolean(true));
  info->setEntry("Name", Value::string("x"));
  std::string bundle = makeBundle("Good.bundle", plistBytes(*info));
  ValueRef v = GXCommonCopyBundleInfoValue(bundle.c_str(), "Name");
  ASSERT_TRUE(v && v->is(Kind::String));
  EXPECT_EQ(v->str(), "x");
  EXPECT_TRUE(GXCommonGetBundleInfoBool(bundle.c_str(), "GXSystemService"));
  EXPECT_FALSE(GXCommonGetBundleInfoBool(bundle.c_str(), "Name"));
  EXPECT_EQ(GXCommonCopyBundleInfoValue(bundle.c_str(), "Missing"), nullptr);

  EXPECT_EQ(GXCommonCopyBundleInfoValue(nullptr, "Name"), nullptr);
  EXPECT_EQ(GXCommonCopyBundleInfoValue((root_ + "/Bundles/None.bundle").c_str(), "Name"), nullptr);
  // The path exists but names a file, so this covers the folder check rather than the failed stat
  // of the line before.
  EXPECT_EQ(GXCommonCopyBundleInfoValue((bundle + "/Info.plist").c_str(), "Name"), nullptr);  // not a folder
  std::string broken = makeBundle("Broken.bundle", "<plist><dict><key>");
  EXPECT_EQ(GXCommonCopyBundleInfoValue(broken.c_str(), "Name"), nullptr);
  // The file parses, but its root is an array. That it contains the string "Name" must not count
  // as having the key.
  std::string arrayRoot = makeBundle("Array.bundle", plistBytes(*Value::array({Value::string("Name")})));
  EXPECT_EQ(GXCommonCopyBundleInfoValue(arrayRoot.c_str(), "Name"), nullptr);
  std::string empty = root_ + "/Bundles/Empty.bundle";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(GXCommonCopyBundleInfoValue(empty.c_str(), "Name"), nullptr);

  // The Info dictionary is the bundle's own: a link out of the bundle is not
  // followed (it could name a file its maker may not read), one inside is.
  std::string linkedOut = root_ + "/Bundles/LinkedOut.bundle";
  std::filesystem::create_directories(linkedOut);
  // The target is a good file with a "Name" entry, so following the link would return "x" and fail
  // the check below.
  std::filesystem::create_symlink(bundle + "/Info.plist", linkedOut + "/Info.plist");
  EXPECT_EQ(GXCommonCopyBundleInfoValue(linkedOut.c_str(), "Name"), nullptr);
  std::string linkedIn = makeBundle("LinkedIn.bundle", plistBytes(*info));
  std::filesystem::rename(linkedIn + "/Info.plist", linkedIn + "/Own.plist");
  // The relative target resolves inside the bundle, to the file just renamed.
  std::filesystem::create_symlink("Own.plist", linkedIn + "/Info.plist");
  v = GXCommonCopyBundleInfoValue(linkedIn.c_str(), "Name");
  EXPECT_TRUE(v && v->is(Kind::String) && v->str() == "x");
}

}  // namespace
