// The unified cell location provider through the vendor on the cellular box
// of the device table, over the telephony stand-in replaying a recording and
// the network location service's real cache files: the events of a refresh,
// the server-query decisions and the centroid refinement with injected PPM
// reports.
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXCellCentroidLocationCalculator.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXUmtsCellCentroidLocationCalculator.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiPdsManager.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXTimeManager.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/netlink/NetworkReachability.h"
#include "platform/prefs/Preferences.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  registerClientManagerServiceClasses();
  GXIntersiloServiceClass::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXNetworkLocationProviderAdapter>("GXNetworkLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXQmiPdsManagerAdapter>("GXQmiPdsManagerAdapter");
  GXIntersiloServiceClass::registerClass<GXUnifiedCellLocationProviderAdapter>("GXUnifiedCellLocationProviderAdapter");
}));

using plat::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
using Provider = GXUnifiedCellLocationProvider;
using V = plat::Value;
namespace Tel = GXTelephonyService_Type;
namespace LP = GXLocationProvider_Type;
namespace tel = plat::telephony;

constexpr double kLat = 37.25;
constexpr double kLon = -121.75;

// The serving cell and its neighbour of the recording.
const Tel::Cell kServing{310, 410, 7, 4242, 10, 20, -1, -1};
const Tel::Cell kNeighbour{310, 410, 7, 4243, 10, 21, -1, -1};

plat::ValueRef cellDict(const Tel::Cell& c, const char* type, const char* technology = "RatUMTS") {
  return V::dictionary({{"Technology", V::string(technology)}, {"CellType", V::string(type)},
                        {"MCC", V::int32(c.MCC)}, {"MNC", V::int32(c.MNC)}, {"LAC", V::int32(c.LAC)},
                        {"CellId", V::int32(c.CI)}, {"UARFCN", V::int32(c.UARFCN)}, {"PSC", V::int32(c.PSC)}});
}

// The cellular box: the device table row that gives the cell provider. Laid
// out before anything reads the device or the settings.
class CellularBox : public plat::testing::PlatformRootEnvironment {
 public:
  CellularBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    GXTestWritePlist(plat::device::kInfoPath,
                     V::dictionary({{"IsSimulator", V::boolean(false)},
                                    {"DeviceTypes", V::array({V::string("TV11,1"), V::string("TV11,1-cellular")})}}));
    GXPlatformInfo::resetCachesForTesting();
    GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/cellbox.plist",
                     V::dictionary({{"RegistrationStatus", V::string("RegisteredHome")},
                                    {"RadioTechnology", V::string("RatUMTS")},
                                    {"DataIndicator", V::string("3G")},
                                    {"Frames", V::array({V::dictionary(
                                                   {{"Time", V::int32(0)},
                                                    {"Cells", V::array({cellDict(kServing, "CellTypeServing"),
                                                                        cellDict(kNeighbour, "CellTypeNeighbor")})}})})}}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("CellCentroidEnable", true);
    settings->set("ZarvoLocationServer", std::string());
    tel::TelephonyServer::shared().start("cellbox");
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new CellularBox);

GXTypeLocation at(double lat, double lon, double acc, double age = 10) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = acc;
  l.confidence = 70;
  l.type = kGXLocationTypeCell;
  l.timestamp = plat::Clock::referenceNow() - age;
  return l;
}

// Degrees of latitude for `metres` north of kLat.
double north(double metres) {
  GXDistanceCalc calc;
  GXTypeLocation a, b;
  a.coordinate = {kLat, kLon};
  b.coordinate = {kLat + 0.25, kLon};
  return kLat + 0.25 * metres / calc.calculateDistance(a, b);
}

struct Heard {
  LP::Notification notification;
  GXTypeLocation location;
};

class GXUnifiedCellLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
    ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
    ASSERT_TRUE(GXUnifiedCellLocationProviderAdapter::isSupported());
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXNetworkLocationProvider::kServiceName));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(Provider::kServiceName));
  }
  void TearDown() override {
    if (client_) silo_->sync([&] { client_.reset(); });
    // The client's unregistration is in once the provider has run a task.
    Provider::doSync([](Provider*) {});
  }

  void subscribe(std::vector<LP::Notification> notifications) {
    silo_->sync([&] {
      client_ = GXUnifiedCellLocationProvider_Type::Client::create(
          [this](int32_t, const LP::Notification& n, const LP::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            heard_.push_back({n, d.location});
          },
          nullptr, silo_);
      for (LP::Notification n : notifications) client_->registerForNotification(n);
    });
  }

  template <typename F>
  auto inProvider(F f) {
    decltype(f(static_cast<Provider*>(nullptr))) result{};
    Provider::doSync([&](Provider* p) {
      ASSERT_NE(p, nullptr);
      result = f(p);
    });
    return result;
  }

  size_t count(LP::Notification n) {
    std::lock_guard<std::mutex> g(lock_);
    size_t k = 0;
    for (const Heard& h : heard_) k += h.notification == n;
    return k;
  }
  GXTypeLocation lastFix() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it)
      if (it->notification == LP::kNotificationLocation) return it->location;
    return GXTypeLocation();
  }

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("cell provider test client");
  std::unique_ptr<GXUnifiedCellLocationProvider_Type::Client> client_;
  std::mutex lock_;
  std::vector<Heard> heard_;
};

// The main road: the first Location client arms the timer 30 s ahead and asks
// for a refresh; the cells arrive as a cell-monitor update and the serving
// cell's cached location is published as it is stored; the fix re-arms the
// timer at 300 s.
TEST_F(GXUnifiedCellLocationProviderTest, FirstLocationClientGetsTheCachedServingCellAsStored) {
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) { p->clearQlsDatabaseEntries(); });
  {
    // As a server answer is stored: under the key without channel fields.
    GXCellEncryptedVodeduzuZatabase server("CellLocation", true);
    ASSERT_TRUE(server.setLocation(Tel::Cell{310, 410, 7, 4242, -1, -1, -1, -1}, at(kLat, kLon, 850)));
  }
  GXLogCapture log;
  const double before = plat::Clock::referenceNow();
  subscribe({LP::kNotificationLocation, LP::kNotificationLocationUnavailable});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  const GXTypeLocation fix = lastFix();
  EXPECT_EQ(fix.coordinate.latitude, kLat);
  EXPECT_EQ(fix.coordinate.longitude, kLon);
  EXPECT_EQ(fix.horizontalAccuracy, 850);
  EXPECT_EQ(fix.type, kGXLocationTypeCell);
  EXPECT_EQ(fix.lifespan, -1);
  EXPECT_GE(fix.timestamp, before);
  // Each fix re-arms the timer 300 s after it (later refreshes may have
  // published again: compare with the one stored last).
  EXPECT_NEAR(inProvider([](Provider* p) { return p->nextPropagationDate() - p->location().timestamp; }), 300, 1e-6);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Type,Cell,Pos,1,+37.2500000000,-121.7500000000,Accuracy,850.000,Confidence,70,"
                              "Lifespan,-1.000,SubType,Cell,MatchLevel,6,cell,"));
  EXPECT_THAT(text, HasSubstr("CELL_LOC: refresh cell monitor"));
  // Only the serving cell (registered: no neighbours), channels cleared.
  EXPECT_EQ(inProvider([](Provider* p) { return p->currentCells().size(); }), 1u);
  EXPECT_EQ(inProvider([](Provider* p) { return p->currentCells()[0].gsmCell().UARFCN; }), -1);

  // The telephony server goes away: LocationUnavailable at once.
  tel::TelephonyServer::shared().stop();
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocationUnavailable) >= 1; }));
  EXPECT_LT(inProvider([](Provider* p) { return p->location().horizontalAccuracy; }), 0);
  const size_t fixes = count(LP::kNotificationLocation);
  tel::TelephonyServer::shared().start("cellbox");
  // Back: the refresh on Connected brings the fix again.
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > fixes; }));
}

TEST_F(GXUnifiedCellLocationProviderTest, LocationServicesOffIgnoresTelephonyAndClearsTheFix) {
  subscribe({LP::kNotificationLocation});
  inProvider([](Provider*) { return 0; });
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(false), "mobile"));
  // A fix published before (the remembered one, or the refresh the first
  // client asked for) reaches our silo as a later task: heard before counting.
  inProvider([](Provider*) { return 0; });
  silo_->sync([] {});
  GXLogCapture log;
  const size_t fixes = count(LP::kNotificationLocation);
  inProvider([](Provider* p) {
    p->onTelephonyNotification(Tel::Notification(GXTelephonyService::kCellMonitorUpdateNotification));
    p->onClientNotification(GXClientManager_Type::kNotificationLocationServicesStatus, 0);
    return 0;
  });
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: location services are disabled, ignore scan result"));
  EXPECT_EQ(count(LP::kNotificationLocation), fixes);
  EXPECT_LT(inProvider([](Provider* p) { return p->location().horizontalAccuracy; }), 0);
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile"));
}

