#include "geofixd/Shared/GXJsonClientLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXJsonTestSupport.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/json/Json.h"
#include "platform/testing/Eventually.h"

namespace {

using GX::Log::JSON::object_ostream;
using GX::Log::JSON::value_ostream;

std::string json(const GXClientLocation& l) {
  return renderJson([&](value_ostream& s) { GXJsonWriteClientLocation(s, l); });
}
std::string json(const GXClientLocationPrivate& p) {
  return renderJson([&](value_ostream& s) { GXJsonWriteClientLocationPrivate(s, p); });
}

// Every optional field at its "not available" value.
GXClientLocation bare() {
  GXClientLocation l{};
  l.suitability = 65535;
  l.coordinate = {37.3318, -122.031};
  l.horizontalAccuracy = -1;
  l.altitude = 0;
  l.verticalAccuracy = -1;
  l.speed = -1;
  l.speedAccuracy = -1;
  l.course = -1;
  l.courseAccuracy = -1;
  l.timestamp = 480000000.5;
  l.confidence = 70;
  l.lifespan = 30;
  l.type = 4;
  l.rawCoordinate = {0, 0};
  l.rawCourse = -1;
  l.floor = 2147483647;
  l.integrity = 0;
  l.referenceFrame = 1;
  return l;
}

GXClientLocationPrivate barePrivate() {
  GXClientLocationPrivate p{};
  p.odometer = -1;
  p.deltaDistanceAccuracy = -1;
  p.matchQuality = 1;
  p.matchCourse = -1;
  p.isFitnessMatch = false;
  return p;
}

constexpr char kLeading[] =
    R"({"coordinate":{"latitude":37.3318,"longitude":-122.031},"timestamp":4.8e+08,"confidence":70,)"
    R"("lifespan":30,"referenceFrame":"WGS84","type":"WiFi")";

TEST(GXJsonClientLocationTest, OptionalMembersAppearOnlyWhenAvailable) {
  EXPECT_EQ(json(bare()), std::string(kLeading) + "}");

  struct Case {
    void (*change)(GXClientLocation&);
    std::string tail;
  } cases[] = {
      {[](GXClientLocation& l) { l.altitude = 12.5; }, R"(,"altitude":12.5,"verticalAccuracy":-1)"},
      {[](GXClientLocation& l) { l.verticalAccuracy = 0; }, R"(,"altitude":0,"verticalAccuracy":0)"},
      {[](GXClientLocation& l) { l.speed = 3; }, R"(,"speeed":3,"speedAccuracy":-1)"},
      {[](GXClientLocation& l) { l.courseAccuracy = 5; }, R"(,"course":-1,"courseAccuracy":5)"},
      {[](GXClientLocation& l) { l.rawCourse = 0; },
       R"(,"rawCoordinate":{"latitude":0,"longitude":0},"rawCourse":0)"},
      {[](GXClientLocation& l) { l.rawCoordinate.longitude = 2.5; },
       R"(,"rawCoordinate":{"latitude":0,"longitude":2.5},"rawCourse":-1)"},
      {[](GXClientLocation& l) { l.floor = 0; }, R"(,"floor":0)"},
      {[](GXClientLocation& l) { l.integrity = 25; }, R"(,"integrity":"Low")"},
      {[](GXClientLocation& l) { l.suitability = 2; }, R"(,"suitability":"Other")"},
      // NaN compares unequal to every marker.
      {[](GXClientLocation& l) { l.horizontalAccuracy = NAN; }, R"(,"horizontalAccuracy":NaN)"},
      {[](GXClientLocation& l) { l.speedAccuracy = INFINITY; }, R"(,"speeed":-1,"speedAccuracy":Infinity)"},
  };
  std::vector<std::string> all;
  for (const Case& c : cases) {
    GXClientLocation l = bare();
    c.change(l);
    all.push_back(json(l));
    EXPECT_EQ(all.back(), std::string(kLeading) + c.tail + "}");
  }
  EXPECT_EQ(pythonRejects(all), "");
}

TEST(GXJsonClientLocationTest, WritesEveryMemberInOrder) {
  GXClientLocation l{};
  l.suitability = 1;
  l.coordinate = {37.5, -122.25};
  l.horizontalAccuracy = 65;
  l.altitude = 12.5;
  l.verticalAccuracy = 10;
  l.speed = 3.5;
  l.speedAccuracy = 1;
  l.course = 90;
  l.courseAccuracy = 5;
  l.timestamp = 480000000.5;
  l.confidence = 70;
  l.lifespan = 30;
  l.type = 1;
  l.rawCoordinate = {37.25, -122.5};
  l.rawCourse = 45;
  l.floor = 3;
  l.integrity = 75;
  l.referenceFrame = 2;
  EXPECT_EQ(json(l),
            R"({"coordinate":{"latitude":37.5,"longitude":-122.25},"timestamp":4.8e+08,"confidence":70,)"
            R"("lifespan":30,"referenceFrame":"ChinaShifted","type":"GPS","suitability":"RouteGuidance",)"
            R"("horizontalAccuracy":65,"altitude":12.5,"verticalAccuracy":10,"speeed":3.5,"speedAccuracy":1,)"
            R"("course":90,"courseAccuracy":5,"rawCoordinate":{"latitude":37.25,"longitude":-122.5},)"
            R"("rawCourse":45,"floor":3,"integrity":"High"})");

  GXClientLocationPrivate p{};
  p.odometer = 1500.5;
  p.deltaDistance = 2.5;
  p.deltaDistanceAccuracy = 1;
  p.timestampGps = 480000000;
  p.horzUncSemiMaj = 10.5f;
  p.horzUncSemiMin = 5.25f;
  p.horzUncSemiMajAz = 30;
  p.isFitnessMatch = true;
  p.matchQuality = 2;
  p.matchCoordinate = {37.5, -122.25};
  p.matchCourse = 91;
  p.matchFormOfWay = 3;
  p.matchRoadClass = 4;
  p.matchShifted = true;
  p.pressure = 101.325;
  p.pressureStdDeviation = 0.5;
  EXPECT_EQ(json(p),
            R"({"odometer":1500.5,"deltaDistance":2.5,"deltaDistanceAccuracy":1,"timestampGps":4.8e+08,)"
            R"("horzUncSemiMaj":10.5,"horzUncSemiMin":5.25,"horzUncSemiMajAz":30,"matchQuality":"Strong",)"
            R"("matchCoordinate":{"latitude":37.5,"longitude":-122.25},"matchCourse":91,"matchFormOfWay":3,)"
            R"("matchRoadClass":4,"matchShifted":true,"pressure":{"value":101.325,"std":0.5},"isFitnessMatch":true})");
}

TEST(GXJsonClientLocationTest, PrivateRecordLeavesOutUnsetGroups) {
  EXPECT_EQ(json(barePrivate()), R"({"isFitnessMatch":false})");
  struct Case {
    void (*change)(GXClientLocationPrivate&);
    std::string json;
  } cases[] = {
      {[](GXClientLocationPrivate& p) { p.deltaDistanceAccuracy = 3; },
       R"({"deltaDistance":0,"deltaDistanceAccuracy":3,"isFitnessMatch":false})"},
      {[](GXClientLocationPrivate& p) { p.horzUncSemiMajAz = 12; },
       R"({"horzUncSemiMaj":0,"horzUncSemiMin":0,"horzUncSemiMajAz":12,"isFitnessMatch":false})"},
      {[](GXClientLocationPrivate& p) { p.matchShifted = true; },
       R"({"matchQuality":"None","matchCoordinate":{"latitude":0,"longitude":0},"matchCourse":-1,)"
       R"("matchFormOfWay":0,"matchRoadClass":0,"matchShifted":true,"isFitnessMatch":false})"},
      {[](GXClientLocationPrivate& p) { p.pressureStdDeviation = 0.25; },
       R"({"pressure":{"value":0,"std":0.25},"isFitnessMatch":false})"},
      {[](GXClientLocationPrivate& p) { p.odometer = NAN; }, R"({"odometer":NaN,"isFitnessMatch":false})"},
  };
  for (const Case& c : cases) {
    GXClientLocationPrivate p = barePrivate();
    c.change(p);
    EXPECT_EQ(json(p), c.json);
  }
}

TEST(GXJsonClientLocationTest, NamesEnumerationsAndWritesOthersAsUnsignedNumbers) {
  using Writer = void (*)(value_ostream&, int32_t);
  struct Case {
    Writer writer;
    int32_t value;
    std::string json;
  } cases[] = {
      {GXJsonWriteLocationType, 0, "\"Unknown\""},    {GXJsonWriteLocationType, 2, "\"NMEA\""},
      {GXJsonWriteLocationType, 3, "\"Accessory\""},  {GXJsonWriteLocationType, 5, "\"Skyhook\""},
      {GXJsonWriteLocationType, 6, "\"Cell\""},       {GXJsonWriteLocationType, 7, "\"LAC\""},
      {GXJsonWriteLocationType, 8, "\"MCC\""},        {GXJsonWriteLocationType, 9, "\"GPSCoarse\""},
      {GXJsonWriteLocationType, 10, "\"Crowfoot\""},  {GXJsonWriteLocationType, 11, "\"Max\""},
      {GXJsonWriteLocationType, 12, "12"},            {GXJsonWriteReferenceFrame, 0, "\"Unknown\""},
      {GXJsonWriteReferenceFrame, -1, "4294967295"},  {GXJsonWriteReferenceFrame, 3, "3"},
      {GXJsonWriteSuitability, 0, "0"},               {GXJsonWriteSuitability, 65535, "\"Any\""},
      {GXJsonWriteMatchQuality, 3, "\"Ambiguous\""},  {GXJsonWriteMatchQuality, 0, "0"},
      {GXJsonWriteMatchQuality, 1, "\"None\""},       {GXJsonWriteLocationIntegrity, 0, "\"None\""},
      {GXJsonWriteLocationIntegrity, 50, "\"Medium\""}, {GXJsonWriteLocationIntegrity, 1, "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderJson([&](value_ostream& s) { c.writer(s, c.value); }), c.json) << c.value;
  }

  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  value_ostream slot(os);
  slot.write(1);
  try {
    recordInvalidEnum(slot, "GXLocationType", 12);
    FAIL() << "second value accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
  }
}

class GXJsonClientLocationLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> records() {
    std::vector<std::string> out;
    for (const std::string& line : logFile_.lines())
      if (!line.empty() && line[0] == '{') out.push_back(line);
    return out;
  }
  // Waits (bounded) for the background report of `needle`.
  std::string waitForRecord(const std::string& needle) {
    std::string found;
    plat::testing::eventually([&] {
      for (const std::string& line : records()) {
        if (line.find(needle) == std::string::npos) continue;
        found = line;
        return true;
      }
      return false;
    });
    return found;
  }
  GXTestLogFile logFile_{kGXLogStatus, "logs/test.log"};
  const std::string root_ = logFile_.root();
};

TEST_F(GXJsonClientLocationLogTest, InvalidValueIsReportedInARecordOfItsOwn) {
  GXClientLocation l = bare();
  l.type = 12;
  GXClientLocationPrivate p = barePrivate();
  p.matchQuality = 0;
  GX::Log::writeRecord("WIFI", kGXLogStatus, "void Wifi::fix()", 0, "fix", [&](object_ostream& r) {
    r.write("location", l, "extra", p, "all", std::vector<GXClientLocation>{});
    value_ostream list = r.member("fixes");
    GXJsonWriteRecordArray(list, std::vector<GXClientLocation>{bare(), bare()});
  });

  const std::string report = waitForRecord(R"("enum":"GXLocationType")");
  ASSERT_NE(report, "");
  const std::string matchReport = waitForRecord(R"("enum":"GXClientLocationMatchQuality")");
  ASSERT_NE(matchReport, "");

  const std::vector<std::string> all = records();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(pythonRejects(all), "");
  // The record itself stays whole, with the bare number in place of the name.
  // The reports and the record reach the file in either order: it is found by its category.
  const auto own = std::find_if(all.begin(), all.end(),
                                [](const std::string& line) { return line.find(R"("_cat":"WIFI")") != std::string::npos; });
  ASSERT_NE(own, all.end());
  EXPECT_NE(own->find(R"("type":12)"), std::string::npos) << *own;
  EXPECT_NE(own->find(R"("matchQuality":0,)"), std::string::npos) << *own;
  EXPECT_NE(own->find(R"("fixes":[{"coordinate")"), std::string::npos) << *own;

  const plat::ValueRef r = plat::json::parse(report).valueOr(nullptr);
  ASSERT_TRUE(r) << report;
  EXPECT_EQ(r->entry("_lvl")->str(), "ERROR");
  EXPECT_EQ(r->entry("_cat")->str(), "JSON_SERIALIZATION");
  EXPECT_EQ(r->entry("_msg")->str(), "Uninitialized variable.");
  EXPECT_NE(r->entry("_fn")->str().find("recordInvalidEnum"), std::string::npos);
  EXPECT_NE(r->entry("_fn")->str().find("GXLocationType"), std::string::npos);
  int64_t value = 0;
  ASSERT_TRUE(r->entry("value")->numberAs(value));
  EXPECT_EQ(value, 12);
  EXPECT_NE(report.find(R"(,"enum":"GXLocationType","value":12})"), std::string::npos) << report;
}

TEST_F(GXJsonClientLocationLogTest, NegativeValueIsReportedUnsigned) {
  renderJson([](value_ostream& s) { GXJsonWriteReferenceFrame(s, -1); });
  const std::string report = waitForRecord(R"("enum":"GXClientLocationReferenceFrame")");
  EXPECT_NE(report.find(R"("value":4294967295})"), std::string::npos) << report;
}

}  // namespace
