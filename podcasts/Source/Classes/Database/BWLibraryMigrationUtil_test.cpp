#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/BWConstants.h"

namespace {

using namespace plat::objectgraph;
namespace fs = std::filesystem;

std::string bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BWLibraryMigrationTest : public ::testing::Test {
 protected:
  // A library of model 19 with one podcast and two episodes, closed cleanly.
  void makeVersion19Library() {
    auto model = BWDB::fetchModelVersion19FromDisk();
    ASSERT_TRUE(model.ok()) << model.status().toString();
    auto c = StoreCoordinator::open(*model, BWDB::libraryPath());
    ASSERT_TRUE(c.ok());
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
    ctx->performAndWait([&] {
      auto p = bw_testing::insert(*ctx, "BWPodcast", "p19", "Old Show");
      for (int i = 0; i < 2; ++i) bw_testing::insert(*ctx, "BWEpisode", std::string("e") + std::to_string(i), "Ep")->setToOne("podcast", p);
      ASSERT_TRUE(ctx->save().ok());
    });
  }
  void makeCurrentLibrary() { ASSERT_TRUE(BWDB::sharedInstance().mainQueueContext()); BWDB::sharedInstance().resetForTesting(); }
  bw_testing::LibraryRoot library;
};

TEST_F(BWLibraryMigrationTest, AFreshInstallNeedsNothingAndMakesNoStore) {
  EXPECT_TRUE(BWLibraryMigrationUtil::isNewInstall());
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 24);
  EXPECT_TRUE(BWLibraryMigrationUtil::isNewInstall());
}

TEST_F(BWLibraryMigrationTest, AnUnversionedLibraryThatModel19OpensIsVersion6AndMigratesInPlaceKeepingItsRows) {
  makeVersion19Library();
  std::string before = bytes(BWDB::libraryPath());
  EXPECT_TRUE(BWLibraryMigrationUtil::needsGraphstoreMigration());
  // The compatibility tests write nothing.
  EXPECT_EQ(bytes(BWDB::libraryPath()), before);
  EXPECT_FALSE(fs::exists(BWDB::libraryWalPath()));
  EXPECT_FALSE(fs::exists(BWDB::libraryShmPath()));
  EXPECT_TRUE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 6);
  ASSERT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kMigrated);
  EXPECT_FALSE(BWLibraryMigrationUtil::needsGraphstoreMigration());
  auto ctx = BWDB::sharedInstance().importContext();
  ctx->performAndWait([&] {
    auto p = ctx->fetchObjects(FetchRequest("BWPodcast"));
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p->size(), 1u);
    EXPECT_EQ((*p)[0]->stringValue("title"), "Old Show");
    EXPECT_EQ((*p)[0]->toMany("episodes").size(), 2u);
    EXPECT_EQ(*ctx->count(FetchRequest("BWUPPMetadata")), 0u);  // added by the migration
  });
  // The data steps have not landed: the version stays for them.
  BWLibraryMigrator::runDataMigration();
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 6);
}

TEST_F(BWLibraryMigrationTest, TheCompatibilityTestLeavesTheFileAndItsCompanionsByteIdentical) {
  makeCurrentLibrary();
  // Companions as a crash leaves them.
  std::ofstream(BWDB::libraryWalPath(), std::ios::binary) << std::string(64, '\x01');
  std::ofstream(BWDB::libraryShmPath(), std::ios::binary) << std::string(32768, '\x02');
  std::string db = bytes(BWDB::libraryPath()), wal = bytes(BWDB::libraryWalPath()), shm = bytes(BWDB::libraryShmPath());
  EXPECT_FALSE(BWLibraryMigrationUtil::needsGraphstoreMigration());
  EXPECT_FALSE(BWLibraryMigrationUtil::isMomCompatible(*BWDB::fetchModelVersion19FromDisk()));
  EXPECT_EQ(bytes(BWDB::libraryPath()), db);
  EXPECT_EQ(bytes(BWDB::libraryWalPath()), wal);
  EXPECT_EQ(bytes(BWDB::libraryShmPath()), shm);
}

TEST_F(BWLibraryMigrationTest, TheCompatibilityTestOfTheOpenLibraryLeavesItsLocksToTheStore) {
  auto ctx = BWDB::sharedInstance().importContext();
  ctx->performAndWait([&] {
    bw_testing::insert(*ctx, "BWPodcast", "p1", "Open");
    ASSERT_TRUE(ctx->save().ok());
  });
  BWLibraryMigrationUtil::needsGraphstoreMigration();
  // The index keeps the byte whose shared lock tells other processes that
  // it is in use (else the next one starts it afresh).
  EXPECT_TRUE(bw_testing::lockedForOthers(BWDB::libraryShmPath(), 128, 1));
}

TEST_F(BWLibraryMigrationTest, ACurrentLibraryAtVersion24OpensAsItIs) {
  makeCurrentLibrary();
  BWLibraryMigrationUtil::setDataVersion(24);
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  EXPECT_TRUE(BWDB::canExtensionOpenDatabase());
}

TEST_F(BWLibraryMigrationTest, TheDamagedFlagAloneTakesTheBackupPath) {
  makeCurrentLibrary();
  BWLibraryMigrationUtil::setDataVersion(24);
  BWLibraryMigrationUtil::setHasCorruptDB(true);
  std::string before = bytes(BWDB::libraryPath());
  EXPECT_TRUE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kIncompatible);
  EXPECT_EQ(bytes(BWDB::libraryPath()), before);
  EXPECT_FALSE(BWDB::canExtensionOpenDatabase());
}

