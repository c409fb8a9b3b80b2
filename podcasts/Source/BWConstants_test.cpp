#include "podcasts/Source/BWConstants.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"

namespace {

// The program's bundle in the build tree stands in as the main bundle.
class BWConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test programs are built beside the bundle.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    setenv("PLATFORM_MAIN_BUNDLE", (folder / "podcasts.app").c_str(), 1);
    unsetenv("PLATFORM_MOBILE_USER");
  }
  plat::testing::ScopedPlatformRoot root_;
};

// What the log writes to standard output while `f` runs.
template <typename F>
std::string stdoutOf(const std::string& dir, F f) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const std::string path = dir + "/stdout";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  f();
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(BWConstantsTest, SharedFoldersAreMadeInTheGroupContainer) {
  const std::string group =
      root_.path("/var/mobile/Containers/Shared/AppGroup/K4WZ8Q2N7P.groups.com.zarvo.podcasts");
  EXPECT_EQ(BWConstants::sharedDocumentsDirectory(), group + "/Documents/");
  EXPECT_EQ(BWConstants::sharedCacheDirectory(), group + "/Cache/");
  EXPECT_TRUE(std::filesystem::is_directory(group + "/Documents"));
  EXPECT_TRUE(std::filesystem::is_directory(group + "/Cache"));
  const std::string own = root_.path("/var/mobile/Containers/Data/Application/com.zarvo.podcasts");
  EXPECT_EQ(BWConstants::cachesDirectory(), own + "/Library/Caches/");
  EXPECT_EQ(BWConstants::documentsDirectory(), own + "/Documents/");
  EXPECT_EQ(ApplicationRWCompatibility::applicationCacheDirectory(), own + "/Library/Caches");
  EXPECT_EQ(ApplicationRWCompatibility::applicationDocumentsDirectory(), own + "/Documents");
}

TEST_F(BWConstantsTest, AnUnusableContainerIsLoggedAndAnswersNothing) {
  const std::string groups = root_.path("/var/mobile/Containers/Shared/AppGroup");
  std::filesystem::create_directories(groups);
  std::ofstream(groups + "/K4WZ8Q2N7P.groups.com.zarvo.podcasts") << "not a folder";
  std::optional<std::string> documents, cache;
  const std::string out = stdoutOf(root_.root(), [&] {
    documents = BWConstants::sharedDocumentsDirectory();
    cache = BWConstants::sharedCacheDirectory();
  });
  EXPECT_FALSE(documents);
  EXPECT_FALSE(cache);
  EXPECT_NE(out.find("] Error retrieving shared documents directory: \n"), std::string::npos) << out;
  EXPECT_NE(out.find("] Error retrieving shared cache directory: \n"), std::string::npos) << out;
}

TEST_F(BWConstantsTest, AFolderThatCannotBeMadeIsLoggedWithItsErrorAndStillAnswered) {
  const std::string group =
      root_.path("/var/mobile/Containers/Shared/AppGroup/K4WZ8Q2N7P.groups.com.zarvo.podcasts");
  std::filesystem::create_directories(group);
  std::ofstream(group + "/Cache") << "a file where the folder goes";
  std::optional<std::string> cache;
  const std::string out = stdoutOf(root_.root(), [&] { cache = BWConstants::sharedCacheDirectory(); });
  EXPECT_EQ(cache, group + "/Cache/");
  EXPECT_NE(out.find("] Error retrieving shared cache directory: "), std::string::npos) << out;
  EXPECT_EQ(out.find("] Error retrieving shared cache directory: \n"), std::string::npos) << out;
}

}  // namespace
