// The fence decision walked through sequences of fixes, with and without
// Wi-Fi power, for a 200 m and an 8000 m fence; the expected accuracy, radii
// and distance of each row are written out from the stated formulas. Then
// the technologies a fence needs and the log texts of the records.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

using namespace GXFenceManager_Type;
using ::testing::HasSubstr;
using ::testing::Not;
using Logic = GXFenceMonitorLogic;

namespace {

// Has to differ from each real status, because walk compares a row's from with it.
constexpr int32_t kCarry = 100;  // a row's status: the previous row's result
// Used only to place the fix's coordinates. The logic receives the distance as its own argument,
// so rounding here does not shift a threshold.
constexpr double kMetresPerDegree = 111320.0;
constexpr double kCentreLatitude = 37.3318;
constexpr double kCentreLongitude = -122.0312;

// One monitored fence centred at the reference point.
struct OneFence {
  // The default flags, 3, lack the bit 4 that the conservative cases add, so a fence built with
  // them never asks for settled monitoring.
  explicit OneFence(double radius, int32_t frame = 0, uint64_t flags = 3) {
    Fence f("com.example.app", "home", kCentreLatitude, kCentreLongitude, radius, 0);
    // Frame and flags are set before the fence goes into the table, because a map's key is const
    // afterwards.
    f.referenceFrame = frame;
    f.monitorFlags = flags;
    // The iterator points into this object's own table; a copy of the struct would still refer to
    // the original's entry. The new record starts as Unknown.
    it = table.emplace(f, Logic::FenceMonitoringStatus{}).first;
  }
  Logic::MonitoredFences table;
  Logic::MonitoredFencesIter it;
};

// A fix `distance` metres due south of the fence centre.
GXTypeLocation fixAt(int32_t type, double accuracy, double distance) {
  GXTypeLocation fix;
  fix.type = type;
  fix.horizontalAccuracy = accuracy;
  // A smaller latitude lies to the south: 150 m is 150 / 111320, about 0.00135 degrees.
  fix.coordinate = {kCentreLatitude - distance / kMetresPerDegree, kCentreLongitude};
  fix.timestamp = 789000000;
  return fix;
}

// One fix and what each step should make of it. The expected accuracy a is also the input of the
// radius and distance steps, so an error in the accuracy step does not spread to the checks of
// those two.
struct Row {
  const char* what;
  bool wifi;
  int32_t from;  // status before the row, or kCarry
  int32_t type;
  double accuracy, distance;
  // Expected, from the formulas.
  double a, entry, exit, adjDist;
  int32_t to;
};

constexpr int32_t U = kFenceStatusUnknown, In = kFenceStatusInside, Out = kFenceStatusOutside;
constexpr int32_t kGps = kGXLocationTypeGPS, kCoarse = kGXLocationTypeGPSCoarse, kWifi = kGXLocationTypeWiFi,
                  kCell = kGXLocationTypeCell, kLac = kGXLocationTypeLAC;

// max(0, d - f·a): the distance shortened by the factor of the class and status.
double shortened(double d, double factor, double a) { return factor * a > d ? 0 : d - factor * a; }

// Checks the three steps one by one through the public methods, then the whole decision, and hands
// its result to the next row. The checks do not stop the walk, so one wrong status can make the
// carried rows after it fail too: look at the first failure.
void walk(OneFence& fence, const std::vector<Row>& rows) {
  const Logic logic;
  // The limit is written out rather than taken from the logic, so a changed constant shows up as a
  // failure.
  const bool large = fence.it->first.effectiveDistance >= 7000;
  int32_t status = fence.it->second.lastStatus;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.from != kCarry) status = r.from;
    // getStatusFromLocation reads the last status from the record, while the single steps get it
    // as an argument; both have to see the same value.
    fence.it->second.lastStatus = status;
    const GXTypeLocation fix = fixAt(r.type, r.accuracy, r.distance);

