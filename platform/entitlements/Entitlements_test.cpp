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
  std::string error;
  EXPECT_TRUE(plat::entitlements::boolean(4242, "/usr/bin/only", "pre", &error));
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_FALSE(plat::entitlements::boolean(4242, "/usr/bin/other", "pre"));  // path narrows the grant
  EXPECT_TRUE(plat::entitlements::boolean(4243, "/anything", "pre"));
  EXPECT_FALSE(plat::entitlements::boolean(4243, "/anything", "text"));  // not a boolean
  EXPECT_FALSE(plat::entitlements::boolean(4244, "/usr/bin/only", "pre"));
  EXPECT_FALSE(plat::entitlements::boolean(4243, "/anything", "missing"));
}

TEST_F(EntitlementsTest, MissingRegistryGrantsNothingWithoutError) {
  std::string error = "stale";
  EXPECT_FALSE(plat::entitlements::boolean(4243, "", "pre", &error));
  EXPECT_TRUE(error.empty());
}

TEST_F(EntitlementsTest, WritableByOthersIsIgnoredWithAnError) {
  for (mode_t mode : {0664, 0646}) {
    writeRegistry(kRegistry, mode);
    std::string error;
    EXPECT_FALSE(plat::entitlements::boolean(4243, "", "pre", &error)) << mode;
    EXPECT_NE(error.find("writable"), std::string::npos) << error;
  }
}

TEST_F(EntitlementsTest, UnparseableRegistryIsAnError) {
  writeRegistry("not a plist", 0600);
  std::string error;
  EXPECT_FALSE(plat::entitlements::boolean(4243, "", "pre", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
