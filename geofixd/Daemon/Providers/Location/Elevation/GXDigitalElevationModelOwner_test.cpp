// The elevation model as an owner uses it: availability files and elevation
// tiles written by the generator, a real tiles manager in its own silo, and
// the availability file downloaded from the HTTPS test peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestTileServer.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using DEM = GXDigitalElevationModel;
using plat::testing::eventually;

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The square of (37.26, -122.04) is available; its tile's corner is 37.2, -122.1.
constexpr double kLat = 37.26, kLon = -122.04;
const char* const kAvailable = "g.avl_file([(37.26, -122.04), (37.36, -122.04)])";

class ElevationModelTest : public GXTilesManagerFixture {
 protected:
  static void SetUpTestSuite() {
    tiles_ = new GXTestTileServer();
  }
  static void TearDownTestSuite() {
    delete tiles_;
    tiles_ = nullptr;
  }
  void SetUp() override {
    wifiRanBefore = GXServiceVendor::isServiceRunning("GXWifiService");
    // The Wi-Fi service reads its recording once, when it is made (each test
    // runs in a process of its own): associated or not.
    const char* recording = "/var/mobile/Library/geofixd/elevation-wifi.plist";
    using V = plat::Value;
    auto network = V::dictionary({{"BSSID", V::string("00:11:22:33:44:55")}, {"SSID_STR", V::string("dem")},
                                  {"CHANNEL", V::int32(6)}, {"RSSI", V::int32(-50)}, {"AGE", V::int32(0)}});
    ASSERT_TRUE(GXTestWritePlist(recording, associated ? V::dictionary({{"Interface", V::string("en0")},
                                                                        {"Power", V::boolean(true)},
                                                                        {"Associated", network}})
                                                       : V::dictionary({{"Interface", V::string("en0")},
                                                                        {"Power", V::boolean(true)}})));
    ASSERT_TRUE(GXDaemonSettings::instance()->set("WifiRecording", std::string(recording)));
    // The client manager the model follows, started before the model subscribes.
    ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
    GXClientManagerAdapter::getSilo()->sync([] {});
    GXTilesManagerFixture::SetUp();
    tiles_->trust();
    reachable = true;
    GXFileUpdate::setReachabilitySourceForTesting([] {
      return reachable ? GXDaemonStatus_Type::kReachabilityLarge : GXDaemonStatus_Type::kReachabilityUnavailable;
    });
    // A server folder of the test's own: the daemon cache remembers each URL's last update.
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    useServers(tiles_->url("/files/" + name_), "");
  }
  void TearDown() override {
    if (model) modelSilo->sync([&] { model.reset(); });
    GXClientManagerAdapter::getSilo()->sync([] {});
    GXFileUpdate::setReachabilitySourceForTesting(nullptr);
    GXTilesManagerFixture::TearDown();
  }
  void makeModel() {
    makeIndexed();
    modelSilo->sync([&] { model = std::make_unique<DEM>(modelSilo, manager.get(), 7); });
    std::filesystem::create_directories(model->avlDirectory());
    std::filesystem::remove(avlPath());
  }
  std::string avlPath() const { return model->avlDirectory() + DEM::kAvlFileName; }
  // Writes what the generator's expression (module `g`) makes to `path`.
  static void generate(const std::string& path, const std::string& expression, bool gz = false) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string bytes = gz ? "gzip.compress(" + expression + ")" : expression;
    const std::string script = "import gzip, sys; sys.path.insert(0, " +
                               plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
                               "); import gx_tile_files as g; open(" + plat::testing::pythonQuoted(path) +
                               ", 'wb').write(" + bytes + ")";
    plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
  }
  // The elevation tile of the tile at (37.2, -122.1): 300 x 300 cells of code
  // 10 (10 m), or the payload given; or that of the tile whose corner is
  // given, in the file named.
  void writeDemTile(const std::string& payload = "g.dem_payload(300, 300, g.dem_runs([(45000, 10), (45000, 10)]), "
                                                 "min_lat=37.2, min_lon=-122.1)",
                    double cornerLat = 37.2, double cornerLon = -122.1, const std::string& name = "t00000001") {
    TileId id(GXTilesManager_Type::kTileTypeDem);
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, cornerLat + 0.05, cornerLon + 0.05, 0.1, 0.1,
                                                          TileId::kNoKey);
    generate(root + "/adsf/" + name, "g.dem_tile(" + payload + ", header={'y': " + std::to_string(id.tileY) +
                                           ", 'x': " + std::to_string(id.tileX) + ", 'corner': (" +
                                           std::to_string(cornerLat) + ", " + std::to_string(cornerLon) +
                                           "), 'delta': (0.1, 0.1)})");
  }
  GXTypeLocation at(double lat, double lon, double timestamp = 1000, double speed = 1) {
    GXTypeLocation l;
    l.coordinate = {lat, lon};
    l.timestamp = timestamp;
    l.speed = speed;
    l.horizontalAccuracy = 5;
    return l;
  }
  bool lookup(GXTypeLocation& l, int32_t& reliability) {
    bool ok = false;
    double undulation = 0;
    modelSilo->sync([&] { ok = model->getAltitude(l, reliability, undulation); });
    return ok;
  }
  // The elevation tile's name on the server.
  static std::string serverName(double lat, double lon) {
    TileId id(GXTilesManager_Type::kTileTypeDem);
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, lat, lon, 0.1, 0.1, TileId::kNoKey);
    return id.getServerFileName();
  }
  // The elevation paths the peer was asked for, in order.
  std::vector<std::string> asked() {
    const std::string out = root + "/asked.txt";
    plat::testing::runOrThrow(plat::testing::python3() +
                              " -c \"import json, ssl, urllib.request; "
                              "asked = json.load(urllib.request.urlopen('" +
                              tiles_->url("/files-asked") +
                              "', context=ssl._create_unverified_context())); "
                              "open(" +
                              plat::testing::pythonQuoted(out) +
                              ", 'w').write(chr(10).join(a for a in asked if a.startswith('" + servedPath() +
                              "/')))\"");
    std::vector<std::string> paths;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line.find(DEM::kAvlDownloadName) == std::string::npos) paths.push_back(line);
    return paths;
  }
  bool available(double lat, double lon, bool& needsDownload) {
    bool result = false;
    modelSilo->sync([&] { result = model->isTileAvailableBasedOnAvlFile(avlPath(), lat, lon, needsDownload); });
    return result;
  }

  static GXTestTileServer* tiles_;
  static inline std::atomic<bool> reachable{true};
  std::string name_;
  // Where the elevation server's files are, and their paths as the peer logs them.
  std::string served() const { return tiles_->files() + "/" + name_ + "/3/v2"; }
  std::string servedPath() const { return "/" + name_ + "/3/v2"; }
  // The owner's silo (the manager has its own).
  std::shared_ptr<GXSilo> modelSilo = GXDispatchSilo::create("ElevationModelTestSilo");
  std::unique_ptr<DEM> model;
  bool associated = false;
  bool wifiRanBefore = false;
};