    EXPECT_DOUBLE_EQ(logic.getAdjustedHorizontalAccuracy(r.type, fix, status, r.wifi), r.a);
    // The radii are changed in place, so each row starts again from the effective radius.
    double entry = fence.it->first.effectiveDistance;
    double exit = entry;
    logic.adjustEntryExitRadius(entry, exit, large, r.wifi, status, r.type, r.a);
    EXPECT_DOUBLE_EQ(entry, r.entry);
    EXPECT_DOUBLE_EQ(exit, r.exit);
    EXPECT_DOUBLE_EQ(logic.adjustDistanceToFenceCenter(r.distance, r.a, r.type, status, large, r.wifi), r.adjDist);

    // Nothing stores the result in the record here; the next row does so, unless it names its own
    // starting status.
    status = logic.getStatusFromLocation(fix, fence.it, r.distance, r.wifi);
    EXPECT_EQ(status, r.to) << statusName(status);
  }
}

TEST(GXFenceMonitorLogicStatus, TwoHundredMetreFenceWalk) {
  // At 200 m the fence is not large, so the accuracy shortens the distance and only the exit
  // radius gets a margin.
  OneFence fence(200);
  const double R = 200;
  // The order matters: a carried row starts from the result of the row before it, so inserting or
  // moving a row can change what later rows mean. The near pairs sit on both sides of a limit.
  // Unpowered and inside, Wi-Fi at 340 m gives 340 - 144 = 196, not above 200, while 350 m gives
  // 206 and exits. A location-area fix at 27000 m gives 23500 against an exit radius of 23700, and
  // one at 27300 m gives 23800.
  const std::vector<Row> rows = {
      // Without Wi-Fi power a satellite fix keeps its accuracy; the exit
      // radius grows by 100 once decided; the distance shrinks by 1.0 a
      // (unknown), 1.2 a (inside) or 0.5 a (outside).
      {"sat 10 m at 150 m enters from Unknown", false, U, kGps, 10, 150, 10, R, R, shortened(150, 1.0, 10), In},
      {"sat 20 m at 290 m stays Inside", false, kCarry, kGps, 20, 290, 20, R, R + 100, shortened(290, 1.2, 20), In},
      {"sat 20 m at 350 m exits", false, kCarry, kGps, 20, 350, 20, R, R + 100, shortened(350, 1.2, 20), Out},
      {"sat 10 m at 230 m stays Outside", false, kCarry, kGps, 10, 230, 10, R, R + 100, shortened(230, 0.5, 10), Out},
      {"sat 10 m at 204 m enters", false, kCarry, kGps, 10, 204, 10, R, R + 100, shortened(204, 0.5, 10), In},
      // Cell fixes count as 3500 m; the exit radius grows by 1000.
      {"cell at 5000 m exits", false, kCarry, kCell, 1500, 5000, 3500, R, R + 1000, shortened(5000, 1.0, 3500), Out},
      {"cell at 100 m never enters", false, kCarry, kCell, 1500, 100, 3500, R, R + 1000, 0, Out},
      // Wi-Fi fixes of 150 m or better count as 65 m until inside.
      {"wifi 120 m at 230 m enters", false, kCarry, kWifi, 120, 230, 65, R, R, shortened(230, 0.5, 65), In},
      {"wifi 120 m at 340 m stays", false, kCarry, kWifi, 120, 340, 120, R, R, shortened(340, 1.2, 120), In},
      {"wifi 120 m at 350 m exits", false, kCarry, kWifi, 120, 350, 120, R, R, shortened(350, 1.2, 120), Out},
      {"sat 10 m at 150 m enters again", false, kCarry, kGps, 10, 150, 10, R, R + 100, shortened(150, 0.5, 10), In},
      // Location-area fixes: exit radius R + a + 20000 without Wi-Fi power.
      {"LAC at 27000 m stays Inside", false, kCarry, kLac, 5000, 27000, 3500, R, R + 3500 + 20000,
       shortened(27000, 1.0, 3500), In},
      {"LAC at 27300 m exits", false, kCarry, kLac, 5000, 27300, 3500, R, R + 3500 + 20000,
       shortened(27300, 1.0, 3500), Out},
      {"LAC at 100 m never enters", false, kCarry, kLac, 5000, 100, 3500, R, R + 3500 + 20000, 0, Out},
      // Kept as written: no accuracy ceiling without Wi-Fi power.
      {"coarse 3000 m at 1400 m enters", false, kCarry, kCoarse, 3000, 1400, 3000, R, R + 100,
       shortened(1400, 0.5, 3000), In},

      // With Wi-Fi power a satellite fix counts as at least 65 m (100 m when
      // coarse and the fence is outside), and the exit radius grows by 30.
      {"powered: sat 10 m at 308 m stays Inside", true, kCarry, kGps, 10, 308, 65, R, R + 30,
       shortened(308, 1.2, 65), In},
      {"powered: sat 10 m at 309 m exits", true, kCarry, kGps, 10, 309, 65, R, R + 30, shortened(309, 1.2, 65), Out},
      {"powered: coarse 3000 m at 1400 m stays Outside", true, kCarry, kCoarse, 3000, 1400, 100, R, R + 30,
       shortened(1400, 0.5, 100), Out},
      {"powered: sat 10 m at 150 m enters", true, kCarry, kGps, 10, 150, 65, R, R + 30, shortened(150, 0.5, 65), In},
      // Cell and location area: exit radius R + a + 10000, distance unshortened.
      {"powered: cell at 13700 m stays Inside", true, kCarry, kCell, 1500, 13700, 3500, R, R + 3500 + 10000, 13700,
       In},
      {"powered: cell at 13701 m exits", true, kCarry, kCell, 1500, 13701, 3500, R, R + 3500 + 10000, 13701, Out},
      {"powered: cell at 100 m never enters", true, kCarry, kCell, 1500, 100, 3500, R, R + 3500 + 10000, 100, Out},
      {"powered: wifi 120 m at 230 m enters", true, kCarry, kWifi, 120, 230, 65, R, R, shortened(230, 0.5, 65), In},
      {"powered: LAC at 13800 m exits", true, kCarry, kLac, 5000, 13800, 3500, R, R + 3500 + 10000, 13800, Out},
      // An undecided fence with Wi-Fi power: a cell fix widens the exit by a + 7000.
      {"powered: cell at 10600 m leaves Unknown", true, U, kCell, 1500, 10600, 3500, R, R + 3500 + 7000, 10600, U},
      {"powered: cell at 10800 m exits Unknown", true, U, kCell, 1500, 10800, 3500, R, R + 3500 + 7000, 10800, Out},
      {"cell at 3800 m exits Unknown", false, U, kCell, 1500, 3800, 3500, R, R, shortened(3800, 1.0, 3500), Out},
      // Indoor fixes count three times their accuracy.
      {"indoor 20 m at 225 m enters", false, Out, kGXLocationTypeCrowfoot, 20, 225, 60, R, R + 100,
       shortened(225, 0.5, 60), In},
  };
  // With power, 308 - 1.2 * 65 = 230 only equals the exit radius and stays, while 309 m gives 231
  // and exits. From Unknown, a cell fix at 10600 m lies within 200 + 3500 + 7000 = 10700 and
  // leaves the status undecided; 10800 m is beyond it.
  walk(fence, rows);
}

