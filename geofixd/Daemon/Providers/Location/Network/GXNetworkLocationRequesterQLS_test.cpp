// The QLS requester against the loopback location server: what goes on the
// wire, how answers come back in series, failures and TLS.
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequesterQLS.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/QLSTestServer.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/External/QLS/QLSLocationRequest.h"
#include "geofixd/External/QLS/QLSNearbyRequest.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::testing::eventually;
using Requester = GXNetworkLocationRequester;

// Records the listener's calls, in the order they reach the silo.
struct Recorder {
  std::mutex lock;
  std::vector<std::string> events;
  std::vector<std::pair<std::string, Requester::WifiResponse>> wifis;
  std::vector<std::pair<GXTelephonyService_Type::Cell, GXTypeLocation>> cells;
  std::vector<GXTypeLocation> lteLocations;
  Requester::ResponseHeaders headers;
  std::shared_ptr<GXSilo> silo;
  int wifisInSeries = 0;
  std::function<void()> afterResponse;  // run in the silo after each response

  void add(std::string e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(std::move(e));
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> g(lock);
    return std::find(events.begin(), events.end(), e) != events.end();
  }

  static Recorder& of(void* c) { return *static_cast<Recorder*>(c); }
  Requester::Listener listener() {
    Requester::Listener l;
    l.context = this;
    l.silo = silo;
    l.wifiLocationSeries = [](Requester*, bool begin, int32_t, int32_t tag, void* c) {
      Recorder& r = of(c);
      r.silo->assertInside();
      if (begin) {
        r.wifisInSeries = 0;
      } else {
        r.add("wifis:" + std::to_string(r.wifisInSeries) + ":" + std::to_string(tag));
      }
    };
    l.cellLocationSeries = [](Requester*, bool begin, int32_t, int32_t, void* c) {
      of(c).add(begin ? "cells{" : "}cells");
    };
    l.wifiLocation = [](Requester*, const std::string& mac, const Requester::WifiResponse& w, int32_t, int32_t,
                        void* c) {
      Recorder& r = of(c);
      ++r.wifisInSeries;
      std::lock_guard<std::mutex> g(r.lock);
      r.wifis.emplace_back(mac, w);
    };
    l.wifiLocationUnknown = [](Requester*, const std::string& mac, const Requester::WifiResponse& w, int32_t,
                               int32_t, void* c) {
      Recorder& r = of(c);
      ++r.wifisInSeries;
      std::lock_guard<std::mutex> g(r.lock);
      r.wifis.emplace_back("?" + mac, w);
    };
    l.cellLocation = [](Requester*, const GXTelephonyService_Type::Cell& cell, const GXTypeLocation& loc, int32_t,
                        int32_t, void* c) {
      std::lock_guard<std::mutex> g(of(c).lock);
      of(c).cells.emplace_back(cell, loc);
    };
    l.cellLocationUnknown = [](Requester*, const GXTelephonyService_Type::Cell& cell, int32_t, int32_t, void* c) {
      GXTypeLocation none;
      std::lock_guard<std::mutex> g(of(c).lock);
      of(c).cells.emplace_back(cell, none);
    };
    l.lteCellLocation = [](Requester*, const GXTelephonyService_Type::LteCell&, const GXTypeLocation& loc, int32_t,
                           int32_t, void* c) {
      std::lock_guard<std::mutex> g(of(c).lock);
      of(c).lteLocations.push_back(loc);
    };
    l.lteCellLocationUnknown = [](Requester*, const GXTelephonyService_Type::LteCell&, int32_t, int32_t, void* c) {
      of(c).add("lte-unknown");
    };
    l.responseReceived = [](Requester*, double, const Requester::ResponseHeaders& h, int32_t, int32_t tag, void* c) {
      of(c).silo->assertInside();
      of(c).headers = h;
      of(c).add("response:" + std::to_string(tag));
      if (of(c).afterResponse) of(c).afterResponse();
    };
    l.locationError = [](Requester*, int32_t, int32_t tag, void* c) { of(c).add("locationError:" + std::to_string(tag)); };
    l.nearbyError = [](Requester*, int32_t, int32_t tag, void* c) { of(c).add("nearbyError:" + std::to_string(tag)); };
    l.requestFinished = [](Requester*, int32_t, int32_t tag, void* c) { of(c).add("finished:" + std::to_string(tag)); };
    return l;
  }
};

