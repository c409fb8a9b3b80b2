// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/paths/Paths.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/clock/ManualClock.h"

namespace {

class GXDaemonDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_ROOT", "/tmp/gx-device/", 1);
    unsetenv("PLATFORM_MOBILE_USER");
  }
  void TearDown() override { unsetenv("PLATFORM_MOBILE_USER"); }
};

TEST_F(GXDaemonDirectoriesTest, EveryDirectoryIsUnderTheRoot) {
  // The process's user is "mobile" unless another user is configured.
  struct Case {
    std::string actual;
    std::string expected;
  } cases[] = {
      {GXDaemonCache::getSystemRootDirectory(), "/tmp/gx-device"},
      {GXDaemonCache::getHomeDirectory("mobile"), "/tmp/gx-device/var/mobile"},
      {GXDaemonCache::getHomeDirectory("root"), "/tmp/gx-device/var/root"},
      {GXDaemonCache::getHomeDirectory(""), "/tmp/gx-device/var/mobile"},
      {GXDaemonCache::getHomeDirectory("no-such-user-here"), ""},
      {GXDaemonCache::getCacheDirectory(), "/tmp/gx-device/var/mobile/Library/Caches/geofixd/"},
      {GXDaemonCache::getFrameworkSupportDirectory(),
       "/tmp/gx-device/System/Library/Frameworks/Geofixer.framework/Support/"},
      {GXDaemonCache::getFrameworkDirectory(), "/tmp/gx-device/System/Library/Frameworks/Geofixer.framework"},
      {GXDaemonCache::getMobileDataDirectory(), "/tmp/gx-device/var/mobile/Library/geofixd/"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST_F(GXDaemonDirectoriesTest, ManagedPreferencesFillAnEmptyUserName) {
  std::string user;
  EXPECT_EQ(GXDaemonCache::getManagedPreferencesDirectory(user), "/tmp/gx-device/private/var/Managed Preferences/mobile");
  EXPECT_EQ(user, "mobile");
  std::string root = "root";
  EXPECT_EQ(GXDaemonCache::getManagedPreferencesDirectory(root), "/tmp/gx-device/private/var/Managed Preferences/root");
  EXPECT_EQ(root, "root");
}

TEST_F(GXDaemonDirectoriesTest, TheProcessUserMayBeAnotherThanMobile) {
  setenv("PLATFORM_MOBILE_USER", "no-such-user-here", 1);
  // Mobile cannot be resolved: nothing is named outside the root.
  EXPECT_EQ(GXDaemonCache::getMobileDataDirectory(), "");
  std::string user;
  GXDaemonCache::getManagedPreferencesDirectory(user);
  EXPECT_EQ(user, plat::paths::currentUserName());
  EXPECT_NE(user, "mobile");
  EXPECT_EQ(GXDaemonCache::getHomeDirectory(""), plat::paths::homeDirectory(user));
}

}  // namespace

// --- The store ---

namespace {

class GXDaemonCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1); }
  void TearDown() override { unsetenv("PLATFORM_MOBILE_USER"); }

  std::string cacheFile() const { return root_ + "/var/mobile/Library/Caches/geofixd/cache.plist"; }
  static std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(GXDaemonCacheStoreTest, TheCacheIsABinaryStoreNamedCacheInTheCacheDirectory) {
  GXDaemonCache cache;
  EXPECT_EQ(cache.getName(), "cache");
  EXPECT_EQ(cache.getPath(), cacheFile());
  cache.set("gpsUtcLeapSeconds", 18);
  EXPECT_TRUE(cache.store());
  EXPECT_EQ(readBytes(cacheFile()).substr(0, 8), "bplist00");

  GXDaemonCache again;
  int leap = 0;
  EXPECT_TRUE(again.get("gpsUtcLeapSeconds", leap, -1));
  EXPECT_EQ(leap, 18);
}

TEST_F(GXDaemonCacheStoreTest, TheTimerWritesAChangeFromTheDaemonRunLoop) {
  plat::ManualClock clock;
  GXDaemonCache cache;
  cache.setStoreInterval(0.05);
  EXPECT_TRUE(cache.hasTimer());
  cache.set("k", 1);
  clock.advance(0.049);
  EXPECT_TRUE(cache.isDirty());
  clock.advance(0.001);
  EXPECT_FALSE(cache.isDirty());
  EXPECT_TRUE(std::filesystem::exists(cacheFile()));

  // Shutdown: write-through from then on.
  cache.setStoreInterval(0);
  EXPECT_FALSE(cache.hasTimer());
  cache.set("k", 2);
  EXPECT_FALSE(cache.isDirty());
}

TEST_F(GXDaemonCacheStoreTest, ClearLocationCacheEmptiesTheCacheAtEveryStart) {
  {
    GXDaemonCache cache;
    cache.set("kept", 1);
  }
  ASSERT_TRUE(GXDaemonSettingsSetBool("ClearLocationCache", true));
  {
    GXDaemonCache cache;
    EXPECT_EQ(cache.count(), 0);
    EXPECT_TRUE(cache.isDirty());  // written empty at the next store
    EXPECT_TRUE(cache.store());
  }
  GXNameValuePair onDisk;
  EXPECT_TRUE(onDisk.loadFromFile(cacheFile().c_str()));
  EXPECT_EQ(onDisk.count(), 0);
  ASSERT_TRUE(GXDaemonSettingsSetBool("ClearLocationCache", false));
}

TEST_F(GXDaemonCacheStoreTest, EveryOperationIsSafeFromManyThreads) {
  GXDaemonCache cache;
  cache.insert("list", 0);
  cache.insert("list", 1);
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string key = "k" + std::to_string((t * 7 + i) % 13);
        cache.set(key, i);
        cache.insert("list", i);
        int value = 0;
        cache.get(key, value, -1);
        // An array handed out stays the same while others insert.
        GXZfArray list;
        if (cache.get(std::string("list"), list)) {
          const size_t size = list.ref->size();
          for (size_t e = 0; e < size; ++e)
            if (!list.ref->elements()[e]) failed = true;
        }
        std::vector<std::string> keys;
        cache.getKeys(keys);
        cache.count();
        cache.count("list");
        if (i % 50 == 0) {
          std::vector<uint8_t> bytes;
          cache.serializeBinary(bytes);
          std::string text;
          cache.printToString(text);
          cache.remove("list", 0);
        }
        if (i % 97 == 0) cache.remove(key, -1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  EXPECT_GT(cache.count("list"), 1000);
  EXPECT_TRUE(cache.store());
}

}  // namespace
