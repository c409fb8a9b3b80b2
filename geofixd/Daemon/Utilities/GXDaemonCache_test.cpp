#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/paths/Paths.h"

namespace {

class GXDaemonDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_ROOT", "/tmp/gx-device/", 1);
    unsetenv("PLATFORM_MOBILE_USER");
  }
  void TearDown() override { unsetenv("PLATFORM_MOBILE_USER"); }
};

TEST_F(GXDaemonDirectoriesTest, EveryDirectoryIsUnderTheRoot) {
  // The process's user is "mobile" unless another user is configured.
  struct Case {
    std::string actual;
    std::string expected;
  } cases[] = {
      {GXDaemonCache::getSystemRootDirectory(), "/tmp/gx-device"},
      {GXDaemonCache::getHomeDirectory("mobile"), "/tmp/gx-device/var/mobile"},
      {GXDaemonCache::getHomeDirectory("root"), "/tmp/gx-device/var/root"},
      {GXDaemonCache::getHomeDirectory(""), "/tmp/gx-device/var/mobile"},
      {GXDaemonCache::getHomeDirectory("no-such-user-here"), ""},
      {GXDaemonCache::getCacheDirectory(), "/tmp/gx-device/var/mobile/Library/Caches/geofixd/"},
      {GXDaemonCache::getFrameworkSupportDirectory(),
       "/tmp/gx-device/System/Library/Frameworks/Geofixer.framework/Support/"},
      {GXDaemonCache::getFrameworkDirectory(), "/tmp/gx-device/System/Library/Frameworks/Geofixer.framework"},
      {GXDaemonCache::getMobileDataDirectory(), "/tmp/gx-device/var/mobile/Library/geofixd/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST_F(GXDaemonDirectoriesTest, ManagedPreferencesFillAnEmptyUserName) {
  std::string user;
  EXPECT_EQ(GXDaemonCache::getManagedPreferencesDirectory(user), "/tmp/gx-device/private/var/Managed Preferences/mobile");
  EXPECT_EQ(user, "mobile");
  std::string root = "root";
  EXPECT_EQ(GXDaemonCache::getManagedPreferencesDirectory(root), "/tmp/gx-device/private/var/Managed Preferences/root");
  EXPECT_EQ(root, "root");
}

TEST_F(GXDaemonDirectoriesTest, TheProcessUserMayBeAnotherThanMobile) {
  setenv("PLATFORM_MOBILE_USER", "no-such-user-here", 1);
  // Mobile cannot be resolved: nothing is named outside the root.
  EXPECT_EQ(GXDaemonCache::getMobileDataDirectory(), "");
  std::string user;
  GXDaemonCache::getManagedPreferencesDirectory(user);
  EXPECT_EQ(user, plat::paths::currentUserName());
  EXPECT_NE(user, "mobile");
  EXPECT_EQ(GXDaemonCache::getHomeDirectory(""), plat::paths::homeDirectory(user));
}

}  // namespace
