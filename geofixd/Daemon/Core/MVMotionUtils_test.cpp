#include "geofixd/Daemon/Core/MVMotionUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using MessagePtr = std::shared_ptr<GXConnectionMessage>;

// A daemon end that answers "Yes" and "No" with "MVAvailable", "Garbage"
// with info that is no archive, and never answers "Silent".
class MVMotionUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = plat::SerialQueue::create("test.daemon");
    auto live = live_;
    server_ = std::make_unique<GXConnectionServer>(
        "com.zarvo.geofixd.registration", queue_,
        [live](GXConnection* c) {
          live->push_back(c);
          c->setDefaultMessageHandler([](MessagePtr m) {
            if (m->getName() == "Silent") return;
            if (m->getName() == "Garbage") {
              m->sendReply(m->getName(), GXConnectionMessage::RawInfo{plat::Value::data("not an archive", 14)});
              return;
            }
            GXNameValuePair info;
            info.set("MVAvailable", m->getName() == "Yes");
            if (m->getName() != "Empty") m->sendReply(info);
            else m->sendReply(GXNameValuePair());
          });
        },
        [live](GXConnection* c) {
          for (auto it = live->begin(); it != live->end(); ++it)
            if (*it == c) {
              live->erase(it);
              c->destroy();
              break;
            }
        });
    ASSERT_TRUE(server_->isListening());
  }
  void TearDown() override {
    server_.reset();
    auto live = live_;
    queue_->sync([live] {
      for (auto* c : *live) c->destroy();
      live->clear();
    });
  }

  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<std::vector<GXConnection*>> live_ = std::make_shared<std::vector<GXConnection*>>();
  std::unique_ptr<GXConnectionServer> server_;
};

TEST_F(MVMotionUtilsTest, FeatureAvailabilityAndInvalidReplies) {
  EXPECT_TRUE(MVMotionUtils::featureAvailability("Yes"));
  EXPECT_FALSE(MVMotionUtils::featureAvailability("No"));
  EXPECT_FALSE(MVMotionUtils::featureAvailability("Empty"));
  EXPECT_EQ(MVMotionUtils::sendMessageWithReplySync(std::make_shared<GXConnectionMessage>("Garbage")), nullptr);
}

TEST_F(MVMotionUtilsTest, SilentDaemonTimesOut) {
  // The reply time-out of sendMessageWithReplySync is fixed at 5 seconds.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MVMotionUtils::featureAvailability("Silent"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));

  auto caller = plat::SerialQueue::create("test.caller");
  GXConnectionClient client("com.zarvo.geofixd.registration", caller, "kGXConnectionMessageRegistration");
  auto got = std::make_shared<std::atomic<int>>(0);
  EXPECT_FALSE(MVMotionUtils::sendMessageSync(std::make_shared<GXConnectionMessage>("Silent"), client, 0.1,
                                              [got](MessagePtr) { ++*got; }));
  EXPECT_TRUE(MVMotionUtils::sendMessageSync(std::make_shared<GXConnectionMessage>("Yes"), client, 30,
                                             [got](MessagePtr m) { *got += m ? 10 : 100; }));
  EXPECT_EQ(got->load(), 10);
}

TEST(MVMotionUtilsConsentTest, EntitledProcessAsksNothingAndTheWaitIsBounded) {
  // Each case in its own process: the request is made once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MVMotionUtils::setEntitlementReader([](const std::string& name) -> std::optional<plat::ValueRef> {
          if (name == "com.zarvo.geofixd.activity") return plat::Value::boolean(true);
          return std::nullopt;
        });
        bool asked = false;
        MVMotionUtils::setConsentService([&asked](std::function<void()>) { asked = true; }, 0.05);
        MVMotionUtils::kxpServiceMotionAccess();
        _exit(asked || !MVMotionUtils::isMotionActivityEntitled() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        int asked = 0;
        MVMotionUtils::setConsentService([&asked](std::function<void()>) { ++asked; }, 0.05);
        MVMotionUtils::kxpServiceMotionAccess();  // no answer: returns after the bound
        MVMotionUtils::kxpServiceMotionAccess();  // asked already
        _exit(asked == 1 && !MVMotionUtils::isMotionActivityEntitled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MVMotionUtilsConsentTest, TheInstalledRequestWaitsAsPendingForTheUsersAnswer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Answered: gx-consent's post ends the wait long before its bound.
  EXPECT_EXIT(
      {
        plat::testing::ScopedPlatformRoot root;
        MVMotionUtils::setConsentService(MVMotionUtils::pendingConsentService(), 600);
        std::atomic<bool> done{false};
        std::thread asking([&done] {
          MVMotionUtils::kxpServiceMotionAccess();
          done = true;
        });
        // The request's watch starts on the asking thread: post until it has
        // seen one (a post before it began does not count).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!done && std::chrono::steady_clock::now() < deadline) {
          plat::SystemNotificationCenter::shared().post(plat::consent::kAccessChangedNotification);
          std::this_thread::yield();
        }
        if (!done) _exit(1);
        asking.join();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Unanswered: the request gives up at its bound and is not made again.
  EXPECT_EXIT(
      {
        plat::testing::ScopedPlatformRoot root;
        MVMotionUtils::setConsentService(MVMotionUtils::pendingConsentService(), 0.05);
        MVMotionUtils::kxpServiceMotionAccess();
        MVMotionUtils::kxpServiceMotionAccess();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MVMotionUtilsLoggingTest, SetUpPutsTheMotionLogDefaultsIntoTheMotionSettings) {
  plat::testing::ScopedPlatformRoot root;
  const std::string directory = MVMotionUtils::logDirectory();
  EXPECT_TRUE(directory.starts_with(GXDaemonCache::getHomeDirectory("") + "/Library/Caches/")) << directory;
  EXPECT_TRUE(directory.ends_with("/Kinetra")) << directory;
  MVMotionUtils::setUpMVLogging();
  std::shared_ptr<GXSettings> settings = GXMotionCore::getSettings();
  std::string binary, file;
  int buffer = 0, console = 0;
  ASSERT_TRUE(settings->get("BinaryLogDirectory", binary, -1));
  ASSERT_TRUE(settings->get("LogFile", file, -1));
  ASSERT_TRUE(settings->get("LogBufferLevel", buffer, -1));
  ASSERT_TRUE(settings->get("LogConsoleLevel", console, -1));
  EXPECT_EQ(binary, directory);
  EXPECT_EQ(file, directory + "/Kinetra.log");
  EXPECT_EQ(buffer, -1);
  EXPECT_EQ(console, -1);
  // Defaults only: nothing was written to the motion domain's store.
  EXPECT_EQ(settings->count(), 0);
}

}  // namespace
