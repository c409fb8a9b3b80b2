// GXTilesManagerFixture: a tiles manager of its own for one test, in its own
// silo, with every tile folder under the test's root (made empty), hooks
// whose answers the test sets (reachability, broad connection, Wi-Fi power,
// location services, lock, storefront), tile files from the generator's
// writer (tools/gx-radio-world/gx_tile_files.py), and a real client of the
// manager's notifications.
//
//   class MyTest : public GXTilesManagerFixture {};
//   TEST_F(MyTest, X) {
//     writeTile(root + "/tiles_app_v2/t00000001", "t.app_tile([(5, 5, 42)])");
//     makeIndexed();
//     in([&] { return manager->getAppAvailabilityForArea(...); });
//   }
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/clock/ManualClock.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ShellQuote.h"

// The hooks' answers, set by the test from its own thread (the storefront
// before make()).
struct GXSettableTilesExternalState {
  std::atomic<uint32_t> reachability{2};
  std::atomic<bool> broad{true};
  std::atomic<bool> wifiPowered{true};
  std::atomic<bool> locationServices{true};
  std::atomic<bool> locked{false};
  std::optional<std::string> storefront;
  std::atomic<int> listenerResets{0};
};

class GXSettableTilesExternal : public GXITilesManagerExternal {
 public:
  explicit GXSettableTilesExternal(std::shared_ptr<GXSettableTilesExternalState> state) : state_(std::move(state)) {}
  bool isWifiPowered() override { return state_->wifiPowered; }
  std::optional<std::string> getStoreFrontIdentifier() override { return state_->storefront; }
  uint32_t getReachability() override { return state_->reachability; }
  bool isEncryptedDataUnavailable() override { return state_->locked; }
  bool isBroadConnection() override { return state_->broad; }
  bool isSuggestedActionManagerEnabled() override { return true; }
  void resetWifiServerResponseListener() override { ++state_->listenerResets; }
  bool areLocationServicesEnabled() override { return state_->locationServices; }

 private:
  std::shared_ptr<GXSettableTilesExternalState> state_;
};

// What the manager published, in order.
struct GXTilesNotifications {
  std::mutex mutex;
  std::vector<std::pair<GXTilesManager_Type::Notification, GXTilesManager_Type::NotificationData>> seen;

  size_t count(GXTilesManager_Type::Notification which) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& entry : seen) n += entry.first == which ? 1 : 0;
    return n;
  }
  std::vector<GXTilesManager_Type::NotificationData> downloaded() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<GXTilesManager_Type::NotificationData> out;
    for (const auto& entry : seen)
      if (entry.first == GXTilesManager_Type::kNotificationTileWasDownloaded) out.push_back(entry.second);
    return out;
  }
};

class GXTilesManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = GXTilesSet::defaultRootDirectory("fx_" + name);
    std::filesystem::remove_all(root);
    ::mkdir(root.c_str(), 0700);
    for (const char* leaf : {"/tiles", "/adsf", "/tiles_cell", "/tiles_app_v2", "/tiles_preload_manifest"})
      ::mkdir((root + leaf).c_str(), 0700);
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiTilesRootDirectory", root + "/tiles");
    settings->set("DEMTilesRootDirectory", root + "/adsf");
    settings->set("CellTilesRootDirectory", root + "/tiles_cell");
    settings->set("AppTilesRootDirectory", root + "/tiles_app_v2");
    settings->set("TilePreloadManifestRootDirectory", root + "/tiles_preload_manifest");
    settings->set("CellTilesActive", true);
    settings->set("IsUseTileManager", true);
    settings->set("EncryptionGracePeriod", 10800.0);
    settings->set("DisableTilesWhileLocked", false);
    settings->set("MaxDownloadListSize", 400);
    useServers("", "");
  }
  void TearDown() override {
    if (manager) silo->sync([&] {
        client.reset();
        manager.reset();
      });
  }

  // Tile servers of the elevation and cell sets under `base` (a test
  // server's URL, "/files" for files, "/stall" for a server that never ends).
  static void useServers(const std::string& demBase, const std::string& cellBase) {
    auto settings = GXDaemonSettings::instance();
    settings->set("DEMTilesServerUrl", demBase + "/3/v2");
    settings->set("CellTilesServerUrl", cellBase);
  }
  // Cell and app servers on ports nothing listens on (the sets have URLs,
  // every download fails) and no elevation server.
  static void useClosedServers() {
    auto settings = GXDaemonSettings::instance();
    settings->set("DEMTilesServerUrl", std::string());
    settings->set("CellTilesServerUrl", std::string("https://127.0.0.1:1"));
    settings->set("AppTilesServerUrl", std::string("https://127.0.0.1:2"));
  }

  template <class F>
  auto in(F&& f) {
    decltype(f()) result{};
    silo->sync([&] { result = f(); });
    return result;
  }
  // With `locked`, the hooks say locked from the start.
  void make(bool locked = false) {
    if (locked) state->locked = true;
    silo->sync([&] {
      if (wifiTables)
        manager = std::make_unique<GXTilesManagerService>(
            silo, std::make_unique<GXSettableTilesExternal>(state), &GXWifiAccessPointLocationRepository::instance(),
            &GXWifiTileHeaderDatabase::instance(), &GXWifiTileRepository::instance(), 1000.0);
      else
        manager = std::make_unique<GXTilesManagerService>(silo, std::make_unique<GXSettableTilesExternal>(state),
                                                          nullptr, nullptr, nullptr, 1000.0);
      client = std::make_unique<GXTilesManagerService::Client>(
          manager.get(), silo,
          [this](int32_t, const GXTilesManager_Type::Notification& n, const GXTilesManager_Type::NotificationData& d,
                 void*) {
            std::lock_guard<std::mutex> lock(notifications.mutex);
            notifications.seen.emplace_back(n, d);
          },
          nullptr);
      client->registerForNotification(GXTilesManager_Type::kNotificationTileWasDownloaded);
      client->registerForNotification(GXTilesManager_Type::kNotificationNoActiveDownloads);
    });
    const GXTilesManager_Type::Notification both[] = {GXTilesManager_Type::kNotificationTileWasDownloaded,
                                                      GXTilesManager_Type::kNotificationNoActiveDownloads};
    ASSERT_TRUE(plat::testing::eventually([&] { return in([&] { return manager->countClientsForNotifications(both, 2); }) == 2; }));
  }
  void makeIndexed() {
    make();
    ASSERT_TRUE(plat::testing::eventually([&] { return in([&] { return manager->indexedAvailableFiles(); }); }));
  }
  // Everything posted to the silo so far has run (twice: posts of posts).
  void settle() {
    silo->sync([] {});
    silo->sync([] {});
    silo->sync([] {});
  }

  static bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  // Writes what the Python expression `tile` (over the writer module `t`)
  // makes to `path`, gzip-compressed when `gz`.
  static void writeTile(const std::string& path, const std::string& tile, bool gz = false) {
    const std::string bytes = gz ? "gzip.compress(" + tile + ")" : tile;
    const std::string script = "import gzip, os, sys; sys.path.insert(0, " +
                               plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
                               "); import gx_tile_files as t; os.makedirs(os.path.dirname(" +
                               plat::testing::pythonQuoted(path) + "), exist_ok=True); open(" +
                               plat::testing::pythonQuoted(path) + ", 'wb').write(" + bytes + ")";
    plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
  }
  // A GSM tile of the tile at (y, x) with one cell.
  static std::string gsmTile(uint64_t key, int32_t y, int32_t x) {
    return "t.cell_tile('gsm', [((7, 99), 100, 200, 3)], header={'sec_key': " + std::to_string(key) +
           ", 'y': " + std::to_string(y) + ", 'x': " + std::to_string(x) + "})";
  }

  // Made by a test that moves time itself, before the manager: it outlives
  // every timer.
  std::optional<plat::ManualClock> clock;
  // Set before make(): the manager stores Wi-Fi tiles in the process-wide
  // tables (else it has none and every Wi-Fi save fails).
  bool wifiTables = false;
  std::string root;
  std::shared_ptr<GXSettableTilesExternalState> state = std::make_shared<GXSettableTilesExternalState>();
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTilesManagerFixtureSilo");
  std::unique_ptr<GXTilesManagerService> manager;
  std::unique_ptr<GXTilesManagerService::Client> client;
  GXTilesNotifications notifications;
};