GXTestTileServer* ElevationModelTest::tiles_ = nullptr;

TEST_F(ElevationModelTest, AvailabilityBitsAndTheirFailures) {
  makeModel();
  struct Case {
    const char* name;
    std::string file;
    double lat, lon;
    bool available, needsDownload;
    const char* logged;
  } cases[] = {
      {"the square's bit", kAvailable, kLat, kLon, true, false, "DEM,finished"},
      {"another square of the band", kAvailable, 37.46, kLon, false, false, nullptr},
      {"magic after 300 bytes", "g.avl_file([(37.26, -122.04)], prefix=bytes(300))", kLat, kLon, true, false, nullptr},
      {"magic after 600 bytes", "g.avl_file([(37.26, -122.04)], prefix=bytes(600))", kLat, kLon, false, true, nullptr},
      {"latitude at maxLat", kAvailable, 45, kLon, false, true, nullptr},
      {"latitude below minLat", kAvailable, 29.95, kLon, false, true, nullptr},
      {"bin size 0.25", "g.avl_file([(37.26, -122.04)], binsize=0.25)", kLat, kLon, false, true,
       "spacing unexpected,0.2,re-download needed"},
      {"version 2: unavailable, no download", "g.avl_file([(37.26, -122.04)], version=2)", kLat, kLon, false, false,
       "version does not match"},
      {"bitmap shorter than the square", "g.avl_file([(37.26, -122.04)], data_size=1000)", kLat, kLon, false, true,
       "is larger than the data available"},
      {"bitmap cut", "g.avl_file([(37.26, -122.04)])[:5000]", kLat, kLon, false, true, "unable to get data byte"},
      {"header cut", "g.avl_file()[:120]", kLat, kLon, false, true, "availability file - expiration age"},
      {"expired more than a day ago: the bit still holds",
       "g.avl_file([(37.26, -122.04)], timestamp=time.time() - 978307200 - 3 * 86400, expiration_age=3600)", kLat,
       kLon, true, true, "has expired - redownload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    generate(avlPath(), "(lambda time: " + c.file + ")(__import__('time'))");
    GXLogCapture log;
    bool needsDownload = false;
    EXPECT_EQ(available(c.lat, c.lon, needsDownload), c.available);
    EXPECT_EQ(needsDownload, c.needsDownload);
    if (c.logged != nullptr) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos);
    }
  }
  std::filesystem::remove(avlPath());
  bool needsDownload = false;
  EXPECT_FALSE(available(kLat, kLon, needsDownload));
  EXPECT_TRUE(needsDownload);
}

