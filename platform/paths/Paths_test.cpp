/*
 * Checks where platform paths, users, run folders and containers land, by changing environment
 * variables and comparing the answers with literal paths or the user database. The fixture tests
 * pin the root to a fixed path and compare strings and ids only, so that folder need not exist;
 * the container and run-folder tests use a ScopedPlatformRoot and look at the file system itself.
 * Environment variables and the umask belong to the whole process, so these tests must not run on
 * parallel threads.
 */
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::paths::UserIds;

// Saves and restores the variables the mapping reads.
class PlatPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PLATFORM_ROOT", "XDG_DATA_HOME", "HOME", "PLATFORM_MOBILE_USER"}) {
      const char* v = std::getenv(name);
      // nullopt marks a variable that was unset, so TearDown removes it again instead of leaving
      // it set but empty.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    setenv("PLATFORM_ROOT", "/tmp/plat-root", 1);
    // Without a configured user, "mobile" resolves to the process's own ids, whatever the caller's
    // environment held.
    unsetenv("PLATFORM_MOBILE_USER");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Gets the expected ids straight from getpwnam, apart from the code under test. The entry lies in
// static storage that a later lookup may overwrite, so the ids are copied out.
std::optional<UserIds> passwdIds(const char* name) {
  struct passwd* p = getpwnam(name);
  if (!p) return std::nullopt;
  return UserIds{p->pw_uid, p->pw_gid};
}

TEST_F(PlatPathsTest, RootFollowsTheEnvironmentOnEveryCall) {
  // A null member means the variable is unset. An empty PLATFORM_ROOT counts as unset too: "" with
  // "/data" gives "/data/tvplatform".
  struct Case {
    const char* root;
    const char* dataHome;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/srv/device", "/data", "/home/u", "/srv/device"},
      {"/srv/device//", nullptr, nullptr, "/srv/device"},
      {nullptr, "/data/", "/home/u", "/data/tvplatform"},
      {"", "/data", "/home/u", "/data/tvplatform"},
      {nullptr, "relative/data", "/home/u", "/home/u/.local/share/tvplatform"},
      {nullptr, nullptr, "/home/u/", "/home/u/.local/share/tvplatform"},
  };
  for (const auto& c : cases) {
    // Each row sets or unsets all three variables, so nothing carries over from the row before.
    auto put = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    put("PLATFORM_ROOT", c.root);
    put("XDG_DATA_HOME", c.dataHome);
    put("HOME", c.home);
    EXPECT_EQ(plat::paths::root(), c.expected) << (c.root ? c.root : "(unset)");
    EXPECT_EQ(plat::paths::systemRoot(), c.expected);
  }
}

TEST_F(PlatPathsTest, MapPlacesPlatformPathsUnderTheRoot) {
  EXPECT_EQ(plat::paths::map("/var/mobile/Library/Preferences"), "/tmp/plat-root/var/mobile/Library/Preferences");
  EXPECT_EQ(plat::paths::map("System/Library"), "/tmp/plat-root/System/Library");
  // The empty path also gets a leading slash, so this result ends in one although root() does not.
  EXPECT_EQ(plat::paths::map(""), "/tmp/plat-root/");
  EXPECT_EQ(plat::paths::runDirectory(), "/tmp/plat-root/run");
  setenv("PLATFORM_ROOT", "/other/", 1);
  EXPECT_EQ(plat::paths::map("/private/var/Managed Preferences"), "/other/private/var/Managed Preferences");
}

TEST_F(PlatPathsTest, MobileIsTheProcessUserUnlessConfigured) {
  auto mobile = plat::paths::lookupUser("mobile");
  ASSERT_TRUE(mobile);
  EXPECT_EQ(mobile->uid, getuid());
  EXPECT_EQ(mobile->gid, getgid());
  EXPECT_EQ(plat::paths::currentUserName(), "mobile");

  auto nobody = passwdIds("nobody");
  ASSERT_TRUE(nobody) << "the test needs the user nobody";
  setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  mobile = plat::paths::lookupUser("mobile");
  ASSERT_TRUE(mobile);
  EXPECT_EQ(mobile->uid, nobody->uid);
  EXPECT_EQ(mobile->gid, nobody->gid);
  // currentUserName compares the real uid with the mobile user's before it tests for 0 or asks the
  // database. A process running as nobody would therefore be "mobile" here, and that case is left
  // out.
  if (getuid() == 0) {
    EXPECT_EQ(plat::paths::currentUserName(), "root");
  } else if (getuid() != nobody->uid) {
    EXPECT_EQ(plat::paths::currentUserName(), getpwuid(getuid())->pw_name);
  }

  // A configured name the database lacks makes "mobile" unknown; there is no fallback to the
  // process user.
  setenv("PLATFORM_MOBILE_USER", "no-such-user-here", 1);
  EXPECT_FALSE(plat::paths::lookupUser("mobile"));
  EXPECT_EQ(plat::paths::homeDirectory("mobile"), "");
}

TEST_F(PlatPathsTest, OtherUsersComeFromTheUserDatabase) {
  auto root = plat::paths::lookupUser("root");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->uid, 0u);
  EXPECT_EQ(root->gid, 0u);
  auto nobody = plat::paths::lookupUser("nobody");
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->uid, passwdIds("nobody")->uid);
  EXPECT_FALSE(plat::paths::lookupUser("no-such-user-here"));
  EXPECT_FALSE(plat::paths::lookupUser(""));
}

