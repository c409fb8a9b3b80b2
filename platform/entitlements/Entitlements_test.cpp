/*
 * Runs the lookup against registry files written under a ScopedPlatformRoot, mostly through
 * boolean. The tests keep apart the two ways of getting no grant: an ok status holding false when
 * nothing matches or no file exists, and a failed status when the file is refused. The refusal
 * tests ask for uid 4243 and "pre", which the sample registry grants, so a skipped check would
 * show up as a success.
 */
#include "platform/entitlements/Entitlements.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Uid 4242 is granted "pre" for one executable only, uid 4243 for any. The string under "text" is
// there to show that a value of another type does not count as true.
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
    // The mode a new file gets is cut by the umask, so 0664 could end up as 0644 and pass the
    // check under test; chmod sets it exactly.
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
  // Each mode adds one write bit to 0644, group in 0664 and others in 0646, so both halves of the
  // mask are tested alone.
  for (mode_t mode : {0664, 0646}) {
    writeRegistry(kRegistry, mode);
    plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "", "pre");
    ASSERT_FALSE(granted.ok()) << mode;
    EXPECT_EQ(granted.status().code(), plat::StatusCode::kPermissionDenied);
    EXPECT_NE(granted.status().message().find("writable"), std::string::npos) << granted.status().toString();
  }
}

// A registry that is not a plain file of ours (or root's) grants nothing,
// however well formed what it leads to is.
TEST_F(EntitlementsTest, ARegistryThatIsNoTrustedRegularFileIsIgnoredWithAnError) {
  const std::string path = root_.path("/etc/entitlements.plist");
  const std::string real = root_.path("/etc/real.plist");
  struct Case {
    const char* what;
    std::function<void()> make;
    plat::StatusCode code;
  };
  std::vector<Case> cases = {
      {"symbolic link", [&] { ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0); }, plat::StatusCode::kInvalidArgument},
      {"folder", [&] { std::filesystem::create_directory(path); }, plat::StatusCode::kFailedPrecondition},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, plat::StatusCode::kFailedPrecondition},
      {"more than a mebibyte",
       [&] {
         std::string big(kRegistry);
         // Spaces before the closing tag leave the XML well formed, so only the size, over 1 << 20
         // by the padding alone, can cause the refusal.
         big.insert(big.rfind("</plist>"), std::string((1 << 20) + 1, ' '));
         writeRegistry(big.c_str(), 0644);
       },
       plat::StatusCode::kResourceExhausted},
  };
  // Only root can give a file to someone else.
  if (::geteuid() == 0) {
    cases.push_back({"owned by another user",
                     [&] {
                       writeRegistry(kRegistry, 0644);
                       // Done after the write, with the group left unchanged by the -1. The new
                       // owner is the very uid asked about, which still does not make the file
                       // acceptable to a process running as root.
                       ASSERT_EQ(::chown(path.c_str(), 4243, static_cast<gid_t>(-1)), 0);
                     },
                     plat::StatusCode::kPermissionDenied});
  }
  for (const auto& c : cases) {
    std::filesystem::remove_all(root_.path("/etc"));
    writeRegistry(kRegistry, 0644);
    // Moves the valid registry aside, which frees the name for the case's own object and gives the
    // symbolic link a well-formed target.
    std::filesystem::rename(path, real);
    c.make();
    plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "/anything", "pre");
    ASSERT_FALSE(granted.ok()) << c.what;
    EXPECT_EQ(granted.status().code(), c.code) << c.what << ": " << granted.status().toString();
  }
}

TEST_F(EntitlementsTest, UnparseableRegistryIsAnError) {
  // Mode 0600 gets the file past the owner and permission checks, so the failure comes from
  // decoding.
  writeRegistry("not a plist", 0600);
  plat::StatusOr<bool> granted = plat::entitlements::boolean(4243, "", "pre");
  ASSERT_FALSE(granted.ok());
  EXPECT_FALSE(granted.status().message().empty());
}

}  // namespace