class GXNetworkLocationRequesterQLSTest : public ::testing::Test {
 protected:
  void start(QLSTestServer& server, int timeout = 30) {
    auto settings = GXDaemonSettings::instance();
    ASSERT_TRUE(settings->set("ZarvoLocationServer", server.url()));
    ASSERT_TRUE(settings->set("ZarvoLocationServer_Nearby", server.url()));
    ASSERT_TRUE(settings->set("ZarvoLocationServerTimeout", timeout));
    recorder_.silo = silo_;
    silo_->sync([&] { requester_ = std::make_unique<GXNetworkLocationRequesterQLS>(recorder_.listener(), silo_); });
  }
  void TearDown() override {
    silo_->sync([&] { requester_.reset(); });
  }
  template <typename F>
  int32_t inSilo(F f) {
    int32_t tag = -2;
    silo_->sync([&] { tag = f(*requester_); });
    return tag;
  }

  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXNetworkLocationProviderSilo");
  Recorder recorder_;
  std::unique_ptr<GXNetworkLocationRequesterQLS> requester_;
};

std::string macFor(int i) {
  char mac[32];
  std::snprintf(mac, sizeof(mac), "2:0:%x:%x:%x:1", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
  return mac;
}

TEST_F(GXNetworkLocationRequesterQLSTest, LocationRequestKeepsItsLimitsAndAnswersComeInBatches) {
  QLSTestServer server;
  // 120 of the asked access points are known to the server.
  std::string aps;
  for (int i = 0; i < 120; ++i) {
    aps += std::string(i ? "," : "") + "\"" + macFor(i) + "\": {\"lat\": 37.5, \"lon\": -122.25, \"acc\": 30}";
  }
  server.setData("{\"aps\": {" + aps + "}}");
  start(server);

  Requester::CellList gsm(101);
  for (int i = 0; i < 101; ++i) gsm[i] = {310, 26, 7, 1000 + i, 5, 6, -1, -1};
  GXTelephonyService_Type::CdmaCell cdma;
  cdma.MCC = 1;
  cdma.derivedMcc = {310, 311, 312};
  cdma.SID = 4;
  cdma.BSID = 9;
  Requester::MacList macs;
  for (int i = 0; i < 120; ++i) macs.push_back(macFor(i));
  const int32_t tag = inSilo([&](auto& r) {
    r.fNumberOfSurroundingWifis = 1;
    return r.unifiedQuery({}, {}, {cdma}, {}, macs, -1);
  });
  EXPECT_EQ(tag, 0);
  ASSERT_TRUE(eventually([&] { return recorder_.has("finished:0"); }));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, "1");
  EXPECT_EQ(requests[0].headers->entry("Connection")->str(), "close");
  QLSLocationRequest sent;
  plat::PBDataReader reader(requests[0].body);
  ASSERT_TRUE(sent.readFrom(reader));
  ASSERT_EQ(sent.cdmaCellTowersCount(), 3u);  // one tower per derived MCC
  EXPECT_EQ(sent.cdmaCellTowerAtIndex(2)->mcc(), 312);
  EXPECT_EQ(sent.cdmaCellTowerAtIndex(2)->bsid(), 9);
  EXPECT_EQ(sent.wirelessAPsCount(), 120u);

  {
    std::lock_guard<std::mutex> g(recorder_.lock);
    const std::vector<std::string> expected = {"response:0", "cells{", "}cells", "wifis:50:0", "wifis:50:0",
                                               "wifis:20:0", "finished:0"};
    EXPECT_EQ(recorder_.events, expected);
    ASSERT_EQ(recorder_.wifis.size(), 120u);
    EXPECT_EQ(recorder_.wifis[0].first, macFor(0));
    EXPECT_NEAR(recorder_.wifis[0].second.location.coordinate.latitude, 37.5, 1e-9);
    EXPECT_EQ(recorder_.wifis[0].second.location.confidence, 50);
    EXPECT_EQ(recorder_.wifis[0].second.location.altitude, -1000);
  }

  // 101 cells and 1001 MACs: the last of each stays home.
  macs.clear();
  for (int i = 0; i < 1001; ++i) macs.push_back(macFor(i));
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery(gsm, {}, {}, {}, macs, -1); }), 1);
  ASSERT_TRUE(eventually([&] { return recorder_.has("finished:1"); }));
  requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  QLSLocationRequest big;
  plat::PBDataReader bigReader(requests[1].body);
  ASSERT_TRUE(big.readFrom(bigReader));
  EXPECT_EQ(big.cellTowersCount(), 100u);
  EXPECT_EQ(big.cellTowerAtIndex(99)->cellID(), 1099);
  EXPECT_EQ(big.wirelessAPsCount(), 1000u);
  EXPECT_EQ(*big.wirelessAPAtIndex(999)->macID(), macFor(999));
}