TEST_F(PlatPathsTest, HomeDirectoriesFollowThePlatformLayout) {
  EXPECT_EQ(plat::paths::homeDirectory("mobile"), "/tmp/plat-root/var/mobile");
  EXPECT_EQ(plat::paths::homeDirectory("root"), "/tmp/plat-root/var/root");
  EXPECT_EQ(plat::paths::homeDirectory("nobody"), "/tmp/plat-root/var/nobody");
  // Only "no-such-user-here" gets as far as the user lookup; the others are refused because they
  // are not a single path component.
  for (const char* bad : {"", "no-such-user-here", "..", "../etc", "mobile/x"})
    EXPECT_EQ(plat::paths::homeDirectory(bad), "") << bad;
}

}  // namespace

TEST(PlatPathsContainersTest, ContainersAreMadeOnDemandUnderTheMobileHome) {
  plat::testing::ScopedPlatformRoot root;
  auto group = plat::paths::groupContainer("K4WZ8Q2N7P.groups.com.zarvo.podcasts");
  ASSERT_TRUE(group.ok()) << group.status().toString();
  EXPECT_EQ(*group, root.path("/var/mobile/Containers/Shared/AppGroup/K4WZ8Q2N7P.groups.com.zarvo.podcasts"));
  EXPECT_TRUE(std::filesystem::is_directory(*group));

  // Asking for one folder makes the whole container, so the loop below finds all three already
  // there and must still succeed.
  auto caches = plat::paths::userDomainDirectories(plat::paths::SearchDirectory::kCaches, "com.zarvo.podcasts");
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0], root.path("/var/mobile/Containers/Data/Application/com.zarvo.podcasts/Library/Caches"));
  for (auto which : {plat::paths::SearchDirectory::kDocuments, plat::paths::SearchDirectory::kCaches,
                     plat::paths::SearchDirectory::kTemporary}) {
    auto dirs = plat::paths::userDomainDirectories(which, "com.zarvo.podcasts");
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dirs[0])) << dirs[0];
    EXPECT_NE(dirs[0].back(), '/');
  }
}

// Every user's clients connect to the sockets in the run folder and read the
// notification state: the umask the process started with neither closes nor
// opens what it makes; what exists keeps its mode.
TEST(PlatPathsRunDirectoryTest, MadeOpenToReadersWhateverTheUmask) {
  // Answers 0 when stat fails, so a missing folder fails the comparison with 0755.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // Under 0077, mkdir with 0755 alone would leave 0700; the fchmod after it restores 0755. Under
  // 0000 nothing is masked, and the result must be no wider.
  for (const mode_t mask : {0077, 0000}) {
    SCOPED_TRACE(mask);
    plat::testing::ScopedPlatformRoot root;
    const std::string run = plat::paths::runDirectory();
    // The old umask is put back before the first ASSERT, which could leave the test early.
    const mode_t old = ::umask(mask);
    const plat::Status made = plat::paths::makeRunDirectory("notify");
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.toString();
    EXPECT_EQ(modeOf(run), 0755u);
    EXPECT_EQ(modeOf(run + "/notify"), 0755u);

    // For a folder that exists, mkdir fails with EEXIST and fchmod is not reached, so 0700 stays.
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    EXPECT_TRUE(plat::paths::makeRunDirectory().ok());
    EXPECT_EQ(modeOf(run), 0700u);
    std::ofstream(run + "/file").flush();
    EXPECT_FALSE(plat::paths::makeRunDirectory("file").ok());
  }
}

TEST(PlatPathsContainersTest, UnusableContainersAreErrors) {
  plat::testing::ScopedPlatformRoot root;
  EXPECT_FALSE(plat::paths::groupContainer("a/b").ok());
  EXPECT_FALSE(plat::paths::groupContainer("..").ok());
  std::filesystem::create_directories(root.path("/var/mobile/Containers/Shared/AppGroup"));
  { std::ofstream(root.path("/var/mobile/Containers/Shared/AppGroup/g")) << "x"; }
  auto group = plat::paths::groupContainer("g");
  ASSERT_FALSE(group.ok());
  // Both ways of making folders, following links or not, report a file in a folder's place with
  // this code.
  EXPECT_EQ(group.status().code(), plat::StatusCode::kFailedPrecondition);
  std::filesystem::create_directories(root.path("/var/mobile/Containers/Data/Application/app"));
  { std::ofstream(root.path("/var/mobile/Containers/Data/Application/app/tmp")) << "x"; }
  // The file stands in place of tmp, yet asking for Caches fails too: the container must have all
  // its subfolders before it is answered.
  EXPECT_TRUE(plat::paths::userDomainDirectories(plat::paths::SearchDirectory::kCaches, "app").empty());
}

// The mobile user owns its home and may put links in it; root making a
// container there must not make folders at the link's target and hand them
// to that user.
TEST(PlatPathsContainersTest, RootDoesNotFollowALinkInTheMobileHome) {
  // Links are refused only when the effective user is root and the mobile user is not; otherwise
  // makeDirectories follows them.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  plat::testing::ScopedPlatformRoot root;
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  setenv("PLATFORM_MOBILE_USER", "nobody", 1);
  std::filesystem::create_directories(root.path("/var/mobile"));
  std::filesystem::create_directories(root.path("/elsewhere"));
  // The link is the first name below the home: mkdirat finds it existing, openat with O_NOFOLLOW
  // refuses it, and nothing past it is made.
  std::filesystem::create_symlink(root.path("/elsewhere"), root.path("/var/mobile/Containers"));
  auto group = plat::paths::groupContainer("g");
  // PlatPathsTest's TearDown does not run for this suite, so the variable is cleared here.
  unsetenv("PLATFORM_MOBILE_USER");
  EXPECT_FALSE(group.ok());
  EXPECT_FALSE(std::filesystem::exists(root.path("/elsewhere/Shared")));
}