TEST_F(ElevationModelTest, AvailabilityCrc) {
  makeModel();
  struct Case {
    const char* name;
    std::string file;
    bool ok;
  } cases[] = {
      {"good", kAvailable, true},
      {"wrong crc", "g.avl_file([(37.26, -122.04)], crc=1)", false},
      {"bitmap cut", "g.avl_file([(37.26, -122.04)])[:-1]", false},
      {"header length 100", "g.avl_file([(37.26, -122.04)], header_length=100)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    generate(avlPath(), c.file);
    EXPECT_EQ(DEM::checkAvlCRC(avlPath()), c.ok);
  }
  EXPECT_FALSE(DEM::checkAvlCRC(avlPath() + ".missing"));
}

TEST_F(ElevationModelTest, CachedAvailabilityReadsTheFileOncePerSquare) {
  makeModel();
  const auto check = [&](double lat, double lon) {
    bool a = false, n = false;
    modelSilo->sync([&] { model->isTileAvailable(lat, lon, a, n); });
    return std::make_pair(a, n);
  };
  generate(avlPath(), kAvailable);
  {
    GXLogCapture log;
    EXPECT_EQ(check(kLat, kLon), std::make_pair(true, false));
    EXPECT_EQ(check(kLat + 0.01, kLon + 0.01), std::make_pair(true, false));  // same square
    EXPECT_EQ(check(37.46, kLon), std::make_pair(false, false));
    EXPECT_EQ(check(37.46, kLon), std::make_pair(false, false));
    EXPECT_EQ(count(log.text(), "DEM,Reading,"), 2u);
  }
  // Expired: unavailable squares read the file every time; available ones are remembered.
  generate(avlPath(), "g.avl_file([(37.36, -122.04)], timestamp=0, expiration_age=3600)");
  {
    GXLogCapture log;
    EXPECT_EQ(check(37.56, kLon), std::make_pair(false, true));
    EXPECT_EQ(check(37.56, kLon), std::make_pair(false, true));
    EXPECT_EQ(check(37.36, kLon), std::make_pair(true, true));
    EXPECT_EQ(check(37.36, kLon), std::make_pair(true, false));  // from the key list
    EXPECT_EQ(count(log.text(), "DEM,Reading,"), 3u);
  }
  // Location services off deletes both files; answers already cached stay.
  std::ofstream(model->avlDirectory() + DEM::kAvlDownloadName) << "x";
  modelSilo->sync([&] {
    GXClientManager_Type::NotificationData off;
    off.locationServicesState = 0;
    DEM::onManagerNotification(0, GXClientManager_Type::kNotificationLocationServicesStatus, off, model.get());
  });
  EXPECT_FALSE(std::filesystem::exists(avlPath()));
  EXPECT_FALSE(std::filesystem::exists(model->avlDirectory() + DEM::kAvlDownloadName));
  EXPECT_EQ(check(kLat, kLon), std::make_pair(true, false));
  EXPECT_EQ(check(38.0, kLon), std::make_pair(false, true));  // no file: needs download
}

TEST_F(ElevationModelTest, LookupLoadsTheTileAndReportsHeightAndReliability) {
  writeDemTile();
  makeModel();
  generate(avlPath(), kAvailable);
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon);
  ASSERT_TRUE(lookup(l, reliability));
  EXPECT_NEAR(l.altitude, 10 + 1.3, 1e-9);  // code 10 x 1 m + 0, plus 1.3 m
  EXPECT_NEAR(l.verticalAccuracy, 2, 1e-9);
  EXPECT_EQ(reliability, DEM::kReliabilityNormal);
  EXPECT_EQ(model->fTile.header.nrows, 42);  // the window only

  struct Case {
    const char* name;
    int32_t motion;
    double speed;
    double uncertainty;
    int32_t reliability;
    bool filtered;
  } cases[] = {
      {"walking", 4, 1, 2, DEM::kReliabilityNormal, false},
      {"running", 8, 3, 2, DEM::kReliabilityHigh, false},
      {"driving at 23 m/s", 5, 23, 5, DEM::kReliabilityHigh, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modelSilo->sync([&] { model->updateMotion(c.motion, 2); });
    GXLogCapture log;
    GXTypeLocation m = at(kLat, kLon, 1001, c.speed);
    ASSERT_TRUE(lookup(m, reliability));
    EXPECT_NEAR(m.verticalAccuracy, c.uncertainty, 1e-9);
    EXPECT_EQ(reliability, c.reliability);
    EXPECT_NE(log.text().find(c.filtered ? "IsFiltered,1" : "IsFiltered,0"), std::string::npos);
  }
  // A descent hold: at least 40 m and reliability 2.
  modelSilo->sync([&] {
    model->fAltitudeFilter.descentHold = true;
    model->fAltitudeFilter.holdStart = {kLat, kLon, 5000, 1001};
  });
  GXTypeLocation held = at(kLat, kLon, 1002, 1);
  ASSERT_TRUE(lookup(held, reliability));
  EXPECT_EQ(held.verticalAccuracy, 40);
  EXPECT_EQ(reliability, DEM::kReliabilityHold);

  // One second ahead: due north at 10 m/s.
  GXTypeLocation moving = at(kLat, kLon, 1003, 10), ahead;
  moving.course = 0;
  double undulation = 0;
  bool ok = false;
  modelSilo->sync([&] { ok = model->getAltitude1sAhead(moving, ahead, reliability, undulation); });
  EXPECT_TRUE(ok);
  EXPECT_NEAR(ahead.coordinate.latitude, kLat + 10 / 111000.0, 2e-6);
  EXPECT_EQ(ahead.timestamp, 1004);
  EXPECT_NEAR(undulation, -32.5, 1e-9);
  {
    // The window's northern edge is off it (an on-grid lookup reset the skip
    // count): the tile is loaded again.
    const auto& h = model->fTile.header;
    GXTypeLocation edge = at(h.minLatitude + h.cellsize * h.nrows, kLon, 1000);
    GXLogCapture log;
    EXPECT_TRUE(lookup(edge, reliability));
    const std::string text = log.text();
    EXPECT_NE(text.find("DEM,not on the current in-memory tile"), std::string::npos);
    EXPECT_EQ(count(text, "DEM,loadTile,lat"), 1u);
  }
}

// A tile on disk whose payload fails its check is deleted through the tiles
// manager, so that it is fetched again, and answers nothing meanwhile.
TEST_F(ElevationModelTest, ADamagedTileIsDeletedSoThatItIsFetchedAgain) {
  writeDemTile("g.dem_payload(300, 300, g.dem_runs([(45000, 10), (45000, 10)]), min_lat=37.2, min_lon=-122.1, "
               "crc=1)");
  makeModel();
  generate(avlPath(), kAvailable);
  const auto known = [&] {
    return in([&] {
      std::string path;
      bool accessible = false;
      return manager->rawAccess().getRawTileFile(GXTilesManager_Type::kTileTypeDem, kLat, kLon, path, accessible);
    });
  };
  ASSERT_TRUE(known());
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon);
  EXPECT_FALSE(lookup(l, reliability));
  EXPECT_FALSE(pathExists(root + "/adsf/t00000001"));
  EXPECT_FALSE(known());
}