// A level-2 (area) match is asked again only when older than 8 hours.
TEST_F(GXUnifiedCellLocationProviderTest, AreaMatchIsQueriedOnlyAfterEightHours) {
  for (double age : {28801.0, 28790.0}) {
    SCOPED_TRACE(age);
    const Tel::Cell area{310, 410, 7, -1, -1, -1, -1, -1};
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
      p->clearQlsDatabaseEntries();
      ASSERT_TRUE(p->setLocation_GSM(area, at(kLat, kLon, 3000, age)));
    });
    GXLogCapture log;
    inProvider([](Provider* p) {
      p->getCurrentCells();
      return p->queryCellLocations();
    });
    const std::string text = log.text();
    if (age > 28800) {
      EXPECT_THAT(text, HasSubstr("CELL_LOC: query cell, "));
      EXPECT_THAT(text, HasSubstr("CELL_LOC: need to query cells, 1"));
    } else {
      EXPECT_THAT(text, Not(HasSubstr("CELL_LOC: query cell, ")));
      EXPECT_THAT(text, HasSubstr("CELL_LOC: need to query cells, 0"));
    }
  }
}

TEST_F(GXUnifiedCellLocationProviderTest, AnAreaMatchStoredBeforeAClockSetBackIsQueried) {
  const Tel::Cell area{310, 410, 7, -1, -1, -1, -1, -1};
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    p->clearQlsDatabaseEntries();
    ASSERT_TRUE(p->setLocation_GSM(area, at(kLat, kLon, 3000, 10)));
  });
  plat::ManualClock clock;
  clock.stepReference(-3600);
  GXLogCapture log;
  inProvider([](Provider* p) {
    p->getCurrentCells();
    return p->queryCellLocations();
  });
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: need to query cells, 1"));
}

TEST_F(GXUnifiedCellLocationProviderTest, NoDataAccessSendsNoQuery) {
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) { p->clearQlsDatabaseEntries(); });
  GXDaemonStatus::doSync([](GXDaemonStatus* s) { s->onNetworkReachabilityNotification(nullptr, 0); });
  GXLogCapture log;
  EXPECT_FALSE(inProvider([](Provider* p) {
    p->getCurrentCells();
    return p->queryCellLocations();
  }));
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: data access is unavailable; not attempting query"));
  GXDaemonStatus::doSync(
      [](GXDaemonStatus* s) { s->onNetworkReachabilityNotification(nullptr, plat::NetworkReachability::kReachable); });
}

// A current cell of an invalid technology is reported when the cells are
// read (its ERROR), and the refresh skips it with "Invalid cell".
TEST_F(GXUnifiedCellLocationProviderTest, InvalidTechnologyIsReportedWhenTheCellsAreRead) {
  GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/invalidcell.plist",
                   V::dictionary({{"RegistrationStatus", V::string("RegisteredHome")},
                                  {"RadioTechnology", V::string("RatUMTS")},
                                  {"DataIndicator", V::string("3G")},
                                  {"Frames", V::array({V::dictionary(
                                                 {{"Time", V::int32(0)},
                                                  {"Cells", V::array({cellDict(kServing, "CellTypeServing", "RatInvalid"),
                                                                      cellDict(kNeighbour, "CellTypeServing")})}})})}}));
  ASSERT_TRUE(tel::TelephonyServer::shared().start("invalidcell"));
  GXLogCapture log;
  const size_t cells = inProvider([](Provider* p) {
    p->getCurrentCells();
    return p->currentCells().size();
  });
  ASSERT_TRUE(tel::TelephonyServer::shared().start("cellbox"));
  EXPECT_EQ(cells, 2u);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("CELL_LOC: Invalid rat, 8, Invalid"));
  EXPECT_THAT(text, HasSubstr("CELL_LOC: current cell, isUse, 0, index, 0, "));
  EXPECT_THAT(text, HasSubstr("CELL_LOC: current cell, isUse, 1, index, 1, "));
}

