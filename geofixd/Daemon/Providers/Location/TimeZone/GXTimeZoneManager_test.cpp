#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/timeservice/TimeService.h"

namespace {

using ::testing::HasSubstr;
using LP = GXLocationProvider_Type::Notification;
namespace ts = plat::timeservice;

// Two zones side by side (latitude 40 to 50; A west of longitude 10, B
// east of it) and one that tzdata does not know, far away.
constexpr const char* kZoneA = "Europe/Paris";
constexpr const char* kZoneB = "Europe/Berlin";
constexpr const char* kUnknownZone = "Test/Nowhere";

class GXTimeZoneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                      "mobile"));
    buildDatabase();
  }
  void TearDown() override {
    if (manager_) silo_->sync([&] { manager_.reset(); });
  }

  void buildDatabase() {
    const std::string path = root_.path("/timezones.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, MinimumLongitude, "
        "MaximumLongitude);"
        "CREATE TABLE Names(ZoneName TEXT, Latitude REAL, Longitude REAL);"
        "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);";
    struct Box {
      const char* name;
      double south, west, north, east;
    };
    const Box boxes[] = {{kZoneA, 40, 0, 50, 10}, {kZoneB, 40, 10, 50, 20}, {kUnknownZone, -50, 100, -40, 110}};
    int id = 0;
    for (const Box& z : boxes) {
      const std::string i = std::to_string(++id);
      const double ring[][2] = {{z.south, z.west}, {z.south, z.east}, {z.north, z.east}, {z.north, z.west},
                                {z.south, z.west}};
      for (int p = 0; p < 5; ++p)
        sql += "INSERT INTO Points VALUES(" + i + "," + std::to_string(p) + "," + std::to_string(ring[p][0]) + "," +
               std::to_string(ring[p][1]) + ");";
      sql += "INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(" + i + ",'" + z.name + "'," +
             std::to_string((z.south + z.north) / 2) + "," + std::to_string((z.west + z.east) / 2) + ");";
      sql += "INSERT INTO BoundingBoxes VALUES(" + i + "," + std::to_string(z.south) + "," + std::to_string(z.north) +
             "," + std::to_string(z.west) + "," + std::to_string(z.east) + ");";
    }
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    GXSqliteDatabase::SqliteProperties properties;
    properties.isReadOnly = true;
    properties.path = path;
    database_ = std::make_unique<GXTimeZoneDatabase>(properties);
  }

  void makeManager(int32_t mode) {
    ASSERT_TRUE(ts::setLocationTimeZoneMode(mode));
    GXTimeZoneManager::Environment environment;
    environment.database = database_.get();
    environment.authorizationStatus = [this] { return authorization_; };
    environment.retrieveLocation = [this](GXClientLocation&) {
      ++billed_;
      return billing_;
    };
    environment.subscribe = false;
    silo_->sync([&] { manager_ = std::make_unique<GXTimeZoneManager>(silo_, environment); });
  }

  static GXClientLocation fix(double latitude, double longitude, double accuracy = 50) {
    GXClientLocation l;
    l.coordinate = {latitude, longitude};
    l.horizontalAccuracy = accuracy;
    l.confidence = 100;
    l.timestamp = GXCommonGetCurrentReferenceTime();
    return l;
  }
  void deliver(LP notification, const GXClientLocation& location) {
    GXLocationProvider_Type::NotificationData data;
    data.location = location;
    silo_->sync([&] { manager_->onLocationNotification(notification, data); });
  }
  template <typename F>
  auto inSilo(F f) {
    decltype(f()) result{};
    silo_->sync([&] { result = f(); });
    return result;
  }
  int32_t continuousMode() {
    return inSilo([&] { return manager_->continuousMode(); });
  }
  static uint64_t failedPosts() {
    auto record = plat::SystemNotificationCenter::shared().record(GXTimeZoneManager::kUpdateFailedNotification);
    return record ? record->postCount : 0;
  }
  // Seconds until the start timer fires.
  double startTimerIn() {
    return inSilo([&] { return manager_->startTimerFireDate(); }) - GXCommonGetCurrentReferenceTime();
  }

  plat::testing::ScopedPlatformRoot root_;
  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXTimeZoneManagerSilo");
  std::unique_ptr<GXTimeZoneDatabase> database_;
  std::unique_ptr<GXTimeZoneManager> manager_;
  int32_t authorization_ = 3;
  bool billing_ = true;
  int billed_ = 0;
};