TEST_F(GXNetworkLocationRequesterQLSTest, AnswerItemsFollowTheDecodingRules) {
  QLSTestServer server;
  server.setData(R"({"aps": {"2:0:0:0:0:1": {"lat": 1.0, "lon": 2.0, "acc": 999999, "alt": 30, "vacc": 4,
                                              "score": 7, "reach": 90, "infoMask": 2, "channel": 11},
                             "2:0:0:0:0:2": {"lat": 1.0, "lon": 2.0, "acc": 1000000}},
                     "gsm": {"310-26-7-1": {"lat": 10.0, "lon": 20.0, "acc": 2500000, "confidence": 80}},
                     "extra_lte": {"262-1-4-99": {"lat": 48.1, "lon": 11.5, "acc": 400}}})");
  start(server);
  Requester::CellList gsm = {{310, 26, 7, 1, -1, -1, -1, -1}, {310, 26, 7, 2, -1, -1, -1, -1}};
  Requester::MacList macs = {"2:0:0:0:0:1", "2:0:0:0:0:2", "2:0:0:0:0:3"};
  inSilo([&](auto& r) { return r.unifiedQuery(gsm, {}, {}, {}, macs, -1); });
  ASSERT_TRUE(eventually([&] { return recorder_.has("finished:0"); }));

  std::lock_guard<std::mutex> g(recorder_.lock);
  ASSERT_EQ(recorder_.wifis.size(), 3u);
  const auto& first = recorder_.wifis[0].second;
  EXPECT_EQ(first.location.horizontalAccuracy, 999999);  // below 10^6: metres
  EXPECT_EQ(first.location.altitude, 30);
  EXPECT_EQ(first.location.verticalAccuracy, 4);
  EXPECT_EQ(first.score, 7);
  EXPECT_EQ(first.reach, 90);
  EXPECT_EQ(first.infoMask, 2u);
  EXPECT_EQ(first.channel, 11);
  EXPECT_EQ(first.location.referenceFrame, 1);
  const auto& second = recorder_.wifis[1].second;
  EXPECT_EQ(second.location.horizontalAccuracy, 1);  // 10^6 and above: divided
  EXPECT_EQ(second.score, -1);
  EXPECT_EQ(second.infoMask, 0u);
  EXPECT_EQ(recorder_.wifis[2].first, "?2:0:0:0:0:3");
  EXPECT_EQ(recorder_.wifis[2].second.infoMask, 1u);
  EXPECT_EQ(recorder_.wifis[2].second.location.horizontalAccuracy, -1);

  ASSERT_EQ(recorder_.cells.size(), 2u);
  EXPECT_EQ(recorder_.cells[0].second.horizontalAccuracy, 2.5);
  EXPECT_EQ(recorder_.cells[0].second.confidence, 80);
  EXPECT_EQ(recorder_.cells[0].first.UARFCN, -1);
  EXPECT_LT(recorder_.cells[1].second.horizontalAccuracy, 0);  // unknown to the server
  ASSERT_EQ(recorder_.lteLocations.size(), 1u);  // not asked for, handed over all the same
  EXPECT_EQ(recorder_.lteLocations[0].confidence, 70);
  EXPECT_FALSE(recorder_.headers.peerVerified);  // plain HTTP
}

