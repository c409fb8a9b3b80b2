#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/clock/ManualClock.h"

namespace {

class GXPersistentStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1); }
  void TearDown() override { unsetenv("PLATFORM_MOBILE_USER"); }

  std::unique_ptr<GXPersistentStore> make(const char* name,
                                          GXPersistentStore::Domain domain = GXPersistentStore::kDomainCache) {
    return std::make_unique<GXPersistentStore>(GXSilo::main(), name, domain, 0, 2);
  }
  std::string cacheFile(const std::string& name) const {
    return root_ + "/var/mobile/Library/Caches/geofixd/" + name + ".plist";
  }
  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool exists(const std::string& path) { return std::filesystem::exists(path); }


  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(GXPersistentStoreTest, DirectoriesFollowTheDomain) {
  struct Case {
    GXPersistentStore::Domain domain;
    std::string directory;
  } cases[] = {
      {GXPersistentStore::kDomainFramework, root_ + "/System/Library/Frameworks/Geofixer.framework/Support/"},
      {GXPersistentStore::kDomainCache, root_ + "/var/mobile/Library/Caches/geofixd/"},
      {GXPersistentStore::kDomainMobile, root_ + "/var/mobile/Library/geofixd/"},
  };
  for (const auto& c : cases) {
    auto store = make("stats", c.domain);
    EXPECT_EQ(store->getDirectory(), c.directory);
    EXPECT_EQ(store->getPath(), c.directory + "stats.plist");
    EXPECT_EQ(store->getName(), "stats");
    EXPECT_TRUE(std::filesystem::is_directory(c.directory));
  }
}

TEST_F(GXPersistentStoreTest, WritesABinaryFileOnlyWhenChanged) {
  auto store = make("stats");
  EXPECT_EQ(store->count(), 0);
  EXPECT_FALSE(store->isDirty());
  EXPECT_TRUE(store->store());
  EXPECT_FALSE(exists(cacheFile("stats")));  // nothing to write

  store->set("launches", 3);
  EXPECT_TRUE(store->isDirty());
  EXPECT_TRUE(store->store());
  EXPECT_FALSE(store->isDirty());
  EXPECT_EQ(readBytes(cacheFile("stats")).substr(0, 8), "bplist00");

  std::filesystem::remove(cacheFile("stats"));
  EXPECT_TRUE(store->store());  // clean: not written again
  EXPECT_FALSE(exists(cacheFile("stats")));
}

TEST_F(GXPersistentStoreTest, LeftoverTemporariesOfItsFileAreRemovedAtStart) {
  {
    auto store = make("clients");
    store->set("kept", 1);
    ASSERT_TRUE(store->store());
  }
  const std::string folder = root_ + "/var/mobile/Library/Caches/geofixd/";
  std::ofstream(folder + ".clients.plist.tmp-Ab12Cd") << "half a write";
  std::ofstream(folder + ".stats.plist.tmp-Ab12Cd") << "another store's";
  auto store = make("clients");
  int kept = 0;
  EXPECT_TRUE(store->get("kept", kept, -1));
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(exists(folder + ".clients.plist.tmp-Ab12Cd"));
  EXPECT_TRUE(exists(folder + ".stats.plist.tmp-Ab12Cd"));
}

TEST_F(GXPersistentStoreTest, AReloadedStoreHasTheValuesAndIsClean) {
  {
    auto store = make("clients");
    store->set("name", std::string("alpha"));
    store->insert("hosts", std::string("a"));
    store->insert("hosts", std::string("b"));
  }  // the destructor writes the changed store
  auto again = make("clients");
  EXPECT_FALSE(again->isDirty());
  std::string name, second;
  EXPECT_TRUE(again->get("name", name, -1));
  EXPECT_EQ(name, "alpha");
  EXPECT_TRUE(again->get("hosts", second, 1));
  EXPECT_EQ(second, "b");

  // A corrupt file gives an empty, clean store.
  std::ofstream(cacheFile("broken"), std::ios::binary) << "bplist00 but not really";
  auto broken = make("broken");
  EXPECT_EQ(broken->count(), 0);
  EXPECT_FALSE(broken->isDirty());
}

// A file that exists but could not be read keeps what it holds until a load
// of it succeeds; the store starts empty meanwhile.
TEST_F(GXPersistentStoreTest, AFileThatCouldNotBeReadIsNeverWrittenOver) {
  {
    auto store = make("clients");
    for (int i = 0; i < 3; ++i) store->set(("client" + std::to_string(i)).c_str(), i);
  }
  const std::string stored = readBytes(cacheFile("clients"));
  ASSERT_FALSE(stored.empty());

  // Out of descriptors at start: none from the lowest free one on. The
  // error it logs is logged once before, as the sanitizer's first check of
  // a type needs a descriptor.
  GXLOG_ERROR("before the descriptors run out\n");
  std::unique_ptr<GXPersistentStore> store;
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { store = make("clients"); }));
  EXPECT_EQ(store->count(), 0);
  EXPECT_FALSE(store->isDirty());
  store->set("newClient", 1);
  EXPECT_FALSE(store->store());
  EXPECT_EQ(readBytes(cacheFile("clients")), stored);
  // Read at last: changes are written again.
  EXPECT_TRUE(store->refresh());
  store->set("newClient", 1);
  EXPECT_TRUE(store->store());
  store.reset();
  EXPECT_EQ(make("clients")->count(), 4);

  // Beyond the reader's bounds: neither a change nor the destructor writes.
  std::string deep = "<?xml version=\"1.0\"?><plist><dict><key>a</key>";
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  deep += "</dict></plist>";
  std::ofstream(cacheFile("deep"), std::ios::binary) << deep;
  {
    auto unread = make("deep");
    EXPECT_EQ(unread->count(), 0);
    unread->set("k", 1);
    EXPECT_FALSE(unread->store());
  }
  EXPECT_EQ(readBytes(cacheFile("deep")), deep);
}

