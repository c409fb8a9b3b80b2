/*
 * These tests write small bundles with a binary Info.plist into a temporary directory and check
 * what the process-wide cache answers for them. The fixture makes and removes the directory, and
 * its helper turns a dictionary into a bundle path that is then handed to the cache. Because the
 * cache is a singleton that outlives a test, answers are kept apart by path: a new directory per
 * test gives paths not asked about before.
 */
#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "platform/plist/Plist.h"
#include "platform/testing/TempPattern.h"

using plat::Value;
using plat::ValueRef;

namespace {

class BundleKeyValueCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX part in place, so it needs a writable string. The finished
    // name is read back from the same buffer.
    std::string tmpl = plat::testing::tempPattern("gx_bundlecache_test.XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the dictionary as the bundle's Info.plist and returns the bundle path. Calling it again
  // with the same name replaces the plist at the same path, which the first-answer test relies on.
  std::string bundle(const std::string& name, const ValueRef& info) {
    std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(path);
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, because the fatal form can't be used in a function that returns a
    // value.
    EXPECT_TRUE(plat::plist::encode(*info, plat::plist::Format::Binary, bytes));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path reaches a caller.
    std::ofstream(path + "/Info.plist", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string dir_;
};

// The attributes get differing values, so an accessor that read another one's key would be likely
// to show up. Entries of the wrong type must read as false instead of being converted.
TEST_F(BundleKeyValueCacheTest, EachKeyIsItsOwnAttribute) {
  ValueRef info = Value::dictionary();
  info->setEntry("GXSystemService", Value::boolean(true));
  info->setEntry("GXHarvestableSystemService", Value::boolean(false));
  info->setEntry("GXIsSeekpoint", Value::boolean(true));
  info->setEntry("GXIsHabitry", Value::string("yes"));  // not a boolean: false
  info->setEntry("GXEmergencyService", Value::int32(1));  // not a boolean: false
  std::string path = bundle("Service.bundle", info);
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  EXPECT_TRUE(cache.isSystemService(path.c_str()));
  EXPECT_FALSE(cache.isHarvestableSystemService(path.c_str()));
  EXPECT_TRUE(cache.isSeekpoint(path.c_str()));
  EXPECT_FALSE(cache.isHabitry(path.c_str()));
  EXPECT_FALSE(cache.isEmergencyService(path.c_str()));
  // The common entry points answer from the same cache.
  EXPECT_TRUE(GXCommonIsSystemService(path.c_str()));
  // The shared function names differ from the cache's: this one must agree with isSeekpoint, and
  // GXCommonIsHabitwise with isHabitry.
  EXPECT_TRUE(GXCommonIsSeekwell(path.c_str()));
  EXPECT_FALSE(GXCommonIsHarvestableSystemService(path.c_str()));
  EXPECT_FALSE(GXCommonIsHabitwise(path.c_str()));
  EXPECT_FALSE(GXCommonIsEmergencyService(path.c_str()));
}

TEST_F(BundleKeyValueCacheTest, RequiredCapabilitiesKeepStringsAndAreCopies) {
  ValueRef caps = Value::array();
  caps->append(Value::string("gps"));
  caps->append(Value::int32(3));  // skipped
  ValueRef info = Value::dictionary();
  info->setEntry("GXRequiredCapabilities", caps);
  std::string path = bundle("Caps.bundle", info);
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  ValueRef first = cache.copyRequiredCapabilities(path.c_str());
  // Fatal, since the lines below dereference the result.
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->elements()[0]->str(), "gps");
  // Changes the returned array and asks again: the size must still be 1, not 2, so the caller's
  // array is not the cached one.
  first->append(Value::string("changed by the caller"));
  EXPECT_EQ(cache.copyRequiredCapabilities(path.c_str())->size(), 1u);
  // A bundle without the key gives an empty array, while a null path gives a null result, so
  // callers can tell the two apart.
  EXPECT_EQ(cache.copyRequiredCapabilities(bundle("None.bundle", Value::dictionary()).c_str())->size(), 0u);
  EXPECT_EQ(cache.copyRequiredCapabilities(nullptr), nullptr);
}

TEST_F(BundleKeyValueCacheTest, FirstAnswerIsKeptForTheLifeOfTheProcess) {
  ValueRef info = Value::dictionary();
  info->setEntry("GXSystemService", Value::boolean(true));
  std::string present = bundle("Present.bundle", info);
  std::string absent = bundle("Absent.bundle", Value::dictionary());
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  // These first calls fill the cache with one true and one false answer for the steps below.
  EXPECT_TRUE(cache.isSystemService(present.c_str()));
  EXPECT_FALSE(cache.isSystemService(absent.c_str()));

  // Deleting one bundle and adding the key to the other changes nothing.
  std::filesystem::remove_all(present);
  bundle("Absent.bundle", info);
  EXPECT_TRUE(cache.isSystemService(present.c_str()));
  // A false answer sticks too, although the plist at this path now holds the key with true.
  EXPECT_FALSE(cache.isSystemService(absent.c_str()));
  // Other attributes of the new bundle are read afresh.
  EXPECT_FALSE(cache.isEmergencyService(present.c_str()));

  EXPECT_FALSE(cache.isSystemService(nullptr));
  EXPECT_FALSE(GXCommonIsEmergencyService(nullptr));
}

TEST_F(BundleKeyValueCacheTest, ConcurrentCallersAgree) {
  ValueRef info = Value::dictionary();
  info->setEntry("GXEmergencyService", Value::boolean(true));
  std::string path = bundle("Emergency.bundle", info);
  std::vector<std::thread> threads;
  // Integers rather than bool: std::vector<bool> packs its elements into shared words, so threads
  // writing neighbouring ones would race.
  std::vector<int> answers(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { answers[i] = GXBundleKeyValueCache::instance().isEmergencyService(path.c_str()); });
  }
  // The joins must come before the answers are read, and before path and answers, captured by
  // reference, go out of scope.
  for (auto& t : threads) t.join();
  for (int a : answers) EXPECT_EQ(a, 1);
}

}  // namespace
