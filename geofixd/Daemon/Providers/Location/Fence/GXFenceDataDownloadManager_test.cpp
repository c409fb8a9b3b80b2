// The fence data download manager in a silo of the test's, on the manual
// clock and its real persistent timer: the 12-hour timer, the freshness rules
// by reachability and background job, urgent refreshes, large groups, the
// limit of queries in flight, failed and unanswered queries and the
// notifications per member. What the manager asks of other services (the
// reachability, queries, tile requests, the job watch) is answered and
// recorded by the test.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/value/Value.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace DT = GXFenceDataDownloadManager_Type;
namespace FT = GXFenceManager_Type;
using V = plat::Value;
using M = GXFenceDataDownloadManager;

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;
constexpr double kDay = 86400;

void setLocationServices(bool on) {
  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(on), "mobile");
}

class DownloadBox : public plat::testing::PlatformRootEnvironment {
 public:
  DownloadBox() : PlatformRootEnvironment(true) {}
  void prepare() override { setLocationServices(true); }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new DownloadBox);

// A fence `north` metres north of the reference point (groups form only
// within 35 m).
FT::Fence fenceAt(const std::string& name, double north, double radius, double lastDownload = -1) {
  FT::Fence f("com.example.app", name, kLat + north / 111000.0, kLon, radius, 10.0);
  f.lastDownloadTime = lastDownload;
  return f;
}

struct Heard {
  DT::Notification notification;
  DT::NotificationData data;
};

class GXFenceDataDownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLocationServices(true);
    M::Environment env;
    env.reachability = [this] { return reachability_.load(); };
    env.dataAvailability = [] { return 1; };
    env.queryNearbys = [this](const GXTypeLocation& l) {
      std::lock_guard<std::mutex> g(lock_);
      queries_.push_back(l);
      return nextTag_++;
    };
    env.requestTile = [this](double lat, double lon, const GXTileFileDownloadDetails& d) {
      std::lock_guard<std::mutex> g(lock_);
      tiles_.push_back({lat, lon, d});
    };
    env.watchJobs = [this](bool watch) { watching_ = watch; };
    env.copyToLockedCache = [this](const GXTypeLocation&) { ++copies_; };
    silo_->sync([&] {
      manager_ = std::make_unique<M>(silo_, env);
      client_ = DT::Client::create(
          manager_.get(),
          [this](int32_t, const DT::Notification& n, const DT::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            heard_.push_back({n, d});
          },
          nullptr, silo_);
      for (auto n : {DT::kNotificationDataDownloaded, DT::kNotificationDataDownloadFailed,
                     DT::kNotificationDataDownloadInvalidated})
        client_->registerForNotification(n);
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      client_.reset();
      manager_.reset();
    });
  }
  void in(const std::function<void(M&)>& f) {
    silo_->sync([&] { f(*manager_); });
  }
  void add(std::vector<FT::Fence> fences) {
    FT::FenceDownloadMap map;
    for (auto& f : fences) map.emplace(f, f.lastDownloadTime);
    in([&](M& m) { m.addFencesForDataDownload(map); });
  }
  // The background download jobs report (large, realtime).
  void jobs(bool large, bool realtime) {
    GXBTA_Type::NotificationData d;
    d.largeCurrent = large;
    d.realtimeCurrent = realtime;
    in([&](M& m) { m.onBTANotification(GXBTA_Type::kNotificationConnectionState, d); });
  }
  void answer(int32_t notification, int32_t tag) {
    GXNetworkLocationProvider_Type::NotificationData d;
    d.tag = tag;
    d.wifiCount = 12;
    in([&](M& m) { m.onNetworkLocationNotification(notification, d); });
  }
  // Moves the clock; a persistent timer's callback reaches the silo after.
  void advance(double seconds) {
    clock_.advance(seconds);
    for (int i = 0; i < 3; ++i) silo_->sync([] {});
  }
  void check() {
    in([](M& m) { m.checkDownloadState(); });
  }
  size_t queries() {
    std::lock_guard<std::mutex> g(lock_);
    return queries_.size();
  }
  size_t tiles() {
    std::lock_guard<std::mutex> g(lock_);
    return tiles_.size();
  }
  std::vector<Heard> heard() {
    for (int i = 0; i < 3; ++i) silo_->sync([] {});
    std::lock_guard<std::mutex> g(lock_);
    return heard_;
  }
  size_t count(DT::Notification n) {
    size_t c = 0;
    for (const Heard& h : heard()) c += h.notification == n;
    return c;
  }
  double groupTime(size_t index = 0) {
    double t = 0;
    in([&](M& m) {
      auto it = m.combinedFences().begin();
      std::advance(it, index);
      t = it->lastDownloadTime;
    });
    return t;
  }

  struct Tile {
    double lat, lon;
    GXTileFileDownloadDetails details;
  };
  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXFenceDataDownloadManagerTestSilo");
  std::unique_ptr<M> manager_;
  std::unique_ptr<DT::Client> client_;
  std::atomic<int32_t> reachability_{2};
  std::atomic<bool> watching_{false};
  std::atomic<int> copies_{0};
  std::mutex lock_;
  int32_t nextTag_ = 100;
  std::vector<GXTypeLocation> queries_;
  std::vector<Tile> tiles_;
  std::vector<Heard> heard_;
};