TEST_F(ElevationModelTest, AFlatTileAnswersOnceItIsInMemory) {
  // No cell codes: the window cut refuses it, so the first lookup fails and
  // the whole grid stays in memory for the next ones.
  writeDemTile("g.dem_payload(300, 300, b'', min_lat=37.2, min_lon=-122.1, min_height=50, max_height=50)");
  makeModel();
  generate(avlPath(), kAvailable);
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon);
  EXPECT_FALSE(lookup(l, reliability));
  for (int i = 0; i < 2; ++i) {
    l = at(kLat, kLon, 1001 + i);
    ASSERT_TRUE(lookup(l, reliability)) << i;
    EXPECT_NEAR(l.altitude, 50 + 1.3, 1e-9);
  }
}

TEST_F(ElevationModelTest, LookupsAtTheWindowsEdgesAnswerAsTheWholeTile) {
  // Heights rise by 2 m a cell to the north and to the east; the accuracy
  // is small enough for the neighbourhood's spread to set the uncertainty.
  writeDemTile("g.dem_payload(300, 300, bytes(min(r + c, 249) for r in range(300) for c in range(300)), "
               "min_lat=37.2, min_lon=-122.1, max_height=498, height_scale=2, height_accuracy=0.5)");
  makeModel();
  generate(avlPath(), kAvailable);
  DEM::GXDEMTile whole;
  bool deleteOnFailure = false;
  ASSERT_TRUE(DEM::readGXDEMTileFromFile(whole, root + "/adsf/t00000001", deleteOnFailure));
  const double cell = whole.header.cellsize;
  const auto point = [&](double row, double col) {
    return std::pair{whole.header.minLatitude + row * cell, whole.header.minLongitude + col * cell};
  };
  // Loaded at cell (30, 30), the window holds rows and columns 9 to 50.
  struct Case {
    const char* name;
    double row, col;
  } cases[] = {
      {"inside", 30.5, 40.5},
      {"the window's easternmost column", 30.5, 50.5},
      {"the window's northernmost row", 50.5, 30.5},
      {"the window's north-east cell", 50.5, 50.5},
      {"the window's westernmost column", 30.5, 9.5},
      {"the window's southernmost row", 9.5, 30.5},
      {"the tile's north-east cell", 299.5, 299.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::pair<double, double> centre = point(30.5, 30.5);
    bool loaded = false, downloadNeeded = false;
    modelSilo->sync([&] { loaded = model->loadTile(centre.first, centre.second, downloadNeeded); });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(model->fTile.header.ncols, 42);
    const auto [lat, lon] = point(c.row, c.col);
    double altitude = 0, uncertainty = 0;
    ASSERT_TRUE(DEM::getAltitude(whole, lat, lon, altitude, uncertainty));
    // A point the window cannot answer for loads the tile again, after the
    // lookups that skip loading.
    int32_t reliability = 0;
    GXTypeLocation l;
    bool found = false;
    for (int i = 0; i < 8 && !found; ++i) {
      l = at(lat, lon);
      found = lookup(l, reliability);
    }
    ASSERT_TRUE(found);
    EXPECT_NEAR(l.altitude, altitude + 1.3, 1e-6);
    EXPECT_NEAR(l.verticalAccuracy, uncertainty, 1e-6);
  }
}

TEST_F(ElevationModelTest, TilesAtTheAntimeridianAnswerEveryLookup) {
  // Windows that reach the 180th meridian, from the west and from the east.
  struct Case {
    const char* name;
    double corner, longitude;
  } cases[] = {{"west of it", 179.9, 179.999}, {"east of it", -180, -179.999}};
  std::string squares;
  for (const Case& c : cases) {
    writeDemTile("g.dem_payload(300, 300, g.dem_runs([(45000, 10), (45000, 10)]), min_lat=37.2, min_lon=" +
                     std::to_string(c.corner) + ")",
                 37.2, c.corner, c.corner > 0 ? "t00000001" : "t00000002");
    squares += "(37.26, " + std::to_string(c.longitude) + "), ";
  }
  makeModel();
  generate(avlPath(), "g.avl_file([" + squares + "])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GXLogCapture log;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      int32_t reliability = 0;
      GXTypeLocation l = at(37.26, c.longitude, 1000 + i);
      ASSERT_TRUE(lookup(l, reliability));
      EXPECT_NEAR(l.altitude, 11.3, 1e-9);
    }
    const std::string text = log.text();
    EXPECT_EQ(count(text, "DEM,loadTile,lat"), 1u);
    EXPECT_EQ(count(text, "ERROR"), 0u) << text;
  }
}

