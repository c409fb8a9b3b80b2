/*
 * Checks the folder lookups under a scoped platform root. Each test prepares the group container
 * there, asks BWConstants for its folders, and compares the answers with the disk or the log. The
 * cases are a container that works, one that is a plain file, and one where only the Cache folder
 * is blocked.
 */
#include "podcasts/Source/BWConstants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// The program's bundle in the build tree stands in as the main bundle.
class BWConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    // Cleared so that a value inherited from the caller's environment does not reach the tests.
    unsetenv("PLATFORM_MOBILE_USER");
  }
  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(BWConstantsTest, SharedFoldersAreMadeInTheGroupContainer) {
  const std::string group =
      root_.path("/var/mobile/Containers/Shared/AppGroup/K4WZ8Q2N7P.groups.com.zarvo.podcasts");
  // Nothing is made beforehand: the calls themselves have to create the folders that the
  // is_directory checks find.
  EXPECT_EQ(BWConstants::sharedDocumentsDirectory(), group + "/Documents/");
  EXPECT_EQ(BWConstants::sharedCacheDirectory(), group + "/Cache/");
  EXPECT_TRUE(std::filesystem::is_directory(group + "/Documents"));
  EXPECT_TRUE(std::filesystem::is_directory(group + "/Cache"));
  const std::string own = root_.path("/var/mobile/Containers/Data/Application/com.zarvo.podcasts");
  EXPECT_EQ(BWConstants::cachesDirectory(), own + "/Library/Caches/");
  EXPECT_EQ(BWConstants::documentsDirectory(), own + "/Documents/");
  // The underlying helpers answer without the closing slash, which shows that BWConstants adds it.
  EXPECT_EQ(ApplicationRWCompatibility::applicationCacheDirectory(), own + "/Library/Caches");
  EXPECT_EQ(ApplicationRWCompatibility::applicationDocumentsDirectory(), own + "/Documents");
}

TEST_F(BWConstantsTest, AnUnusableContainerIsLoggedAndAnswersNothing) {
  const std::string groups = root_.path("/var/mobile/Containers/Shared/AppGroup");
  std::filesystem::create_directories(groups);
  // The temporary stream closes at the end of the statement, so a plain file already sits at the
  // container's path when the lookups run.
  std::ofstream(groups + "/K4WZ8Q2N7P.groups.com.zarvo.podcasts") << "not a folder";
  std::optional<std::string> documents, cache;
  rw_testing::StdoutCapture capture(root_.root() + "/stdout");
  documents = BWConstants::sharedDocumentsDirectory();
  cache = BWConstants::sharedCacheDirectory();
  // Taken before the expectations, because gtest prints its failures to stdout too.
  const std::string out = capture.text();
  EXPECT_FALSE(documents);
  EXPECT_FALSE(cache);
  // The newline right after the colon and space proves that the error part is empty.
  EXPECT_NE(out.find("] Error retrieving shared documents directory: \n"), std::string::npos) << out;
  EXPECT_NE(out.find("] Error retrieving shared cache directory: \n"), std::string::npos) << out;
}

TEST_F(BWConstantsTest, AFolderThatCannotBeMadeIsLoggedWithItsErrorAndStillAnswered) {
  const std::string group =
      root_.path("/var/mobile/Containers/Shared/AppGroup/K4WZ8Q2N7P.groups.com.zarvo.podcasts");
  std::filesystem::create_directories(group);
  std::ofstream(group + "/Cache") << "a file where the folder goes";
  std::optional<std::string> cache;
  rw_testing::StdoutCapture capture(root_.root() + "/stdout");
  cache = BWConstants::sharedCacheDirectory();
  const std::string out = capture.text();
  EXPECT_EQ(cache, group + "/Cache/");
  EXPECT_NE(out.find("] Error retrieving shared cache directory: "), std::string::npos) << out;
  // The same text followed at once by a newline must be absent, so here the log has to carry an
  // error message.
  EXPECT_EQ(out.find("] Error retrieving shared cache directory: \n"), std::string::npos) << out;
}

}  // namespace