TEST_F(GXFenceDataDownloadManagerTest, TheTimerFollowsTheFences) {
  {
    GXLogCapture log;
    advance(1199.0);
    advance(1.0);
    EXPECT_THAT(log.text(), HasSubstr("Fence: onFenceDownloadTimer, since last, 0.0"));
  }
  {
    GXLogCapture log;
    add({fenceAt("home", 0, 150)});
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Fence: first fence added, enable download timer"));
    EXPECT_THAT(text, HasSubstr("need refresh")) << "checked at once";
  }
  {
    GXLogCapture log;
    advance(43199.0);
    EXPECT_THAT(log.text(), Not(HasSubstr("onFenceDownloadTimer")));
  }
  {
    GXLogCapture log;
    advance(1.0);
    EXPECT_THAT(log.text(), HasSubstr("Fence: onFenceDownloadTimer, since last, 43200.0"));
  }
  {
    GXLogCapture log;
    in([](M& m) { m.removeFencesForDataDownload({fenceAt("home", 0, 150)}); });
    advance(3 * 43200.0);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Fence: last fence removed, disabled download timer"));
    EXPECT_THAT(text, Not(HasSubstr("onFenceDownloadTimer")));
  }
  setLocationServices(false);
  GXLogCapture log;
  add({fenceAt("home", 0, 150)});
  jobs(true, true);
  EXPECT_THAT(log.text(), HasSubstr("Fence: avoid download check, isLocationServicesEnabled, 0"));
  EXPECT_EQ(queries(), 0u);
}

