#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/plist/Plist.h"

namespace {

using plat::Value;
using plat::ValueRef;

GXClientLocation at(double lat, double lon) {
  GXClientLocation l;
  l.coordinate.latitude = lat;
  l.coordinate.longitude = lon;
  l.horizontalAccuracy = 5;
  return l;
}

ValueRef cell(int mcc, int mnc, int lac, int ci) {
  return Value::dictionary({{"MCC", Value::int32(mcc)}, {"MNC", Value::int32(mnc)}, {"LAC", Value::int32(lac)},
                            {"CellId", Value::int32(ci)}});
}

TEST(GXSimulationArchivesTest, LocationsComeFromAnArrayOfLocationObjectsOnly) {
  ValueRef list = Value::array();
  list->append(GXSimulationLocationToArchiveValue(at(37.33, -122.03)));
  list->append(Value::string("not a location"));
  list->append(GXSimulationLocationToArchiveValue(at(37.34, -122.04)));
  std::vector<uint8_t> bytes = GXSimulationArchive(list);
  std::vector<GXSimulatedLocation> out;
  ASSERT_TRUE(GXSimulationDecodeLocations(bytes.data(), bytes.size(), out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[1].coordinate.latitude, 37.34);

  // A dictionary, a foreign class anywhere, a property list that is no
  // binary archive, nothing at all: refused.
  ValueRef foreign = Value::array();
  foreign->append(Value::dictionary({{"$class", Value::string("NSURL")}}));
  std::vector<uint8_t> xml;
  ASSERT_TRUE(plat::plist::encode(*Value::dictionary({{"root", Value::array()}}), plat::plist::Format::Xml, xml));
  const std::vector<std::vector<uint8_t>> refused = {
      GXSimulationArchive(Value::dictionary({{"a", GXSimulationLocationToArchiveValue(at(1, 2))}})),
      GXSimulationArchive(foreign), xml, {}, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20)};
  for (const auto& r : refused) {
    out.push_back(at(0, 0));
    EXPECT_FALSE(GXSimulationDecodeLocations(r.data(), r.size(), out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(GXSimulationArchivesTest, LocationsCarryTheOdometerFieldsOfTheirCompanionRecord) {
  GXSimulatedLocation full = at(37.33, -122.03);
  full.companion.odometer = 120.5;
  full.companion.deltaDistance = 1.4;
  full.companion.deltaDistanceAccuracy = 0.7;
  full.companion.timestampGps = 4321.0;
  ValueRef odometerOnly = GXSimulationLocationToArchiveValue(at(1, 2));
  odometerOnly->setEntry("odometer", Value::float64(3));
  struct Case {
    const char* name;
    ValueRef object;
    bool kept;
    GXClientLocationPrivate expected;
  };
  auto with = [](const char* key, ValueRef value) {
    ValueRef v = GXSimulationLocationToArchiveValue(at(1, 2));
    v->setEntry("odometer", Value::float64(3));
    v->setEntry(key, value);
    return v;
  };
  GXClientLocationPrivate three;
  three.odometer = 3;
  const Case cases[] = {
      {"all four", GXSimulationLocationToArchiveValue(full), true, full.companion},
      {"none: the empty record", GXSimulationLocationToArchiveValue(at(1, 2)), true, GXClientLocationPrivate()},
      {"odometer alone", odometerOnly, true, three},
      {"NaN", with("deltaDistance", Value::float64(std::numeric_limits<double>::quiet_NaN())), false, {}},
      {"infinite", with("timestampGps", Value::float64(std::numeric_limits<double>::infinity())), false, {}},
      {"a string", with("deltaDistanceAccuracy", Value::string("0.5")), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueRef list = Value::array();
    list->append(c.object);
    std::vector<uint8_t> bytes = GXSimulationArchive(list);
    std::vector<GXSimulatedLocation> out;
    GXLogCapture log;
    ASSERT_TRUE(GXSimulationDecodeLocations(bytes.data(), bytes.size(), out));
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_DOUBLE_EQ(out[0].companion.odometer, c.expected.odometer);
    EXPECT_DOUBLE_EQ(out[0].companion.deltaDistance, c.expected.deltaDistance);
    EXPECT_DOUBLE_EQ(out[0].companion.deltaDistanceAccuracy, c.expected.deltaDistanceAccuracy);
    EXPECT_DOUBLE_EQ(out[0].companion.timestampGps, c.expected.timestampGps);
  }
}

TEST(GXSimulationArchivesTest, CellsAreKeyedByIsoDatesAndTheFirstOfEqualDatesIsKept) {
  ValueRef cells = Value::dictionary();
  cells->setEntry("2024-05-01T12:00:00Z", cell(310, 410, 7, 99));
  cells->setEntry("2024-05-01T12:00:00.000Z", cell(1, 2, 3, 4));  // the same date, first in key order
  cells->setEntry("2024-05-01T12:00:01.5Z", Value::dictionary({{"MCC", Value::int32(262)}}));
  cells->setEntry("tuesday", cell(9, 9, 9, 9));
  cells->setEntry("2024-05-01T12:00:02Z", Value::string("not a cell"));
  std::vector<uint8_t> bytes = GXSimulationArchive(cells);
  GXTelephonyServiceSimulated::SimulatedCellMap out;
  ASSERT_TRUE(GXSimulationDecodeCells(bytes.data(), bytes.size(), out));
  double noon = 0;
  ASSERT_TRUE(GXSimulationParseDate("2024-05-01T12:00:00Z", noon));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.count(noon), 1u);
  EXPECT_EQ(out.find(noon)->second, (GXTelephonyServiceSimulated::SimulatedCell{1, 2, 3, 4}));
  EXPECT_EQ(out.find(noon + 1.5)->second, (GXTelephonyServiceSimulated::SimulatedCell{262, -1, -1, -1}));

  bytes = GXSimulationArchive(Value::array());
  EXPECT_FALSE(GXSimulationDecodeCells(bytes.data(), bytes.size(), out));
}

TEST(GXSimulationArchivesTest, DatesAreIsoUtcText) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  } cases[] = {
      {"2001-01-01T00:00:00Z", true, 0},
      {"2001-01-01T00:00:01.25Z", true, 1.25},
      {"2000-12-31T23:59:59Z", true, -1},
      {"2001-01-01T00:00:00", false, 0},
      {"2001-01-01T00:00:00+02:00", false, 0},
      {"2001-01-01T00:00:00.Z", false, 0},
      {"2001-13-01T00:00:00Z", false, 0},
      {"2000-02-29T00:00:00Z", true, -26524800},
      {"2001-02-29T00:00:00Z", false, 0},
      {"1900-02-29T00:00:00Z", false, 0},
      {"2001-04-31T00:00:00Z", false, 0},
      {"2001-01-01", false, 0},
      {"2001-01- 1T00:00:00Z", false, 0},
      {"2001-1-1T0:0:0.000000Z", false, 0},
      {"2001-01-01T00:00: 1.5Z", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    double s = 99;
    EXPECT_EQ(GXSimulationParseDate(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
}

TEST(GXSimulationArchivesTest, ScanResultsKeepAccessPointsWithAMacAddress) {
  ValueRef scan = Value::array();
  scan->append(Value::dictionary({{kGXSimulationWifiAccessPointMacAddress, Value::string("00:11:22:33:44:55")},
                                  {kGXSimulationWifiAccessPointRssi, Value::int32(-40)},
                                  {kGXSimulationWifiAccessPointMode, Value::int32(1)},
                                  {kGXSimulationWifiAccessPointChannel, Value::int32(6)},
                                  {kGXSimulationWifiAccessPointAge, Value::float64(0.5)}}));
  scan->append(Value::dictionary({{kGXSimulationWifiAccessPointRssi, Value::int32(-40)}}));
  scan->append(Value::dictionary({{kGXSimulationWifiAccessPointMacAddress, Value::string("")}}));
  scan->append(Value::int32(3));
  std::vector<uint8_t> bytes = GXSimulationArchive(scan);
  GXWifiService_Type::AccessPointVector out;
  ASSERT_TRUE(GXSimulationDecodeScan(bytes.data(), bytes.size(), out));
  ASSERT_EQ(out.size(), 1u);
  GXWifiService_Type::AccessPoint expected;
  expected.mac = "00:11:22:33:44:55";
  expected.rssi = -40;
  expected.mode = 1;
  expected.channel = 6;
  expected.age = 0.5;
  EXPECT_EQ(out[0], expected);

  ValueRef none = Value::array();
  none->append(Value::dictionary({{kGXSimulationWifiAccessPointRssi, Value::int32(-40)}}));
  bytes = GXSimulationArchive(none);
  ASSERT_TRUE(GXSimulationDecodeScan(bytes.data(), bytes.size(), out));
  EXPECT_TRUE(out.empty());
  bytes = GXSimulationArchive(Value::dictionary());
  EXPECT_FALSE(GXSimulationDecodeScan(bytes.data(), bytes.size(), out));
}

// A simulated access point is stamped with the scan's time less its age: a
// negative age is taken as seen now (a WARNING), so that no sighting lies in
// the future; an age that is missing or not a finite number stays -1.
TEST(GXSimulationArchivesTest, ANegativeScanAgeIsTakenAsSeenNow) {
  struct Case {
    const char* what;
    ValueRef age;  // or none
    double expected;
    bool warned;
  } cases[] = {
      {"no age", nullptr, -1.0, false},
      {"0.5 s", Value::float64(0.5), 0.5, false},
      {"0 s", Value::float64(0), 0.0, false},
      {"-0.25 s", Value::float64(-0.25), 0.0, true},
      {"-3600 s", Value::float64(-3600), 0.0, true},
      {"-1e300 s", Value::float64(-1e300), 0.0, true},
      {"NaN", Value::float64(std::numeric_limits<double>::quiet_NaN()), -1.0, false},
      {"-infinity", Value::float64(-std::numeric_limits<double>::infinity()), -1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueRef ap = Value::dictionary({{kGXSimulationWifiAccessPointMacAddress, Value::string("00:11:22:33:44:55")}});
    if (c.age) ap->setEntry(kGXSimulationWifiAccessPointAge, c.age);
    ValueRef scan = Value::array();
    scan->append(ap);
    std::vector<uint8_t> bytes = GXSimulationArchive(scan);
    GXWifiService_Type::AccessPointVector out;
    GXLogCapture log;
    ASSERT_TRUE(GXSimulationDecodeScan(bytes.data(), bytes.size(), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].age, c.expected);
    const std::string text = log.text();
    EXPECT_EQ(text.find("negative age") != std::string::npos, c.warned) << text;
  }
}

}  // namespace