TEST_F(GXPersistentStoreTest, RefreshReplacesChangesByTheFile) {
  auto store = make("network");
  store->set("bytes", 10);
  ASSERT_TRUE(store->store());
  store->set("bytes", 99);
  store->set("extra", 1);
  EXPECT_TRUE(store->refresh());
  EXPECT_FALSE(store->isDirty());
  int bytes = 0;
  EXPECT_TRUE(store->get("bytes", bytes, -1));
  EXPECT_EQ(bytes, 10);
  EXPECT_FALSE(store->hasKey("extra"));

  std::filesystem::remove(cacheFile("network"));
  EXPECT_FALSE(store->refresh());  // a missing file empties the store
  EXPECT_EQ(store->count(), 0);
}

TEST_F(GXPersistentStoreTest, UnchangeableAndUnknownDomainsNeverWrite) {
  const std::string framework = root_ + "/System/Library/Frameworks/Geofixer.framework/Support/fixed.plist";
  {
    auto store = make("fixed", GXPersistentStore::kDomainFramework);
    store->set("x", 1);
    EXPECT_FALSE(store->store());
  }
  EXPECT_FALSE(exists(framework));

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  {
    auto store = make("odd", static_cast<GXPersistentStore::Domain>(7));
    EXPECT_EQ(store->getPath(), "");
    store->set("x", 1);
    EXPECT_FALSE(store->store());
    EXPECT_FALSE(store->refresh());
  }
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(exists(root_ + "/odd.plist"));
}

TEST_F(GXPersistentStoreTest, AfterStopEveryChangeIsOnDiskAtOnce) {
  auto store = make("significant");
  store->stop();
  EXPECT_EQ(store->getStoreInterval(), 0);
  store->set("visits", 4);
  EXPECT_FALSE(store->isDirty());
  auto reader = make("significant");
  int visits = 0;
  EXPECT_TRUE(reader->get("visits", visits, -1));
  EXPECT_EQ(visits, 4);
}

TEST_F(GXPersistentStoreTest, AWriteThroughRefreshOfAFileThatCannotBeReadLeavesTheFile) {
  auto store = make("significant");
  store->stop();
  for (int i = 0; i < 3; ++i) store->set(("visit" + std::to_string(i)).c_str(), i);
  const std::string path = cacheFile("significant");
  const std::string kept = path + ".kept";
  std::filesystem::rename(path, kept);
  // A link to itself: opening it fails, but not as a missing file.
  std::filesystem::create_symlink(path, path);

  EXPECT_FALSE(store->refresh());
  EXPECT_TRUE(std::filesystem::is_symlink(path));

  std::filesystem::remove(path);
  std::filesystem::rename(kept, path);
  EXPECT_TRUE(store->refresh());
  EXPECT_EQ(store->count(), 3);
}

void rearm(plat::RunLoopTimer&, void* info) { static_cast<GXPersistentStore*>(info)->storeAndRearm(); }

TEST_F(GXPersistentStoreTest, TheTimerWritesAChangedStoreAndComesAndGoesWithTheInterval) {
  plat::ManualClock clock;
  auto store = make("timed");
  store->setStoreInterval(0.05, &rearm, nullptr);  // info: the store itself
  EXPECT_TRUE(store->hasTimer());
  store->set("k", 1);
  clock.advance(0.049);
  EXPECT_FALSE(exists(cacheFile("timed")));
  clock.advance(0.001);
  EXPECT_TRUE(exists(cacheFile("timed")));
  EXPECT_FALSE(store->isDirty());

  // Re-armed after each firing: a later change is written as well.
  store->set("k", 2);
  clock.advance(0.05);
  EXPECT_FALSE(store->isDirty());

  store->setStoreInterval(-1, nullptr, nullptr);
  EXPECT_FALSE(store->hasTimer());
  store->set("k", 3);
  clock.advance(1.0);
  EXPECT_TRUE(store->isDirty());  // waits for an explicit store now

  store->setStoreInterval(0.05, &rearm, nullptr);
  EXPECT_TRUE(store->hasTimer());
  clock.advance(0.05);
  EXPECT_FALSE(store->isDirty());
}

TEST_F(GXPersistentStoreTest, APositiveIntervalWithoutCallbackIsABrokenInvariant) {
  EXPECT_DEATH(
      {
        auto store = make("nocallback");
        store->setStoreInterval(10, nullptr, nullptr);
      },
      "");
}

}  // namespace