TEST_F(GXFenceDataDownloadManagerTest, FreshnessByReachabilityAndJobs) {
  struct Case {
    const char* what;
    int32_t reachability;
    double ageDays;  // < 0: never downloaded
    bool large, realtime;
    bool query;
  };
  const Case cases[] = {
      {"never, Wi-Fi, large job", 2, -1, true, false, true},
      {"never, Wi-Fi, no job", 2, -1, false, false, false},
      {"3 days, cellular: fresh", 1, 3, true, true, false},
      {"5 days, cellular, realtime job", 1, 5, false, true, true},
      {"2.5 days, Wi-Fi, large job", 2, 2.5, true, false, true},
      {"2.5 days, Wi-Fi, realtime job only", 2, 2.5, false, true, false},
      {"1.5 days, Wi-Fi: fresh", 2, 1.5, true, true, false},
      {"no network", 0, -1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    queries_.clear();
    tiles_.clear();
    SetUp();
    reachability_ = c.reachability;
    // A restored fence starts 15 minutes short of two days old.
    add({fenceAt("home", 0, 150, c.ageDays < 0 ? -1 : 0)});
    if (c.ageDays >= 0) clock_.advance(c.ageDays * kDay - (2 * kDay - 900));
    const size_t before = queries();
    jobs(c.large, c.realtime);
    EXPECT_EQ(queries() - before, c.query ? 1u : 0u);
    EXPECT_EQ(tiles(), queries()) << "each query comes with a Wi-Fi tile request";
    if (c.reachability != 0 && c.ageDays < 0) {
      EXPECT_TRUE(watching_) << "a group needs refresh: jobs watched";
    }
  }
}

TEST_F(GXFenceDataDownloadManagerTest, TheQueryAndTileAskForTheGroupAroundItsCentre) {
  add({fenceAt("home", 0, 150)});
  jobs(true, false);
  ASSERT_EQ(queries(), 1u);
  EXPECT_DOUBLE_EQ(queries_[0].horizontalAccuracy, 350.0);
  EXPECT_DOUBLE_EQ(queries_[0].coordinate.latitude, kLat);
  const GXTileFileDownloadDetails& d = tiles_[0].details;
  EXPECT_FALSE(d.cellIfCurrent || d.cellIfNotCurrent || d.redownload);
  EXPECT_EQ(d.numNeighbors, 0);
  EXPECT_DOUBLE_EQ(d.timeout, -1);
  EXPECT_TRUE(d.age && d.decompress);
  EXPECT_DOUBLE_EQ(d.timestamp, GXCommonGetCurrentReferenceTime());
}

TEST_F(GXFenceDataDownloadManagerTest, UrgentRefreshes) {
  reachability_ = 1;
  // Two restored groups 300 m apart (both about two days old) and a fresh far one.
  add({fenceAt("a", 0, 150, 0), fenceAt("b", 300, 150, 0), fenceAt("far", 50000, 150, 0)});
  ASSERT_EQ(queries(), 0u);
  {
    GXLogCapture log;
    in([](M& m) { m.refreshDataForFence(fenceAt("urgent", 150, 150)); });
    EXPECT_EQ(queries(), 1u) << "no job needed";
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("urgent refresh"));
    EXPECT_EQ(text.find("urgent refresh"), text.rfind("urgent refresh")) << "used up by the first group";
  }
  // The second overlapping group skips the freshness test but needs a job;
  // a far group with an urgent request elsewhere does too.
  answer(5, 100);
  clock_.advance(1000.0);  // the others now just over two days old
  const size_t before = queries();
  {
    GXLogCapture log;
    in([](M& m) { m.refreshDataForFence(fenceAt("urgent2", -200, 150)); });
    EXPECT_EQ(queries(), before) << "the only overlapping group was just downloaded";
    EXPECT_THAT(log.text(), Not(HasSubstr("urgent refresh")));
  }
  jobs(true, false);
  EXPECT_EQ(queries(), before + 2) << "the far and the second group, old enough for the large job";
}

TEST_F(GXFenceDataDownloadManagerTest, LargeGroupsGetOnlyAnHourlyTile) {
  add({fenceAt("wide", 0, 500), fenceAt("huge", 20000, 7000)});
  jobs(true, true);
  EXPECT_EQ(queries(), 0u);
  ASSERT_EQ(tiles(), 1u);
  EXPECT_DOUBLE_EQ(tiles_[0].lat, kLat);
  EXPECT_DOUBLE_EQ(groupTime(1), GXCommonGetCurrentReferenceTime()) << "the wide group";
  clock_.advance(3599.0);
  check();
  EXPECT_EQ(tiles(), 1u);
  clock_.advance(1.0);
  check();
  EXPECT_EQ(tiles(), 2u);
  EXPECT_TRUE(heard().empty());
}

