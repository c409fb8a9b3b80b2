/*
 * Drives GXCarrierSettings through a real notification path: a local telephony server posts, a
 * GXTelephonyService in the test's silo receives, the settings reload a plist under a scoped
 * platform root, and a client counts what is published. Objects that live in the silo are touched
 * only inside silo->sync, while the test thread polls the atomic counter. Each test first calls
 * waitUntilListening, which proves the path works and sets the counter back to zero.
 */
#include "geofixd/Shared/GXCarrierSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace tel = plat::telephony;

// Replaces the whole bundle with a binary plist holding one key. The parent directory is created
// first, as a new root need not contain it. A failed ASSERT leaves only this helper; the calling
// test runs on.
void writeBundle(const std::string& path, bool available) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(
      *plat::Value::dictionary({{"LocationServicesAvailable", plat::Value::boolean(available)}}),
      plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

class GXCarrierSettingsTest : public ::testing::Test {
 protected:
  // The order follows the pointers: the server runs before the service is made, the settings take
  // a raw pointer to the service, and the client takes one to the settings.
  void SetUp() override {
    ASSERT_TRUE(tel::TelephonyServer::shared().start());
    silo->sync([&] {
      telephony = std::make_unique<GXTelephonyService>(silo, 0);
      settings = std::make_unique<GXCarrierSettings>(silo, telephony.get());
      client = std::make_unique<GXCarrierSettings::Client>(
          static_cast<GXNotifierBase*>(settings.get()), silo,
          [this](int32_t, const GXCarrierSettings_Type::Notification& n, const GXNotifier_Type::NotificationData&,
                 void*) {
            if (n == GXCarrierSettings_Type::kNotificationCarrierSettingsChanged) ++published;
          },
          nullptr);
      client->registerForNotification(GXCarrierSettings_Type::kNotificationCarrierSettingsChanged);
    });
  }
  // Reverse of SetUp, so no object outlives the one it points to, and inside the silo where they
  // were made.
  void TearDown() override {
    silo->sync([&] {
      client.reset();
      settings.reset();
      telephony.reset();
    });
    tel::TelephonyServer::shared().stop();
  }
  size_t postNewCarrier() {
    return tel::TelephonyServer::shared().post(GXTelephonyService::kCarrierBundleChangedNotification, nullptr);
  }
  // False means the key was not found; the polling conditions then simply try again.
  bool read(bool& available) {
    bool found = false;
    silo->sync([&] { found = settings->get("LocationServicesAvailable", available, -1); });
    return found;
  }
  // Probes until the registration has reached the server. A post the server
  // sends to nobody is gone, and the one it sends is awaited, so no probe is
  // left on its way to disturb the test.
  void waitUntilListening() {
    ASSERT_TRUE(plat::testing::eventually([&] { return postNewCarrier() > 0; }));
    ASSERT_TRUE(plat::testing::eventually([&] { return published.load() == 1; }));
    // An empty sync acts as a barrier: the callback that raised the count has finished before the
    // counter is cleared.
    silo->sync([] {});
    published = 0;
  }

  // Declared first and so destroyed last: the platform root outlasts the silo and everything that
  // runs in it.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXCarrierSettingsTestSilo");
  std::unique_ptr<GXTelephonyService> telephony;
  std::unique_ptr<GXCarrierSettings> settings;
  std::unique_ptr<GXCarrierSettings::Client> client;
  std::atomic<int> published{0};
};

TEST_F(GXCarrierSettingsTest, NewCarrierReloadsAndPublishesEachTime) {
  waitUntilListening();
  std::string path;
  silo->sync([&] { path = settings->filePath(); });
  writeBundle(path, false);
  GXLogCapture log;
  // A post of the listening probe may still be on its way, so each step
  // waits for the reload that reflects the file, not for a count alone.
  const int before = published.load();
  postNewCarrier();
  // Starts as the opposite of what the file holds, so a false seen below must have come from the
  // reload.
  bool available = true;
  ASSERT_TRUE(plat::testing::eventually([&] { return published.load() > before && read(available) && !available; }));
  writeBundle(path, true);
  const int middle = published.load();
  postNewCarrier();
  ASSERT_TRUE(plat::testing::eventually([&] { return published.load() > middle && read(available) && available; }));
  EXPECT_THAT(log.text(), HasSubstr("carrier settings changes, refreshing"));
}

TEST_F(GXCarrierSettingsTest, AFailedReloadPublishesNothing) {
  waitUntilListening();
  std::string path;
  silo->sync([&] { path = settings->filePath(); });
  // A mobile user the host does not know: the store cannot reach the domain.
  const char* configured = std::getenv("PLATFORM_MOBILE_USER");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string previous = configured ? configured : "";
  setenv("PLATFORM_MOBILE_USER", "gx-no-such-user", 1);
  {
    GXLogCapture log;
    // Calling the handler directly inside sync means the failed attempt and its log record are
    // complete when sync returns, so no polling is needed.
    silo->sync([&] {
      settings->onTelephonyNotification(
          GXTelephonyService_Type::Notification(GXTelephonyService::kCarrierBundleChangedNotification));
    });
    EXPECT_THAT(log.text(), HasSubstr("could not refresh settings"));
  }
  if (previous.empty()) unsetenv("PLATFORM_MOBILE_USER");
  else setenv("PLATFORM_MOBILE_USER", previous.c_str(), 1);
  writeBundle(path, true);
  postNewCarrier();
  ASSERT_TRUE(plat::testing::eventually([&] { return published.load() >= 1; }));
  silo->sync([] {});
  // One good reload gives exactly 1. Had the failed one published as well, the count would be 2.
  EXPECT_EQ(published.load(), 1);
}

TEST_F(GXCarrierSettingsTest, TelephonyEventsAndWrites) {
  waitUntilListening();
  GXLogCapture log;
  // The first two names must be ignored silently, while the reset name falls through to the
  // unknown-notification warning.
  silo->sync([&] {
    settings->onTelephonyNotification(GXTelephonyService_Type::Notification(GXTelephonyService::kConnectedNotification));
    settings->onTelephonyNotification(
        GXTelephonyService_Type::Notification(GXTelephonyService::kDisconnectedNotification));
    settings->onTelephonyNotification(GXTelephonyService_Type::Notification(GXTelephonyService::kResetNotification));
  });
  std::string path;
  silo->sync([&] { path = settings->filePath(); });
  writeBundle(path, false);
  std::string before;
  {
    auto bytes = plat::files::readAll(path);
    ASSERT_TRUE(bytes.ok());
    before.assign(bytes->begin(), bytes->end());
  }
  // A bool and an integer go through set, and both must end in setInternal, which accounts for the
  // two refusals counted below.
  silo->sync([&] {
    settings->set("LocationServicesAvailable", true);
    settings->set("SomeNumber", 3);
  });
  silo->sync([] {});
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("received unknown notification kGXTelephonyServiceResetNotification"));
  // The trailing "from" ties the match to the wording of the warning, which puts it right after
  // the notification's name.
  EXPECT_THAT(text, Not(HasSubstr("kGXTelephonyServiceConnectedNotification from")));
  EXPECT_THAT(text, Not(HasSubstr("carrier settings changes")));
  size_t refusals = 0;
  // Each search resumes one character past the last hit, so every refusal is counted once and the
  // loop ends at npos.
  for (size_t at = text.find("should not write to carrier bundle"); at != std::string::npos;
       at = text.find("should not write to carrier bundle", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2u);
  EXPECT_EQ(published.load(), 0);
  // Comparing raw bytes shows that the refused writes did not touch the file, not even to write
  // back equal values.
  auto after = plat::files::readAll(path);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(std::string(after->begin(), after->end()), before);
}

}  // namespace
