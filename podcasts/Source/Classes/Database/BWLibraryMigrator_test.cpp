#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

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

TEST_F(BWLibraryMigratorTest, WithoutTheSharedFolderTheLibraryStaysWhereItIsAndNoStoreOpensElsewhere) {
  write(own_ + "BWLibrary.sqlite", "old");
  // A file where the group container belongs: the shared folder cannot be had.
  const std::filesystem::path container = std::filesystem::path(shared_).parent_path().parent_path();
  std::filesystem::remove_all(container);
  write(container.string(), "not a folder");
  ASSERT_FALSE(BWConstants::sharedDocumentsDirectory());
  EXPECT_EQ(BWDB::libraryPath(), "");
  EXPECT_EQ(BWDB::libraryWalPath(), "");

  // The bare file name would be taken in the working directory: the legacy
  // library moved there, or a new store made there.
  const std::filesystem::path before = std::filesystem::current_path();
  for (const char* step : {"move", "open"}) {
    SCOPED_TRACE(step);
    const std::filesystem::path work = std::filesystem::path(root_.root()) / step;
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    BWDB::sharedInstance().resetForTesting();
    if (std::string(step) == "move") BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded();
    else EXPECT_THROW(BWDB::sharedInstance().importContext(), BWLibraryException);
    BWDB::sharedInstance().resetForTesting();
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(work));
  }
  EXPECT_EQ(read(own_ + "BWLibrary.sqlite"), "old");
}

}  // namespace
