#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXFileUpdate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/clock/ManualClock.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/RefusedSync.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using plat::testing::eventually;

class GXFileUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    local_ = new plat::testing::LocalHttpsServer();
    certs_ = &local_->certs;
    server_ = &local_->server;
  }
  static void TearDownTestSuite() { delete local_; }
  void SetUp() override {
    plat::testing::installTrustAnchors(certs_->ca());
    GXFileUpdate::setReachabilitySourceForTesting([this] { return reachability_.load(); });
    // The daemon cache lives as long as the process: each test uses URLs of its own.
    silo_->sync([&] {
      download_ = std::make_unique<GXFileDownloadHttp>(silo_, nullptr, nullptr, true);
      update_ = std::make_unique<GXFileUpdate>(silo_, &GXFileUpdateTest::onStatus, this, download_.get());
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      update_.reset();
      download_.reset();
    });
    GXFileUpdate::setReachabilitySourceForTesting(nullptr);
  }

  static void onStatus(GXFileUpdate*, GXFileUpdate::UpdateStatus status, void* context) {
    auto* self = static_cast<GXFileUpdateTest*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->statuses_.push_back(status);
  }
  std::vector<int> statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  bool waitForStatuses(size_t n) {
    return eventually([&] { return statuses().size() >= n; });
  }
  void arm(const std::string& urlPath, double rate, double wifiRate) {
    url_ = server_->url(urlPath);
    silo_->sync([&] {
      ASSERT_TRUE(update_->setUpdateSource(url_.c_str(), target().c_str(), 30));
      ASSERT_TRUE(update_->setUpdateRate(rate, wifiRate));
    });
  }
  // Seconds from now to the next update.
  double nextIn() {
    double next = 0;
    silo_->sync([&] { next = update_->getNextUpdateTime(); });
    return next - GXCommonGetCurrentReferenceTime();
  }
  std::string target() const { return logFile_.root() + "/data/model.bin"; }

  static plat::testing::LocalHttpsServer* local_;
  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* server_;
  GXTestLogFile logFile_{kGXLogStatus};
  std::atomic<int32_t> reachability_{GXDaemonStatus_Type::kReachabilityLarge};
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXFileUpdateTestSilo");
  std::unique_ptr<GXFileDownloadHttp> download_;
  std::unique_ptr<GXFileUpdate> update_;
  std::string url_;
  std::mutex mutex_;
  std::vector<int> statuses_;
};

plat::testing::LocalHttpsServer* GXFileUpdateTest::local_ = nullptr;
plat::testing::TestCertificates* GXFileUpdateTest::certs_ = nullptr;
plat::testing::HttpsTestServer* GXFileUpdateTest::server_ = nullptr;

TEST_F(GXFileUpdateTest, AMissingFileIsFetchedAtOnceRenamedIntoPlaceAndTheNextUpdateFollowsTheLast) {
  arm("/ok?size=5000", 3600, 86400);
  ASSERT_TRUE(waitForStatuses(2));
  EXPECT_THAT(statuses(), ElementsAre(GXFileUpdate::kUpdateStatusStarted, GXFileUpdate::kUpdateStatusCompleted));
  EXPECT_EQ(std::filesystem::file_size(target()), 5000u);
  EXPECT_FALSE(std::filesystem::exists(target() + ".temp"));
  double last = 0;
  ASSERT_TRUE(GXDaemonCache::instance()->get(("FileUpdate." + url_).c_str(), last, -1));
  EXPECT_NEAR(last, GXCommonGetCurrentReferenceTime(), 120);
  // The Wi-Fi rate was cut to the rate.
  EXPECT_NEAR(nextIn(), 3600, 120);
  EXPECT_THAT(logFile_.text(), HasSubstr("overriding WiFi update rate"));
}

TEST_F(GXFileUpdateTest, TheNextUpdateFollowsTheLastButNeverLiesMoreThanAnIntervalAhead) {
  std::filesystem::create_directories(logFile_.root() + "/data");
  std::ofstream(target()) << "old";
  const struct {
    const char* path;
    double lastFromNow;
    double dueIn;
  } cases[] = {
      {"/ok?size=10", -600, 3000},
      // Updated while the clock was ten years ahead, then set back.
      {"/ok?size=13", 10 * 365 * 86400.0, 3600},
  };
  for (const auto& c : cases) {
    GXDaemonCache::instance()->set(("FileUpdate." + server_->url(c.path)).c_str(),
                                   GXCommonGetCurrentReferenceTime() + c.lastFromNow);
    arm(c.path, 3600, 3600);
    EXPECT_NEAR(nextIn(), c.dueIn, 60) << c.path;
  }
  EXPECT_TRUE(statuses().empty());
}

TEST_F(GXFileUpdateTest, AnEarliestTimeHoldsBackTheFirstUpdateAndOnlyALaterOneMovesIt) {
  plat::ManualClock clock;
  url_ = server_->url("/ok?size=14");
  silo_->sync([&] {
    const double now = GXCommonGetCurrentReferenceTime();
    ASSERT_TRUE(update_->setUpdateSource(url_.c_str(), target().c_str(), 30));
    update_->setEarliestUpdateTime(now + 30);
    update_->setEarliestUpdateTime(now + 10);
    ASSERT_TRUE(update_->setUpdateRate(3600, 3600));
  });
  EXPECT_NEAR(nextIn(), 30, 1) << "a missing file waits for the earliest time";
  clock.advance(29.0);
  silo_->sync([] {});
  EXPECT_TRUE(statuses().empty());
  clock.advance(1.0);
  ASSERT_TRUE(waitForStatuses(2));
  EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusCompleted);
}

