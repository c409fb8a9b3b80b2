/*
 * Checks one Wi-Fi scan pass from end to end: which access points are sent to the server, when a
 * query or tile download is held back, how a request's state moves on, and what accuracy,
 * confidence and integrity the fix gets. The fixture joins the real processing class and location
 * service to a recording external, so the tests read queries, tile requests and association
 * look-ups from it instead of causing them. State goes in by const reference and comes back as a
 * new value, which lets a test run the same state twice or feed one result into the next pass.
 * Scans and cached records are built from small integers that fix both the MAC address and the
 * position. Several tests also read the log file, and there the capture must be open before the
 * pass runs.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResultsExternal.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXRecordingProcessScanResultsExternal.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
  GXIntersiloServiceClass::registerClass<GXNetworkLocationProviderAdapter>("GXNetworkLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

using ::testing::HasSubstr;
using ::testing::Not;
using GXWifiLocationProvider_Type::WifiLocationCalculatorType;
using GXWifiLocationProvider_Type::WifiLocationState;
using time_point = GXProcessWifiScanResults::time_point;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kNow = 600000000.0;
constexpr double kLat = 37.3312, kLon = -122.0307;
// Access point timestamps are plain seconds while the processing takes a time_point; both count on
// the same scale.
time_point at(double seconds) { return time_point(time_point::duration(seconds)); }
// A function and not a constant, so that the directory is looked up while a test runs, after the
// test environments are set up.
std::string logPath() { return GXDaemonCache::getCacheDirectory() + "processing.log"; }

// The low 16 bits of i become the last two groups, so 300 gives 2:0:0:0:1:2c. Numbers from 0 to
// 65535 stay distinct.
std::string macText(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2:0:0:0:%x:%x", (i >> 8) & 0xff, i & 0xff);
  return text;
}

// The defaults describe an ordinary reading: a 2.4 GHz channel, 0.2 s old, at medium strength.
// Tests override only the value they are about.
GXWifiAccessPoint scanned(int i, int channel = 6, double age = 0.2, int rssi = -60) {
  GXWifiAccessPoint ap;
  ap.mac = macText(i);
  ap.ssid = "net";
  ap.rssi = rssi;
  ap.channel = channel;
  ap.timestamp = kNow - age;
  return ap;
}

// A located cache record of access point i, 20 m apart on a line.
GXWifiAPLocation located(int i, double queryAge = 100) {
  return GXWifiAPLocation(transit::GXMacAddress::fromColonSeparatedString(macText(i)), kLat + i * 0.00018, kLon, 0, 30,
                          -1, 100, 6, 0, kNow - queryAge, 80);
}

class ProcessWifiScanResultsTest : public ::testing::Test {
 protected:
  // The defaults stand for a plain location client with tile downloads and server queries allowed
  // and nothing forced.
  struct Options {
    bool location = true, spectator = false, bystander = false;
    int32_t allowTileDownload = 1;
    bool inject = false, queryAll = false, queryServer = true;
    double now = kNow;
  };

  std::tuple<bool, GXTypeLocation, int32_t, WifiLocationState> run(const std::vector<GXWifiAccessPoint>& scan,
                                                                    const WifiLocationState& state, Options o) {
    return processing.processScanResults(scan, state, at(o.now), o.location, o.spectator, o.bystander,
                                         o.allowTileDownload, o.inject, o.queryAll, o.queryServer, false, 8, 50.0f);
  }
  // A separate overload takes the place of a default argument: the member initialisers of Options
  // cannot be used in one until the enclosing class is complete, whereas a function body is
  // compiled after that point.
  std::tuple<bool, GXTypeLocation, int32_t, WifiLocationState> run(const std::vector<GXWifiAccessPoint>& scan,
                                                                    const WifiLocationState& state) {
    return run(scan, state, Options{});
  }
  // The state with access points [from, to) cached with a location.
  WifiLocationState cachedState(int from, int to, double queryAge = 100) {
    // The map key is the scanned access point and the value its located record, so a scan of the
    // same number finds the entry.
    WifiLocationState s(kNow - 60);
    for (int i = from; i < to; ++i) s.apLocations.emplace(scanned(i), located(i, queryAge));
    return s;
  }
  static std::vector<std::string> macs(const std::vector<GXWifiAccessPoint>& aps) {
    std::vector<std::string> out;
    for (const auto& ap : aps) out.push_back(ap.mac);
    return out;
  }

  // The order of these members matters: processing is built from external and service, so both
  // must be constructed before it and destroyed after it. The repositories behind the service are
  // singletons and are shared by all tests.
  GXRecordingProcessScanResultsExternal external;
  GXWifiAccessPointLocationService service{GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance()};
  GXProcessWifiScanResults processing{external, service};
};

TEST_F(ProcessWifiScanResultsTest, EmptyScanAndCache) {
  WifiLocationState s(kNow - 60);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeCpi, false, kNow - 1);
  // The last location is recent and has a valid accuracy, so the missing tile request below comes
  // from the size of the scan and not from a missing position.
  s.lastFilteredLocation.horizontalAccuracy = 50;
  s.lastFilteredLocation.timestamp = kNow - 1;
  auto [hasLocation, fix, count, next] = run({}, s);
  EXPECT_FALSE(hasLocation);
  EXPECT_EQ(count, 0);
  // An accuracy of -1 marks a location that is not valid.
  EXPECT_EQ(fix.horizontalAccuracy, -1);
  EXPECT_EQ(next.lastCalculatedLocationNumOfAPs, 0);
  EXPECT_TRUE(external.queries.empty());
  EXPECT_TRUE(external.tileRequests.empty());  // fewer than 5 access points
  EXPECT_EQ(external.associationCalls, 1);

  Options forced;
  // Forcing sends a query even when the scan holds nothing to ask about.
  forced.queryAll = true;
  run({}, WifiLocationState(kNow), forced);
  EXPECT_EQ(external.queries.size(), 1u);
}

TEST_F(ProcessWifiScanResultsTest, CachedAccessPointsAskOnlyForStaleOnes) {
  // 0..3 fresh, 4 obtained 73 hours ago, 5 stale but on channel 36.
  WifiLocationState s = cachedState(0, 4);
  // 259,201 s is one second past the limit of 259,200 s (72 hours), the smallest age that counts
  // as stale.
  s.apLocations.emplace(scanned(4), located(4, 259201));
  s.apLocations.emplace(scanned(5), located(5, 300000));
  // Access point 3 has a fresh record, so only its association can put it in the query list.
  external.associatedAp = scanned(3, 11);
  std::vector<GXWifiAccessPoint> scan = {scanned(0), scanned(1), scanned(2), scanned(3), scanned(4), scanned(5, 36)};
  auto [toQuery, withLocation, hasUnknown] =
      processing.decideWhichAccessPointsNeedQLSRequest(external.associatedAp, s.apLocations, scan, false, at(kNow));
  // Stale records keep their place among the located ones; being asked about again does not take
  // them out of the calculation.
  EXPECT_EQ(withLocation.size(), 6u);
  EXPECT_FALSE(hasUnknown);
  EXPECT_EQ(macs(toQuery), (std::vector<std::string>{macText(4), macText(3)}));  // stale one, then the associated
  // The key here carries channel 6 and the scan had 36, so this look-up works only if the match
  // ignores the channel.
  EXPECT_EQ(withLocation.at(scanned(5)).channel, 36);  // the scan's data

  // The re-query boundary.
  s = cachedState(0, 1, 259200);
  std::tie(toQuery, withLocation, hasUnknown) =
      processing.decideWhichAccessPointsNeedQLSRequest({}, s.apLocations, {scanned(0)}, false, at(kNow));
  EXPECT_TRUE(toQuery.empty());
}

TEST_F(ProcessWifiScanResultsTest, FiveGigahertzAccessPointsNeedForceOrAssociation) {
  const std::vector<GXWifiAccessPoint> scan = {scanned(1, 36), scanned(2, 6)};
  auto [toQuery, withLocation, hasUnknown] =
      processing.decideWhichAccessPointsNeedQLSRequest({}, {}, scan, false, at(kNow));
  EXPECT_EQ(macs(toQuery), (std::vector<std::string>{macText(2)}));
  // With the force flag the 5 GHz access point keeps its place in scan order.
  std::tie(toQuery, withLocation, hasUnknown) =
      processing.decideWhichAccessPointsNeedQLSRequest({}, {}, scan, true, at(kNow));
  EXPECT_EQ(macs(toQuery), (std::vector<std::string>{macText(1), macText(2)}));
  // Association adds it at the end instead. Access point 2 is unlocated and on 2.4 GHz here too,
  // yet the flag stays false, so the flag speaks of the associated access point and not of the
  // scan.
  std::tie(toQuery, withLocation, hasUnknown) =
      processing.decideWhichAccessPointsNeedQLSRequest(scanned(1, 36), {}, scan, false, at(kNow));
  EXPECT_EQ(macs(toQuery), (std::vector<std::string>{macText(2), macText(1)}));
  EXPECT_FALSE(hasUnknown);  // unknown only on 2.4 GHz
  std::tie(toQuery, withLocation, hasUnknown) =
      processing.decideWhichAccessPointsNeedQLSRequest(scanned(2, 6), {}, scan, false, at(kNow));
  EXPECT_TRUE(hasUnknown);
}

TEST_F(ProcessWifiScanResultsTest, CpiUsesOnlyTheCurrentScanWithinOneSecond) {
  WifiLocationState s = cachedState(0, 6);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeCpi, false, kNow - 1);
  // 0 and 1 scanned just now, 2 1.5 s ago; 3..5 stay only in the old cache.
  auto [hasLocation, fix, count, next] = run({scanned(0), scanned(1), scanned(2, 6, 1.5)}, s);
  EXPECT_TRUE(hasLocation);
  // Access point 2 has a cached location but is 1.5 s old, so it is left out of the fix.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(next.lastCalculatedLocationNumOfAPs, 2);
  // The returned map holds the three scanned access points, including the one too old for the fix.
  // The cached 3 to 5 are not carried over.
  EXPECT_EQ(next.apLocations.size(), 3u);
  EXPECT_TRUE(external.queries.empty());  // no query for a CPI request
}

TEST_F(ProcessWifiScanResultsTest, ServerSwitchOffStillEndsTheEmergency) {
  WifiLocationState s = cachedState(0, 1);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeEmergency, false, kNow - 1);
  s.emergencyState = 4;
  s.apQueryType = 1;
  Options o;
  o.queryServer = false;
  GXLogFileCapture log(logPath());
  // Access point 7 has no location, so there is something to ask about and the switch alone keeps
  // the query back.
  auto [hasLocation, fix, count, next] = run({scanned(0), scanned(7)}, s, o);
  EXPECT_TRUE(external.queries.empty());
  // The emergency was in its last state, 4. Ending it clears the state, the query type and the
  // request together, even though no query may go out.
  EXPECT_EQ(next.emergencyState, 0);
  EXPECT_EQ(next.apQueryType, 0);
  EXPECT_EQ(next.currentRequest.getType(), 0);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("TlurEmer, Emergency End"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: ignoring wifi location server"));
}

TEST_F(ProcessWifiScanResultsTest, EmergencyEndsAndNoLongerForcesTheQuery) {
  WifiLocationState s = cachedState(0, 4);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeEmergency, false, kNow - 1);
  s.emergencyState = 4;
  auto [hasLocation, fix, count, next] = run({scanned(0), scanned(1), scanned(2), scanned(3)}, s);
  EXPECT_EQ(next.emergencyState, 0);
  EXPECT_FALSE(next.currentRequest.isValid());
  EXPECT_TRUE(external.queries.empty());  // four located access points: no query

  // The first pass did not change s, so its emergency request is still valid. From state 2 the
  // pass only advances to 3, and the emergency goes on forcing the query.
  s.emergencyState = 2;
  s.apQueryType = 1;
  std::tie(hasLocation, fix, count, next) = run({scanned(0), scanned(9)}, s);
  EXPECT_EQ(next.emergencyState, 3);
  ASSERT_EQ(external.queries.size(), 1u);
  // An emergency query bypasses the cache and leaves out nearby access points; an ordinary one, as
  // in RatioRule, sets both flags.
  EXPECT_FALSE(external.queries[0].useCache);
  EXPECT_FALSE(external.queries[0].queryNearbys);
}

TEST_F(ProcessWifiScanResultsTest, BystanderOnlyClients) {
  Options o;
  o.location = false;
  o.bystander = true;
  // Set to show that a bystander-only client suppresses even a forced query.
  o.queryAll = true;
  GXLogFileCapture log(logPath());
  run({scanned(1)}, WifiLocationState(kNow), o);
  EXPECT_TRUE(external.queries.empty());
  EXPECT_THAT(log.text(), HasSubstr("WIFI_LOC: no query, bystander-only, clients, 1"));

  // An atypical request: the rules alone decide, without the 4 s wait.
  WifiLocationState s(kNow);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeEmergency, false, kNow);
  // One second ago is well inside the 4 s wait, so a query here proves that the wait is skipped
  // for this request. The options still say bystander-only.
  s.lastServerQueryTimestamp = kNow - 1;
  run({scanned(1)}, s, o);
  EXPECT_EQ(external.queries.size(), 1u);
}

TEST_F(ProcessWifiScanResultsTest, TooSoonForAnotherQuery) {
  auto [hasLocation, fix, count, first] = run({scanned(1), scanned(2)}, WifiLocationState(kNow - 10));
  ASSERT_EQ(external.queries.size(), 1u);
  EXPECT_EQ(first.lastServerQueryTag, 1);
  // Starting a query records its tag and its time, and this time is what the next pass measures
  // the wait from.
  EXPECT_EQ(first.lastServerQueryTimestamp, kNow);
  Options later;
  // Three seconds after the first query, so one second short of the threshold.
  later.now = kNow + 3;
  {
    GXLogFileCapture log(logPath());
    run({scanned(1), scanned(2)}, first, later);
    EXPECT_THAT(log.text(), HasSubstr("WIFI_LOC: no query, too soon, thresh, 4.00"));
  }
  EXPECT_EQ(external.queries.size(), 1u);
  // Injection overrides the wait. The state passed in is still first, whose last query was 3 s
  // ago.
  later.inject = true;
  run({scanned(1), scanned(2)}, first, later);
  EXPECT_EQ(external.queries.size(), 2u);

  // A query that did not start leaves the time alone.
  external.nextTag = -1;
  auto [h2, f2, c2, declined] = run({scanned(1)}, WifiLocationState(kNow - 10));
  // The refused tag is stored all the same, while the time stays at kNever, so the next pass does
  // not have to wait.
  EXPECT_EQ(declined.lastServerQueryTag, -1);
  EXPECT_EQ(declined.lastServerQueryTimestamp, GXWifiLocationProvider_Type::kNever);
}

TEST_F(ProcessWifiScanResultsTest, RatioRule) {
  // Two located and two unknown, a fix from two: no query.
  GXLogFileCapture log(logPath());
  // Two known to two unknown is a ratio of 1.0, which is enough to do without the server.
  run({scanned(0), scanned(1), scanned(8), scanned(9)}, cachedState(0, 2));
  EXPECT_TRUE(external.queries.empty());
  EXPECT_THAT(log.text(), HasSubstr("WIFI_LOC: no query, knownToUnknownRatio, 1.0"));
  // One located and two unknown: query.
  run({scanned(0), scanned(8), scanned(9)}, cachedState(0, 1));
  // The first run left the list empty, so this one query comes from the second run. It asks only
  // for the two unknown access points, not for the located one.
  ASSERT_EQ(external.queries.size(), 1u);
  EXPECT_EQ(macs(external.queries[0].accessPoints), (std::vector<std::string>{macText(8), macText(9)}));
  EXPECT_TRUE(external.queries[0].useCache);
  EXPECT_TRUE(external.queries[0].queryNearbys);
  EXPECT_THAT(log.text(), HasSubstr("WIFI_LOC: query, can't compute location"));
}

TEST_F(ProcessWifiScanResultsTest, CpiTileDownloadWhenNothingIsLocated) {
  WifiLocationState s(kNow - 60);
  s.currentRequest = GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeCpi, false, kNow - 1);
  // The tile request is placed at this location, as the latitude check below shows.
  s.lastFilteredLocation.coordinate = {kLat, kLon};
  s.lastFilteredLocation.horizontalAccuracy = 100;
  s.lastFilteredLocation.timestamp = kNow - 5;
  std::vector<GXWifiAccessPoint> scan;
  // Five access points is the smallest scan that may ask for a tile; none of these has a cached
  // location.
  for (int i = 0; i < 5; ++i) scan.push_back(scanned(40 + i));
  run(scan, s);
  ASSERT_EQ(external.tileRequests.size(), 1u);
  const auto& request = external.tileRequests[0];
  EXPECT_EQ(request.latitude, kLat);
  EXPECT_TRUE(request.details.cellIfCurrent);
  EXPECT_TRUE(request.details.redownload);
  EXPECT_EQ(request.details.numNeighbors, 3);
  EXPECT_TRUE(request.details.age);
  EXPECT_FALSE(request.details.decompress);
  EXPECT_EQ(request.details.timestamp, kNow);

  Options noTiles;
  noTiles.allowTileDownload = 0;
  run(scan, s, noTiles);
  // Still the one request of the first pass: with downloads off, the same scan and state add none.
  EXPECT_EQ(external.tileRequests.size(), 1u);
}

TEST_F(ProcessWifiScanResultsTest, ConfidenceIntegrityAndTheFloor) {
  // One located access point with a current reading; tests vary only its accuracy.
  auto one = [](double hacc) {
    GXWifiAPLocation ap = located(0);
    ap.horizontalAccuracy = hacc;
    ap.setScanData(-60, 6, kNow);
    return ap;
  };
  GXTypeLocation hint;
  hint.coordinate = {kLat + 0.09, kLon};  // 10 km
  hint.horizontalAccuracy = 50;
  hint.timestamp = kNow - 10;
  auto [n, fix] = GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::ReachRssi, {one(30)}, hint,
                                                               at(kNow));
  EXPECT_EQ(n, 1);
  // A single access point scores 65 by itself, and a valid hint raises that to 66. The hint counts
  // although it is 10 km away.
  EXPECT_EQ(fix.confidence, 66);
  EXPECT_EQ(fix.integrity, 25u);
  EXPECT_EQ(fix.type, kGXLocationTypeWiFi);
  EXPECT_EQ(fix.lifespan, 9.0);
  EXPECT_EQ(fix.timestamp, kNow);
  // An accuracy of -1 makes the hint invalid. It stays so for the rest of the test, so the figures
  // below are without the extra point.
  hint.horizontalAccuracy = -1;
  std::tie(n, fix) = GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::ReachRssi, {one(30)},
                                                                  hint, at(kNow));
  EXPECT_EQ(fix.confidence, 65);

  // Confidence and integrity by count.
  const std::pair<int, std::pair<int, unsigned>> byCount[] = {
      {2, {67, 25}}, {4, {71, 25}}, {5, {73, 50}}, {7, {77, 50}}, {8, {79, 75}}, {9, {80, 75}}, {12, {80, 75}}};
  // The expected confidence follows 63 + 2 x count with a ceiling of 80: 2 gives 67, 8 gives 79,
  // and 9 would give 81 and is held at 80. Integrity is 25 below five access points, 50 from five
  // to seven and 75 from eight.
  for (auto [count, expected] : byCount) {
    std::vector<GXWifiAPLocation> aps;
    for (int i = 0; i < count; ++i) {
      GXWifiAPLocation ap = located(i);
      ap.setScanData(-60, 6, kNow);
      aps.push_back(ap);
    }
    std::tie(n, fix) =
        GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::ReachRssi, aps, hint, at(kNow));
    EXPECT_EQ(fix.confidence, expected.first) << count;
    EXPECT_EQ(fix.integrity, expected.second) << count;
  }

  // The 20 m floor: two access points without altitude at one place give 0 m.
  std::vector<GXWifiAPLocation> same = {one(30), one(30)};
  // A different address makes these two separate access points that share one position.
  same[1].mac = transit::GXMacAddress(99);
  std::tie(n, fix) =
      GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::ReachRssi, same, hint, at(kNow));
  EXPECT_EQ(fix.horizontalAccuracy, 20.0);
  std::tie(n, fix) =
      GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::ReachRssi, {}, hint, at(kNow));
  EXPECT_EQ(n, 0);
  // The floor does not apply to an empty input, which has to stay recognisable as no location.
  EXPECT_EQ(fix.horizontalAccuracy, -1);
  std::tie(n, fix) =
      GXProcessWifiScanResults::calculateLocation(WifiLocationCalculatorType::Amp, {one(30), one(30)}, hint, at(kNow));
  EXPECT_EQ(n, 2);  // no pass runs: 90 % of two points, plus one
}

TEST_F(ProcessWifiScanResultsTest, MalformedMacSkipsOnlyThatAccessPoint) {
  GXWifiAccessPoint bad = scanned(3);
  bad.mac = "zz:00:11";
  GXLogFileCapture log(logPath());
  // The bad entry stands between two good ones, so a count of 2 also shows that the loop goes on
  // after skipping it.
  auto [hasLocation, fix, count, next] = run({scanned(0), bad, scanned(1)}, cachedState(0, 2));
  EXPECT_TRUE(hasLocation);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(next.apLocations.size(), 2u);
  EXPECT_THAT(log.text(), HasSubstr("Skipping access point with a malformed MAC address."));
}

TEST_F(ProcessWifiScanResultsTest, BadScanValuesCostOnlyTheirOwnAccessPoints) {
  // Four located access points, then what a radio or a simulation may hand
  // over: no or malformed MACs, channels off 2.4 GHz, extreme RSSIs, a repeat.
  std::vector<GXWifiAccessPoint> scan = {scanned(0), scanned(1), scanned(2), scanned(3)};
  for (const char* mac : {"", "zz:00:11", "2:0:0:0:0:5:7", ":::::"}) {
    scan.push_back(scanned(60));
    scan.back().mac = mac;
  }
  // An access point with no cached location, and whether the server should be asked about it.
  struct Unlocated {
    int i, channel, rssi;
    bool queried;
  };
  // The channels sit on both sides of the limits: 1 and 14 are asked about, 0 and 15 are not, and
  // neither are the integer extremes. An extreme RSSI does not keep an access point out of the
  // query.
  const Unlocated unlocated[] = {{8, 0, -60, false},         {9, 15, -60, false},
                                 {10, INT32_MAX, -60, false}, {11, INT32_MIN, -60, false},
                                 {12, 14, INT32_MAX, true},   {13, 1, INT32_MIN, true}};
  for (const Unlocated& u : unlocated) scan.push_back(scanned(u.i, u.channel, 0.2, u.rssi));
  // This repeat is newer and has a different RSSI, so the check for -60 below can tell which of
  // the two records was kept.
  scan.push_back(scanned(0, 6, 0.1, INT32_MAX));  // a repeat: the first record stands

  const WifiLocationState s = cachedState(0, 4);
  auto [toQuery, withLocation, hasUnknown] =
      processing.decideWhichAccessPointsNeedQLSRequest({}, s.apLocations, scan, false, at(kNow));
  const std::vector<std::string> asked = macs(toQuery);
  for (const Unlocated& u : unlocated)
    EXPECT_EQ(std::count(asked.begin(), asked.end(), macText(u.i)), u.queried ? 1 : 0) << u.i;

  auto [hasLocation, fix, count, next] = run(scan, s);
  EXPECT_TRUE(hasLocation);
  EXPECT_EQ(count, 4);
  EXPECT_GE(fix.horizontalAccuracy, 20.0);
  // Four located plus six unlocated makes ten. Those on channels that are never queried are still
  // kept in the state, and the repeat adds no entry.
  EXPECT_EQ(next.apLocations.size(), 4u + std::size(unlocated));  // the unreadable MACs are not kept
  EXPECT_EQ(next.apLocations.at(scanned(0)).rssi, -60);
  // The extreme reading is stored as it came, without clamping.
  EXPECT_EQ(next.apLocations.at(scanned(13)).rssi, INT32_MIN);
  EXPECT_EQ(next.lastCalculatedLocationUnKnownCount, static_cast<int32_t>(std::size(unlocated)));
}

// Runs a jq filter over the input and returns its output, one compact line per result. A failing
// filter or a missing jq gives text starting with "jq failed", which makes the comparisons fail
// with the reason in view.
std::string jq(const std::string& input, const std::string& filter) {
  const std::string path = GXDaemonCache::getCacheDirectory() + "records.json";
  // The temporary stream closes at the end of this statement, so the file is complete before jq
  // opens it.
  std::ofstream(path) << input;
  std::string command =
      "jq -c " + plat::testing::shellQuoted(filter) + " " + plat::testing::shellQuoted(path) + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (pclose(p) != 0) out = "jq failed: " + out;
  }
  return out;
}

TEST_F(ProcessWifiScanResultsTest, JsonRecordsReadByJqAndNothingWhenLoggingIsOff) {
  std::string text;
  {
    GXLogFileCapture log(logPath());
    run({scanned(0), scanned(8), scanned(9)}, cachedState(0, 2));
    text = log.text();
  }
  std::istringstream lines(text);
  std::string line, records;
  // The log mixes plain text lines with JSON records, and jq would stop at the first plain one.
  // Only lines that open with a brace are passed on.
  while (std::getline(lines, line))
    if (!line.empty() && line[0] == '{') records += line + "\n";
  const std::string messages = jq(records, "select(._cat == \"WIFI_LOCATION\") | ._msg");
  EXPECT_THAT(messages, Not(HasSubstr("jq failed")));
  EXPECT_THAT(messages, HasSubstr("\"Processing scan results\""));
  EXPECT_THAT(messages, HasSubstr("\"Recalculated Location.\""));
  EXPECT_THAT(messages, HasSubstr("\"Querying locations of mac addresses.\""));
  // Comparing the whole output also proves that there was exactly one such record.
  EXPECT_EQ(jq(records, "select(._msg == \"Recalculated Location.\") | .calculatorType"), "\"ReachRssi\"\n");
  // The cache holds 0 and 1 and the scan 0, 8 and 9, so only access point 0 is both scanned and
  // located.
  EXPECT_EQ(jq(records, "select(._msg == \"Made decision on which access points to use in calculation.\") | "
                        ".apsWithValidLocation | length"),
            "1\n");

  // The same kind of pass with only errors logged. The first capture ended with its block, so the
  // two do not overlap.
  GXLogFileCapture quiet(logPath(), kGXLogError);
  run({scanned(0), scanned(8), scanned(9)}, cachedState(0, 2));
  const std::string written = quiet.text();
  EXPECT_THAT(written, Not(HasSubstr("WIFI_LOCATION")));
  EXPECT_THAT(written, Not(HasSubstr("WltStep")));
  EXPECT_THAT(written, Not(HasSubstr("WIFI_LOC:")));
}

TEST(ProcessWifiScanResultsExternalTest, AnswersWhatTheVendedWifiServiceSays) {
  GXWifiService_Type::AccessPoint direct;
  bool directlyAssociated = false;
  // Asks the service directly to get the expected answer, so the test holds on machines with and
  // without a Wi-Fi connection. A null service leaves the flag false, and then an empty MAC and
  // channel -1 are expected.
  GXWifiService::doSync([&](GXWifiService* s) {
    if (s) directlyAssociated = s->getAssociatedNetwork(direct);
  });
  GXProcessWifiScanResultsExternal external;
  auto [associated, ap] = external.getAssociatedAccessPoint();
  EXPECT_EQ(associated, directlyAssociated);
  EXPECT_EQ(ap.mac, directlyAssociated ? direct.mac : "");
  EXPECT_EQ(ap.channel, directlyAssociated ? direct.channel : -1);
  external.requestTileDownload(GXTileFileDownloadDetails{}, kLat, kLon);  // no tiles manager: dropped, logged
}

}  // namespace