TEST_F(GXNetworkLocationRequesterQLSTest, FailuresByRequestKindAndOneTagSequence) {
  QLSTestServer server;
  server.setScript(R"(["reset", "status:503", "garbage", "ok"])");
  start(server);
  GXTypeLocation where;
  where.coordinate = {1.000000019, -0.5};
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery({}, {}, {}, {}, {"1:2:3:4:5:6"}, -1); }), 0);
  ASSERT_TRUE(eventually([&] { return recorder_.has("locationError:0"); }));
  EXPECT_EQ(inSilo([&](auto& r) { return r.queryLocation(where, -1, -1); }), 1);
  ASSERT_TRUE(eventually([&] { return recorder_.has("nearbyError:1"); }));
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery({}, {}, {}, {}, {}, -1); }), 2);
  ASSERT_TRUE(eventually([&] { return recorder_.has("locationError:2"); }));
  // An empty request still goes out; an answer with nothing in it finishes at once.
  EXPECT_EQ(inSilo([&](auto& r) { return r.queryLocation(where, -1, GXTelephonyService_Type::kRatLTE); }), 3);
  ASSERT_TRUE(eventually([&] { return recorder_.has("finished:3"); }));
  EXPECT_FALSE(recorder_.has("finished:0"));

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].type, "3");
  QLSNearbyRequest nearby;
  plat::PBDataReader reader(requests[3].body);
  ASSERT_TRUE(nearby.readFrom(reader));
  EXPECT_EQ(nearby.latitude(), 100000001);
  EXPECT_EQ(nearby.longitude(), -50000000);
  EXPECT_EQ(nearby.technology(), 64);
  EXPECT_EQ(nearby.numberOfSurroundingWifis(), -1);
  EXPECT_FALSE(nearby.hasRadius());
}

// A stored time-out of 0 or less would leave a request to a server that
// never answers out for good: the default limit ends it.
TEST_F(GXNetworkLocationRequesterQLSTest, ATimeoutOfZeroOrLessEndsAHungRequestAtTheDefault) {
  for (int stored : {0, -5}) {
    SCOPED_TRACE(stored);
    {
      std::lock_guard<std::mutex> g(recorder_.lock);
      recorder_.events.clear();  // each requester's tags start at 0
    }
    QLSTestServer server;
    server.setScript(R"(["hang"])");
    plat::ManualClock clock;
    start(server, stored);
    GXTypeLocation where;
    where.coordinate = {1.0, -0.5};
    const int32_t tag = inSilo([&](auto& r) { return r.queryLocation(where, -1, -1); });
    ASSERT_GE(tag, 0);
    const std::string failed = "nearbyError:" + std::to_string(tag);
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    clock.advance(GXNetworkLocationRequesterQLS::kDefaultTimeout - 1);
    EXPECT_FALSE(recorder_.has(failed));
    clock.advance(1);
    EXPECT_TRUE(eventually([&] { return recorder_.has(failed); }));
    silo_->sync([&] { requester_.reset(); });
  }
}