// Active mode without fixes: the first check opens a 60 s attempt 60 s
// after start; each attempt that ends empty is a failure, retried 60 s
// later, then 3600 s later.
TEST_F(GXTimeZoneManagerTest, WithoutFixesAttemptsFailAndRetryAfter60ThenAfter3600Seconds) {
  makeManager(ts::kModeActive);
  EXPECT_FALSE(ts::zoneState().locationAvailable);
  clock_.advance(59.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeOff);
  clock_.advance(1.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
  EXPECT_TRUE(ts::zoneState().locationAvailable);
  EXPECT_TRUE(inSilo([&] { return manager_->registeredFor(LP::kNotificationLocation); }));  // not confirmed
  EXPECT_TRUE(inSilo([&] { return manager_->registeredFor(LP::kNotificationLocationBystander); }));

  const uint64_t posts = failedPosts();
  clock_.advance(60.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeOff);
  EXPECT_EQ(inSilo([&] { return manager_->failureCount(); }), 1);
  EXPECT_EQ(failedPosts(), posts + 1);
  EXPECT_FALSE(inSilo([&] { return manager_->registeredFor(LP::kNotificationLocation); }));
  EXPECT_NEAR(startTimerIn(), 60.0, 0.5);

  clock_.advance(60.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
  clock_.advance(60.0);
  EXPECT_EQ(inSilo([&] { return manager_->failureCount(); }), 2);
  EXPECT_EQ(failedPosts(), posts + 2);
  EXPECT_NEAR(startTimerIn(), 3600.0, 0.5);
  // The active-mode check may open an attempt meanwhile; it does not count.
  clock_.advance(3599.0);
  EXPECT_EQ(inSilo([&] { return manager_->failureCount(); }), 2);
  clock_.advance(1.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
}

// An attempt ends at the first good-enough fix, which sets the zone.
TEST_F(GXTimeZoneManagerTest, AGoodFixInAnAttemptSetsTheZoneAndEndsIt) {
  makeManager(ts::kModeActive);
  clock_.advance(60.0);
  ASSERT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
  deliver(LP::kNotificationLocation, fix(45, 5, 150000));  // not good enough: kept as the best one
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
  deliver(LP::kNotificationLocation, fix(45, 5, 50));
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeOff);
  EXPECT_EQ(ts::zoneState().locationZone, kZoneA);
  EXPECT_EQ(billed_, 0);  // its own fix is billed already
  EXPECT_NEAR(inSilo([&] { return manager_->borderDistance(); }), 5 * 78850, 5000);  // 5 degrees of longitude at 45 N
}

// Passive mode: no attempt of its own and no bystander subscription; a
// bystander fix handed to it still sets the zone, billed to "TimeZone",
// and nothing is set when the billing fails. An explicit request starts an
// attempt in passive mode too.
TEST_F(GXTimeZoneManagerTest, PassiveModeTakesBystanderFixesOnlyAndBillsThem) {
  makeManager(ts::kModePassive);
  clock_.advance(60.0);
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeOff);
  EXPECT_FALSE(inSilo([&] { return manager_->active(); }));
  EXPECT_FALSE(inSilo([&] { return manager_->registeredFor(LP::kNotificationLocationBystander); }));
  EXPECT_FALSE(inSilo([&] { return manager_->registeredFor(LP::kNotificationLocation); }));

  billing_ = false;
  deliver(LP::kNotificationLocationBystander, fix(45, 5));
  EXPECT_EQ(billed_, 1);
  EXPECT_EQ(ts::zoneState().locationZone, "");
  // Not billed, not used: the next fix is looked up again.
  billing_ = true;
  deliver(LP::kNotificationLocationBystander, fix(45, 5));
  EXPECT_EQ(billed_, 2);
  EXPECT_EQ(ts::zoneState().locationZone, kZoneA);

  silo_->sync([&] { manager_->onUpdateNeeded(); });
  EXPECT_EQ(continuousMode(), GXTimeZoneManager::kContinuousLocationModeActiveWithRetry);
}

// Fixes it must not use are dropped with the record that says why.
TEST_F(GXTimeZoneManagerTest, UnsureExpiredTooFastAndTooCoarseFixesAreIgnored) {
  makeManager(ts::kModeActive);
  GXClientLocation expired = fix(45, 5);
  expired.lifespan = 10;
  expired.timestamp -= 191;
  GXClientLocation unsure = fix(45, 5);
  unsure.confidence = 66;
  GXClientLocation fast = fix(45, 5);
  fast.speed = 130;
  const struct {
    GXClientLocation location;
    const char* record;
  } cases[] = {
      {expired, "Ignoring expired location <+45.00000000, 5.00000000>"},
      {unsure, "Ignoring unsure location <+45.00000000, 5.00000000>, acc 50.00"},
      {fast, "Disregarding location for timezone with speed: 130.0 (> 125.0)"},
      {fix(45, 5, 150000), "Disregarding location with accuracy: 150000.0 (> 100000.0)"},
      {fix(-45, 105), "is not known to the time zone data"},
  };
  for (const auto& c : cases) {
    GXLogCapture log;
    deliver(LP::kNotificationLocationBystander, c.location);
    EXPECT_THAT(log.text(), HasSubstr(c.record));
    EXPECT_EQ(ts::zoneState().locationZone, "") << c.record;
  }
  silo_->sync([&] { manager_->onManagerNotification(0); });
  deliver(LP::kNotificationLocationBystander, fix(45, 5));
  EXPECT_EQ(ts::zoneState().locationZone, kZoneA);
}

// Across a border: a fix whose accuracy circle reaches back into the
// current zone leaves the new zone unconfirmed; a later, sharper fix
// farther in sets it. Inside the border distance a zone is re-reported
// only after 1200 s.
TEST_F(GXTimeZoneManagerTest, ANewZoneIsSetOnlyWhenTheFixLiesClearlyBeyondTheBorder) {
  makeManager(ts::kModeActive);
  deliver(LP::kNotificationLocationBystander, fix(45, 5));
  ASSERT_EQ(ts::zoneState().locationZone, kZoneA);
  clock_.advance(601.0);
  deliver(LP::kNotificationLocationBystander, fix(45, 10.05, 10000));  // about 4 km into B
  EXPECT_EQ(ts::zoneState().locationZone, kZoneA);
  EXPECT_EQ(inSilo([&] { return manager_->unconfirmedZone(); }), kZoneB);
  clock_.advance(601.0);
  deliver(LP::kNotificationLocationBystander, fix(45, 10.3, 1000));
  EXPECT_EQ(ts::zoneState().locationZone, kZoneB);
  EXPECT_EQ(inSilo([&] { return manager_->unconfirmedZone(); }), "");

  // Within the border distance and the verify interval: not looked up.
  ASSERT_TRUE(ts::setLocationTimeZone(kZoneA));  // a stand-in for another source's report
  clock_.advance(600.0);
  deliver(LP::kNotificationLocationBystander, fix(45, 10.31, 1000));
  EXPECT_EQ(ts::zoneState().locationZone, kZoneA);
  clock_.advance(601.0);
  deliver(LP::kNotificationLocationBystander, fix(45, 10.31, 1000));
  EXPECT_EQ(ts::zoneState().locationZone, kZoneB);  // re-reported
}

// The zone handed over survives a restart, but only while the service may
// derive it.
TEST_F(GXTimeZoneManagerTest, ThePreviousZoneIsKeptOnlyWhileAuthorized) {
  makeManager(ts::kModeActive);
  deliver(LP::kNotificationLocationBystander, fix(45, 5));
  silo_->sync([&] {
    manager_->endService();
    manager_.reset();
  });
  std::string kept;
  EXPECT_TRUE(GXDaemonCache::instance()->get(GXTimeZoneManager::kPreviousTimeZoneKey, kept, -1));
  EXPECT_EQ(kept, kZoneA);

  makeManager(ts::kModeActive);
  EXPECT_EQ(inSilo([&] { return manager_->currentZone(); }), kZoneA);
  authorization_ = 2;
  silo_->sync([&] {
    manager_->endService();
    manager_.reset();
  });
  EXPECT_FALSE(GXDaemonCache::instance()->get(GXTimeZoneManager::kPreviousTimeZoneKey, kept, -1));
}

}  // namespace
