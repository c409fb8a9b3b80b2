// The tiles server against the vended tiles manager of the process, whose
// app tile (from the generator's writer) sits under the test's root: the
// replies to every kind of request, the applications of an area, the
// availability that follows the fixes and its notification, the pending
// fetch that times out on the manual clock, and the channel itself over a
// real socket.
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestTileServer.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using plat::Value;
using plat::ValueRef;
using Peer = GXTilesManagerServer::Peer;
using Results = GXTilesManagerServer::Results;

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The app tile at (10.0, 20.0): 0.5 degrees of 1000 x 1000 sub-cells of
// 0.0005 degrees. Entry 42 twice (sub-cells 600 and 602 of row 2), 43 with
// only age bit 2, 44 with bits 1 and 3, 45 without an age bit.
constexpr const char* kAppTile =
    "t.app_tile([(2, 600, 42, 25, 3, 4, 7, 1), (2, 602, 42, 30, 5, 6, 7, 1), (4, 600, 43, 5, 3, 4, 4, 0), "
    "(4, 601, 44, 5, 3, 4, 10, 0), (4, 602, 45, 5, 3, 4, 0, 0)], grid=(10, 10), sub_grid=1000, "
    "header={'y': 1000000, 'x': 2000000, 'corner': (10.0, 20.0), 'delta': (0.5, 0.5)})";
// The centre of entry 42's first sub-cell.
constexpr double kLat = 10.00125;
constexpr double kLon = 20.30025;

struct Outbox {
  std::mutex mutex;
  std::vector<ValueRef> sent;
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
  ValueRef at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return i < sent.size() ? sent[i] : nullptr;
  }
};

std::string text(const ValueRef& dict, const char* key) {
  ValueRef v = dict ? dict->entry(key) : nullptr;
  return v && v->is(plat::Kind::String) ? v->str() : std::string("(none)");
}
double number(const ValueRef& dict, const char* key) {
  double out = NAN;
  ValueRef v = dict ? dict->entry(key) : nullptr;
  if (v) v->numberAs(out);
  return out;
}
bool flag(const ValueRef& dict, const char* key) {
  ValueRef v = dict ? dict->entry(key) : nullptr;
  return v && v->is(plat::Kind::Boolean) && v->boolValue();
}

ValueRef request(const char* requestType, const char* dataType = nullptr, double lat = NAN, double lon = NAN,
                 const char* notificationType = nullptr) {
  ValueRef m = Value::dictionary();
  if (requestType) m->setEntry("requestType", Value::string(requestType));
  if (dataType) m->setEntry("dataType", Value::string(dataType));
  if (notificationType) m->setEntry("notificationType", Value::string(notificationType));
  m->setEntry("lat", Value::float64(lat));
  m->setEntry("lon", Value::float64(lon));
  return m;
}

GXClientLocation fix(double lat, double lon, double accuracy, int32_t type, double timestamp) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.type = type;
  l.timestamp = timestamp;
  return l;
}

class TilesServerTest : public GXTilesManagerFixture {
 protected:
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    useClosedServers();  // unless a test serves them, requested app tiles never arrive
    if (!appServerUrl.empty()) GXDaemonSettings::instance()->set("AppTilesServerUrl", appServerUrl);
    GXDaemonSettings::instance()->set("AppTilesActive", true);
    writeTile(root + "/tiles_app_v2/t00000001", kAppTile);
    // With location services off the manager empties every set.
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(true),
                                      "mobile"));
    ASSERT_NE(GXTilesManagerAdapter::getSilo(), nullptr);
    ASSERT_NO_FATAL_FAILURE(runIndexedManager());
    server = std::make_unique<GXTilesManagerServer>();
    server->TEST_setSilo(serverSilo);
  }
  void TearDown() override {
    server.reset();
    GXTilesManagerFixture::TearDown();
  }
  // The vended tiles manager running, with the tiles under the root indexed; started again, it takes in those
  // written since.
  static void runIndexedManager(bool again = false) {
    if (again) GXServiceVendor::retireServiceWithName(GXTilesManagerAdapter::kServiceName);
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXTilesManagerAdapter::kServiceName));
    ASSERT_TRUE(plat::testing::eventually([] {
      bool indexed = false;
      GXTilesManagerService::doSync([&](GXTilesManagerService* m) { indexed = m && m->indexedAvailableFiles(); });
      return indexed;
    }));
  }

  std::shared_ptr<Peer> peer(bool served = true) {
    auto p = std::make_shared<Peer>();
    p->served = served;
    auto box = outbox;
    p->send = [box](const ValueRef& m) {
      std::lock_guard<std::mutex> lock(box->mutex);
      box->sent.push_back(m);
    };
    return p;
  }
  template <class F>
  auto on(F&& f) {
    decltype(f()) result{};
    serverSilo->sync([&] { result = f(); });
    return result;
  }
  ValueRef ask(const std::shared_ptr<Peer>& p, const ValueRef& m) {
    return on([&] { return server->handleIncomingMessage(p, m, true); });
  }
  void authorize(bool yes = true) {
    serverSilo->sync([&] { server->TEST_setAuthorizationStatus(yes ? 3 : 2); });
  }
  void examine(const GXClientLocation& location) {
    serverSilo->sync([&] { server->checkAvailabilityStatus(false, location); });
  }
  Results apps(double lat, double lon, float radius) {
    return on([&] { return server->getAppsForArea(lat, lon, radius, false); });
  }

  std::string appServerUrl;
  std::shared_ptr<GXSilo> serverSilo = GXDispatchSilo::create(GXTilesManagerServer::kServiceName);
  std::unique_ptr<GXTilesManagerServer> server;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
};

