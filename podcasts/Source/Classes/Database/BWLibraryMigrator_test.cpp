#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"

namespace {

class BWLibraryMigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    unsetenv("PLATFORM_MOBILE_USER");
    plat::prefs::resetCacheForTesting();
    own_ = *BWConstants::documentsDirectory();
    shared_ = *BWConstants::sharedDocumentsDirectory();
  }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }

  static void write(const std::string& path, const char* body) { std::ofstream(path) << body; }
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  plat::testing::ScopedPlatformRoot root_;
  std::string own_, shared_;
};

TEST_F(BWLibraryMigratorTest, AFreshInstallMovesNothingAndRecordsTheCurrentDataVersion) {
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_TRUE(std::filesystem::is_empty(shared_));
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  plat::prefs::resetCacheForTesting();
  int64_t version = 0;
  auto stored = plat::prefs::copyValue("com.zarvo.podcasts", "BWLibraryMigrationVersion", "mobile");
  ASSERT_TRUE(stored && stored->numberAs(version));
  EXPECT_EQ(version, 24);
}

TEST_F(BWLibraryMigratorTest, AnOlderLibraryMovesWithItsCompanionsUnlessTheSharedOneExists) {
  write(own_ + "BWLibrary.sqlite", "old");
  write(own_ + "BWLibrary.sqlite-shm", "shm");
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite"), "old");
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite-shm"), "shm");
  EXPECT_FALSE(std::filesystem::exists(own_ + "BWLibrary.sqlite"));

  // Present in both places: the shared one is kept, nothing moves.
  write(own_ + "BWLibrary.sqlite", "older still");
  BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
  EXPECT_EQ(read(shared_ + "BWLibrary.sqlite"), "old");
  EXPECT_EQ(read(own_ + "BWLibrary.sqlite"), "older still");
}

}  // namespace