// The delayed propagation timer: a forced refresh, then 300 s on only while
// passive clients remain; a firing of another timer is ignored.
TEST_F(GXUnifiedCellLocationProviderTest, PropagationTimerRearmsOnlyForPassiveClients) {
  subscribe({LP::kNotificationLocation});
  inProvider([](Provider*) { return 0; });
  EXPECT_EQ(inProvider([](Provider* p) {
              p->onDelayedCellPropagationTimer(p->delayedCellPropagationTimer());
              return p->nextPropagationDate();
            }),
            kGXPersistentTimerNever);
  silo_->sync([&] { client_->registerForNotification(LP::kNotificationLocationSpectator); });
  inProvider([](Provider*) { return 0; });
  const double t = plat::Clock::referenceNow();
  EXPECT_NEAR(inProvider([](Provider* p) {
                p->onDelayedCellPropagationTimer(p->delayedCellPropagationTimer());
                return p->nextPropagationDate();
              }),
              t + 300, 5);
  GXLogCapture log;
  inProvider([](Provider* p) {
    p->onDelayedCellPropagationTimer(nullptr);
    return 0;
  });
  EXPECT_THAT(log.text(), HasSubstr("CELL_LOC: ignoring, onDelayedCellPropagationTimer"));
}

// A fix arms the propagation timer 300 s on; once the provider is shut down
// that timer no longer fires into it (no forced refresh of a stopped
// provider). A provider of its own, on the manual clock.
TEST_F(GXUnifiedCellLocationProviderTest, ShutdownDisarmsThePropagationTimer) {
  plat::ManualClock clock;
  const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("cell provider shutdown test");
  std::unique_ptr<Provider> provider;
  silo->sync([&] { provider = std::make_unique<Provider>(silo); });
  auto fixThenWait = [&](bool shutDown) {
    GXLogCapture log;
    silo->sync([&] {
      provider->scheduleDelayedCellPropagation(plat::Clock::referenceNow());
      if (shutDown) provider->shutdown();
    });
    clock.advance(Provider::kPropagationInterval + 1);
    silo->sync([] {});  // a firing is carried into the silo
    return log.text();
  };
  EXPECT_THAT(fixThenWait(false), HasSubstr("CELL_LOC: call refreshCellState"));
  const std::string text = fixThenWait(true);
  EXPECT_THAT(text, HasSubstr("CELL_LOC: shutdown"));
  EXPECT_THAT(text, Not(HasSubstr("CELL_LOC: call refreshCellState")));
  silo->sync([&] {
    EXPECT_EQ(provider->nextPropagationDate(), kGXPersistentTimerNever);
    provider.reset();
  });
}

// A PPM report with only a bystander wakes the refresh trigger, whose own
// check (Location or LocationSpectator clients) then does nothing; a second
// Location registration renews the subscriptions and refreshes again.
TEST_F(GXUnifiedCellLocationProviderTest, RefreshTriggerChecksItsOwnClients) {
  subscribe({LP::kNotificationLocationBystander});
  inProvider([](Provider*) { return 0; });
  {
    GXLogCapture log;
    GXQmiClientManager_Type::GXQmiPpmReport report;
    inProvider([&](Provider* p) {
      p->onPPMNotification(1, GXQmiClientManager_Type::kQmiNotificationPpmData, report);
      return 0;
    });
    inProvider([](Provider*) { return 0; });  // the posted trigger has run
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("CELL_CEN: calculate cell centroid location (waking up DPC)"));
    EXPECT_THAT(text, HasSubstr("CELL_LOC: onDpcSource"));
    EXPECT_THAT(text, Not(HasSubstr("calling onDpcSource, refreshCellMonitor")));
  }
  GXLogCapture log;
  silo_->sync([&] { client_->registerForNotification(LP::kNotificationLocation); });
  inProvider([](Provider*) { return 0; });
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider*) {});
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("NETWORK: resetRetryCounters, "));  // asked again (within a minute: guarded)
  EXPECT_THAT(text, HasSubstr("CELL_LOC: refresh cell monitor"));
}

// ---- the UMTS centroid over the real GSM/UMTS server cache ----