TEST_F(TilesServerTest, RepliesOfEveryKindOfRequest) {
  const char* kChanged = "notification.app.availability.changed";
  struct Case {
    const char* what;
    bool served;
    bool authorized;
    ValueRef message;
    const char* rc;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {"unentitled peer registering", false, true, request("requestType.register", nullptr, NAN, NAN, kChanged),
       "rc.not_authorized"},
      {"unentitled peer querying", false, true, request("requestType.query", "dataType.apps_availability"),
       "rc.not_authorized"},
      {"registration while AppSavant is not authorized", true, false,
       request("requestType.register", nullptr, NAN, NAN, kChanged), "rc.ok"},
      {"query while AppSavant is not authorized", true, false,
       request("requestType.query", "dataType.apps_availability"), "rc.not_authorized"},
      {"precache while AppSavant is not authorized", true, false, request("requestType.precache", nullptr, 10, 20),
       "rc.not_authorized"},
      {"unknown notification", true, true, request("requestType.register", nullptr, NAN, NAN, "notification.other"),
       "rc.error"},
      {"notification with a query", true, true, request("requestType.query", nullptr, NAN, NAN, kChanged),
       "rc.error"},
      {"dataType.apps", true, true, request("requestType.query", "dataType.apps"), "rc.error"},
      {"unknown data type", true, true, request("requestType.query", "dataType.other"), "rc.error"},
      {"no data type", true, true, request("requestType.query"), "rc.error"},
      {"unknown request type", true, true, request("requestType.other"), "rc.error"},
      {"no request type", true, true, request(nullptr), "rc.error"},
      {"query latitude out of range", true, true, request("requestType.query", "dataType.apps_availability", 90.5, 20),
       "rc.error"},
      {"query longitude infinite", true, true, request("requestType.query", "dataType.apps_availability", 10, -inf),
       "rc.error"},
      {"precache latitude NaN", true, true, request("requestType.precache", nullptr, NAN, 20), "rc.error"},
      {"precache longitude out of range", true, true, request("requestType.precache", nullptr, 10, 180.5),
       "rc.error"},
      {"precache latitude infinite", true, true, request("requestType.precache", nullptr, inf, 20), "rc.error"},
      {"precache of a place", true, true, request("requestType.precache", nullptr, 12.25, 20.25), "rc.ok"},
      {"query of the internal state", true, true, request("requestType.query", "dataType.apps_availability"),
       "rc.ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    authorize(c.authorized);
    ValueRef reply = ask(peer(c.served), c.message);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(text(reply, "rc"), c.rc);
    EXPECT_EQ(text(reply, "dataType"), text(c.message, "dataType"));  // echoed when present
  }
  // Nothing answers what cannot be replied to, nor a message that is no
  // dictionary.
  EXPECT_EQ(on([&] { return server->handleIncomingMessage(peer(), request("requestType.query"), false); }), nullptr);
  EXPECT_EQ(ask(peer(), Value::string("requestType.query")), nullptr);
}

TEST_F(TilesServerTest, QueryOfTheInternalStateBeforeAndAfterAFix) {
  authorize();
  ValueRef before;
  {
    GXLogCapture log;
    before = ask(peer(), request("requestType.query", "dataType.apps_availability", NAN, 20));
    EXPECT_THAT(log.text(), Not(HasSubstr("blip icon")));  // no location use to mark yet
  }
  EXPECT_EQ(text(before, "details"), "Query internal state.");
  EXPECT_LT(number(before, "hUnc"), 0);
  EXPECT_FALSE(flag(before, "availability.age1"));

  const double now = GXCommonGetCurrentReferenceTime();
  examine(fix(kLat, kLon, 20, 4, now));
  GXLogCapture log;
  ValueRef after = ask(peer(), request("requestType.query", "dataType.apps_availability"));
  // With a fix the query marks "AppSavant"'s location use: this test has no
  // provider to mark it on.
  EXPECT_THAT(log.text(), HasSubstr("failed to blip icon for"));
  EXPECT_EQ(text(after, "rc"), "rc.ok");
  EXPECT_EQ(text(after, "details"), "Query internal state.");
  EXPECT_DOUBLE_EQ(number(after, "hUnc"), 20);
  EXPECT_DOUBLE_EQ(number(after, "timestamp"), now);
  EXPECT_DOUBLE_EQ(number(after, "lat"), kLat);
  EXPECT_DOUBLE_EQ(number(after, "lon"), kLon);
  // Entry 42 (age bits 0 to 2) lies under the fix.
  EXPECT_TRUE(flag(after, "availability.age1"));
  EXPECT_TRUE(flag(after, "availability.age2"));
  EXPECT_TRUE(flag(after, "availability.age3"));
  EXPECT_FALSE(flag(after, "availability.age4"));
  EXPECT_EQ(outbox->size(), 0u);  // nothing fetched
}

TEST_F(TilesServerTest, QueryOfAPlaceRepliesThenSendsTheAppsFound) {
  authorize();
  auto asking = peer();
  ValueRef m = request("requestType.query", "dataType.apps_availability", kLat, kLon);
  m->setEntry("radius", Value::float64(NAN));
  ValueRef reply = ask(asking, m);
  EXPECT_EQ(text(reply, "rc"), "rc.ok");
  EXPECT_EQ(text(reply, "details"), "Query specified lat/lon.");
  EXPECT_DOUBLE_EQ(number(reply, "hUnc"), 40);  // NaN radius: the default
  EXPECT_DOUBLE_EQ(number(reply, "timestamp"), 0);
  EXPECT_DOUBLE_EQ(number(reply, "lat"), kLat);

  ASSERT_TRUE(plat::testing::eventually([&] { return outbox->size() == 1; }));
  ValueRef found = outbox->at(0);
  // Within 40 + 25 m: entry 42 at the place (42's second record, 43 and 44
  // lie about 110 m away).
  EXPECT_EQ(text(found, "details"), "Found 1 App(s),42,100,250,3,4");
  EXPECT_DOUBLE_EQ(number(found, "hUnc"), 40);
  EXPECT_DOUBLE_EQ(number(found, "lon"), kLon);
  EXPECT_FALSE(flag(found, "availability.age1"));  // the bits as they were when asked
}

TEST_F(TilesServerTest, AppsOfAnArea) {
  // The place of entry 42's first record: everything within 525 m.
  Results near = apps(kLat, kLon, 500);
  ASSERT_EQ(near.size(), 3u);  // 45 has no age rating
  EXPECT_EQ(near[0].zenoId, 42u);
  EXPECT_EQ(near[0].ageRating, 100u);
  EXPECT_TRUE(near[0].touristApp);
  EXPECT_EQ(near[0].effectiveRadiusMetersIfInstalled, 250u);
  EXPECT_NEAR(near[0].longitude, kLon, 1e-6);
  EXPECT_DOUBLE_EQ(near[0].spanLat, 0.0005);
  EXPECT_EQ(near[1].zenoId, 43u);
  EXPECT_EQ(near[1].ageRating, 300u);  // bit 2 only
  EXPECT_EQ(near[2].zenoId, 44u);
  EXPECT_EQ(near[2].ageRating, 200u);  // bits 1 and 3

  // Beside 42's second record: one result, at the nearer record.
  Results second = apps(kLat, 20.30126, 500);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].zenoId, 42u);
  EXPECT_NEAR(second[0].longitude, 20.30125, 1e-6);
  EXPECT_EQ(second[0].effectiveRadiusMetersIfInstalled, 300u);
  EXPECT_EQ(second[0].heroAppRankInstalled, 5u);
  EXPECT_EQ(second[0].heroAppRankUnInstalled, 6u);
  EXPECT_EQ(std::count_if(second.begin(), second.end(), [](const auto& r) { return r.zenoId == 42; }), 1);

  // Radius 0: only the block holding the place, its edges included.
  Results exact = apps(kLat, kLon, 0);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].zenoId, 42u);
  EXPECT_TRUE(apps(12.0, 20.0, 500).empty());  // no tile there
}

