/*
 * Runs the motion state filter on made-up motion states and location fixes, and checks what it
 * holds, releases, rewrites or drops. States go in through insert, which returns those let out by
 * that call; fixes go in through feedLocation, where two neighbouring fixes give an entry, keyed
 * by the later fix's time, whose speed can settle a confused state. A fix releases nothing by
 * itself here: the settled state comes out with the next insert. The timeouts and the log switch
 * are read when a filter is built, so settings have to be in place before that.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiMotionStateFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using Filter = GXWifiMotionStateFilter;
using State = Filter::MotionState;
using ::testing::HasSubstr;

// Initialising this namespace-scope constant does the registration before the tests run; the
// pointer itself is not read afterwards.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

constexpr double kLatitude = 37.33;
constexpr double kLongitude = -122.03;

// Gives each test two time origins, read once when its fixture is built: `mach` for the machine
// times of states, `ref` for start times and fixes. Offsets within a test are therefore exact
// differences from one moment.
class WifiMotionStateFilterTest : public ::testing::Test {
 protected:
  // Machine times are whole seconds, so that a state `mach + 300` is exactly
  // 300 s after `mach` (a fraction would round the sums either way).
  WifiMotionStateFilterTest()
      : mach(std::floor(GXCommonGetMachContinuousTimeSeconds())), ref(GXCommonGetCurrentReferenceTime()) {}

  // A fix `north` metres north of the base point at reference time `t`.
  GXTypeLocation fix(double t, double north, double speed = -1) {
    // Metres divided by northScale give radians, which the last factor turns into degrees: 100 m
    // comes to about 0.0009 degrees. Fixes move along the meridian alone, so the distance between
    // two of them is the difference of their `north` values.
    GXDistanceCalc calc;
    double northScale = 0, eastScale = 0;
    calc.calc_dNdE(kLatitude, 0, northScale, eastScale);
    GXTypeLocation l;
    l.coordinate = {kLatitude + north / northScale * 180.0 / M_PI, kLongitude};
    l.horizontalAccuracy = 30;
    l.timestamp = t;
    // With the default of -1 the fix has no usable speed of its own, and the filter falls back on
    // distance over time.
    l.speed = speed;
    l.type = kGXLocationTypeWiFi;
    return l;
  }
  // A state at machine time `m` that began at reference time `start`.
  static State state(uint32_t type, double m, double start, int32_t confidence = 2) {
    State s;
    s.timestamp = m;
    s.startTime = start;
    s.type = type;
    s.confidence = confidence;
    return s;
  }
  // Keeps the order of release, so one comparison checks both which states came out and in what
  // sequence.
  static std::vector<uint32_t> types(const std::vector<State>& states) {
    std::vector<uint32_t> out;
    for (const State& s : states) out.push_back(s.type);
    return out;
  }

  // Declared before mach and ref, so it already exists when their initialisers read the time.
  plat::ManualClock clock;
  const double mach;
  const double ref;
};

TEST_F(WifiMotionStateFilterTest, SpeedBins) {
  // Upper bounds belong to their bin: 0.5 is still in bin 0, while 0.5001 is in bin 1. Speeds
  // outside the table are clamped, -1 to bin 0 and 36 to bin 49.
  EXPECT_EQ(Filter::binUpperBound(0), 0.5);
  EXPECT_EQ(Filter::binUpperBound(22), 3.3681);
  EXPECT_EQ(Filter::binUpperBound(37), 12.3654);
  EXPECT_EQ(Filter::binUpperBound(49), 35.0);
  struct Case {
    double speed;
    int bin;
  };
  for (const Case& c : std::vector<Case>{{-1, 0}, {0.5, 0}, {0.5001, 1}, {1.0, 8}, {100.0 / 30, 22}, {35, 49},
                                         {36, 49}}) {
    EXPECT_EQ(Filter::speedToBin(c.speed), c.bin) << c.speed;
  }
  // Bin 22 is where 100 m in 30 s lands (3.3333 is not above 3.3681). Cycling far outweighs
  // walking there, which the cycling cases further down depend on.
  EXPECT_EQ(Filter::cyclingLikelihoodOfBin(22), 0.8166);
  EXPECT_EQ(Filter::walkingLikelihoodOfBin(22), 0.0425);
  EXPECT_EQ(Filter::cyclingLikelihoodOfBin(36), 0.0338);
  EXPECT_EQ(Filter::cyclingLikelihoodOfBin(40), 0.0);
}

TEST_F(WifiMotionStateFilterTest, DisabledFilterReleasesEverythingAtOnce) {
  Filter filter;
  ASSERT_FALSE(filter.enabled());
  // A disabled filter holds two sentinel entries instead of real locations.
  ASSERT_EQ(filter.locations().size(), 2u);
  const auto out = filter.insert(state(196608, mach, ref));
  ASSERT_EQ(out.size(), 1u);
  // Even when disabled the filter turns 196608 into 32, and the confidence falls from the helper's
  // 2 to 0 to go with it.
  EXPECT_EQ(out[0].type, 32u);
  EXPECT_EQ(out[0].confidence, 0);
  EXPECT_EQ(types(filter.insert(state(128, mach, ref + 1))), std::vector<uint32_t>{128});
  EXPECT_EQ(types(filter.insert(state(4, mach, ref + 2))), std::vector<uint32_t>{4});
  EXPECT_EQ(filter.insert(state(32, mach, ref + 3)).at(0).confidence, 2);  // 32 keeps its confidence
  EXPECT_EQ(filter.heldCount(), 0u);
}

TEST_F(WifiMotionStateFilterTest, ConfusedStatesHoldLaterOnesBackInOrder) {
  Filter filter;
  filter.setEnabled(true);
  EXPECT_TRUE(filter.locations().empty());
  EXPECT_TRUE(filter.insert(state(196608, mach, ref)).empty());
  // Type 4 is not confused itself, but releasing it now would put it ahead of the older state
  // still waiting.
  EXPECT_TRUE(filter.insert(state(4, mach + 100, ref + 100)).empty());
  EXPECT_EQ(filter.heldCount(), 2u);
  // A third state 301 s after the first: the first expires and both go, in order.
  const auto out = filter.insert(state(8, mach + 301, ref + 301));
  // At 301 s the first state is past the 300 s timeout and leaves as 32. Nothing confused is left
  // in front of 4 and 8, so they follow in the same call.
  EXPECT_EQ(types(out), (std::vector<uint32_t>{32, 4, 8}));
  EXPECT_EQ(filter.heldCount(), 0u);
}

TEST_F(WifiMotionStateFilterTest, LocationsDecideCyclingOrSlowWalking) {
  struct Case {
    const char* what;
    double north;  // metres between the two fixes, 30 s apart
    uint32_t in;
    uint32_t out;
    int32_t confidence;
  };
  // 100 m in 30 s is 3.33 m/s and gives 128 with confidence 2, whether the state came in as 196608
  // or 32. 5 m in 30 s is 0.17 m/s, bin 0: 196608 becomes 32 with confidence 0, but a state that
  // already says 128 is left alone.
  const std::vector<Case> cases = {
      {"3.33 m/s, bin 22: cycling", 100, 196608, 128, 2},
      {"3.33 m/s, bin 22: cycling from 32", 100, 32, 128, 2},
      {"5 m in 30 s: slow walking", 5, 196608, 32, 0},
      {"5 m in 30 s: 128 stays", 5, 128, 128, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filter filter;
    filter.setEnabled(true);
    const double t1 = ref - 100;
    const double t2 = t1 + 30;
    // One state inside (t1, t2], one after t2 (no entry yet: held).
    EXPECT_TRUE(filter.insert(state(c.in, mach, t1 + 10)).empty());
    // Starts 5 s after the last fix, so no pair of fixes covers it and it stays confused to the
    // end of the case.
    EXPECT_TRUE(filter.insert(state(c.in, mach + 1, t2 + 5)).empty());
    // The first fix has no partner yet; the second closes the interval and creates the entry
    // stored under t2.
    filter.feedLocation(fix(t1, 0));
    filter.feedLocation(fix(t2, c.north));
    const auto& entry = filter.locations().at(t2);
    EXPECT_TRUE(entry.valid);
    EXPECT_EQ(entry.startTime, t1);
    EXPECT_EQ(entry.endTime, t2);
    // This insert is what brings out the settled first state. The type 4 state stays behind the
    // second confused one, hence the two still held.
    const auto out = filter.insert(state(4, mach + 2, t2 + 6));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, c.out);
    EXPECT_EQ(out[0].confidence, c.confidence);
    EXPECT_EQ(filter.heldCount(), 2u);
  }
}

TEST_F(WifiMotionStateFilterTest, OwnSpeedOfTheEarlierFixCounts) {
  Filter filter;
  filter.setEnabled(true);
  // 100 m in 30 s, but the first fix says 1 m/s, and 30 s is under 60 s.
  filter.feedLocation(fix(ref - 100, 0, 1.0));
  filter.feedLocation(fix(ref - 70, 100));
  const auto& entry = filter.locations().at(ref - 70);
  EXPECT_TRUE(entry.valid);
  // Distance over time would be 3.33 m/s, bin 22, with a walking likelihood of 0.0425. The 1.0 of
  // the earlier fix lands in bin 8 instead.
  EXPECT_EQ(entry.speed, 1.0);
  EXPECT_EQ(entry.walkingLikelihood, 0.8382);
}

TEST_F(WifiMotionStateFilterTest, NotEnoughInformationLeavesTheEntryOpen) {
  ASSERT_TRUE(GXMotionCore::getSettings()->set("LogWifiMotionStateFilter", true));
  Filter filter;
  // Removed before the assertion, so a failure there cannot leave logging switched on for later
  // tests; the filter keeps the value it read while being built.
  GXMotionCore::getSettings()->remove("LogWifiMotionStateFilter", -1);
  ASSERT_TRUE(filter.logEnabled());
  filter.setEnabled(true);
  GXLogCapture log;
  filter.feedLocation(fix(ref - 400, 0));
  filter.feedLocation(fix(ref - 200, 200));  // 1 m/s, bin 8, 200 s apart
  // An entry is stored for the pair even though it settles nothing, so looking it up works while
  // `valid` stays false.
  EXPECT_FALSE(filter.locations().at(ref - 200).valid);
  // The start lies between the two fixes, yet an entry that is not valid cannot decide the type,
  // so the state is held.
  EXPECT_TRUE(filter.insert(state(196608, mach, ref - 300)).empty());
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Not enough information, dist 200.0"));
  EXPECT_THAT(text, HasSubstr("Motion added 196608"));

  // A closer third fix settles the pair after it, not the open one.
  filter.feedLocation(fix(ref - 190, 202));
  EXPECT_FALSE(filter.locations().at(ref - 200).valid);
  // This entry spans ref - 200 to ref - 190: 2 m in 10 s, close enough in time to be settled.
  EXPECT_TRUE(filter.locations().at(ref - 190).valid);
}

TEST_F(WifiMotionStateFilterTest, OldLocationsAreDropped) {
  Filter filter;
  filter.setEnabled(true);
  filter.feedLocation(fix(ref - 7300, 0));
  filter.feedLocation(fix(ref - 7100, 0));
  // The first fix is 7300 s old, beyond the 7200 s location timeout; the second, at 7100 s, is
  // within it.
  EXPECT_EQ(filter.locations().size(), 1u);
  // The same timestamp again keeps the first location.
  filter.feedLocation(fix(ref - 7100, 50));
  // Had the second fix replaced the first, the latitude would be 50 m further north. A shift of 0
  // m leaves the base latitude unchanged, so exact comparison works.
  EXPECT_EQ(filter.locations().at(ref - 7100).location.coordinate.latitude, kLatitude);
}

TEST_F(WifiMotionStateFilterTest, TimesThatAreNoNumbersAreDropped) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // NaN compares false with every key and would upset a container ordered by time; an infinity
  // would sort to one end and become the neighbour of a real fix.
  for (double bad : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    Filter filter;
    filter.setEnabled(true);
    filter.feedLocation(fix(ref - 100, 0));
    filter.feedLocation(fix(ref - 70, 100));
    GXLogCapture log;
    filter.feedLocation(fix(bad, 50));
    EXPECT_THAT(log.text(), HasSubstr("Location dropped"));
    // The bad fix must leave the two good ones, and the entry they already settled, as they were.
    ASSERT_EQ(filter.locations().size(), 2u);
    EXPECT_EQ(filter.locations().begin()->first, ref - 100);
    EXPECT_EQ(filter.locations().rbegin()->first, ref - 70);
    EXPECT_TRUE(filter.locations().at(ref - 70).valid);

    // Held, a confused state without a time would never expire and would
    // hold back every later one.
    GXLogCapture dropped;
    EXPECT_TRUE(filter.insert(state(196608, bad, ref)).empty());
    EXPECT_THAT(dropped.text(), HasSubstr("Motion dropped 196608"));
    EXPECT_EQ(filter.heldCount(), 0u);
    // Passing straight through shows that the dropped state left nothing behind to wait for.
    EXPECT_EQ(types(filter.insert(state(4, mach + 1, ref + 1))), std::vector<uint32_t>{4});
  }
}

TEST_F(WifiMotionStateFilterTest, ExpiryUnlockedAndLocked) {
  {
    Filter filter;
    filter.setEnabled(true);
    EXPECT_TRUE(filter.insert(state(196608, mach, ref)).empty());
    EXPECT_TRUE(filter.insert(state(196608, mach + 300, ref + 1)).empty());  // exactly 300 s: stays
    // The first state is now 300.5 s old and expires; the second is 0.5 s old, so it stays and
    // holds back the new one.
    const auto out = filter.insert(state(196608, mach + 300.5, ref + 2));
    ASSERT_EQ(out.size(), 1u);
    // The three states share a type, so the start time tells which one came out.
    EXPECT_EQ(out[0].startTime, ref);
    EXPECT_EQ(filter.heldCount(), 2u);
  }
  {
    Filter filter;
    filter.setEnabled(true);
    filter.setLocked(true);
    EXPECT_EQ(filter.expiryTime(), 0);
    EXPECT_TRUE(filter.insert(state(196608, mach, ref)).empty());
    // 1000 s is well past the ordinary 300 s timeout, but a locked filter does not apply it.
    EXPECT_TRUE(filter.insert(state(4, mach + 1000, ref + 1000)).empty());
    EXPECT_EQ(filter.expiryTime(), 0);
    // The clock and the machine times of the states move together, to 5399 s and then 5401 s, one
    // on each side of the 5400 s maximum timeout.
    clock.advance(5399.0);
    EXPECT_TRUE(filter.insert(state(4, mach + 5399, ref + 5399)).empty());
    clock.advance(2.0);
    const auto out = filter.insert(state(4, mach + 5401, ref + 5401));
    // The confused state expires as 32, and the three states queued behind it follow in order of
    // arrival.
    EXPECT_EQ(types(out), (std::vector<uint32_t>{32, 4, 4, 4}));
    // Unlocking sets the expiry back to 0 too.
    filter.setLocked(false);
    EXPECT_EQ(filter.expiryTime(), 0);
  }
}

TEST_F(WifiMotionStateFilterTest, FlushRules) {
  Filter filter;
  filter.setEnabled(true);
  EXPECT_TRUE(filter.flush(mach).empty());

  // Newest held state not confused: everything goes, then its copy.
  EXPECT_TRUE(filter.insert(state(196608, mach, ref)).empty());
  EXPECT_TRUE(filter.insert(state(4, mach + 10, ref + 10)).empty());
  // The confused state is 311 s old by the flush time, so it expires and frees the type 4 state
  // behind it.
  auto out = filter.flush(mach + 311);
  ASSERT_EQ(types(out), (std::vector<uint32_t>{32, 4, 4}));
  EXPECT_EQ(out[2].timestamp, mach + 311);
  // The copy starts a microsecond after its original, which keeps the two apart. The sum is
  // grouped as (ref + 10) + 0.000001, so it rounds as it does when added to the stored start.
  EXPECT_EQ(out[2].startTime, ref + 10 + 0.000001);
  EXPECT_EQ(filter.heldCount(), 0u);

  // Newest held state confused without a settled entry: its copy stays.
  EXPECT_TRUE(filter.insert(state(196608, mach + 400, ref + 400)).empty());
  // 701 - 400 is 301 s, so the original expires and leaves as 32, while the copy, still confused,
  // is the one state held.
  out = filter.flush(mach + 701);
  EXPECT_EQ(types(out), std::vector<uint32_t>{32});
  EXPECT_EQ(filter.heldCount(), 1u);
}

TEST_F(WifiMotionStateFilterTest, SettingsAndEnabling) {
  const char* keys[] = {"WifiMotionStateFilterMotionTimeout", "WifiMotionStateFilterMotionMaximumTimeout",
                        "WifiMotionStateFilterLocationTimeout"};
  {
    Filter filter;
    EXPECT_EQ(filter.motionTimeout(), 300);
    EXPECT_EQ(filter.motionMaximumTimeout(), 5400);
    EXPECT_EQ(filter.locationTimeout(), 7200);
    EXPECT_FALSE(filter.logEnabled());
  }
  ASSERT_TRUE(GXMotionCore::getSettings()->set(keys[0], 60.0));
  ASSERT_TRUE(GXMotionCore::getSettings()->set(keys[1], 600.0));
  ASSERT_TRUE(GXMotionCore::getSettings()->set(keys[2], 120.0));
  Filter filter;
  // Removing the settings at once shows that the filter keeps what it read when built, and gives
  // later filters the defaults again.
  for (const char* k : keys) GXMotionCore::getSettings()->remove(k, -1);
  EXPECT_EQ(filter.motionTimeout(), 60);
  EXPECT_EQ(filter.motionMaximumTimeout(), 600);
  EXPECT_EQ(filter.locationTimeout(), 120);

  // Enabling empties the locations, disabling brings the sentinels back;
  // neither touches the held states.
  GXLogCapture log;
  filter.setEnabled(true);
  EXPECT_TRUE(filter.insert(state(196608, mach, ref)).empty());
  filter.feedLocation(fix(ref - 10, 0));
  EXPECT_EQ(filter.locations().size(), 1u);
  filter.setEnabled(true);  // no change
  filter.setEnabled(false);
  // The two sentinels have replaced the one real fix.
  EXPECT_EQ(filter.locations().size(), 2u);
  EXPECT_EQ(filter.heldCount(), 1u);
  filter.feedLocation(fix(ref - 5, 0));  // ignored while disabled
  EXPECT_EQ(filter.locations().size(), 2u);
  // With the filter disabled, the next insert empties the queue first, so the held state comes out
  // ahead of the new one.
  EXPECT_EQ(types(filter.insert(state(4, mach + 1, ref + 1))), (std::vector<uint32_t>{32, 4}));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Enabled updated: 1"));
  EXPECT_THAT(text, HasSubstr("Enabled updated: 0"));
}

}  // namespace