TEST_F(GXFenceDataDownloadManagerTest, AtMostSixQueriesInFlight) {
  std::vector<FT::Fence> fences;
  for (int i = 0; i < 7; ++i) fences.push_back(fenceAt("f" + std::to_string(i), i * 1000.0, 150));
  add(fences);
  GXLogCapture log;
  jobs(true, false);
  EXPECT_EQ(queries(), 6u);
  EXPECT_THAT(log.text(), HasSubstr("Fence: avoiding more concurrent downloads, 6, max, 5"));
  in([](M& m) { EXPECT_EQ(m.getNumOfPendingQueries(), 6u); });
}

TEST_F(GXFenceDataDownloadManagerTest, AFailedAnswerFailsEveryMemberAndQuietsQueries) {
  add({fenceAt("a", 0, 150), fenceAt("b", 1, 150), fenceAt("c", 2, 150)});
  jobs(true, false);
  ASSERT_EQ(queries(), 1u);
  answer(6, 100);
  EXPECT_EQ(count(DT::kNotificationDataDownloadFailed), 3u);
  EXPECT_EQ(count(DT::kNotificationDataDownloaded), 0u);
  {
    GXLogCapture log;
    clock_.advance(900.0);
    jobs(true, false);
    EXPECT_THAT(log.text(), HasSubstr("Fence: download error is too fresh avoid new downloads"));
    EXPECT_EQ(queries(), 1u);
  }
  clock_.advance(1.0);
  jobs(true, false);
  EXPECT_EQ(queries(), 2u);
  answer(5, 101);
  in([](M& m) { EXPECT_EQ(m.lastDownloadErrorTime(), 0); });
}

TEST_F(GXFenceDataDownloadManagerTest, AnUnansweredQueryFailsAfter120Seconds) {
  add({fenceAt("a", 0, 150), fenceAt("b", 1, 150)});
  jobs(true, false);
  ASSERT_EQ(queries(), 1u);
  clock_.advance(119.0);
  EXPECT_EQ(count(DT::kNotificationDataDownloadFailed), 0u);
  clock_.advance(1.0);
  EXPECT_EQ(count(DT::kNotificationDataDownloadFailed), 2u);
  in([](M& m) { EXPECT_EQ(m.getNumOfPendingQueries(), 0u); });
  answer(5, 100);  // a late answer belongs to no group any more
  EXPECT_EQ(count(DT::kNotificationDataDownloaded), 0u);
}

TEST_F(GXFenceDataDownloadManagerTest, AFirstAnswerMarksOnlyTheFirstMember) {
  add({fenceAt("a", 0, 150), fenceAt("b", 1, 150)});
  jobs(true, false);
  clock_.advance(30.0);
  answer(5, 100);
  const double t = GXCommonGetCurrentReferenceTime();
  const std::vector<Heard> h = heard();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].notification, DT::kNotificationDataDownloaded);
  EXPECT_TRUE(h[0].data.isFirstDownload);
  EXPECT_FALSE(h[1].data.isFirstDownload);
  EXPECT_DOUBLE_EQ(h[0].data.fence.lastDownloadTime, t);
  EXPECT_DOUBLE_EQ(h[1].data.fence.lastDownloadTime, t);
  EXPECT_DOUBLE_EQ(groupTime(), t);
  in([&](M& m) {
    for (const FT::Fence& f : m.combinedFences().front().fences) EXPECT_DOUBLE_EQ(f.lastDownloadTime, t);
  });
  EXPECT_EQ(copies_, 1) << "the answer is copied to the locked cache";
}

TEST_F(GXFenceDataDownloadManagerTest, ARestoredFenceIsDueInAQuarterOfAnHour) {
  const double t = GXCommonGetCurrentReferenceTime();
  add({fenceAt("home", 0, 150, t - 10)});
  EXPECT_DOUBLE_EQ(groupTime(), t - 172800 + 900);
}

}  // namespace
