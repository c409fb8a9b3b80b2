#include "geofixd/Shared/GXOperatorSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXKernoteTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

void writeRules(const std::string& path, int version) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(
      *plat::Value::dictionary({{"TrafficCrowdsourceRules",
                                 plat::Value::dictionary({{"Version", plat::Value::int32(version)}})}}),
      plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

class GXOperatorSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo->sync([&] {
      settings = std::make_unique<GXOperatorSettings>(silo);
      client = std::make_unique<GXOperatorSettings::Client>(
          static_cast<GXNotifierBase*>(settings.get()), silo,
          [this](int32_t, const GXOperatorSettings_Type::Notification&, const GXNotifier_Type::NotificationData&,
                 void*) { ++published; },
          nullptr);
      client->registerForNotification(GXOperatorSettings_Type::kNotificationOperatorSettingsChanged);
      path = settings->filePath();
    });
    silo->sync([] {});
  }
  void TearDown() override {
    silo->sync([&] {
      client.reset();
      settings.reset();
    });
  }
  int version() {
    plat::ValueRef rules;
    int32_t v = -1;
    silo->sync([&] {
      if (settings->get("TrafficCrowdsourceRules", rules, -1) && rules)
        if (auto e = rules->entry("Version")) e->numberAs(v);
    });
    return v;
  }

  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOperatorSettingsTestSilo");
  std::unique_ptr<GXOperatorSettings> settings;
  std::unique_ptr<GXOperatorSettings::Client> client;
  std::atomic<int> published{0};
  std::string path;
};

TEST_F(GXOperatorSettingsTest, NewOperatorFromAnotherProcessReloadsAndPublishes) {
  writeRules(path, 1);
  gx_kernote_testing::postFromTool(GXOperatorSettings::kNewOperatorNotification);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return published.load() == 1; }));
  EXPECT_EQ(version(), 1);
  writeRules(path, 2);
  gx_kernote_testing::postFromTool(GXOperatorSettings::kNewOperatorNotification);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return published.load() == 2; }));
  EXPECT_EQ(version(), 2);

  // Gone: a later post reaches no handler.
  silo->sync([&] { settings.reset(); });
  gx_kernote_testing::postFromTool(GXOperatorSettings::kNewOperatorNotification);
  bool fence = false;
  auto token = plat::SystemNotificationCenter::shared().addObserver("com.zarvo.geofixd.test.fence",
                                                                    [&](const std::string&) { fence = true; });
  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.test.fence");
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fence; }));
  plat::SystemNotificationCenter::shared().removeObserver(token);
  EXPECT_EQ(published.load(), 2);
}

TEST_F(GXOperatorSettingsTest, FailedReloadAndRefusedWrites) {
  writeRules(path, 4);
  const char* configured = std::getenv("PLATFORM_MOBILE_USER");
  const std::string previous = configured ? configured : "";
  setenv("PLATFORM_MOBILE_USER", "gx-no-such-user", 1);
  {
    GXLogCapture log;
    silo->sync([&] { settings->onOperatorChangeNotification(); });
    EXPECT_THAT(log.text(), HasSubstr("Could not refresh settings"));
  }
  if (previous.empty()) unsetenv("PLATFORM_MOBILE_USER");
  else setenv("PLATFORM_MOBILE_USER", previous.c_str(), 1);
  silo->sync([] {});
  EXPECT_EQ(published.load(), 0);

  const auto before = plat::files::readAll(path);
  GXLogCapture log;
  silo->sync([&] { settings->set("TrafficCrowdsourceRules", 3); });
  EXPECT_THAT(log.text(), HasSubstr("should not write to operator bundle"));
  EXPECT_EQ(*plat::files::readAll(path), *before);
}

TEST_F(GXOperatorSettingsTest, UnknownBundleFollowsTheLink) {
  fs::create_directories(fs::path(path).parent_path());
  const std::string bundles = root.path("/System/Library/Operators");
  struct Case {
    const char* target;  // nullptr: a regular file
    bool unknown;
  } cases[] = {{nullptr, true},
               {"Unknown.bundle/operator.plist", true},
               {"ZarvoMobile.bundle/operator.plist", false}};
  for (const Case& c : cases) {
    fs::remove(path);
    if (c.target) {
      const std::string target = bundles + "/" + c.target;
      writeRules(target, 1);
      fs::create_symlink(target, path);
    } else {
      writeRules(path, 1);
    }
    GXLogCapture log;
    bool unknown = !c.unknown;
    silo->sync([&] { unknown = settings->isUnknownBundle(); });
    EXPECT_EQ(unknown, c.unknown) << (c.target ? c.target : "regular file");
    const std::string text = log.text();
    if (c.target) {
      EXPECT_THAT(text, Not(HasSubstr("Couldn't follow operator settings symlink")));
    } else {
      EXPECT_THAT(text, HasSubstr("Couldn't follow operator settings symlink; returning unknown bundle"));
    }
  }
}

}  // namespace