TEST_F(ElevationModelTest, ANeededTileIsRequestedDownloadedAndLoadedOnTheEighthLookup) {
  makeModel();  // no elevation tile on disk yet; the peer has it
  writeDemTile();
  std::filesystem::create_directories(served() + std::filesystem::path(serverName(kLat, kLon)).parent_path().string());
  generate(served() + serverName(kLat, kLon) + ".gz",
           "open(" + plat::testing::pythonQuoted(root + "/adsf/t00000001") + ", 'rb').read()", true);
  std::filesystem::remove(root + "/adsf/t00000001");
  generate(avlPath(), kAvailable);
  int32_t reliability = 0;
  {
    GXLogCapture log;
    for (int i = 0; i < 9; ++i) {
      GXTypeLocation l = at(kLat, kLon, 1000 + i);
      EXPECT_FALSE(lookup(l, reliability));
      EXPECT_EQ(l.verticalAccuracy, -1);  // untouched
    }
    const std::string text = log.text();
    EXPECT_EQ(count(text, "DEM,loadTile,lat"), 2u);  // the first and the ninth
    EXPECT_EQ(count(text, "DEM,skipping loadTile query"), 7u);
  }
  ASSERT_TRUE(model->tileNeeded().needed);
  EXPECT_FALSE(model->avlNeeded());

  // At 16 m/s nothing is requested; at walking speed, off Wi-Fi, only the needed tile.
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, 2000, 16), true, false); });
  EXPECT_EQ(model->lastTileRequestTime(), 0);
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, 2000, 1), true, false); });
  EXPECT_EQ(model->lastTileRequestTime(), 2000);
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, 2031, 1), true, false); });
  EXPECT_EQ(model->lastTileRequestTime(), 2000);  // not within 31 s
  ASSERT_TRUE(eventually([&] {
    return in([&] {
      std::string path;
      bool accessible = false;
      return manager->rawAccess().getRawTileFile(GXTilesManager_Type::kTileTypeDem, kLat, kLon, path, accessible);
    });
  }));
  EXPECT_EQ(asked(), std::vector<std::string>{servedPath() + serverName(kLat, kLon) + ".gz"});
  // The next lookup that tries again loads it.
  bool loaded = false;
  GXTypeLocation l;
  for (int i = 0; i < 8 && !loaded; ++i) {
    l = at(kLat, kLon, 3000 + i);
    loaded = lookup(l, reliability);
  }
  ASSERT_TRUE(loaded);
  EXPECT_NEAR(l.altitude, 11.3, 1e-9);
}

