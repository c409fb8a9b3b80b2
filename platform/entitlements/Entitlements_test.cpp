#include "platform/entitlements/Entitlements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

const char* kRegistry = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Grants</key><array>
<dict><key>UID</key><integer>4242</integer><key>Executable</key><string>/usr/bin/only</string>
<key>Entitlements</key><dict><key>pre</key><true/></dict></dict>
<dict><key>UID</key><integer>4243</integer>
<key>Entitlements</key><dict><key>pre</key><true/><key>text</key><string>yes</string></dict></dict>
</array></dict></plist>)";

class EntitlementsTest : public ::testing::Test {
 protected:
  void writeRegistry(const char* text, mode_t mode) {
    std::filesystem::create_directories(root_.path("/etc"));
    const std::string path = root_.path("/etc/entitlements.plist");
    std::ofstream(path) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(EntitlementsTest, GrantsFollowUidAndExecutable) {
  writeRegistry(kRegistry, 0644);
  plat::StatusOr<bool> granted = plat::entitlements::boolean(4242, "/usr/bin/only", "pre");
  ASSERT_TRUE(granted.ok()) << granted.status().toString();
  EXPECT_TRUE(*granted);
  EXPECT_FALSE(plat::entitlements::boolean(4242, "/usr/bin/other", "pre").value());  // path narrows the grant
  EXPECT_TRUE(plat::entitlements::boolean(4243, "/anything", "pre").value());
  EXPECT_FALSE(plat::entitlements::boolean(4243, "/anything", "text").value());  // not a boolean
  EXPECT_FALSE(plat::entitlements::boolean(4244, "/usr/bin/only", "pre").value());
  EXPECT_FALSE(plat::entitlements::boolean(4243, "/anything", "missing").value());
}

TEST_F(EntitlementsTest, MissingRegistryGrantsNothingWithoutError) {
  plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "", "pre");
  ASSERT_TRUE(granted.ok()) << granted.status().toString();
  EXPECT_FALSE(*granted);
}

TEST_F(EntitlementsTest, WritableByOthersIsIgnoredWithAnError) {
  for (mode_t mode : {0664, 0646}) {
    writeRegistry(kRegistry, mode);
    plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "", "pre");
    ASSERT_FALSE(granted.ok()) << mode;
    EXPECT_EQ(granted.status().code(), plat::StatusCode::kPermissionDenied);
    EXPECT_NE(granted.status().message().find("writable"), std::string::npos) << granted.status().toString();
  }
}

TEST_F(EntitlementsTest, UnparseableRegistryIsAnError) {
  writeRegistry("not a plist", 0600);
  plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "", "pre");
  ASSERT_FALSE(granted.ok());
  EXPECT_FALSE(granted.status().message().empty());
}

}  // namespace