// The rows at 7990, 8510 and 7490 m hit a radius exactly and show that equality changes nothing;
// their neighbours one metre away do change the status.
TEST(GXFenceMonitorLogicStatus, LargeFenceWalk) {
  OneFence fence(8000);
  const double R = 8000;
  const double a = 10;
  // The two location-area rows would change the status by distance alone: 100000 m is beyond the
  // exit radius of 12000, and 10 m is within the entry radius of 4000. They stay because such a
  // fix may not move a large fence.
  const std::vector<Row> rows = {
      // Large: both radii move by a (undecided) or a + 500; the distance is used as it is.
      {"Unknown at 7990 m stays", false, U, kGps, a, 7990, a, R - a, R - a, 7990, U},
      {"Unknown at 7989 m enters", false, U, kGps, a, 7989, a, R - a, R - a, 7989, In},
      {"Unknown at 7991 m exits", false, U, kGps, a, 7991, a, R - a, R - a, 7991, Out},
      {"Inside at 8510 m stays", false, In, kGps, a, 8510, a, R + a + 500, R + a + 500, 8510, In},
      {"Inside at 8511 m exits", false, kCarry, kGps, a, 8511, a, R + a + 500, R + a + 500, 8511, Out},
      {"Outside at 7490 m stays", false, kCarry, kGps, a, 7490, a, R - a - 500, R - a - 500, 7490, Out},
      {"Outside at 7489 m enters", false, kCarry, kGps, a, 7489, a, R - a - 500, R - a - 500, 7489, In},
      {"LAC far away leaves a large fence Inside", false, kCarry, kLac, 5000, 100000, 3500, R + 3500 + 500,
       R + 3500 + 500, 100000, In},
      {"LAC near leaves a large fence Outside", false, Out, kLac, 5000, 10, 3500, R - 3500 - 500, R - 3500 - 500, 10,
       Out},
  };
  walk(fence, rows);
}