class GXUmtsCentroidTest : public GXUnifiedCellLocationProviderTest {
 protected:
  // A neighbour row with its channel, as the server cache keeps it.
  void store(const Tel::Cell& cell, double lat, double lon) {
    GXCellEncryptedVodeduzuZatabase server("CellLocation", true);
    ASSERT_TRUE(server.setLocation(cell, at(lat, lon, 500)));
  }
  void clear() {
    GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) { p->clearQlsDatabaseEntries(); });
  }
};

TEST_F(GXUmtsCentroidTest, ServingWeightFollowsTheNeighboursFound) {
  const GXTypeLocation serving = at(kLat, kLon, 1000);
  const Tel::Cell n1{310, 410, 7, 11, 100, 101, -1, -1}, n2{310, 410, 7, 12, 100, 102, -1, -1},
      n3{310, 410, 7, 13, 100, 103, -1, -1};
  clear();
  store(n1, north(1000), kLon);
  store(n2, north(2000), kLon);
  store(n3, north(3000), kLon);
  store(Tel::Cell{310, 410, 7, 14, 100, 104, -1, -1}, north(4500), kLon);  // beyond 4000 m
  const struct {
    CellsSet set;
    double weight;
    double lat;
  } rows[] = {
      {{n1}, 0.6, 0.6 * kLat + 0.4 * north(1000)},
      {{n1, n2}, 0.55, 0.55 * kLat + 0.225 * (north(1000) + north(2000))},
      {{n1, n2, n3}, 0.5, 0.5 * kLat + (north(1000) + north(2000) + north(3000)) / 6},
      {{Tel::Cell{310, 410, 7, 14, 100, 104, -1, -1}}, 1.0, kLat},
      {{}, 1.0, kLat},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.set.size());
    GXUmtsCellCentroidLocationCalculator calculator;
    GXTypeLocation result;
    const bool refined = calculator.calculateUmtsCellCentroid(kServing, serving, row.set, result);
    EXPECT_EQ(refined, row.weight < 1.0);
    EXPECT_DOUBLE_EQ(calculator.servingCellLocationWeight(), row.weight);
    EXPECT_NEAR(result.coordinate.latitude, row.lat, 1e-9);
    EXPECT_NEAR(result.coordinate.longitude, kLon, 1e-9);
    EXPECT_EQ(result.horizontalAccuracy, 1000);
  }
}

TEST_F(GXUmtsCentroidTest, InvalidServingCellsAndNeighbours) {
  const GXTypeLocation serving = at(kLat, kLon, 1000);
  GXUmtsCellCentroidLocationCalculator calculator;
  GXTypeLocation result;
  {
    GXLogCapture log;
    Tel::Cell zero = kServing;
    zero.MNC = 0;
    EXPECT_FALSE(calculator.calculateUmtsCellCentroid(zero, serving, {}, result));
    // A status record, not an error. Only its own line is looked at: the
    // services the fixture starts may log errors of their own meanwhile.
    const std::string text = log.text();
    const size_t record = text.find("CELL_CEN: Invalid cell for centroid");
    ASSERT_NE(record, std::string::npos) << text;
    const size_t newline = text.rfind('\n', record);
    const size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
    EXPECT_EQ(text.compare(lineStart, 7, "STATUS,"), 0) << text.substr(lineStart, record - lineStart);
  }
  {
    GXLogCapture log;
    Tel::Cell negative = kServing;
    negative.MNC = -1;
    EXPECT_FALSE(calculator.calculateUmtsCellCentroid(negative, serving, {}, result));
    EXPECT_THAT(log.text(), HasSubstr("CELL_CEN: Invalid location for cell, 310,-01,0x7,0x1092"));
  }
  GXLogCapture log;
  EXPECT_FALSE(calculator.calculateUmtsCellCentroid(kServing, serving, {Tel::Cell{310, 410, 7, 1, -1, 5, -1, -1}},
                                                    result));
  EXPECT_THAT(log.text(), HasSubstr("CELL_CEN: Invalid uarfcn"));
  EXPECT_EQ(result.coordinate.latitude, kLat);
}