class ElevationModelOnWifiTest : public ElevationModelTest {
 protected:
  ElevationModelOnWifiTest() { associated = true; }
};

TEST_F(ElevationModelOnWifiTest, TheAvailableNeighboursNotOnDiskFollow) {
  // The Wi-Fi service read its recording when it was made: an earlier test of
  // this process made it unassociated (ctest runs each test alone).
  if (wifiRanBefore) GTEST_SKIP() << "the Wi-Fi service runs already";
  makeModel();
  // Available: the needed square, the one north of it and the one south-east.
  generate(avlPath(), "g.avl_file([(37.26, -122.04), (37.36, -122.04), (37.16, -121.94)])");
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon, 1000);
  EXPECT_FALSE(lookup(l, reliability));
  ASSERT_TRUE(model->tileNeeded().needed);
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, 2000, 1), true, false); });
  const std::vector<std::string> expected = {servedPath() + serverName(kLat, kLon) + ".gz",
                                             servedPath() + serverName(37.32, -122.08) + ".gz",
                                             servedPath() + serverName(37.12, -121.98) + ".gz"};
  ASSERT_TRUE(eventually([&] { return asked().size() == 3; }));
  std::vector<std::string> got = asked();
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = expected;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ElevationModelOnWifiTest, EachNeighbourIsLookedUpInItsOwnSquare) {
  if (wifiRanBefore) GTEST_SKIP() << "the Wi-Fi service runs already";
  makeModel();
  // From the square at 33.3, the corners a tenth and two tenths south come
  // out as 33.1999... and 33.0999...: the squares 33.2 and 33.1 must be the
  // ones looked up, never 33.1 and 33.0.
  generate(avlPath(), "g.avl_file([(33.36, -122.04), (33.26, -122.04), (33.06, -122.04)])");
  int32_t reliability = 0;
  GXTypeLocation l = at(33.36, kLon, 1000);
  EXPECT_FALSE(lookup(l, reliability));
  ASSERT_TRUE(model->tileNeeded().needed);
  modelSilo->sync([&] { model->downloadIfNeeded(at(33.36, kLon, 2000, 1), true, false); });
  std::vector<std::string> want = {servedPath() + serverName(33.36, kLon) + ".gz",
                                   servedPath() + serverName(33.26, kLon) + ".gz"};
  ASSERT_TRUE(eventually([&] { return asked().size() == 2; }));
  std::vector<std::string> got = asked();
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ElevationModelOnWifiTest, NeighboursAcrossTheAntimeridianAreTheSquaresEastOfIt) {
  if (wifiRanBefore) GTEST_SKIP() << "the Wi-Fi service runs already";
  makeModel();
  // The needed square is the last one west of 180; the squares east of it
  // begin at -180.
  generate(avlPath(), "g.avl_file([(37.26, 179.96), (37.26, -179.96), (37.26, -179.86)])");
  int32_t reliability = 0;
  GXTypeLocation l = at(37.26, 179.96, 1000);
  EXPECT_FALSE(lookup(l, reliability));
  ASSERT_TRUE(model->tileNeeded().needed);
  modelSilo->sync([&] { model->downloadIfNeeded(at(37.26, 179.96, 2000, 1), true, false); });
  std::vector<std::string> want = {servedPath() + serverName(37.26, 179.96) + ".gz",
                                   servedPath() + serverName(37.26, -179.96) + ".gz",
                                   servedPath() + serverName(37.26, -179.86) + ".gz"};
  ASSERT_TRUE(eventually([&] { return asked().size() == 3; }));
  std::vector<std::string> got = asked();
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(ElevationModelTest, TheAvailabilityFileComesThroughTheFileUpdate) {
  makeModel();
  // Served gzip-compressed where the elevation server's address points.
  generate(served() + "/" + DEM::kAvlDownloadName, kAvailable, true);
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon, GXCommonGetCurrentReferenceTime(), 20);
  EXPECT_FALSE(lookup(l, reliability));
  ASSERT_TRUE(model->avlNeeded());
  // At 20 m/s the availability file is still fetched.
  modelSilo->sync([&] {
    model->downloadIfNeeded(l, true, false);
    EXPECT_EQ(model->lastAvlRequestTime(), l.timestamp);
    model->fileUpdate().setNextUpdateTime(GXCommonGetCurrentReferenceTime());  // fetch now
  });
  ASSERT_TRUE(eventually([&] { return model->availabilityUnpacks() == 1; }));
  ASSERT_TRUE(std::filesystem::exists(avlPath()));
  EXPECT_TRUE(DEM::checkAvlCRC(avlPath()));
  bool needsDownload = true;
  EXPECT_TRUE(available(kLat, kLon, needsDownload));
  EXPECT_FALSE(needsDownload);
  EXPECT_EQ(model->retryMultiplier(), 1);
}

