#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using time_point = GXWifiTileHeaderDatabase::time_point;
time_point at(double seconds) { return time_point(gx::chrono::ZFAbsoluteTimeClock::duration(seconds)); }

GXWifiTileHeaderEntry header(int32_t x, int32_t y, double generated = 1000.9, int64_t age = 604800) {
  return GXWifiTileHeaderEntry(x, y, 10.0, 20.0, 0.05, 0.05, 12.5, -3.0, 80.0, at(generated), age, 3,
                               0xF000000000000001ULL, 1234, at(2000.2), at(3000.7));
}

class TileHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = GXTestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    headers = std::make_unique<GXWifiTileHeaderDatabase>("WifiTileHeader", path);
    ASSERT_TRUE(headers->isConnected());
  }
  std::string path;
  std::unique_ptr<GXWifiTileHeaderDatabase> headers;
};

TEST_F(TileHeaderTest, SchemaAndTheProcessWideFile) {
  EXPECT_EQ(GXSqliteCli(path, "SELECT name || ':' || type || ':' || pk FROM pragma_table_info('WifiTileHeader')"),
            "TileX:INTEGER:1\nTileY:INTEGER:2\nSouthwestLatitude:FLOAT:0\nSouthwestLongitude:FLOAT:0\n"
            "DeltaLatitude:FLOAT:0\nDeltaLongitude:FLOAT:0\nAltitude:FLOAT:0\nMinimumAltitude:FLOAT:0\n"
            "MaximumAltitude:FLOAT:0\nGenerationTimestamp:INTEGER:0\nExpirationAge:INTEGER:0\nVersion:INTEGER:0\n"
            "Flags:INTEGER:0\nNumberOfIndexEntries:INTEGER:0\nAccessTimestamp:INTEGER:0\n"
            "TrinketSyncTimestamp:INTEGER:0\n");
  ASSERT_TRUE(GXWifiTileHeaderDatabase::instance().isConnected());
  EXPECT_EQ(GXWifiTileHeaderDatabase::instance().database()->getFilename(),
            GXDaemonCache::getCacheDirectory() + "cache_encryptedB.db");
}

TEST_F(TileHeaderTest, SaveReplacesAndTruncates) {
  struct Case {
    double generated;
    int64_t age;
    double generatedBack;
    int64_t ageBack;
  } cases[] = {{1000.9, 604800, 1000.0, 604800}, {-1.5, 4294967297LL, -1.0, 1}, {5.0, -2, 5.0, -2}};
  for (const Case& c : cases) {
    ASSERT_TRUE(headers->saveWifiTileHeader(header(500, 1000, c.generated, c.age)));
    auto back = headers->selectByTileXY({500, 1000});
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->getGenerationTimestamp().time_since_epoch().count(), c.generatedBack);
    EXPECT_EQ(back->getExpirationAge(), c.ageBack);
    EXPECT_EQ(back->getFlags(), 0xF000000000000001ULL);
    EXPECT_EQ(back->getAccessTimestamp().time_since_epoch().count(), 2000.0);
    EXPECT_EQ(back->getTrinketSyncTimestamp().time_since_epoch().count(), 3000.0);
    EXPECT_EQ(back->getNumberOfIndexEntries(), 1234);
    EXPECT_EQ(back->getTileId(), TileId(0, 500, 1000));
  }
  EXPECT_EQ(headers->selectAll().size(), 1u);
  EXPECT_EQ(headers->countTileHeaders(), 1);
  ASSERT_TRUE(headers->saveWifiTileHeader(header(1000, 1000)));
  EXPECT_EQ(headers->countTileHeaders(), 2);
}

TEST_F(TileHeaderTest, MissingRowsAndTimestampUpdates) {
  EXPECT_TRUE(headers->deleteByTileXY({1, 2}));
  EXPECT_TRUE(headers->updateAccessTimestampByTileXY(at(5), {1, 2}));
  EXPECT_FALSE(headers->selectByTileXY({1, 2}).has_value());
  EXPECT_FALSE(headers->selectAccessTimestampByTileXY({1, 2}).has_value());
  ASSERT_TRUE(headers->saveWifiTileHeader(header(1, 2)));
  EXPECT_TRUE(headers->updateAccessTimestampByTileXY(at(7777.9), {1, 2}));
  EXPECT_TRUE(headers->updateTrinketSyncTimestampByTileXY(at(8888), {1, 2}));
  EXPECT_TRUE(headers->updateGenerationTimestampByTileXY(at(9999), {1, 2}));
  EXPECT_EQ(headers->selectAccessTimestampByTileXY({1, 2})->time_since_epoch().count(), 7777);
  EXPECT_EQ(headers->selectTrinketSyncTimestampByTileXY({1, 2})->time_since_epoch().count(), 8888);
  EXPECT_EQ(headers->selectByTileXY({1, 2})->getGenerationTimestamp().time_since_epoch().count(), 9999);
  EXPECT_THROW(headers->updateTimestampByTileXY(at(1), {1, 2}, "Version"), std::logic_error);
  EXPECT_TRUE(headers->deleteByTileXY({1, 2}));
  EXPECT_EQ(headers->countTileHeaders(), 0);
}

TEST(TileHeaderUnconnectedTest, EveryOperationFailsQuietly) {
  GXWifiTileHeaderDatabase headers("WifiTileHeader", "/nonexistent/folder/x.db");
  EXPECT_FALSE(headers.isConnected());
  EXPECT_FALSE(headers.saveWifiTileHeader(header(1, 2)));
  EXPECT_EQ(headers.countTileHeaders(), 0);
  EXPECT_TRUE(headers.selectAll().empty());
  EXPECT_FALSE(headers.deleteByTileXY({1, 2}));
  EXPECT_THROW(headers.openTransaction(), GXNoSqliteConnectionError);
  // The column check comes before the connection check.
  EXPECT_THROW(headers.updateTimestampByTileXY(at(1), {1, 2}, "Version"), std::logic_error);
}

TEST(TileHeaderJsonTest, Members) {
  std::ostringstream out;
  {
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    write_value(slot, header(1, 2));
  }
  EXPECT_EQ(out.str(),
            R"({"x":1,"y":2,"southwestLatitude":10,"southwestLongitude":20,"deltaLatitude":0.05,)"
            R"("deltaLongitude":0.05,"generationTimestamp":     1000.900,"version":3,"altitude":12.5,)"
            R"("minimum_altitude":-3,"maximum_altitude":80,"expiration_age":604800,)"
            R"("accessTimestamp":     2000.200,"flags":17293822569102704641})");
}

}  // namespace
