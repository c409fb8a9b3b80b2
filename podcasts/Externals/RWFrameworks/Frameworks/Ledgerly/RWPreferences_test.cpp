/*
 * Runs the preferences against a scoped platform root, once within this process and once with a
 * forked child as the other writer. Dropping the cache stands in for a fresh process, forcing
 * values to come from storage.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The root is constructed before SetUp() and destroyed after TearDown(), so both resets happen
// while it is in place and no cached value passes from one test to the next.
class RWPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::prefs::resetCacheForTesting(); }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }
  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(RWPreferencesTest, WritesAreStoredAtOnceAndRegistrationRunsOnce) {
  RWPreferences prefs;
  EXPECT_EQ(prefs.objectForKey("k", plat::Value::string("d"))->str(), "d");
  ASSERT_TRUE(prefs.setObject(plat::Value::string("v"), "k"));
  ASSERT_TRUE(prefs.setBool(true, "b"));
  plat::prefs::resetCacheForTesting();  // as another process reads the file
  EXPECT_EQ(prefs.objectForKey("k")->str(), "v");
  EXPECT_TRUE(prefs.boolForKey("b"));
  // "v" is present but is not one of the strings that count as true.
  EXPECT_FALSE(prefs.boolForKey("k"));
  ASSERT_TRUE(prefs.setObject(nullptr, "k"));
  EXPECT_EQ(prefs.objectForKey("k"), nullptr);

  int runs = 0;
  // Reuses the key removed above: the marker is stored under its own name, so whether "k" has a
  // value does not matter.
  prefs.registerDefaultsIfKeyNotSet("k", [&] { ++runs; });
  prefs.registerDefaultsIfKeyNotSet("k", [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(prefs.boolForKey("_didRegister-k"));
}

TEST_F(RWPreferencesTest, AnotherProcessWriteIsSeenAfterTheChangeNotification) {
  RWPreferences prefs;
  ASSERT_TRUE(prefs.setObject(plat::Value::string("old"), "QZKeyValueStore.LastDsid"));
  int told = 0;
  // Registered before the fork, so the child's post cannot arrive before there is an observer.
  auto token = plat::LocalNotificationCenter::shared().addObserver(
      RWPreferences::kDidChangeNotification, [&](const std::string&, const plat::ValueRef&) { ++told; });
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child inherits a copy of the parent's memory, cached preferences included, and must drop
    // it to work from the stored file.
    plat::prefs::resetCacheForTesting();
    bool ok = plat::prefs::setValue(RWPreferences::kDomain, "QZKeyValueStore.LastDsid", plat::Value::string("456"),
                                    RWPreferences::kUser) &&
              plat::prefs::synchronize(RWPreferences::kDomain, RWPreferences::kUser) &&
              plat::SystemNotificationCenter::shared().post(RWPreferences::kDefaultsChangeNotification);
    // Leaves without the parent's exit handlers or the rest of the test run, which exit() or a
    // return would start in the child. The code carries the outcome to waitpid().
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The change is delivered on the main run loop, so the loop has to run before `told` can rise.
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return told > 0; }));
  EXPECT_EQ(prefs.objectForKey("QZKeyValueStore.LastDsid")->str(), "456");
  // The observer refers to the local `told` and must not outlive it.
  plat::LocalNotificationCenter::shared().removeObserver(token);
}

}  // namespace