TEST_F(TilesServerTest, TheBlockOfAPlaceOnTheMeridianIsTheOneEastOfIt) {
  // The first app tile east of the 180th meridian, with one app in the block
  // that starts at it; the grid files +180 under -180.
  writeTile(root + "/tiles_app_v2/t00000002",
            "t.app_tile([(600, 0, 61, 5, 3, 4, 2, 0)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 730000, 'x': 0, 'corner': (-17.0, -180.0), 'delta': (0.5, 0.5)})");
  ASSERT_NO_FATAL_FAILURE(runIndexedManager(true));
  for (double longitude : {180.0, -180.0, -179.9998}) {
    SCOPED_TRACE(longitude);
    Results exact = apps(-16.6998, longitude, 0);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].zenoId, 61u);
    EXPECT_EQ(apps(-16.6998, longitude, 100).size(), 1u);
  }
  EXPECT_TRUE(apps(-16.6998, -179.9994, 0).empty());  // the next block east
}

// An area whose tile holds many applications: each is matched to the results already made by its identifier at
// once, so the answer takes time linear in their number (each was looked for among all the results before it).
TEST_F(TilesServerTest, TheApplicationsOfACrowdedAreaAreFoundInLinearTime) {
  // Tiles at (11, 20) and (12, 20) with the applications in 25 sub-cells about 0.0012 degrees from each corner.
  auto crowded = [](int count, int degrees) {
    return "t.app_tile([(2 + i % 5, 2 + i // 5 % 5, 1000 + i, 5, 3, 4, 7, 0) for i in range(" + std::to_string(count) +
           ")], grid=(10, 10), sub_grid=1000, header={'y': " + std::to_string((degrees + 90) * 10000) +
           ", 'x': 2000000, 'corner': (" + std::to_string(degrees) + ".0, 20.0), 'delta': (0.5, 0.5)})";
  };
  writeTile(root + "/tiles_app_v2/t00000003", crowded(4'000, 11));
  writeTile(root + "/tiles_app_v2/t00000004", crowded(40'000, 12));
  ASSERT_NO_FATAL_FAILURE(runIndexedManager(true));
  auto cpuSeconds = [&](double latitude, size_t count) {
    Results found;
    const double seconds =
        plat::testing::bestThreadCpuSeconds(2, [&] { found = apps(latitude + 0.00125, 20.00125, 1000); });
    EXPECT_EQ(found.size(), count);
    return seconds;
  };
  // Ten times the applications, about ten times the time (a hundred when each was looked for among all; the bound
  // allows for a loaded machine).
  const double small = std::max(cpuSeconds(11, 4'000), 1e-3);
  const double large = cpuSeconds(12, 40'000);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

TEST_F(TilesServerTest, AvailabilityFollowsFixesAndNotifiesTheRegisteredPeer) {
  authorize();
  const char* kChanged = "notification.app.availability.changed";
  auto a = peer();
  auto b = peer();
  EXPECT_EQ(text(ask(a, request("requestType.register", nullptr, NAN, NAN, kChanged)), "rc"), "rc.ok");
  // Another peer's unregistration leaves a's registration.
  EXPECT_EQ(text(ask(b, request("requestType.unregister", nullptr, NAN, NAN, kChanged)), "rc"), "rc.ok");
  EXPECT_EQ(on([&] { return server->notificationPeer(); }), a);

  const double t = GXCommonGetCurrentReferenceTime();
  examine(fix(kLat, kLon, 20, 4, t));
  EXPECT_EQ(on([&] { return server->availability(); }), 7u);
  ASSERT_EQ(outbox->size(), 1u);
  EXPECT_EQ(text(outbox->at(0), "notificationType"), kChanged);

  {
    GXLogCapture log;
    examine(fix(kLat, kLon, 20, 4, t));  // a Wi-Fi fix is examined even when it repeats
    examine(fix(kLat + 0.00009, kLon, 20, 1, t + 5));  // 10 m, 5 s later, no better: ignored
    examine(fix(kLat, kLon, 20, 6, t + 60));  // cell
    examine(fix(kLat, kLon, 250, 1, t + 60));  // uncertain
    const std::string seen = log.text();
    EXPECT_THAT(seen, HasSubstr("TILE_SER: checkAvailabilityStatus, availabilityList"));
    EXPECT_THAT(seen, HasSubstr("ignoring close location"));
    EXPECT_THAT(seen, HasSubstr("ignoring cell location"));
    EXPECT_THAT(seen, HasSubstr("ignoring uncertain location, 250.0"));
  }
  EXPECT_EQ(outbox->size(), 1u);  // nothing changed
  EXPECT_DOUBLE_EQ(on([&] { return server->lastLocation().timestamp; }), t);

  // Away from every entry: the bits change again.
  examine(fix(10.2, 20.2, 20, 1, t + 100));
  EXPECT_EQ(on([&] { return server->availability(); }), 0u);
  EXPECT_EQ(outbox->size(), 2u);

  // a's own unregistration ends it; the next change reaches nobody.
  EXPECT_EQ(text(ask(a, request("requestType.unregister", nullptr, NAN, NAN, kChanged)), "rc"), "rc.ok");
  EXPECT_EQ(on([&] { return server->notificationPeer(); }), nullptr);
  GXLogCapture log;
  examine(fix(kLat, kLon, 20, 4, t + 200));
  EXPECT_THAT(log.text(), HasSubstr("TILE_SER: no registrations to"));
  EXPECT_EQ(outbox->size(), 2u);

  // Not authorized: fixes are not examined.
  authorize(false);
  examine(fix(10.2, 20.2, 20, 4, t + 300));
  EXPECT_EQ(on([&] { return server->availability(); }), 7u);
}

TEST_F(TilesServerTest, AFetchWhoseTileNeverComesTimesOut) {
  authorize();
  clock.emplace();
  // No tile at 12.25, 20.25: the fetch waits for a download.
  auto asking = peer();  // held, as the channel holds its peers
  ValueRef reply = ask(asking, request("requestType.query", "dataType.apps_availability", 12.25, 20.25));
  EXPECT_EQ(text(reply, "details"), "Query specified lat/lon.");
  std::optional<Results> fetched;
  ValueRef error;
  std::atomic<bool> answered{false};
  server->fetchAppsForArea(12.25, 20.25, 100, false, [&](std::optional<Results> r, ValueRef e) {
    fetched = std::move(r);
    error = std::move(e);
    answered = true;
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return on([&] { return server->pendingRequestCount(); }) == 2; }));
  clock->advance(GXTilesManagerServer::kRequestTimeout);
  // At the first check they are exactly 5 s old: kept.
  EXPECT_EQ(on([&] { return server->pendingRequestCount(); }), 2u);
  EXPECT_FALSE(answered);
  clock->advance(GXTilesManagerServer::kRequestTimeout);
  EXPECT_EQ(on([&] { return server->pendingRequestCount(); }), 0u);
  ASSERT_TRUE(answered);
  EXPECT_FALSE(fetched.has_value());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDomain(), GXTilesManagerServer::kErrorDomain);
  EXPECT_EQ(error->errorCode(), 0);
  ASSERT_EQ(outbox->size(), 1u);
  EXPECT_THAT(text(outbox->at(0), "details"), HasSubstr("GXTilesManagerServerErrorDomain error 0"));
}

TEST_F(TilesServerTest, AFetchTimesOutWhenTheClockIsSetBack) {
  authorize();
  clock.emplace();
  std::atomic<bool> answered{false};
  server->fetchAppsForArea(12.25, 20.25, 100, false, [&](std::optional<Results>, ValueRef) { answered = true; });
  ASSERT_TRUE(plat::testing::eventually([&] { return on([&] { return server->pendingRequestCount(); }) == 1; }));
  clock->stepReference(-3600);
  clock->advance(GXTilesManagerServer::kRequestTimeout);
  clock->advance(GXTilesManagerServer::kRequestTimeout);
  EXPECT_EQ(on([&] { return server->pendingRequestCount(); }), 0u);
  EXPECT_TRUE(answered);
}

// The app tiles' server: the transport's loopback HTTPS server with the
// generator's gzip tiles under the app set's paths.
class TilesServerDownloadTest : public TilesServerTest {
 protected:
  static void SetUpTestSuite() { tiles_ = new GXTestTileServer(); }
  static void TearDownTestSuite() { delete tiles_; }
  void SetUp() override {
    tiles_->trust();
    appServerUrl = tiles_->url("/files");
    // A manager of its own: the process's one holds back every download for
    // a while after one failed (the other tests' closed servers).
    GXServiceVendor::retireServiceWithName(GXTilesManagerAdapter::kServiceName);
    TilesServerTest::SetUp();
  }
  // The app tile holding the place with one app at it, for either device
  // class and the default storefront.
  static void serveAppTile(double latitude, double longitude, uint32_t zenoId) {
    TileId id(GXTilesManager_Type::kTileTypeApp);
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, latitude, longitude, 0.5, 0.5, TileId::kNoKey);
    const int y = static_cast<int>((latitude - id.getSouthwestLatitude()) / 0.0005);
    const int x = static_cast<int>((longitude - id.getSouthwestLongitude()) / 0.0005);
    char tile[400];
    std::snprintf(tile, sizeof tile,
                  "t.app_tile([(%d, %d, %u, 5, 3, 4, 2, 0)], grid=(10, 10), sub_grid=1000, header={'y': %d, 'x': %d, "
                  "'corner': (%.6f, %.6f), 'delta': (0.5, 0.5)})",
                  y, x, zenoId, id.tileY, id.tileX, id.getSouthwestLatitude(), id.getSouthwestLongitude());
    for (const char* device : {"/1", "/2"})
      writeTile(tiles_->files() + device + "/143441/v1" + id.getServerFileName() + ".gz", tile, true);
  }

  static GXTestTileServer* tiles_;
};

GXTestTileServer* TilesServerDownloadTest::tiles_ = nullptr;

TEST_F(TilesServerDownloadTest, AFetchIsAnsweredOnceItsTileIsDownloaded) {
  // On the manual clock: the pending fetch times out 5 s after it was made,
  // and a loaded machine may take that long to bring the tile.
  clock.emplace();
  serveAppTile(12.25, 20.25, 77);
  GXLogCapture log;
  std::mutex mutex;
  std::optional<Results> fetched;
  ValueRef error;
  bool answered = false;
  server->fetchAppsForArea(12.25, 20.25, 100, false, [&](std::optional<Results> r, ValueRef e) {
    std::lock_guard<std::mutex> lock(mutex);
    fetched = std::move(r);
    error = std::move(e);
    answered = true;
  });
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return answered;
  }));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(error, nullptr);
  ASSERT_TRUE(fetched.has_value());
  ASSERT_EQ(fetched->size(), 1u);
  EXPECT_EQ((*fetched)[0].zenoId, 77u);
  EXPECT_EQ((*fetched)[0].ageRating, 200u);
  EXPECT_EQ(on([&] { return server->pendingRequestCount(); }), 0u);
  const std::string seen = log.text();
  EXPECT_THAT(seen, HasSubstr("Request for download."));
  EXPECT_THAT(seen, HasSubstr("TILE_SER: onTileWasDownloadedNotification, tile is available (or tile is 404)"));
}

TEST_F(TilesServerTest, ServedPeers) {
  EXPECT_TRUE(GXTilesManagerServer::isServedPeer(0, ""));
  EXPECT_TRUE(GXTilesManagerServer::isServedPeer(::geteuid(), ""));
  const uid_t other = ::geteuid() + 4242;
  EXPECT_FALSE(GXTilesManagerServer::isServedPeer(other, "/usr/bin/tool"));
  const std::string registry = plat::paths::map(plat::entitlements::kRegistryPath);
  std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
  auto grant = [&](const char* entitlement) {
    std::ofstream(registry) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                               "<key>Grants</key><array><dict><key>UID</key><integer>"
                            << other << "</integer><key>Entitlements</key><dict><key>" << entitlement
                            << "</key><true/></dict></dict></array></dict></plist>";
    ASSERT_EQ(::chmod(registry.c_str(), 0644), 0);
  };
  grant("com.zarvo.geofixd.GXTilesManagerClient");
  EXPECT_TRUE(GXTilesManagerServer::isServedPeer(other, "/usr/bin/tool"));
  grant("com.zarvo.geofixd.preauthorized");
  EXPECT_FALSE(GXTilesManagerServer::isServedPeer(other, "/usr/bin/tool"));
}

// The channel over a real socket: off by default, served when enabled.
TEST_F(TilesServerTest, TheChannelOnlyWhenEnabled) {
  const std::string socket = plat::ipc::StreamListener::socketPath(GXTilesManagerServer::kServiceName).value();
  {
    GXLogCapture log;
    server->beginService();
    EXPECT_FALSE(server->hasListener());
    EXPECT_FALSE(std::filesystem::exists(socket));
    server->shutdown();
    EXPECT_THAT(log.text(), HasSubstr("TILE_SER: shutdown, tiles server is disabled by default"));
  }

  GXDaemonSettings::instance()->set("EnableTilesManagerServer", true);
  server->setupConnection();
  ASSERT_TRUE(server->hasListener());
  EXPECT_TRUE(std::filesystem::exists(socket));

  auto queue = plat::SerialQueue::create("tiles.server.test");
  auto client = plat::ipc::StreamConnection::connect(GXTilesManagerServer::kServiceName);
  client->activate(queue, [](const plat::ipc::StreamConnection::Event&) {});
  auto replies = std::make_shared<Outbox>();
  auto send = [&](const ValueRef& m) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::ipc::archive(*m, bytes).ok());
    ASSERT_TRUE(client->sendWithReply("query", &bytes, [replies](const plat::ipc::StreamConnection::Reply& r) {
      ValueRef v = r.ok ? plat::plist::decode(r.frame.info.data(), r.frame.info.size()) : Value::string(r.error);
      std::lock_guard<std::mutex> lock(replies->mutex);
      replies->sent.push_back(v);
    }));
  };
  send(request("requestType.register", nullptr, NAN, NAN, "notification.app.availability.changed"));
  ASSERT_TRUE(plat::testing::eventually([&] { return replies->size() == 1; }));
  EXPECT_EQ(text(replies->at(0), "rc"), "rc.ok");  // this process's own uid is served
  EXPECT_NE(on([&] { return server->notificationPeer(); }), nullptr);
  // "AppSavant" has no authorization in this process.
  send(request("requestType.query", "dataType.apps_availability"));
  ASSERT_TRUE(plat::testing::eventually([&] { return replies->size() == 2; }));
  EXPECT_EQ(text(replies->at(1), "rc"), "rc.not_authorized");
  EXPECT_EQ(text(replies->at(1), "dataType"), "dataType.apps_availability");
  // Bytes that are no dictionary, or no bytes at all, get an error reply and
  // leave an error record.
  std::vector<uint8_t> garbage{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  const std::vector<uint8_t>* const infos[] = {&garbage, nullptr};
  for (const std::vector<uint8_t>* info : infos) {
    GXLogCapture dropped;
    const size_t before = replies->size();
    ASSERT_TRUE(client->sendWithReply("query", info, [replies](const plat::ipc::StreamConnection::Reply& r) {
      std::lock_guard<std::mutex> lock(replies->mutex);
      replies->sent.push_back(Value::boolean(r.ok));
    }));
    ASSERT_TRUE(plat::testing::eventually([&] { return replies->size() == before + 1; }));
    EXPECT_FALSE(replies->at(before)->boolValue());
    EXPECT_THAT(dropped.text(), HasSubstr("TILE_SER: dropped a message of pid"));
  }

  // The peer going away drops its registration.
  client->cancel();
  EXPECT_TRUE(plat::testing::eventually([&] { return on([&] { return server->notificationPeer(); }) == nullptr; }));

  GXLogCapture log;
  server->shutdown();
  EXPECT_FALSE(server->hasListener());
  EXPECT_FALSE(std::filesystem::exists(socket));
  server->terminateConnection();
  EXPECT_THAT(log.text(), HasSubstr("TILE_SER: terminateConnection, already called"));
  GXDaemonSettings::instance()->set("EnableTilesManagerServer", false);
}

}  // namespace
