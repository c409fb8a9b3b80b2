#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));

// The factory file ships with the system: lay one out before anything opens it.
class Root : public plat::testing::PlatformRootEnvironment {
 public:
  Root() : PlatformRootEnvironment(true) {}
  void prepare() override {
    const std::string support = GXDaemonCache::getFrameworkSupportDirectory();
    GXCommonCreateDirectoryPath(support.c_str(), getuid(), getgid());
    {
      GXSqliteDatabase::SqliteProperties p;
      p.path = support + "factory.db";
      GXWifiVodeduzuZatabase table("WifiLocation", p, -1);
      GXTypeLocation l;
      l.coordinate = {37, -122};
      l.horizontalAccuracy = 40;
      l.timestamp = 10;
      table.save(GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(0xF1), l, 10, 1, 50, 0));  // factory only
      table.save(GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(0xB0), l, 11, 1, 50, 0));  // in both
    }
    // A cache file of an older build whose key is no ROWID alias, holding rows
    // without a MAC.
    const std::string cache = GXDaemonCache::getCacheDirectory();
    GXCommonCreateDirectoryPath(cache.c_str(), getuid(), getgid());
    GXSqliteCli(cache + "cache_encryptedB.db",
                "CREATE TABLE WifiLocation (MAC INTEGER PRIMARY KEY DESC, Channel INTEGER, InfoMask INTEGER, "
                "Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, HorizontalAccuracy FLOAT, Altitude FLOAT, "
                "VerticalAccuracy FLOAT, Speed FLOAT, Course FLOAT, Confidence INTEGER, Score INTEGER, Reach INTEGER); "
                "INSERT INTO WifiLocation (MAC, Score) VALUES ('', 5), (NULL, 6), (42, 7);");
  }
};

[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new Root());

std::string factoryFile() { return GXDaemonCache::getFrameworkSupportDirectory() + "factory.db"; }

GXWifiVodeduzuZatabaseEntry entry(uint64_t mac, int score) {
  GXTypeLocation l;
  l.coordinate = {37.001, -122};
  l.horizontalAccuracy = 20;
  l.timestamp = 100;
  return GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(mac), l, score, 6, 60, 0);
}

TEST(WifiRepositoryTest, FirstUseDeletesRowsWithoutAMac) {
  const std::string cache = GXDaemonCache::getCacheDirectory() + "cache_encryptedB.db";
  auto& repository = GXWifiAccessPointLocationRepository::instance();
  EXPECT_EQ(&repository, &GXWifiAccessPointLocationRepository::instance());
  EXPECT_EQ(GXSqliteCli(cache, "SELECT MAC FROM WifiLocation"), "42\n");
  EXPECT_TRUE(repository.selectWhereMacAddressIsEmpty().empty());
}

TEST(WifiRepositoryTest, LooksUpTheProtectedCacheFirstThenTheFactory) {
  auto& repository = GXWifiAccessPointLocationRepository::instance();
  ASSERT_NE(repository.factoryDatabase(), nullptr);
  ASSERT_TRUE(repository.save(entry(0xB0, 99)));
  ASSERT_TRUE(repository.save(entry(0xC0, 98)));
  EXPECT_EQ(repository.findByMacAddress(transit::GXMacAddress(0xF1))->getScore(), 10);
  EXPECT_EQ(repository.findByMacAddress(transit::GXMacAddress(0xB0))->getScore(), 99);
  EXPECT_FALSE(repository.findByMacAddress(transit::GXMacAddress(0xD0)).has_value());
  auto found = repository.findByMacAddresses({transit::GXMacAddress(0xF1), transit::GXMacAddress(0xB0),
                                              transit::GXMacAddress(0xD0), transit::GXMacAddress(0xF1)});
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at(transit::GXMacAddress(0xB0)).getScore(), 99);
  EXPECT_TRUE(repository.findByMacAddresses({}).empty());

  // No write reaches the factory file.
  struct stat before {};
  ASSERT_EQ(::stat(factoryFile().c_str(), &before), 0);
  const std::string rows = GXSqliteCli(factoryFile(), "SELECT MAC, Score FROM WifiLocation ORDER BY MAC");
  EXPECT_TRUE(repository.blacklistAPByScore(transit::GXMacAddress(0xF1)));
  EXPECT_TRUE(repository.blacklistAPByScore(transit::GXMacAddress(0xB0)));
  EXPECT_TRUE(repository.deleteByTimestampLessThan(1000));
  repository.clearLocations();
  EXPECT_EQ(GXSqliteCli(factoryFile(), "SELECT MAC, Score FROM WifiLocation ORDER BY MAC"), rows);
  EXPECT_EQ(rows, "176|11\n241|10\n");
  EXPECT_EQ(repository.count(), 0u);
  EXPECT_EQ(repository.findByMacAddress(transit::GXMacAddress(0xB0))->getScore(), 11);
}

TEST(WifiRepositoryTest, DropsTheOlderClassAFile) {
  const std::string file = GXTestDatabasePath("classA_encryptedA");
  {
    GXSqliteDatabase::SqliteProperties p;
    p.path = file;
    p.maintainsCounts = true;
    GXWifiVodeduzuZatabase table("WifiLocation", p, -1);
    ASSERT_TRUE(table.save(entry(1, 1)));
  }
  GXWifiAccessPointLocationRepository repository("WifiLocation", false, GXTestDatabasePath("unused"));
  repository.dropTablesFromClassADatabase(file);
  EXPECT_EQ(GXSqliteCli(file, "SELECT name FROM sqlite_master WHERE name LIKE 'WifiLocation%'"), "");
  EXPECT_THROW(repository.dropTablesFromClassADatabase("/nonexistent/folder/x.db"), GXNoSqliteConnectionError);
}

}  // namespace