TEST_F(ElevationModelTest, ADamagedOrOversizedAvailabilityFileIsDropped) {
  makeModel();
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"wrong crc", "g.avl_file([(37.26, -122.04)], crc=1)"},
      {"over 2 MiB once unpacked", "g.avl_file(bitmap=bytes(3 * 1024 * 1024))"},
  };
  double when = GXCommonGetCurrentReferenceTime();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    generate(served() + "/" + DEM::kAvlDownloadName, c.file, true);
    const int32_t before = model->availabilityUnpacks();
    modelSilo->sync([&] {
      int32_t reliability = 0;
      GXTypeLocation l = at(kLat, kLon, when, 1);
      double undulation = 0;
      model->getAltitude(l, reliability, undulation);
      model->downloadIfNeeded(l, true, false);
      model->fileUpdate().setNextUpdateTime(GXCommonGetCurrentReferenceTime());  // fetch now
    });
    ASSERT_TRUE(eventually([&] { return model->availabilityUnpacks() > before; }));
    EXPECT_FALSE(std::filesystem::exists(avlPath()));
    EXPECT_FALSE(std::filesystem::exists(avlPath() + ".unzip"));
    when += 100;
  }
}

TEST_F(ElevationModelTest, FailedAvailabilityDownloadsRaiseTheRetryMultiplier) {
  // The file update fetches a failed file again 1 to 2 s later: on the manual
  // clock that never comes, so only the failures made below are counted.
  clock.emplace();
  makeModel();  // the peer has no availability file
  int32_t reliability = 0;
  GXTypeLocation l = at(kLat, kLon, GXCommonGetCurrentReferenceTime(), 1);
  EXPECT_FALSE(lookup(l, reliability));  // no file: the availability file is needed
  ASSERT_TRUE(model->avlNeeded());
  modelSilo->sync([&] {
    model->downloadIfNeeded(l, true, false);
    model->fileUpdate().setNextUpdateTime(GXCommonGetCurrentReferenceTime());  // fetch now
  });
  // The peer's 404, read in the model's silo, where the failure is counted.
  ASSERT_TRUE(eventually([&] {
    int32_t multiplier = 0;
    modelSilo->sync([&] { multiplier = model->retryMultiplier(); });
    return multiplier == 2;
  }));
  reachable = false;  // no more transfers: the failures below are reported by hand
  const auto fail = [&] {
    modelSilo->sync([&] { DEM::onAvlFileUpdated(&model->fileUpdate(), GXFileUpdate::kUpdateStatusFailed, model.get()); });
  };
  fail();
  fail();
  EXPECT_EQ(model->retryMultiplier(), 4);
  const double t0 = model->lastAvlRequestTime();
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, t0 + 84, 1), true, false); });
  EXPECT_EQ(model->lastAvlRequestTime(), t0);  // 4 x 21 s not yet over
  modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, t0 + 85, 1), true, false); });
  EXPECT_EQ(model->lastAvlRequestTime(), t0 + 85);
  fail();
  EXPECT_EQ(model->retryMultiplier(), 5);
  fail();
  EXPECT_EQ(model->retryMultiplier(), 15);
  fail();
  EXPECT_EQ(model->retryMultiplier(), 25);
  // A good file arrives: back to 1 once it is unpacked.
  generate(model->fileUpdate().getUpdatePath(), kAvailable, true);
  const int32_t unpacked = model->availabilityUnpacks();
  modelSilo->sync([&] { DEM::onAvlFileUpdated(&model->fileUpdate(), GXFileUpdate::kUpdateStatusCompleted, model.get()); });
  ASSERT_TRUE(eventually([&] { return model->availabilityUnpacks() > unpacked; }));
  modelSilo->sync([&] { EXPECT_EQ(model->retryMultiplier(), 1); });
}

