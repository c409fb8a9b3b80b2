#include "geofixd/Shared/GXLogBase.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// A logger that only counts what the base class asks of it.
class CountingLog final : public GXLogBase {
 public:
  CountingLog() : GXLogBase(".txt") {}
  void dump() override {
    ++dumps;
    dumpThreads.push_back(std::this_thread::get_id());
  }
  void applySettings() override { ++applies; }
  int dumps = 0;
  int applies = 0;
  std::vector<std::thread::id> dumpThreads;
};

class GXLogBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    settings_ = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
  }
  
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
  std::shared_ptr<GXSettings> settings_;
};

TEST_F(GXLogBaseTest, DumpSwitchesDumpOnceWhenTheyChange) {
  CountingLog log;
  auto& values = settings_->defaults();
  struct Step {
    bool onLoad, onUnload;
    int dumpsAfter;
  };
  // Load turning on dumps; staying on does not; unload turning off dumps.
  const std::vector<Step> steps = {{false, false, 0}, {true, false, 1}, {true, false, 1},
                                   {false, true, 1},  {false, true, 1}, {false, false, 2}};
  for (size_t i = 0; i < steps.size(); ++i) {
    values.set("LogDumpOnLoad", steps[i].onLoad);
    values.set("LogDumpOnUnload", steps[i].onUnload);
    log.setSettings(settings_);
    EXPECT_EQ(log.dumps, steps[i].dumpsAfter) << "step " << i;
  }
  EXPECT_EQ(log.applies, static_cast<int>(steps.size()));
}

TEST_F(GXLogBaseTest, ReadsRotationKeysFromItsOwnCopy) {
  CountingLog log;
  EXPECT_EQ(log.getRotationSize(), 0);
  EXPECT_EQ(log.getStorageCount(), -1);
  settings_->defaults().set("LogFileRotationSize", 4096);
  settings_->defaults().set("LogFileStorageCount", 2);
  log.setSettings(settings_);
  EXPECT_EQ(log.getRotationSize(), 4096);
  EXPECT_EQ(log.getStorageCount(), 2);

  // The copy does not follow later changes of the original's layers.
  settings_->defaults().set("LogFileRotationSize", 1);
  log.readSettings();
  EXPECT_EQ(log.getRotationSize(), 4096);

  // Without a copy there is nothing to read.
  log.setSettings(nullptr);
  const int applies = log.applies;
  log.readSettings();
  EXPECT_EQ(log.applies, applies);
}

TEST_F(GXLogBaseTest, DumpDiagnosticsNotificationDumpsEveryLoggerOnThePostingThread) {
  auto first = std::make_unique<CountingLog>();
  CountingLog second;
  std::thread poster([] { plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics"); });
  const auto posterId = poster.get_id();
  poster.join();
  EXPECT_EQ(first->dumps, 1);
  EXPECT_EQ(second.dumps, 1);
  EXPECT_EQ(second.dumpThreads, std::vector<std::thread::id>{posterId});

  first.reset();  // stops observing
  plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics");
  EXPECT_EQ(second.dumps, 2);
}

}  // namespace