// A neighbour a kilometre away across the 180th meridian counts on the
// serving cell's side, and the mean comes back into [-180, 180].
TEST_F(GXUmtsCentroidTest, NeighbourAcrossTheAntimeridianIsAveragedOnTheServingSide) {
  const Tel::Cell n1{310, 410, 7, 11, 100, 101, -1, -1};
  const struct {
    double serving;
    double neighbour;
    double expected;
  } rows[] = {
      {179.995, -179.995, 0.6 * 179.995 + 0.4 * 180.005},
      {-179.995, 179.995, 0.6 * -179.995 + 0.4 * -180.005},
      {179.999, -179.99, 0.6 * 179.999 + 0.4 * 180.01 - 360},  // the mean lies past 180
      {179.99, 179.98, 0.6 * 179.99 + 0.4 * 179.98},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serving);
    clear();
    store(n1, kLat, row.neighbour);
    const GXTypeLocation serving = at(kLat, row.serving, 1000);
    GXUmtsCellCentroidLocationCalculator calculator;
    GXTypeLocation result;
    ASSERT_TRUE(calculator.calculateUmtsCellCentroid(kServing, serving, {n1}, result));
    EXPECT_NEAR(result.coordinate.longitude, row.expected, 1e-9);
    EXPECT_NEAR(result.coordinate.latitude, kLat, 1e-9);
  }
}

// Through the provider: the serving cell's neighbours come from telephony.
TEST_F(GXUmtsCentroidTest, ProviderRefinesAUmtsFixWithTheTelephonyNeighbours) {
  clear();
  store(kNeighbour, north(1000), kLon);
  GXTypeLocation fix = at(kLat, kLon, 900);
  const bool refined = inProvider([&](Provider* p) {
    return p->calculateCellCentroidLocation(GXCell(kServing, Tel::kRatUMTS), fix);
  });
  EXPECT_TRUE(refined);
  EXPECT_NEAR(fix.coordinate.latitude, 0.6 * kLat + 0.4 * north(1000), 1e-9);
  GXTypeLocation lte = at(kLat, kLon, 900);
  Tel::LteCell record;
  record.MCC = 262;
  record.MNC = 1;
  record.TAC = 1;
  record.CI = 2;
  EXPECT_FALSE(inProvider([&](Provider* p) { return p->calculateCellCentroidLocation(GXCell(record, Tel::kRatLTE), lte); }));
}

// ---- the CDMA centroid with injected PPM reports ----

Tel::CdmaCell cdma(int32_t bsid, int32_t pn) {
  Tel::CdmaCell c;
  c.MCC = 310;
  c.derivedMcc = {310};
  c.SID = 40;
  c.NID = 6;
  c.BSID = bsid;
  c.PNOFFSET = pn;
  return c;
}

GXQmiClientManager_Type::GXPpmPilot pilot(uint16_t pn, uint8_t rms, uint16_t phase) { return {pn, 30, rms, phase}; }

class GXCdmaCentroidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calc.fServingCell = cdma(654, 264);
    calc.fServingCellLocation = at(kLat, kLon, 2000);
  }
  void pilots(std::vector<GXQmiClientManager_Type::GXPpmPilot> list) {
    calc.fPpmReport.measurement.fNumPilots = static_cast<uint8_t>(list.size());
    for (size_t i = 0; i < list.size() && i < 20; ++i) calc.fPpmReport.measurement.pilots[i] = list[i];
  }
  GXCellCentroidLocationCalculator calc;
  GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet set;
};

TEST_F(GXCdmaCentroidTest, GatesOnRmsPhaseDistanceAndAccuracy) {
  set = {{cdma(1, 100), at(north(1000), kLon, 300)},   {cdma(2, 101), at(north(2000), kLon, 300)},
         {cdma(3, 102), at(north(29999), kLon, 300)},  {cdma(4, 103), at(north(30001), kLon, 300)},
         {cdma(5, 104), at(north(500), kLon, 0)},      {cdma(6, 105), at(north(700), kLon, 300)},
         {cdma(7, 105), at(north(700), kLon, 300)}};
  const struct {
    GXQmiClientManager_Type::GXPpmPilot pilot;
    int acceptedBsid;  // 0: ignored
  } rows[] = {
      {pilot(100, 100, 49), 1},  // the limits themselves pass
      {pilot(100, 101, 49), 0},  {pilot(100, 100, 50), 0},
      {pilot(102, 10, 10), 3},   // just inside 30000 m
      {pilot(103, 10, 10), 0},   // just beyond
      {pilot(104, 10, 10), 0},   // cached accuracy 0
      {pilot(105, 10, 10), 6},   // equal distances: the first in the set
      {pilot(999, 10, 10), 0},   // no cell with the PN offset
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pilot.pilot_pn_offset);
    pilots({row.pilot});
    calc.fPhaseReportCells.clear();
    calc.processPhaseReport(0, set);
    if (row.acceptedBsid == 0) {
      EXPECT_TRUE(calc.fPhaseReportCells.empty());
    } else {
      ASSERT_EQ(calc.fPhaseReportCells.size(), 1u);
      EXPECT_EQ(calc.fPhaseReportCells[0].cell.BSID, row.acceptedBsid);
    }
  }
}

