/*
 * Checks FileProtection on real files in a temporary directory, moving the simulated device
 * through locked, rebooted and unlocked. Paths go through the opens helper, which reports only
 * whether the open was allowed. The order of the lock changes matters, as each expectation rests
 * on the state left by the step before.
 */
#include "platform/keybag/FileProtection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/keybag/Keybag.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::FileProtection;
using plat::Keybag;

class FileProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = ::testing::TempDir() + "gx_protection_XXXXXX";
    // mkdtemp fills in the X characters in place, so templ then holds the real directory name.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // A new file each time: a truncated old one would keep its attribute.
  std::string file(const std::string& name) {
    const std::string path = dir_ + name;
    std::ofstream(path, std::ios::trunc) << "tile";
    return path;
  }
  bool opens(const std::string& path) {
    plat::StatusOr<int> fd = FileProtection::open(path.c_str(), O_RDONLY);
    // Only the verdict is wanted, so the descriptor is closed at once.
    if (fd.ok()) ::close(fd.value());
    return fd.ok();
  }
  plat::testing::ScopedPlatformRoot root_;
  std::string dir_;
};

TEST_F(FileProtectionTest, ClassesFollowTheLockTable) {
  const std::string complete = file("complete");
  const std::string untilUnlock = file("until_unlock");
  const std::string none = file("none");
  ASSERT_TRUE(FileProtection::setClass(complete.c_str(), 1).ok());
  ASSERT_TRUE(FileProtection::setClass(untilUnlock.c_str(), 3).ok());
  // The class is refused before anything is recorded, so this file stays at class 0 and opens
  // while locked below.
  EXPECT_EQ(FileProtection::setClass(none.c_str(), 5).code(), plat::StatusCode::kInvalidArgument);

  EXPECT_TRUE(opens(complete));
  ASSERT_TRUE(Keybag::setLockState(Keybag::kLocked));
  EXPECT_FALSE(opens(complete));
  EXPECT_TRUE(opens(untilUnlock));  // unlocked once since boot
  EXPECT_TRUE(opens(none));
  // The boot lock is what turns class 3 from allowed to refused; the lock state is locked both
  // before and after.
  ASSERT_TRUE(Keybag::reboot());
  EXPECT_FALSE(opens(untilUnlock));
  ASSERT_TRUE(Keybag::setLockState(Keybag::kUnlocked));
  EXPECT_TRUE(opens(complete));
  EXPECT_TRUE(opens(untilUnlock));
}

TEST_F(FileProtectionTest, ClassIsReadBackFromTheFile) {
  const std::string path = file("read_back");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileProtection::getClass(fd).value(), 0u);
  ASSERT_TRUE(FileProtection::setClass(fd, 2).ok());
  EXPECT_EQ(FileProtection::getClass(fd).value(), 2u);
  // Values we never write (another tool's, a longer one) are no class.
  for (std::string value : {"x", "12", "1\n"}) {
    // Without user attributes the value cannot be planted, and getClass would still find class 2
    // in the per-inode table.
    if (::fsetxattr(fd, FileProtection::kAttributeName, value.data(), value.size(), 0) != 0) continue;
    EXPECT_EQ(FileProtection::getClass(fd).value(), 0u) << value;
    EXPECT_TRUE(opens(path)) << value;
  }
  ::close(fd);
  EXPECT_EQ(FileProtection::open((path + ".missing").c_str(), O_RDONLY).status().code(), plat::StatusCode::kNotFound);
}

}  // namespace
