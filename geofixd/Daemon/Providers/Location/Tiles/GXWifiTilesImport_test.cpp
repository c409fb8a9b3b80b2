/*
 * Runs the import and the later deletion against real files in a scratch directory, using the
 * tiles manager fixture. The first test mixes a good tile, a cut one and four names that are not
 * tiles, then checks the returned map, the log and what is left on disk. The second calls the
 * deletion alone with a map built by hand.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTilesImport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using ::testing::HasSubstr;
using ::testing::Not;
using time_point = GXITileHeaderEntry::time_point;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

class WifiTilesImportTest : public GXTilesManagerFixture {
 protected:
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    useClosedServers();
    state->storefront = "143455-2,29";
  }
};

// lstat does not follow links, so a dangling link would still count as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST_F(WifiTilesImportTest, NamesAreSortedOutTilesSavedAndAFailedSaveLeavesTheFile) {
  wifiTables = true;
  makeIndexed();
  const std::string dir = root + "/import";
  ::mkdir(dir.c_str(), 0700);
  // The generator's default grid index, with the corner it names.
  writeTile(dir + "/t00000042",
            "t.wifi_tile([('02:00:00:00:00:01', (1, 2, 3, 4))], header={'corner': (33.4567, 165.6789)})");
  // Cutting four bytes leaves the only 10-byte access point record incomplete, so the name passes
  // but the save fails.
  writeTile(dir + "/t00000043", "t.wifi_tile([('02:00:00:00:00:01', (1, 2, 3, 4))])[:-4]");
  // The first name has seven digits instead of eight and the second a foreign ending: both are
  // deleted. The last two are kept.
  for (const char* name : {"t0000042", "t00000042.gz", "t00000042.plist", "foo.ignore"})
    std::ofstream(dir + "/" + name) << "x";

  GXLogFileCapture log(root + "/import.log");
  const auto imported = in([&] { return manager->addWifiTilesInDirectoryToDatabase(dir, 1000); });
  const std::string text = log.text();
  ASSERT_EQ(imported.size(), 1u) << text;
  EXPECT_EQ(imported.begin()->first, dir + "/t00000042");
  // The grid index follows from the corner in ten-thousandths of a degree: 165.6789 + 180 gives
  // 3456789 for x, and 33.4567 + 90 gives 1234567 for y.
  EXPECT_EQ(imported.begin()->second.getX(), 3456789);
  EXPECT_EQ(imported.begin()->second.getY(), 1234567);
  EXPECT_THAT(text, HasSubstr("\"_msg\":\"Failed to save wifi tile in to database.\",\"filename\":\"t00000043\""));
  EXPECT_THAT(text, Not(HasSubstr("\"filename\":\"t00000042\"")));
  EXPECT_THAT(text, HasSubstr("Ignoring file- plist."));
  EXPECT_TRUE(exists(dir + "/t00000042"));  // deleteImportedWifiTileFiles takes it
  EXPECT_TRUE(exists(dir + "/t00000043"));
  EXPECT_FALSE(exists(dir + "/t0000042"));
  EXPECT_FALSE(exists(dir + "/t00000042.gz"));
  EXPECT_TRUE(exists(dir + "/t00000042.plist"));
  EXPECT_TRUE(exists(dir + "/foo.ignore"));
}

TEST_F(WifiTilesImportTest, ImportedFilesGoWithTheirPropertyFiles) {
  makeIndexed();
  const std::string a = root + "/t00000001";
  const std::string b = root + "/t00000002";
  // The contents need not be tiles, because the deletion goes by the paths in the map alone. The
  // second file has no property file, which covers the case where there is none to remove.
  for (const std::string& path : {a, a + ".plist", b}) std::ofstream(path) << "x";
  const GXWifiTileHeaderEntry header(1, 2, 0, 0, 0.05, 0.05, 0, 0, 0, time_point(), 0, 381, 0, 1, time_point(),
                                     time_point());
  silo->sync([&] { manager->deleteImportedWifiTileFiles({{a, header}, {b, header}}); });
  EXPECT_FALSE(exists(a));
  EXPECT_FALSE(exists(a + ".plist"));
  EXPECT_FALSE(exists(b));
}

}  // namespace