// The fence starts as Outside and the distance is 0, so a fix that was used after all would show
// up as Inside.
TEST(GXFenceMonitorLogicStatus, FixesOfNoClassLeaveTheStatus) {
  OneFence fence(200);
  const Logic logic;
  fence.it->second.lastStatus = kFenceStatusOutside;
  {
    // The inner scope ends this capture before the loop opens its own, keeping the messages of the
    // two parts apart.
    GXLogCapture log;
    EXPECT_EQ(logic.getStatusFromLocation(fixAt(kGXLocationTypeUnknown, 10, 0), fence.it, 0, false),
              kFenceStatusOutside);
    EXPECT_THAT(log.text(), HasSubstr("Fence: location, why are you unknown?, GXTypeLocation"));
  }
  // 11 is the first number past the indoor type. The explicit int32_t gives the list one element
  // type, which the loop needs to deduce it.
  for (int32_t type : {int32_t{kGXLocationTypeMCC}, int32_t{11}, int32_t{1000}}) {
    GXLogCapture log;
    EXPECT_EQ(logic.getStatusFromLocation(fixAt(type, 10, 0), fence.it, 0, false), kFenceStatusOutside) << type;
    // Shows that these types return before the radius and distance steps, which would report an
    // unclassed type for this decided fence.
    EXPECT_THAT(log.text(), Not(HasSubstr("ERROR"))) << type;
  }
  // An invalid satellite accuracy decides nothing.
  EXPECT_EQ(logic.getStatusFromLocation(fixAt(kGps, -1, 0), fence.it, 0, false), kFenceStatusOutside);
}

TEST(GXFenceMonitorLogicStatus, DecisionIsLoggedWithTheFenceAndTheFix) {
  OneFence fence(200);
  const Logic logic;
  GXLogCapture log;
  // The record is still Unknown, so 120 m counts as 65 m and the factor is 1.0: 150 - 65 = 85,
  // below 200, hence Inside.
  EXPECT_EQ(logic.getStatusFromLocation(fixAt(kWifi, 120, 150), fence.it, 150, true), kFenceStatusInside);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Fence: getStatusFromLocation, com.example.app/home, fix, ..W.., isWifiPowered, 1,  "
                              "effectiveDistance, 200.00, distance, 150.0, entryRadius, 200.0, exitRadius, 200.0, "
                              "adjDist, 85.0, adjHorAcc, 65.0, origHorAcc, 120.0"));
  EXPECT_THAT(text, HasSubstr("Fence status changed to Inside, distToCenter, 150.0, com.example.app/home"));
  // The latitudes of both the centre and the fix begin with these digits, so their absence shows
  // that no latitude reached the records.
  EXPECT_THAT(text, Not(HasSubstr("37.33")));
}

// Calls the steps directly, because getStatusFromLocation returns early for both types and would
// never reach these messages.
TEST(GXFenceMonitorLogicStatus, UnclassedTypesInTheRadiusStepsAreReported) {
  const Logic logic;
  double entry = 200, exit = 200;
  GXLogCapture log;
  // The status has to be decided: the radius step reports an unclassed type only then. No margin
  // is added, so the exit radius stays 200.
  logic.adjustEntryExitRadius(entry, exit, false, false, kFenceStatusInside, kGXLocationTypeMCC, 10);
  EXPECT_EQ(exit, 200);
  // Without a class the factor stays 1.0 even for an inside fence: 300 - 10 = 290.
  EXPECT_EQ(logic.adjustDistanceToFenceCenter(300, 10, kGXLocationTypeUnknown, kFenceStatusInside, false, false),
            290);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("A new location class must have been added"));
  EXPECT_THAT(text, HasSubstr("Must be a new location type"));
}

