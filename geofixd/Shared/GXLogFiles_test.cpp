/*
 * Tests the helpers that name, list, create, copy and move log files on disk. The fixture pins the
 * time zone to UTC and gives each test its own temporary root, so dated names are predictable and
 * planted files stay apart. The first tests check pure string work, the middle ones walk
 * directories in both directions, and the last drives creation, copying and moving against the
 * same folder and date, so its steps depend on the files left by the steps before them.
 */
#include "geofixd/Shared/GXLogFiles.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class GXLogFilesTest : public ::testing::Test {
 protected:
  // tzset makes the C library pick up the new TZ, without which the expected dates would shift
  // with the machine's zone. The mobile user is set to the account running the test, so files made
  // for that user can be checked against getuid().
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
  }
  void TearDown() override { unsetenv("PLATFORM_MOBILE_USER"); }

  // Follows links and gives an empty string when the file can't be opened, so a comparison with
  // known text also proves that the file exists.
  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must stay declared before root_, which is initialised from it; members are built in
  // declaration order.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

// Checks both the exact text of dated names and their sort order, which the listing functions rely
// on to mean age. A plain name sorts before its numbered ones because '.' (0x2E) is less than '_'
// (0x5F).
TEST_F(GXLogFilesTest, DatedNamesUseTheLocalDate) {
  // 2001-01-01 00:00:00 UTC + 1 day + 1h 2m 3s.
  const double date = 86400 + 3723.9;
  // The fraction is dropped, not rounded: 3723.9 gives 1h 2m 3s, not 4s.
  EXPECT_EQ(GXLogFormatFileDate(date), "2001-01-02_01-02-03");
  EXPECT_EQ(GXLogMakeDatedPath("/logs", "geofixd", ".log", date), "/logs/geofixd_2001-01-02_01-02-03.log");
  EXPECT_EQ(GXLogMakeDatedPath("/logs", "geofixd", ".log", date, 3), "/logs/geofixd_2001-01-02_01-02-03_03.log");
  // Numbered names sort after the plain one and before the next second.
  EXPECT_LT(GXLogMakeDatedPath("/l", "g", ".log", date), GXLogMakeDatedPath("/l", "g", ".log", date, 1));
  // The names first differ in the last digit of the seconds, '3' against '4', so the number 99 is
  // never compared.
  EXPECT_LT(GXLogMakeDatedPath("/l", "g", ".log", date, 99), GXLogMakeDatedPath("/l", "g", ".log", date + 1));
}

TEST_F(GXLogFilesTest, PrefixAndSuffix) {
  // The cases cover an empty affix, which matches everything, a name equal to its affix, and
  // affixes one character longer than the name, which must give false.
  struct Case {
    const char* name;
    const char* affix;
    bool prefix, suffix;
  } cases[] = {
      {"geofixd_1.log", "geofixd_", true, false}, {"geofixd_1.log", "", true, true},
      {"geofixd_1.log", ".log", false, true},     {"log", ".log", false, false},
      {".log", ".log", true, true},               {"geofixd", "geofixd_", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.affix);
    EXPECT_EQ(GXLogHasPrefix(c.name, c.affix), c.prefix);
    EXPECT_EQ(GXLogHasSuffix(c.name, c.affix), c.suffix);
  }
}

TEST_F(GXLogFilesTest, EnumerationRunsNewestFirstAndStopsOnFalse) {
  const std::string folder = root_ + "/walk";
  std::filesystem::create_directories(folder);
  // Created out of name order, so the sorted result can't come from creation order.
  for (const char* name : {"b_2020.log", "a", "b_2021.log", "c"}) std::ofstream(folder + "/" + name) << "x";
  std::vector<std::string> seen;
  GXEnumerateDirectory(folder, [&](const std::string& name) {
    seen.push_back(name);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "b_2021.log", "b_2020.log", "a"}));
  seen.clear();
  GXEnumerateDirectory(folder, [&](const std::string& name) {
    seen.push_back(name);
    // The name is stored before the answer is given: the first call returns 1 < 2, the second 2 <
    // 2, so the name that stops the walk is still seen.
    return seen.size() < 2;
  });
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  GXEnumerateDirectory(root_ + "/none", [&](const std::string& name) {
    seen.push_back(name);
    return true;
  });
  EXPECT_TRUE(seen.empty());
}