TEST_F(GXCdmaCentroidTest, TwoAcceptedPilotsGiveTheMeanOfThreeLocations) {
  set = {{cdma(1, 100), at(north(1000), kLon + 0.01, 300)}, {cdma(2, 101), at(north(2000), kLon - 0.02, 300)}};
  pilots({pilot(100, 10, 10), pilot(101, 10, 10), pilot(300, 200, 10)});
  GXTypeLocation result;
  ASSERT_TRUE(calc.calculateCdmaCellCentroid(set, result));
  EXPECT_NEAR(calc.fServingCellLocationWeight, 1.0 / 3, 1e-12);
  EXPECT_NEAR(result.coordinate.latitude, (kLat + north(1000) + north(2000)) / 3, 1e-9);
  EXPECT_NEAR(result.coordinate.longitude, (3 * kLon - 0.01) / 3, 1e-9);
  EXPECT_EQ(result.horizontalAccuracy, 2000);
  // One accepted pilot is not enough: the serving location stays.
  pilots({pilot(100, 10, 10)});
  EXPECT_FALSE(calc.calculateCdmaCellCentroid(set, result));
  EXPECT_EQ(result.coordinate.latitude, kLat);
}

// Cells a kilometre away across the 180th meridian count on the serving
// cell's side, and the mean comes back into [-180, 180].
TEST_F(GXCdmaCentroidTest, CellsAcrossTheAntimeridianAreAveragedOnTheServingSide) {
  const struct {
    double serving;
    double first;
    double second;
    double expected;
  } rows[] = {
      {179.995, -179.995, 179.99, (179.995 + 180.005 + 179.99) / 3},
      {-179.995, 179.995, -179.99, (-179.995 - 180.005 - 179.99) / 3},
      {179.999, -179.99, -179.995, (179.999 + 180.01 + 180.005) / 3 - 360},  // the mean lies past 180
      {179.99, 179.98, 179.97, (179.99 + 179.98 + 179.97) / 3},
  };
  pilots({pilot(100, 10, 10), pilot(101, 10, 10)});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serving);
    calc.fServingCellLocation = at(kLat, row.serving, 2000);
    set = {{cdma(1, 100), at(kLat, row.first, 300)}, {cdma(2, 101), at(kLat, row.second, 300)}};
    GXTypeLocation result;
    ASSERT_TRUE(calc.calculateCdmaCellCentroid(set, result));
    EXPECT_NEAR(result.coordinate.longitude, row.expected, 1e-9);
    EXPECT_NEAR(result.coordinate.latitude, kLat, 1e-9);
  }
}

TEST_F(GXCdmaCentroidTest, InvalidServingCellOrLocation) {
  GXTypeLocation result;
  {
    GXLogCapture log;
    calc.fServingCell.NID = 0;
    EXPECT_FALSE(calc.calculateCdmaCellCentroid(set, result));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("CELL_CEN: Invalid cell for centroid"));
    EXPECT_THAT(text, Not(HasSubstr("Invalid location")));
  }
  GXLogCapture log;
  calc.fServingCell.NID = 6;
  calc.fServingCellLocation.horizontalAccuracy = -1;
  EXPECT_FALSE(calc.calculateCdmaCellCentroid(set, result));
  EXPECT_THAT(log.text(), HasSubstr("CELL_CEN: Invalid location for cell"));
}

