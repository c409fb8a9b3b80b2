#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXCarrierSettingsAdapter>("GXCarrierSettingsAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
}));

using ::testing::HasSubstr;

class GXGpsUtilitiesTest : public ::testing::Test {
 protected:
  // The carrier bundle as the carrier's installer leaves it, read when the
  // vended carrier settings first start.
  void writeCarrierBundle(const plat::ValueRef& location) {
    const std::string path = plat::prefs::filePath("com.zarvo.carrier", "mobile");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*plat::Value::dictionary({{"Location", location}}), plat::plist::Format::Binary,
                                    bytes));
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }
  plat::testing::ScopedPlatformRoot root;
};

// One process, one vended carrier settings: both sources in one test.
TEST_F(GXGpsUtilitiesTest, CarrierBundleThenTheSettingsOverride) {
  // Links the vended carrier settings into this test (the daemon links every service).
  ASSERT_TRUE(GXCarrierSettingsAdapter::getSilo());
  writeCarrierBundle(plat::Value::dictionary({{"AllowOTDOADuringEmergencyMode", plat::Value::boolean(true)},
                                              {"EnableCPIDuringEmergencyMode", plat::Value::boolean(true)}}));
  {
    GXLogCapture log;
    const auto s = GXGpsUtilities::getLocationSettingsFromCarrierBundle();
    EXPECT_TRUE(s.allowOTDOADuringEmergencyMode);
    const bool group5 = GXPlatformInfo::instance().isHardwareGroupAtLeast5();
    EXPECT_EQ(s.enableE911CPI, group5);
    EXPECT_FALSE(s.enableEarlyReturn);
    const std::string text = log.text();
    if (group5) {
      EXPECT_THAT(text, HasSubstr("ECPI: no early return flag found. Assuming default"));
    }
    EXPECT_THAT(text, HasSubstr("ECPI: enableE911CPI,"));
  }

  ASSERT_TRUE(GXDaemonSettings::instance()->set(
      "CarrierBundleLocationSettings",
      plat::Value::dictionary({{"EnableCPIDuringEmergencyMode", plat::Value::boolean(true)},
                               {"EnableEarlyReturnDuringEmergencyMode", plat::Value::int32(1)}})));
  GXLogCapture log;
  const auto s = GXGpsUtilities::getLocationSettingsFromCarrierBundle();
  EXPECT_TRUE(s.enableE911CPI);
  EXPECT_FALSE(s.enableEarlyReturn);  // not a boolean
  EXPECT_FALSE(s.allowOTDOADuringEmergencyMode);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("ECPI: overriding CB e911 support"));
  EXPECT_THAT(text, HasSubstr("ECPI: enableE911CPI,1,enableEarlyReturn,0,allowOTDOADuringEmergencyMode,0"));
}

}  // namespace
