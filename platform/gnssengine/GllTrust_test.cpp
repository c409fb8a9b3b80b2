/*
 * Builds one acceptable file and folder under a scoped root, then spoils one condition at a time
 * and expects the open to refuse.
 */
#include "platform/gnssengine/GllTrust.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using ::testing::HasSubstr;

TEST(GllTrust, OpensOnlyAPlainFileInAFolderClosedToOthers) {
  plat::testing::ScopedPlatformRoot root;
  const std::string folder = root.path("/usr/lib/gnss");
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const std::string file = folder + "/libgll.dylib";
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0755);
  std::string why;
  // O_PATH is the flag for handing a library to dlopen, O_RDONLY the access that read() uses.
  for (int flags : {O_PATH, O_RDONLY}) {
    const int fd = GllTrust::open(file, flags, why);
    EXPECT_GE(fd, 0) << why;
    if (fd >= 0) ::close(fd);
  }
  std::string contents;
  EXPECT_TRUE(GllTrust::read(file, 16, contents, why));
  EXPECT_EQ(contents, "x");
  // One byte against a limit of 0 is already too large.
  EXPECT_FALSE(GllTrust::read(file, 0, contents, why));
  EXPECT_THAT(why, HasSubstr("larger than"));

  const std::string link = folder + "/link.dylib";
  std::filesystem::create_symlink(file, link);
  // The two flags meet different refusals: O_PATH opens the link and fails the file type check,
  // O_RDONLY fails in the open itself.
  EXPECT_EQ(GllTrust::open(link, O_PATH, why), -1);
  EXPECT_EQ(GllTrust::open(link, O_RDONLY, why), -1);
  EXPECT_EQ(GllTrust::open(folder, O_PATH, why), -1);  // not a regular file

  ::chmod(file.c_str(), 0757);
  EXPECT_EQ(GllTrust::open(file, O_PATH, why), -1);
  ::chmod(file.c_str(), 0755);
  ::chmod(folder.c_str(), 0777);
  // The file is back at 0755, so the refusal comes from the folder's 0777.
  EXPECT_EQ(GllTrust::open(file, O_PATH, why), -1);
  EXPECT_THAT(why, HasSubstr(folder));
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(GllTrust::open(folder + "/missing", O_PATH, why), -1);
}

}  // namespace
