/*
 * Pins down the behaviour of the Wi-Fi update request, the stateless helpers, the positioning
 * state and their JSON and text forms. Nothing here starts a silo or a service: each test builds
 * plain values from one fixed time, calls the operation directly and compares the result, the
 * captured log or the written JSON. Table-driven cases sit on both sides of a threshold, so a
 * changed comparison or limit fails on a named row. The expected log and JSON strings are exact,
 * so rewording a record or reordering its fields breaks them.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/json/Json.h"

namespace {

using namespace GXWifiLocationProvider_Type;
using ::testing::HasSubstr;

// A whole number of seconds, so kNow - 5.0 is exact in a double and the ageing test hits its limit
// precisely.
constexpr double kNow = 500000000.0;

TEST(WifiLocationUpdateRequestTest, TextFormAndReset) {
  GXWifiLocationUpdateRequest request(GXWifiLocationUpdateRequest::kTypeRegular, false, kNow);
  request.setUrgent(true);
  EXPECT_EQ(request.toString(kNow + 2.5),
            "Request, type, 3 lowPriority, 0 urgent, 1 numOfRequestedScans, 0 timestatmp, 500000000.0, age, 2.5");
  request.setLowPriority(true);
  request.incrementRequestedScans();
  request.incrementRequestedScans();
  request.reset();
  // Reset clears the type and the scan count and sets the time to -1, which makes the age
  // 500000000 - (-1) = 500000001. Both flags still read 1, as they were set before the call.
  EXPECT_EQ(request.toString(kNow),
            "Request, type, 0 lowPriority, 1 urgent, 1 numOfRequestedScans, 0 timestatmp, -1.0, age, 500000001.0");
  EXPECT_FALSE(request.isValid());
}

TEST(WifiLocationUpdateRequestTest, TypeTests) {
  // Types 4 and 5 both count as some kind of emergency, but only 5 is an emergency request proper;
  // 1, 4 and 5 are atypical.
  struct Case {
    int32_t type;
    bool valid, cpi, emergency, anyEmergency, atypical;
  } cases[] = {
      {0, false, false, false, false, false}, {1, true, true, false, false, true},
      {2, true, false, false, false, false},  {3, true, false, false, false, false},
      {4, true, false, false, true, true},    {5, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    GXWifiLocationUpdateRequest r(c.type, false, 0);
    EXPECT_EQ(r.isValid(), c.valid) << c.type;
    EXPECT_EQ(r.isCpiRequest(), c.cpi) << c.type;
    EXPECT_EQ(r.isEmergencyRequest(), c.emergency) << c.type;
    EXPECT_EQ(r.isAnyEmergencyType(), c.anyEmergency) << c.type;
    EXPECT_EQ(r.isAtypicalRequest(), c.atypical) << c.type;
  }
}

WifiLocationState stateWith(int32_t n, double h) {
  WifiLocationState s(kNow);
  s.lastCalculatedLocationNumOfAPs = n;
  s.lastCalculatedLocation.horizontalAccuracy = h;
  return s;
}

TEST(WifiLocationProviderHelpersTest, StopCriteria) {
  // In an emergency only the access point count decides: 9 stops even with accuracy -1. Otherwise
  // a desired accuracy of 100 accepts one access point at 500 m, while 99.9 does not; there, 4
  // access points at 100 m stop, but 3 at 5 m or 4 at 100.5 m do not. With iProd set, 4 at 300 m
  // are enough.
  struct Case {
    int32_t n;
    double h;
    bool emergency, iProd;
    float desired;
    bool stop;
  } cases[] = {
      {8, 5, true, false, 10, false},    {9, -1, true, false, 10, true},    // strictly more than emergencyTestAps
      {9, -1, false, false, 100, false}, {1, 500, false, false, 100, true},  // no fix is never a stop
      {1, 500, false, false, 99.9f, false}, {4, 100, false, false, 99.9f, true},
      {3, 5, false, false, 10, false},   {4, 100.5, false, false, 10, false},
      {4, 300, false, true, 10, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WifiLocationProviderHelpers::isStopCriteriaSatisfied(stateWith(c.n, c.h), c.emergency, c.iProd, 8,
                                                                   c.desired),
              c.stop)
        << c.n << " " << c.h << " " << c.emergency << " " << c.desired;
}

TEST(WifiLocationProviderHelpersTest, ConfidenceLevel) {
  // Each pair straddles a step: the level rises at 65, 73 and 79.
  const std::pair<int, int> cases[] = {{64, 0}, {65, 25}, {72, 25}, {73, 50}, {78, 50}, {79, 75}, {80, 75}};
  for (auto [confidence, level] : cases) {
    GXTypeLocation l;
    l.confidence = confidence;
    EXPECT_EQ(WifiLocationProviderHelpers::confidenceLevel(l), level) << confidence;
  }
}

GXWifiAccessPoint ap(const std::string& mac) {
  GXWifiAccessPoint a;
  a.mac = mac;
  return a;
}

TEST(WifiLocationProviderHelpersTest, AgeingTheCache) {
  GXWifiAccessPointLocationMap cache;
  auto put = [&](const std::string& mac, double scanned) {
    GXWifiAPLocation l(transit::GXMacAddress::fromColonSeparatedString(mac), -60, 6, scanned);
    cache.emplace(ap(mac), l);
  };
  // Ages are 5.0, 4.9, -30 and 60 s against a limit of 5.0. The first goes because the limit
  // itself counts as stale; the entry stamped in the future has a negative age and stays.
  put("0:0:0:0:0:1", kNow - 5.0);
  put("0:0:0:0:0:2", kNow - 4.9);
  put("0:0:0:0:0:3", kNow + 30);
  put("0:0:0:0:0:4", kNow - 60);
  auto removed = WifiLocationProviderHelpers::deleteStaleApsFromInMemoryCache(kNow, 5.0, cache);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].mac.toUint64(), 1u);
  EXPECT_EQ(removed[1].mac.toUint64(), 4u);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.count(ap("0:0:0:0:0:3")));
}

TEST(WifiLocationProviderHelpersTest, EmergencyRequestsLogTheirEnd) {
  GXWifiLocationUpdateRequest request(GXWifiLocationUpdateRequest::kTypeEmergency, false, kNow);
  GXLogCapture log;
  WifiLocationProviderHelpers::resetWifiLocationUpdateRequest(request);
  const std::string text = log.text();
  // The log names type 5 although the request ends as type 0, so the records must be written
  // before the request is cleared.
  EXPECT_THAT(text, HasSubstr("TlurState, End or Reset, Request, type, 5"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: done processing, request, Request, type, 5"));
  EXPECT_EQ(request.getType(), 0);
  EXPECT_EQ(WifiLocationProviderHelpers::kMaxBatchQueryMacAddresses, 450);
}

TEST(WifiLocationStateTest, ResetKeepsTheRequest) {
  WifiLocationState s(kNow);
  EXPECT_EQ(s.currentRequest.getTimestamp(), kNow);
  EXPECT_EQ(s.lastCalculatedLocation.timestamp, kNow);
  s.currentRequest = GXWifiLocationUpdateRequest(5, true, kNow + 1);
  s.inEmergencyMode = true;
  s.emergencyState = 3;
  s.apLocations.emplace(ap("1:2:3:4:5:6"), GXWifiAPLocation(transit::GXMacAddress(1)));
  // A later time than the constructor's, so the final timestamp check shows that reset stamps the
  // location with its own argument.
  s.reset(kNow + 10);
  EXPECT_EQ(s.currentRequest.getType(), 5);
  EXPECT_FALSE(s.inEmergencyMode);
  EXPECT_EQ(s.emergencyState, 0);
  EXPECT_TRUE(s.apLocations.empty());
  EXPECT_EQ(s.lastCalculatedLocation.timestamp, kNow + 10);
}

std::string json(const WifiLocationState& s) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  GX::Log::JSON::value_ostream slot(os);
  write_value(slot, s);
  // The text is copied while the slot and stream still exist, so output from their destructors
  // would not appear in it.
  return out.str();
}

TEST(WifiLocationStateTest, JsonForm) {
  WifiLocationState s(kNow);
  const std::string text = json(s);
  // The substring checks below would also pass on malformed text, so the whole output must parse
  // first.
  auto parsed = plat::json::parse(text);
  ASSERT_TRUE(parsed.ok()) << text;
  EXPECT_THAT(text, HasSubstr("{\"lastScanResult\":[],\"apLocations\":[],\"notifiedLocation\":{"));
  // The never value, -978307200, is written with six significant digits, so the logged number is
  // rounded by 200 s.
  for (const char* key : {"lastServerQueryTimestamp", "lastAssocScanRequestTimestamp", "lastScanRequestTimestamp",
                          "lastRegistrationRequestTimestamp", "lastServerNearbyLocationQueryTimestamp"})
    EXPECT_THAT(text, HasSubstr(std::string("\"") + key + "\":-9.78307e+08")) << key;
  EXPECT_THAT(text, HasSubstr("\"errorRequestType\":0,\"inEmergencyMode\":false}"));
  EXPECT_EQ(text.find("lastScanResultTimestamp"), std::string::npos);
  EXPECT_EQ(text.find("currentRequest"), std::string::npos);

  s.lastScanResult.push_back(ap("a:b:c:d:e:f"));
  s.apLocations.emplace(ap("a:b:c:d:e:f"), GXWifiAPLocation(transit::GXMacAddress(0x0a0b0c0d0e0f)));
  EXPECT_THAT(json(s), HasSubstr("\"apLocations\":[{\"mac\":\"a:b:c:d:e:f\""));
}

TEST(WifiLocationStateTest, CalculatorTypeJson) {
  auto text = [](WifiLocationCalculatorType t) {
    std::ostringstream out;
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    write_value(slot, t);
    return out.str();
  };
  EXPECT_EQ(text(WifiLocationCalculatorType::Amp), "\"Amp\"");
  EXPECT_EQ(text(WifiLocationCalculatorType::ReachRssi), "\"ReachRssi\"");
  EXPECT_EQ(text(WifiLocationCalculatorType::Max), "\"Max\"");
  // The enum has a fixed int32_t base, so casting 7 to it is well defined; the writer must give a
  // readable string with the number for such values.
  EXPECT_EQ(text(static_cast<WifiLocationCalculatorType>(7)), "\"Invalid enum value WifiLocationCalculatorType(7)\"");
}

}  // namespace