// A test that answers `answer` and counts its calls.
struct Answer {
  bool answer;
  int calls = 0;
  Logic::SufficiencyTest fn() {
    // The function holds a pointer to this object, so the object has to outlive it and stay in
    // place; the count is then visible in the original.
    return [this](const Fence&, const GXTypeLocation&) {
      ++calls;
      return answer;
    };
  }
};

TEST(GXFenceMonitorLogicTech, LevelsFollowTheFenceAndTheTests) {
  constexpr int32_t L = Logic::kFenceMonitoringLac, C = Logic::kFenceMonitoringCell, W = Logic::kFenceMonitoringWifi,
                    T = Logic::kFenceMonitoringTracking, P = Logic::kFenceMonitoringOpportunistic,
                    S = Logic::kFenceMonitoringSettled;
  // What the monitor offers (never tracking).
  constexpr int32_t kAll = L | C | W | P | S;
  // The three booleans are the answers the tests would give, whether or not they are asked; want
  // is the mask expected back.
  struct Case {
    const char* what;
    double radius;
    int32_t frame;
    uint64_t flags;
    int32_t lastStatus, settled;
    int32_t available;
    bool lac, cell, wifi;
    int32_t want;
  };
  // Some rows offer a finer technology that would suffice but has to be skipped: at 500 m the
  // Wi-Fi test would say yes, yet the fence is not fine and the answer ends at cell. The
  // conservative rows vary one condition at a time: the flags, the last status and the
  // confirmation.
  const Case cases[] = {
      {"300 m: the ladder up to Wi-Fi", 300, 0, 3, U, 0, kAll, false, false, true, L | C | W},
      {"500 m is not fine", 500, 0, 3, U, 0, kAll, false, false, true, L | C},
      {"400 m is fine", 400, 0, 3, U, 0, kAll, false, false, true, L | C | W},
      {"shifted frame never gets Wi-Fi", 300, 2, 3, U, 0, kAll, false, false, true, L | C},
      {"7000 m is large", 7000, 0, 3, U, 0, kAll, false, false, true, P},
      {"large without P available", 7000, 0, 3, U, 0, L | C | W, false, false, true, L | C},
      {"location area suffices", 300, 0, 3, U, 0, kAll, true, false, true, L},
      {"cell suffices", 300, 0, 3, U, 0, kAll, false, true, true, L | C},
      {"nothing suffices: tracking passed through", 300, 0, 3, U, 0, kAll | T, false, false, false, L | C | W | T},
      {"nothing suffices, no tracking", 300, 0, 3, U, 0, L | C | W, false, false, false, L | C | W},
      {"conservative entry inside", 300, 0, 1 | 4, In, 1, kAll, true, false, true, S | L},
      {"conservative entry inside, large", 7000, 0, 1 | 4, In, 0, kAll, true, false, true, S | P},
      {"conservative entry confirmed", 300, 0, 1 | 4, In, 2, kAll, true, false, true, L},
      {"conservative entry outside", 300, 0, 1 | 4, Out, 0, kAll, true, false, true, L},
      {"conservative without entry", 300, 0, 4, In, 0, kAll, true, false, true, L},
      {"nothing available", 300, 0, 3, U, 0, 0, true, true, true, 0},
  };
  const Logic logic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OneFence fence(c.radius, c.frame, c.flags);
    fence.it->second.lastStatus = c.lastStatus;
    fence.it->second.settledInsideStatus = c.settled;
    // Only the answer is given, so each count starts at 0 for every case.
    Answer lac{c.lac}, cell{c.cell}, wifi{c.wifi};
    const int32_t got =
        logic.getRequiredTechLevel(fence.it, fixAt(kGps, 10, 100), c.available, lac.fn(), cell.fn(), wifi.fn());
    // Compared as letters so that a failure names the technologies instead of two numbers.
    EXPECT_EQ(Logic::techOptionsToString(got), Logic::techOptionsToString(c.want));
    // Each test is asked only when its technology is offered and the coarser ones did not suffice.
    EXPECT_LE(lac.calls, 1);
    EXPECT_LE(cell.calls, 1);
    EXPECT_LE(wifi.calls, 1);
    // A sufficient location-area answer ends the climb, so neither finer test may have been
    // called.
    if (c.lac && (c.available & L)) {
      EXPECT_EQ(cell.calls + wifi.calls, 0);
    }
  }
}