// A file that arrives but does not unpack counts as a failure: the next fetch
// waits out the grown multiplier instead of coming after 21 s again. A good
// file brings the multiplier back to 1.
TEST_F(ElevationModelTest, AnAvailabilityFileThatDoesNotUnpackBacksOffLikeAFailedDownload) {
  clock.emplace();
  makeModel();
  struct Round {
    const char* name;
    std::string file;
    int32_t multiplier;  // after the round
  } rounds[] = {
      {"not gzip", "b'not a gzip archive'", 2},
      {"cut short", std::string("gzip.compress(") + kAvailable + ")[:40]", 3},
      {"good", std::string("gzip.compress(") + kAvailable + ")", 1},
  };
  for (size_t i = 0; i < std::size(rounds); ++i) {
    const Round& r = rounds[i];
    SCOPED_TRACE(r.name);
    generate(served() + "/" + DEM::kAvlDownloadName, r.file);
    const int32_t before = model->availabilityUnpacks();
    double t = GXCommonGetCurrentReferenceTime();
    if (i == 0) {
      int32_t reliability = 0;
      GXTypeLocation l = at(kLat, kLon, t);
      EXPECT_FALSE(lookup(l, reliability));  // no file yet
      ASSERT_TRUE(model->avlNeeded());
    } else {
      // Not before the multiplier x 21 s from the last fetch.
      const int32_t multiplier = rounds[i - 1].multiplier;
      const double last = model->lastAvlRequestTime();
      modelSilo->sync([&] { model->downloadIfNeeded(at(kLat, kLon, last + multiplier * 21 - 0.5), true, false); });
      EXPECT_EQ(model->lastAvlRequestTime(), last);
      t = last + multiplier * 21 + 0.5;
    }
    modelSilo->sync([&] {
      model->downloadIfNeeded(at(kLat, kLon, t), true, false);
      EXPECT_EQ(model->lastAvlRequestTime(), t);
    });
    // The update fetches 20.5 s later; the first time at once, there being
    // no file at all.
    if (i > 0) clock->advance(t + 20.5 - GXCommonGetCurrentReferenceTime());
    ASSERT_TRUE(eventually([&] { return model->availabilityUnpacks() > before; }));
    modelSilo->sync([&] { EXPECT_EQ(model->retryMultiplier(), r.multiplier); });
  }
  EXPECT_TRUE(DEM::checkAvlCRC(avlPath()));
}

}  // namespace
