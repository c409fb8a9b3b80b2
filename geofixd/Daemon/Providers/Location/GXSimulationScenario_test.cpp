// Scenario files: the shape rules, archived locations behind their class
// allow-list, element skipping and the options that apply.
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using ::testing::HasSubstr;

namespace {

// Never read; the initialiser is there for its effect, which happens before the tests run.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

std::vector<uint8_t> encode(const plat::ValueRef& root, plat::plist::Format format = plat::plist::Format::Binary) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(plat::plist::encode(*root, format, bytes));
  return bytes;
}

GXClientLocation point(double lat, double lon) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = 5;
  l.timestamp = 100;
  l.type = kGXLocationTypeGPS;
  return l;
}

plat::ValueRef dataOf(const std::vector<uint8_t>& bytes) { return plat::Value::data(bytes); }

TEST(GXSimulationScenario, ArchivedLocationsRoundTripAndBadElementsAreSkipped) {
  // Starts as a good archive and changes only the class name, so nothing but the class check can
  // refuse it.
  plat::ValueRef foreign = GXSimulationLocationToArchiveValue(point(1, 2));
  foreign->setEntry(plat::ipc::kArchiveClassKey, plat::Value::string("GXSomethingElse"));
  std::vector<uint8_t> foreignBytes;
  ASSERT_TRUE(plat::ipc::archive(*foreign, foreignBytes).ok());

  plat::ValueRef root = plat::Value::dictionary();
  // Elements 0 and 4 are good. Element 1 is no data item, element 2 carries the foreign class and
  // element 3 is three bytes that form no archive. Skipping must leave the good ones in file
  // order, so element 4 ends up as locations[1].
  root->setEntry("Locations", plat::Value::array({dataOf(GXSimulationLocationArchive(point(37.33, -122.03))),
                                                  plat::Value::string("not data"), dataOf(foreignBytes),
                                                  dataOf({1, 2, 3}),
                                                  dataOf(GXSimulationLocationArchive(point(37.34, -122.04)))}));
  // One value for each outcome: 2 and 12.5 are taken, 1.5 is a number that an int32 cannot hold
  // exactly, and "3" is text, which is not read as a number. A bad option leaves its field empty
  // and does not refuse the scenario.
  root->setEntry("Options", plat::Value::dictionary({{"LocationRepeatBehavior", plat::Value::int64(2)},
                                                     {"VodeduzuZeliveryBehavior", plat::Value::float64(1.5)},
                                                     {"LocationSpeed", plat::Value::float64(12.5)},
                                                     {"LocationInterval", plat::Value::string("3")}}));
  // The same tree goes through both encodings, because the result and the log must not depend on
  // the file's format.
  for (auto format : {plat::plist::Format::Binary, plat::plist::Format::Xml}) {
    GXLogCapture log;
    GXSimulationScenario scenario;
    auto bytes = encode(root, format);
    ASSERT_TRUE(GXSimulationScenarioParse(bytes.data(), bytes.size(), scenario));
    ASSERT_EQ(scenario.locations.size(), 2u);
    EXPECT_DOUBLE_EQ(scenario.locations[0].coordinate.latitude, 37.33);
    EXPECT_DOUBLE_EQ(scenario.locations[1].coordinate.longitude, -122.04);
    EXPECT_EQ(scenario.locations[1].type, kGXLocationTypeGPS);
    EXPECT_EQ(scenario.repeatBehavior, 2);
    EXPECT_FALSE(scenario.simulationType.has_value());  // 1.5 does not convert without loss
    EXPECT_EQ(scenario.locationSpeed, 12.5);
    EXPECT_FALSE(scenario.locationInterval.has_value());
    const std::string text = log.text();
    // The numbers in the log are positions in the file's array, not in the resulting vector, so
    // they still point at the faulty element after earlier ones were skipped.
    EXPECT_THAT(text, HasSubstr("Location 1 for simulation scenario is of incorrect format"));
    EXPECT_THAT(text, HasSubstr("Location 2 for simulation scenario is of incorrect type"));
    EXPECT_THAT(text, HasSubstr("Location 3 for simulation scenario is of incorrect type"));
  }
}

TEST(GXSimulationScenario, RefusedShapes) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* error;
  };
  plat::ValueRef noLocations = plat::Value::dictionary({{"Options", plat::Value::dictionary()}});
  // The empty "Locations" array is acceptable, so only the number under "Options" can cause the
  // refusal; the error is still the one about the locations array.
  plat::ValueRef badOptions =
      plat::Value::dictionary({{"Locations", plat::Value::array()}, {"Options", plat::Value::int32(5)}});
  plat::ValueRef locationsNotArray = plat::Value::dictionary({{"Locations", plat::Value::dictionary()}});
  const std::string garbage = "this is no property list";
  // The first case has no bytes at all, so the parser gets length 0 and possibly a null pointer.
  // The next two fail at the root: one is no property list, the other has an array where the
  // dictionary belongs. The last three have a dictionary root and fail on its entries.
  const std::vector<Case> cases = {
      {{}, "Couldn't parse simulation scenario data"},
      {std::vector<uint8_t>(garbage.begin(), garbage.end()), "Couldn't parse simulation scenario data"},
      {encode(plat::Value::array({plat::Value::int32(1)})), "Couldn't parse simulation scenario data"},
      {encode(noLocations), "Couldn't get locations array for simulation scenario"},
      {encode(badOptions), "Couldn't get locations array for simulation scenario"},
      {encode(locationsNotArray), "Couldn't get locations array for simulation scenario"},
  };
  for (const Case& c : cases) {
    GXLogCapture log;
    GXSimulationScenario scenario;
    EXPECT_FALSE(GXSimulationScenarioParse(c.bytes.data(), c.bytes.size(), scenario));
    // A refusal must not leave a partly filled result behind.
    EXPECT_TRUE(scenario.locations.empty());
    EXPECT_THAT(log.text(), HasSubstr(c.error));
  }
}

}  // namespace