TEST(GXFenceMonitorLogicTech, AnEmptyTestThatIsReachedThrows) {
  OneFence fence(300);
  const Logic logic;
  Answer yes{true};
  // The braces make an empty std::function. Location area is offered and the fence is not large,
  // so the empty test is the first one called.
  EXPECT_THROW(logic.getRequiredTechLevel(fence.it, fixAt(kGps, 10, 100), Logic::kFenceMonitoringLac, {}, yes.fn(),
                                          yes.fn()),
               std::bad_function_call);
  // Not reached: the location-area test suffices first.
  EXPECT_EQ(logic.getRequiredTechLevel(fence.it, fixAt(kGps, 10, 100),
                                       Logic::kFenceMonitoringLac | Logic::kFenceMonitoringCell, yes.fn(), {}, {}),
            Logic::kFenceMonitoringLac);
}

TEST(GXFenceMonitorLogicTech, LargeFenceRequestIsLogged) {
  OneFence fence(9000);
  const Logic logic;
  Answer no{false};
  GXLogCapture log;
  // The result is not looked at, only the message. The fence is large and the opportunistic offer
  // is present, so none of the tests is called.
  logic.getRequiredTechLevel(fence.it, fixAt(kGps, 10, 100), Logic::kFenceMonitoringOpportunistic, no.fn(), no.fn(),
                             no.fn());
  EXPECT_THAT(log.text(),
              HasSubstr("Fence: fence, com.example.app/home, is large, requesting, kFenceMonitoringOpportunistic"));
}

TEST(GXFenceMonitorLogicTexts, MasksAndMonitoringRecords) {
  // Bits 0x1 and 0x4 fill the first and third places; the rest stay dots.
  EXPECT_EQ(Logic::techOptionsToString(Logic::kFenceMonitoringLac | Logic::kFenceMonitoringWifi), "L.W...");
  EXPECT_EQ(Logic::techOptionsToString(0), "......");
  EXPECT_EQ(Logic::techOptionsToString(0x3F), "LCWTPS");
  // 0x40 lies past the sixth bit and leaves no trace in the text.
  EXPECT_EQ(Logic::techOptionsToString(0x40 | Logic::kFenceMonitoringSettled), ".....S");

  Logic::FenceMonitoringStatus status;
  EXPECT_EQ(status.description(),
            "lastStatus, (Unknown), started, 0, monitoring settled, 0, activeTech, ......, lastDistance, 50000.0, "
            "lastTechCheckDis, 100000.0, lastLocCheck, -1.0, settledInsideStatus, 0");
  // 7 is not a status with a name, and the text shows dashes for it.
  status.lastStatus = 7;
  status.started = true;
  status.monitoringSettled = true;
  status.activeTech = Logic::kFenceMonitoringCell | Logic::kFenceMonitoringSettled;
  // 12.25 is exact in binary, so one decimal is a tie that rounds to the even digit, 12.2.
  status.lastDistance = 12.25;
  // Set so that its absence from the expected text shows the field is not printed.
  status.lastTechCheckTime = 99;
  status.settledInsideStatus = 2;
  EXPECT_EQ(status.description(),
            "lastStatus, ---, started, 1, monitoring settled, 1, activeTech, .C...S, lastDistance, 12.2, "
            "lastTechCheckDis, 100000.0, lastLocCheck, -1.0, settledInsideStatus, 2");
}

}  // namespace