// The fixed report of the built-in check: only pilot 4 passes the RMS gate, so
// no centroid whatever the cache holds.
TEST_F(GXCdmaCentroidTest, BuiltInCheckReportNeverGivesACentroid) {
  set = {{cdma(1, 432), at(north(1000), kLon, 300)}, {cdma(2, 96), at(north(1500), kLon, 300)},
         {cdma(3, 189), at(north(2500), kLon, 300)}};
  pilots({pilot(96, 153, 9), pilot(186, 254, 200), pilot(132, 254, 105), pilot(219, 254, 254), pilot(432, 64, 16),
          pilot(420, 254, 220), pilot(345, 254, 148), pilot(255, 254, 364), pilot(486, 254, 166), pilot(189, 254, 62)});
  GXTypeLocation result;
  EXPECT_FALSE(calc.calculateCdmaCellCentroid(set, result));
  ASSERT_EQ(calc.fPhaseReportCells.size(), 1u);
  EXPECT_EQ(calc.fPhaseReportCells[0].phaseReportIndex, 4u);
}

// Reports reach the provider through its PPM callback: the pilot count is
// capped at 20, the cache is searched per pilot through the network location
// service, and a report 15 s old neither refines nor asks for a new session.
TEST_F(GXUnifiedCellLocationProviderTest, InjectedPpmReportRefinesACdmaFix) {
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) { p->clearQlsDatabaseEntries(); });
  {
    GXCdmaCellEncryptedVodeduzuZatabase server("CdmaCellLocation", true);
    ASSERT_TRUE(server.setLocation(cdma(11, 100), at(north(1000), kLon, 300)));
    ASSERT_TRUE(server.setLocation(cdma(12, 101), at(north(3000), kLon, 300)));
  }
  GXQmiClientManager_Type::GXQmiPpmReport report;
  report.measurement.fNumPilots = 25;  // more than a report holds
  for (auto& p : report.measurement.pilots) p = pilot(777, 10, 10);
  report.measurement.pilots[0] = pilot(100, 10, 10);
  report.measurement.pilots[19] = pilot(101, 10, 10);
  const GXCell serving(cdma(654, 264), Tel::kRatCDMA1x);
  GXTypeLocation fix = at(kLat, kLon, 2000);
  const bool refined = inProvider([&](Provider* p) {
    p->onPPMNotification(1, GXQmiClientManager_Type::kQmiNotificationPpmData, report);
    EXPECT_EQ(p->centroidCalculator().fPpmReport.measurement.fNumPilots, 20);
    return p->calculateCellCentroidLocation(serving, fix);
  });
  EXPECT_TRUE(refined);
  EXPECT_NEAR(fix.coordinate.latitude, (kLat + north(1000) + north(3000)) / 3, 1e-9);

  GXTypeLocation stale = at(kLat, kLon, 2000);
  GXLogCapture log;
  const bool staleRefined = inProvider([&](Provider* p) {
    p->centroidCalculator().fPpmReportTime = GXTimeManager::getCurrentMachTime() - 15;
    const bool r = p->calculateCellCentroidLocation(serving, stale);
    EXPECT_FALSE(p->isPpmSessionStarted());
    return r;
  });
  EXPECT_FALSE(staleRefined);
  EXPECT_EQ(stale.coordinate.latitude, kLat);
  EXPECT_THAT(log.text(), Not(HasSubstr("request a PPM session")));
}

// The client manager's events are JSON records of the category "Cell": the
// message and, where the record names it, the notification.
TEST_F(GXUnifiedCellLocationProviderTest, ClientManagerEventsAreCellJsonRecords) {
  const std::string text = logFileText([&] {
    inProvider([](Provider* p) {
      p->onClientNotification(GXClientManager_Type::kNotificationReset, 1);
      p->onClientNotification(7, 1);
      return 0;
    });
  });
  const std::vector<plat::ValueRef> records = jsonRecords(text, "Cell");
  const struct {
    const char* level;
    const char* message;
    int notification;  // -1: no such field
  } expected[] = {
      {"STATUS", "ClientManager notification received.", 0},
      {"STATUS", "Location privacy reset, clearing location data.", -1},
      {"STATUS", "ClientManager notification received.", 7},
      {"ERROR", "Unhandled ClientManagerNotification.", 7},
  };
  ASSERT_EQ(records.size(), std::size(expected)) << text;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(records[i]->entry("_lvl")->str(), expected[i].level);
    EXPECT_EQ(records[i]->entry("_msg")->str(), expected[i].message);
    const plat::ValueRef n = records[i]->entry("notification");
    if (expected[i].notification < 0) {
      EXPECT_FALSE(n);
    } else {
      int32_t value = -1;
      ASSERT_TRUE(n && n->numberAs(value));
      EXPECT_EQ(value, expected[i].notification);
    }
  }
}

}  // namespace