TEST_F(GXLogFilesTest, InOrderWalksTheListingTheOtherWay) {
  const std::string folder = root_ + "/order";
  std::filesystem::create_directories(folder + "/sub");
  for (const char* name : {"m", "z", "a"}) std::ofstream(folder + "/" + name) << "x";
  std::vector<std::string> forward, backward;
  GXEnumerateDirectoryInOrder(folder, [&](const std::string& name) {
    forward.push_back(name);
    return true;
  });
  GXEnumerateDirectory(folder, [&](const std::string& name) {
    backward.push_back(name);
    return true;
  });
  // Three files and the folder "sub" make four. The fixed count also keeps the reversed comparison
  // from passing on two empty lists.
  ASSERT_EQ(forward.size(), 4u);
  EXPECT_EQ(forward, std::vector<std::string>(backward.rbegin(), backward.rend()));
  int calls = 0;
  GXEnumerateDirectoryInOrder(folder, [&](const std::string&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);  // false for the second name stops the walk
  std::filesystem::create_directories(root_ + "/empty");
  calls = 0;
  // An empty folder, a missing path and a plain file must each yield no call; the callback never
  // stops the walk, so a single visit would show in the count.
  for (const std::string& path : {root_ + "/empty", root_ + "/missing", folder + "/m"})
    GXEnumerateDirectoryInOrder(path, [&](const std::string&) { return ++calls > 0; });
  EXPECT_EQ(calls, 0);
}

TEST_F(GXLogFilesTest, DumpFilesAreNewPrivateFilesThatNeverFollowALink) {
  const std::string folder = root_ + "/dumps";
  ASSERT_TRUE(GXLogMakeDumpFolder(folder, true));
  // One date for every step makes all files compete for one name: the link holds the plain name,
  // the dump gets number 1 and the moved log number 2.
  const double date = 1000;
  // A link planted at the plain name points outside: it is skipped, and its
  // target stays untouched.
  const std::string outside = root_ + "/outside";
  std::ofstream(outside) << "secret";
  const std::string planted = GXLogMakeDatedPath(folder, "geofixd", ".log", date);
  ASSERT_EQ(symlink(outside.c_str(), planted.c_str()), 0);
  std::string path;
  const int fd = GXLogCreateDumpFile(folder, "geofixd", ".log", date, true, path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "dump", 4), 4);
  close(fd);
  EXPECT_EQ(path, GXLogMakeDatedPath(folder, "geofixd", ".log", date, 1));
  EXPECT_EQ(readBytes(path), "dump");
  EXPECT_EQ(readBytes(outside), "secret");
  struct stat info;
  // lstat reports on the name itself, so a link here would not pass with its target's mode and
  // owner.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, getuid());

  // A copy onto a planted link replaces the link, never writes through it.
  const std::string source = root_ + "/cache.plist";
  std::ofstream(source) << "cache bytes";
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/cache.log").c_str()), 0);
  EXPECT_TRUE(GXLogCopyToNewFile(source, folder + "/cache.log", true));
  EXPECT_EQ(readBytes(folder + "/cache.log"), "cache bytes");
  EXPECT_EQ(readBytes(outside), "secret");
  ASSERT_EQ(lstat((folder + "/cache.log").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));

  // Moves never replace what is there.
  const std::string moved = root_ + "/current.log";
  std::ofstream(moved) << "current";
  std::string destination;
  ASSERT_TRUE(GXLogMoveToDatedPath(moved, folder, "geofixd", ".log", date, true, destination));
  EXPECT_EQ(destination, GXLogMakeDatedPath(folder, "geofixd", ".log", date, 2));
  EXPECT_EQ(readBytes(destination), "current");
  // Both names exist, so the rename must refuse and leave the earlier dump's bytes in place.
  EXPECT_FALSE(GXLogRenameNoReplace(destination, path));
  EXPECT_EQ(readBytes(path), "dump");
}

}  // namespace
