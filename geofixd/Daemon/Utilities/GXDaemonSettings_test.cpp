#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// One root for the whole program: the instance lives as long as the process
// and keeps the paths it was made with.
class GXDaemonSettingsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    unsetenv("PLATFORM_MOBILE_USER");
  }
  
 private:
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

const auto* const kEnvironment = PLAT_TEST_FILE_ENVIRONMENT(new GXDaemonSettingsEnvironment);

TEST(GXDaemonSettingsTest, ConcurrentFirstCallsGetOneObject) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<GXDaemonSettings>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = GXDaemonSettings::instance(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), seen[0].get());
  EXPECT_EQ(seen[0]->domain(), "com.zarvo.geofixd");
  EXPECT_EQ(seen[0]->user(), "mobile");
  EXPECT_FALSE(seen[0]->isReadOnly());
}

TEST(GXDaemonSettingsTest, ReleasingEveryReferenceKeepsTheObject) {
  GXDaemonSettings* raw = GXDaemonSettings::instance().get();
  { auto a = GXDaemonSettings::instance(); }
  GXDaemonSettings::shutdownInstance();
  EXPECT_EQ(GXDaemonSettings::instance().get(), raw);
  EXPECT_TRUE(raw->set("Alive", 1));  // ASan would catch a freed object
}

TEST(GXDaemonSettingsTest, BoolHelpersWriteThrough) {
  bool out = true;
  EXPECT_FALSE(GXDaemonSettingsGetBool("Switch", out));
  EXPECT_TRUE(out);
  EXPECT_TRUE(GXDaemonSettingsSetBool("Switch", false));
  EXPECT_TRUE(GXDaemonSettingsGetBool("Switch", out));
  EXPECT_FALSE(out);
  plat::prefs::resetCacheForTesting();  // as seen by another process
  plat::ValueRef v = plat::prefs::copyValue("com.zarvo.geofixd", "Switch", "mobile");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->boolValue());
}

TEST(GXDaemonSettingsTest, DefaultsAnswerForAbsentKeys) {
  auto settings = GXDaemonSettings::instance();
  settings->defaults().set("LogFilePrefix", std::string("geofixd"));
  std::string prefix;
  EXPECT_TRUE(settings->get("LogFilePrefix", prefix, -1));
  EXPECT_EQ(prefix, "geofixd");
  GXSettings copy(*settings);  // what the logger keeps
  prefix.clear();
  EXPECT_TRUE(copy.get("LogFilePrefix", prefix, -1));
  EXPECT_EQ(prefix, "geofixd");
}

}  // namespace