// A position that is not one (NaN, infinite, off the globe) is not sent and
// takes no tag; the valid edges are sent as they are.
TEST_F(GXNetworkLocationRequesterQLSTest, NearbyQueryForAnInvalidPositionSendsNothing) {
  QLSTestServer server;
  start(server);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> invalid[] = {{kNaN, 0}, {0, kNaN},  {kInf, 0},   {-kInf, 0}, {0, kInf},
                                               {0, -kInf}, {1e300, 0}, {0, -1e300}, {90.5, 0},  {0, -180.5}};
  for (const auto& [lat, lon] : invalid) {
    GXTypeLocation where;
    where.coordinate = {lat, lon};
    EXPECT_EQ(inSilo([&](auto& r) { return r.queryLocation(where, -1, -1); }), -1) << lat << ", " << lon;
  }
  const std::pair<double, double> edges[] = {{90, 180}, {-90, -180}};
  int32_t tag = 0;
  for (const auto& [lat, lon] : edges) {
    GXTypeLocation where;
    where.coordinate = {lat, lon};
    EXPECT_EQ(inSilo([&](auto& r) { return r.queryLocation(where, -1, -1); }), tag);
    ASSERT_TRUE(eventually([&] { return recorder_.has("finished:" + std::to_string(tag)); }));
    ++tag;
  }

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < requests.size(); ++i) {
    QLSNearbyRequest nearby;
    plat::PBDataReader reader(requests[i].body);
    ASSERT_TRUE(nearby.readFrom(reader));
    EXPECT_EQ(nearby.latitude(), static_cast<int64_t>(edges[i].first) * 100000000);
    EXPECT_EQ(nearby.longitude(), static_cast<int64_t>(edges[i].second) * 100000000);
  }
}

// The owner may go (a retired service) while an answer's deliveries are still
// queued in its silo: they are dropped, not run on what is gone.
TEST_F(GXNetworkLocationRequesterQLSTest, DeliveriesQueuedBeforeTheRequesterIsDestroyedAreDropped) {
  QLSTestServer server;
  start(server);
  recorder_.afterResponse = [this] {
    silo_->async([this] {
      requester_.reset();
      recorder_.add("destroyed");
    });
  };
  GXTelephonyService_Type::LteCell lte;
  lte.MCC = 262;
  lte.MNC = 1;
  lte.TAC = 4;
  lte.CI = 7;
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery({}, {}, {}, {lte}, {}, -1); }), 0);
  ASSERT_TRUE(eventually([&] { return recorder_.has("destroyed"); }));
  silo_->sync([] {});  // whatever was queued behind the destruction has run

  std::lock_guard<std::mutex> g(recorder_.lock);
  const std::vector<std::string> expected = {"response:0", "destroyed"};
  EXPECT_EQ(recorder_.events, expected);
}

TEST_F(GXNetworkLocationRequesterQLSTest, NoServerSetSendsNothing) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("ZarvoLocationServer", std::string()));
  ASSERT_TRUE(GXDaemonSettings::instance()->set("ZarvoLocationServer_Nearby", std::string()));
  recorder_.silo = silo_;
  silo_->sync([&] { requester_ = std::make_unique<GXNetworkLocationRequesterQLS>(recorder_.listener(), silo_); });
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery({}, {}, {}, {}, {"1:2:3:4:5:6"}, -1); }), -1);
  EXPECT_EQ(inSilo([&](auto& r) { return r.queryLocation(GXTypeLocation(), -1, -1); }), -1);
}

// The one TLS exchange: the peer's certificate made now, trusted through the
// transport's anchor file; the answer's Date is then from a verified peer.
TEST_F(GXNetworkLocationRequesterQLSTest, VerifiedTlsPeerAndItsDate) {
  QLSTestServer server(/*tls=*/true);
  plat::testing::installTrustAnchors(server.certificates().ca());
  const std::string requestLog = server.path("requests.bin");
  ASSERT_TRUE(GXDaemonSettings::instance()->set("ZarvoLocationServerRequestLog", requestLog));
  start(server);
  ASSERT_TRUE(GXDaemonSettings::instance()->set("ZarvoLocationServerRequestLog", std::string()));
  EXPECT_EQ(inSilo([&](auto& r) { return r.unifiedQuery({}, {}, {}, {}, {"1:2:3:4:5:6"}, -1); }), 0);
  ASSERT_TRUE(eventually([&] { return recorder_.has("finished:0"); }));
  EXPECT_TRUE(recorder_.headers.peerVerified);
  EXPECT_NE(recorder_.headers.fields->entry("Date"), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(requestLog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), server.requests().at(0).body.size());
}

}  // namespace
