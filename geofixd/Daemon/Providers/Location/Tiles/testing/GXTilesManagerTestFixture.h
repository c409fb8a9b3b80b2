// GXTilesManagerTestFixture: a tiles manager of a test's own in a silo of its
// own, its sets under a root named after the test, with fixed hooks
// (unlocked, reachable, location services on) and tile files written by the
// world generator's writer (tools/gx-radio-world/gx_tile_files.py).
//
//   class MyTest : public GXTilesManagerTestFixture {};
//   writeTile(root + "/tiles_app_v2/t00000001", "g.app_tile([(5, 5, 42)])");
//   makeIndexed();
//   in([&] { return manager->getAppAvailabilityForArea(...); });
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/Eventually.h"

// Each test gets a fresh fixture object, so the silo and the manager are never shared between
// tests. SetUp points the settings at the test's own directories before make() builds a manager,
// and from then on the manager is touched only inside silo->sync, up to its destruction in
// TearDown.
class GXTilesManagerTestFixture : public ::testing::Test {
 protected:
  class FixedExternal : public GXITilesManagerExternal {
   public:
    bool isWifiPowered() override { return true; }
    std::optional<std::string> getStoreFrontIdentifier() override { return std::string("143455-2,29"); }
    uint32_t getReachability() override { return 2; }
    explicit FixedExternal(bool locked = false) : locked(locked) {}
    bool isEncryptedDataUnavailable() override { return locked; }
    bool locked;
    bool isBroadConnection() override { return true; }
    bool isSuggestedActionManagerEnabled() override { return true; }
    void resetWifiServerResponseListener() override {}
    bool areLocationServicesEnabled() override { return true; }
  };

  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto settings = GXDaemonSettings::instance();
    root = GXTilesSet::defaultRootDirectory("fx_" + name);
    ::mkdir(root.c_str(), 0700);
    // mkdir makes one level at a time, so the root has to come first. Results are not checked: a
    // directory that already exists is kept with what it holds.
    for (const char* leaf : {"/tiles", "/adsf", "/tiles_cell", "/tiles_app_v2", "/tiles_preload_manifest"})
      ::mkdir((root + leaf).c_str(), 0700);
    settings->set("WifiTilesRootDirectory", root + "/tiles");
    settings->set("DEMTilesRootDirectory", root + "/adsf");
    settings->set("CellTilesRootDirectory", root + "/tiles_cell");
    settings->set("AppTilesRootDirectory", root + "/tiles_app_v2");
    settings->set("TilePreloadManifestRootDirectory", root + "/tiles_preload_manifest");
    settings->set("CellTilesServerUrl", std::string("https://127.0.0.1:1"));
    settings->set("AppTilesServerUrl", std::string("https://127.0.0.1:2"));
    settings->set("CellTilesActive", true);
    settings->set("IsUseTileManager", true);
  }
  void TearDown() override {
    // The manager dies on the silo it worked on. A test that never called make() has none to
    // destroy.
    if (manager) silo->sync([&] { manager.reset(); });
  }

  // Returns once the manager is built. A second call builds the new manager before the assignment
  // destroys the old one, so both exist for a moment.
  void make(bool locked = false) {
    silo->sync([&] {
      manager = std::make_unique<GXTilesManagerService>(silo, std::make_unique<FixedExternal>(locked), nullptr, nullptr,
                                                        nullptr, 1000.0);
    });
  }
  // The ASSERT leaves only this method when indexing never finishes; the test body goes on unless
  // it checks for a fatal failure itself.
  void makeIndexed() {
    make();
    // Polls from the test's thread and leaves the silo between polls, so work queued there can
    // run.
    ASSERT_TRUE(plat::testing::eventually([&] {
      bool done = false;
      silo->sync([&] { done = manager->indexedAvailableFiles(); });
      return done;
    }));
  }
  // Runs f on the silo and hands its value to the test's thread. The result starts out
  // value-initialized and is then assigned, so f must return a default-constructible, assignable
  // value; a void f does not compile.
  template <class F>
  auto in(F&& f) {
    decltype(f()) result{};
    silo->sync([&] { result = f(); });
    return result;
  }

  // Writes the tile `expression` makes (Python, the writer as `g`).
  static void writeTile(const std::string& path, const std::string& expression) {
    // The script is wrapped in double quotes and the path in single ones, so the expression must
    // not contain double quotes, nor the path either kind.
    const std::string script = "import sys; sys.path.insert(0, '" + plat::testing::sourceDir() +
                               "/tools/gx-radio-world'); import gx_tile_files as g; open('" + path +
                               "', 'wb').write(" + expression + ")";
    plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
  }

  std::string root;
  // Declared before the manager, because members are destroyed in reverse order and the silo
  // should outlast it.
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTilesManagerTestFixtureSilo");
  std::unique_ptr<GXTilesManagerService> manager;
};
