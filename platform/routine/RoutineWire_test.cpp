/*
 * Checks the routine wire decoders against good and malformed input. Dictionaries are built in
 * memory, mostly by place(), and go through overTheWire() so that the decoders see values that
 * were encoded and decoded again. The tests compare both the decoded result and the number of
 * entries in `problems`, which the decoders append to.
 */
#include "platform/routine/RoutineWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/plist/Plist.h"

namespace {

namespace wire = plat::routine::wire;
using V = plat::Value;

// Through the bytes, as the reply arrives.
plat::ValueRef overTheWire(const plat::ValueRef& dictionary) {
  plat::ipc::Frame frame;
  frame.hasInfo = true;
  frame.info = wire::encode(dictionary);
  return wire::decode(frame);
}

plat::ValueRef place(int32_t type, double lat, double lon, double uncertainty) {
  return V::dictionary({{"Type", V::int32(type)},
                        {"Latitude", V::float64(lat)},
                        {"Longitude", V::float64(lon)},
                        {"Uncertainty", V::float64(uncertainty)}});
}

TEST(RoutineWire, ModesOutsideTheirRangeReadAsUnknown) {
  // The value -1 is itself a legal mode, so it adds no problem. 2 and -7 are out of range, while
  // the float 1.0 and the string "1" have the wrong type; these four give -1 and one problem.
  const struct {
    plat::ValueRef mode;
    int32_t expected;
    size_t problems;
  } cases[] = {
      {V::int32(1), 1, 0}, {V::int32(0), 0, 0}, {V::int32(-1), -1, 0},
      {V::int32(2), -1, 1}, {V::int32(-7), -1, 1}, {V::float64(1.0), -1, 1}, {V::string("1"), -1, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    EXPECT_EQ(wire::decodeMode(overTheWire(V::dictionary({{"Mode", c.mode}})), problems), c.expected);
    EXPECT_EQ(problems.size(), c.problems);
  }
  std::vector<std::string> problems;
  EXPECT_EQ(wire::decodeMode(nullptr, problems), -1);
}

TEST(RoutineWire, PlacesNeedFiniteCoordinatesAndANonNegativeUncertainty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  plat::ValueRef named = place(0, 37.33, -122.03, 50);
  named->setEntry("Identifier", V::string("home"));
  // Valid but for the missing type, so that alone must get it refused.
  plat::ValueRef untyped = place(1, 1, 1, 1);
  untyped->removeEntry("Type");
  plat::ValueRef reply = V::dictionary(
      {{"Places", V::array({named, place(1, 48.1, 11.6, 0), place(0, nan, 1, 10), place(0, 1, inf, 10),
                            place(0, 91, 1, 10), place(0, 1, 1, -1), place(0, 1, 1, nan), untyped,
                            V::string("not a place")})}});
  // Nine entries go in: two are kept and seven refused with one problem apiece.
  std::vector<std::string> problems;
  std::vector<wire::Place> places = wire::decodePlaces(overTheWire(reply), problems);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].identifier, "home");
  EXPECT_EQ(places[1].type, 1);
  EXPECT_EQ(places[1].uncertainty, 0);
  EXPECT_EQ(problems.size(), 7u);

  // At most a thousand of a reply.
  std::vector<plat::ValueRef> many(wire::kMaxPlaces + 5, place(2, 10, 10, 5));
  // The seven earlier problems must go first. Then 1005 valid places are cut to the limit, with
  // one problem for the whole excess rather than five.
  problems.clear();
  EXPECT_EQ(wire::decodePlaces(overTheWire(V::dictionary({{"Places", V::array(many)}})), problems).size(),
            wire::kMaxPlaces);
  EXPECT_EQ(problems.size(), 1u);
}

TEST(RoutineWire, VisitsAndTriggersAreCheckedAsPlacesAre) {
  std::vector<std::string> problems;
  plat::ValueRef visit = place(0, 52.5, 13.4, 30);
  visit->setEntry("Arrival", V::float64(1000));
  auto v = wire::decodeVisit(overTheWire(visit), problems);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->arrival, 1000.0);
  EXPECT_FALSE(v->departure);
  // 900 is less than the arrival of 1000, so the whole visit is refused, not just its departure.
  visit->setEntry("Departure", V::float64(900));  // before the arrival
  EXPECT_FALSE(wire::decodeVisit(overTheWire(visit), problems));
  EXPECT_FALSE(wire::decodeVisit(overTheWire(place(0, 1, 200, 1)), problems));
  // One problem for the departure and one for the longitude of 200; the good visit added none.
  EXPECT_EQ(problems.size(), 2u);

  EXPECT_EQ(wire::decodeScenarioTrigger(overTheWire(V::dictionary({{"Type", V::int32(128)}})), problems), 128);
  EXPECT_FALSE(wire::decodeScenarioTrigger(overTheWire(V::dictionary({{"Type", V::int32(-3)}})), problems));
  EXPECT_FALSE(wire::decodeScenarioTrigger(nullptr, problems));
}

}  // namespace