// The flag outlived the file it was about (a launch ended after the damaged
// library was set aside, before the flag was cleared): the library the person
// starts afresh must not be set aside at the launch after.
TEST_F(BWLibraryMigrationTest, ADamagedFlagWithoutALibraryIsForgottenWithTheNewInstall) {
  BWLibraryMigrationUtil::setHasCorruptDB(true);
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  EXPECT_FALSE(BWLibraryMigrationUtil::hasCorruptDB());
  makeCurrentLibrary();
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kMigrated);
}

TEST_F(BWLibraryMigrationTest, ADataVersion0LibraryModel19DoesNotOpenStaysAt0) {
  makeCurrentLibrary();
  EXPECT_TRUE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 0);
}

TEST_F(BWLibraryMigrationTest, AFailedMoveIntoTheSharedContainerContinuesAsANewInstall) {
  // The older library sits on another file system, so it cannot be renamed.
  std::string own = *BWConstants::documentsDirectory();
  char elsewhere[] = "/dev/shm/bw_legacy.XXXXXX";
  if (!mkdtemp(elsewhere)) GTEST_SKIP() << "no /dev/shm";
  struct stat a {}, b {};
  ::stat(elsewhere, &a);
  ::stat(own.c_str(), &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "one file system";
  fs::remove_all(own);
  fs::create_directory_symlink(elsewhere, own.substr(0, own.size() - 1));
  std::ofstream(own + "BWLibrary.sqlite") << "old";
  std::ofstream(own + "BWLibrary.sqlite-wal") << "wal";
  EXPECT_TRUE(BWLibraryMigrator::needToMigrateDataToSharedContainer());
  EXPECT_FALSE(BWLibraryMigrator::moveSQLiteFilesFromDocumentsToSharedContainer());
  EXPECT_TRUE(fs::exists(own + "BWLibrary.sqlite-wal"));  // not moved after the failed database move
  EXPECT_FALSE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 24);
  fs::remove_all(elsewhere);
}

// Bytes that are no store of ours, or a store cut short, are found out
// without a crash and left exactly as they are for the backup folder.
// A later release that added a column and recorded a later model version:
// going back to this release's model must not drop the column it fills.
TEST_F(BWLibraryMigrationTest, ALibraryOfALaterReleaseIsSetAsideNotMigratedBack) {
  makeCurrentLibrary();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(BWDB::libraryPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const char* later =
        "ALTER TABLE BWPodcast ADD COLUMN laterField TEXT;"
        "INSERT INTO BWPodcast (uuid, laterField) VALUES ('p1', 'kept');"
        "UPDATE Z_METADATA SET Z_VALUE = Z_VALUE || 'x' WHERE Z_KEY = 'hash:BWPodcast';"
        "UPDATE Z_METADATA SET Z_VALUE = '25' WHERE Z_KEY = 'version';";
    EXPECT_EQ(sqlite3_exec(db, later, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  BWLibraryMigrationUtil::setDataVersion(24);
  EXPECT_TRUE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kIncompatible);
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT laterField FROM BWPodcast WHERE uuid = 'p1'"), "kept");
}

// A store of another model is no older library: nothing tells how its
// entities become ours, and inferring it would drop every table it has.
TEST_F(BWLibraryMigrationTest, AStoreOfAnotherModelIsSetAsideWithItsRowsNotMigrated) {
  auto attribute = plat::Value::dictionary();
  attribute->setEntry("name", plat::Value::string("text"));
  attribute->setEntry("type", plat::Value::string("string"));
  auto entity = plat::Value::dictionary();
  entity->setEntry("name", plat::Value::string("Note"));
  entity->setEntry("attributes", plat::Value::array({attribute}));
  auto root = plat::Value::dictionary();
  root->setEntry("name", plat::Value::string("Notes"));
  root->setEntry("version", plat::Value::int64(1));
  root->setEntry("entities", plat::Value::array({entity}));
  auto foreign = ObjectModel::fromValue(*root);
  ASSERT_TRUE(foreign.ok()) << foreign.status().toString();
  {
    auto c = StoreCoordinator::open(*foreign, BWDB::libraryPath());
    ASSERT_TRUE(c.ok()) << c.status().toString();
    auto ctx = ObjectContext::create(ObjectContext::ConcurrencyType::kPrivateQueue, *c);
    ctx->performAndWait([&] {
      (*ctx->insertObject("Note"))->setValue("text", plat::Value::string("kept"));
      ASSERT_TRUE(ctx->save().ok());
    });
  }
  BWLibraryMigrationUtil::setDataVersion(24);
  EXPECT_TRUE(BWLibraryMigrator::needsMigration());
  EXPECT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kIncompatible);
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT text FROM Note"), "kept");
}

TEST_F(BWLibraryMigrationTest, ADamagedOrForeignLibraryFileTakesTheBackupPathUntouched) {
  makeCurrentLibrary();
  const std::string store = bytes(BWDB::libraryPath());
  ASSERT_GT(store.size(), 8192u);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", std::string()},
      {"not a database", std::string(5000, 'x')},
      {"a header over garbage", store.substr(0, 100) + std::string(8000, '\xff')},
      {"cut in half", store.substr(0, store.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(BWDB::libraryWalPath());
    fs::remove(BWDB::libraryShmPath());
    { std::ofstream(BWDB::libraryPath(), std::ios::binary | std::ios::trunc) << c.bytes; }
    BWLibraryMigrationUtil::setDataVersion(24);
    EXPECT_TRUE(BWLibraryMigrator::needsMigration());
    EXPECT_EQ(BWLibraryMigrator::runGraphstoreMigration(), BWLibraryMigrator::GraphstoreResult::kIncompatible);
    EXPECT_EQ(bytes(BWDB::libraryPath()), c.bytes);
  }
}

}  // namespace