TEST_F(GXFileUpdateTest, TheSourceCannotChangeDuringATransfer) {
  arm("/stall", 3600, 3600);
  ASSERT_TRUE(waitForStatuses(1));
  ASSERT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusStarted);
  const std::string other = server_->url("/ok?size=15");
  silo_->sync([&] {
    EXPECT_FALSE(update_->setUpdateSource(other.c_str(), (target() + ".other").c_str(), 30));
    EXPECT_EQ(update_->getUpdateUrl(), url_);
    EXPECT_EQ(update_->getUpdatePath(), target());
  });
  EXPECT_THAT(logFile_.text(), HasSubstr(url_ + " downloading in progress, cannot change update settings"));
  silo_->sync([&] { update_->stop(); });
}

TEST_F(GXFileUpdateTest, FailuresBackOffByPowersOfTen) {
  // Held, so a back-off of a second cannot run out while the test reads it.
  plat::ManualClock clock;
  arm("/status/404", 3600, 3600);
  const std::pair<double, double> windows[] = {{1, 2}, {10, 20}, {100, 200}};
  size_t expected = 0;
  for (const auto& [low, high] : windows) {
    expected += 2;
    ASSERT_TRUE(waitForStatuses(expected));
    EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusFailed);
    const double in = nextIn();
    EXPECT_GE(in, low - 1);
    EXPECT_LE(in, high);
    // Ask for the retry now instead of waiting for it.
    silo_->sync([&] { update_->setNextUpdateTime(GXCommonGetCurrentReferenceTime()); });
  }
}

TEST_F(GXFileUpdateTest, WithoutANetworkNothingStartsUntilReachabilityReturns) {
  reachability_ = GXDaemonStatus_Type::kReachabilityUnavailable;
  arm("/ok?size=11", 3600, 3600);
  ASSERT_TRUE(eventually([&] { return logFile_.text().find("not downloading") != std::string::npos; }));
  EXPECT_TRUE(statuses().empty());
  reachability_ = GXDaemonStatus_Type::kReachabilitySmall;
  silo_->sync([&] {
    GXDaemonStatus_Type::NotificationData data{};
    data.reachabilityChange.previous = 0;
    data.reachabilityChange.current = 1;
    update_->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, data);
  });
  ASSERT_TRUE(waitForStatuses(2));
  EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusCompleted);
}

TEST_F(GXFileUpdateTest, AFailedRenameBacksOffAndStopCancelsSilently) {
  // Held, so the retry a second on does not start before the test's own.
  plat::ManualClock clock;
  // A non-empty folder in the target's place cannot be replaced by a file.
  std::filesystem::create_directories(target() + "/inside");
  arm("/ok?size=12", 3600, 3600);
  ASSERT_TRUE(waitForStatuses(2));
  EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusFailed);
  EXPECT_GE(nextIn(), 0);
  EXPECT_LE(nextIn(), 2);
  EXPECT_THAT(logFile_.text(), HasSubstr("***could not rename"));

  // A stalled transfer stopped by the owner reports nothing more.
  arm("/stall", 3600, 3600);
  silo_->sync([&] { update_->setNextUpdateTime(GXCommonGetCurrentReferenceTime()); });
  ASSERT_TRUE(waitForStatuses(3));
  silo_->sync([&] { update_->stop(); });
  silo_->sync([] {});
  EXPECT_EQ(statuses().size(), 3u);
  EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusStarted);
  EXPECT_GT(nextIn(), 1e300);
}

TEST_F(GXFileUpdateTest, ADownloadTheDiskDidNotKeepFailsAndTheLastFileStays) {
  plat::ManualClock clock;
  std::filesystem::create_directories(target().substr(0, target().rfind('/')));
  { std::ofstream(target()) << "the last good file"; }
  {
    plat::testing::RefusedSync refused(".temp");
    arm("/ok?size=5000", 3600, 3600);
    // A file in place waits for its interval: this update is asked for now.
    silo_->sync([&] { update_->setNextUpdateTime(GXCommonGetCurrentReferenceTime()); });
    ASSERT_TRUE(waitForStatuses(2));
  }
  EXPECT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusFailed);
  std::ifstream in(target());
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "the last good file");
  EXPECT_NE(logFile_.text().find("could not finish writing the file"), std::string::npos);
}

TEST_F(GXFileUpdateTest, AReachabilityChangeHeardAfterStopArmsNothing) {
  // Held, so the back-off the failure arms stays ahead.
  plat::ManualClock clock;
  arm("/status/404", 3600, 3600);
  ASSERT_TRUE(waitForStatuses(2));
  ASSERT_EQ(statuses().back(), GXFileUpdate::kUpdateStatusFailed);
  // Unregistering is asynchronous: a change published just before stop is
  // still delivered after it.
  silo_->sync([&] {
    update_->stop();
    GXDaemonStatus_Type::NotificationData data{};
    data.reachabilityChange.previous = 1;
    data.reachabilityChange.current = 2;
    update_->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, data);
  });
  EXPECT_GT(nextIn(), 1e300);
  EXPECT_EQ(statuses().size(), 2u);
}

}  // namespace
