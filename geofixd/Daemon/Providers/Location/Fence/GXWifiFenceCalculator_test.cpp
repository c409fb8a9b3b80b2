// The Wi-Fi fence calculator over the real Wi-Fi location cache: the working
// radius, grid, sweeps, channels, weights and coverage of one fence; the
// group step's budget, channels, associated access point and marking down
// of contradicted access points; combined fence lists: which fences share a
// combined fence, the sticky exit flag, removal of members and groups, and
// finishing a list's centres.
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXWifiFenceTestSupport.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/syslog/testing/SyslogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using namespace GXFenceManager_Type;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace gx_wifi_fence_testing;

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The log test below searches for the digit runs 37.33 and 122.03, so a new centre needs new
// strings there as well.
constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;
// Metres per degree of latitude there are about 110990: an offset made with
// this value lies a little short of its nominal distance.
constexpr double kMetresPerDegree = 111320.0;

// All fences share one bundle identifier, so tests tell them apart by name alone. The offset goes
// into the latitude only, and a NaN offset gives a NaN latitude, which the refusal test relies on.
Fence fence(const std::string& name, double radius, double metresNorth = 0, int32_t frame = 0) {
  Fence f("com.example.app", name, kLatitude + metresNorth / kMetresPerDegree, kLongitude, radius, 0);
  f.referenceFrame = frame;
  return f;
}

// The table pins the limits of the grouping rule. Up to 400 m a fence counts as fine, and frames 0
// and 1 mix there while frame 2 stays apart. From 7000 m it counts as large and the frame no
// longer matters. Between the two, fences in frames 0 and 2 stay apart. Both fences must be of one
// size class and close together.
TEST(GXWifiFenceCalculatorCombine, WhichFencesShareAGroup) {
  struct Case {
    const char* what;
    double radius1;
    int32_t frame1;
    double radius2, apart;
    int32_t frame2;
    size_t groups;
  };
  // The distances are nominal: 30 m is really about 29.9 m and 40 m about 39.9 m. The limit for
  // sharing a group therefore lies between those two values, and cases closer to it would need the
  // exact metres per degree.
  const Case cases[] = {
      {"fine, 30 m apart", 100, 0, 100, 30, 0, 1},
      {"fine, 40 m apart", 100, 0, 100, 40, 0, 2},
      {"fine beside not fine", 100, 0, 500, 0, 0, 2},
      {"fine in frames 0 and 1", 100, 0, 100, 0, 1, 1},
      {"neither, same frame", 500, 0, 1000, 0, 0, 1},
      {"neither, frames 0 and 2", 500, 0, 1000, 0, 2, 2},
      {"large, frames 0 and 2", 8000, 0, 10000, 0, 2, 1},
      {"large, 40 m apart", 8000, 0, 10000, 40, 0, 2},
      {"large beside not large", 5000, 0, 8000, 0, 0, 2},
      {"fine beside frame 2", 100, 0, 100, 0, 2, 2},
      {"both in frame 2", 100, 2, 100, 0, 2, 1},
      {"400 m is still fine", 400, 0, 100, 0, 1, 1},
      {"7000 m is large", 7000, 1, 9000, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CombinedFencesList list;
    EXPECT_TRUE(GXWifiFenceCalculator::addFenceToCombinedList(list, fence("a", c.radius1, 0, c.frame1), false));
    EXPECT_TRUE(
        GXWifiFenceCalculator::addFenceToCombinedList(list, fence("b", c.radius2, c.apart, c.frame2), false));
    EXPECT_EQ(list.size(), c.groups);
    // The sum over all groups must be 2 whether the fences share a group or not, which catches a
    // fence that is dropped or put into two groups.
    size_t members = 0;
    for (const CombinedFence& g : list) members += g.fences.size();
    EXPECT_EQ(members, 2u);
  }
}

// List order decides between groups that could both take a fence, so the result depends on the
// order in which fences are added.
TEST(GXWifiFenceCalculatorCombine, AFenceJoinsTheFirstGroupThatTakesIt) {
  CombinedFencesList list;
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("south", 100, 0), false);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("north", 100, 50), false);
  // The two fences are 50 m apart and stay separate. Without this stop, front and back could be
  // the same group and the checks below would mean nothing.
  ASSERT_EQ(list.size(), 2u);
  // 25 m from both: the older group takes it.
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("middle", 100, 25), false);
  EXPECT_EQ(list.front().fences.size(), 2u);
  EXPECT_EQ(list.back().fences.size(), 1u);
  // The group carries the name of the fence that created it; a later member does not rename it.
  EXPECT_EQ(list.front().name, "south");
}

// The three fences lie within 10 m of each other and so share one group throughout. The flag goes
// up with the first exit fence, and neither a later entry fence nor the removal of the exit fence
// takes it down again.
TEST(GXWifiFenceCalculatorCombine, ExitIsStickyAndRemovalEmptiesGroups) {
  CombinedFencesList list;
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("entry", 100), false);
  EXPECT_FALSE(list.front().isExit);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("exit", 100, 10), true);
  EXPECT_TRUE(list.front().isExit);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("later", 100, 5), false);
  EXPECT_TRUE(list.front().isExit);

  // The capture starts after the additions, so the text checked below comes from the removals.
  GXLogCapture log;
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "exit"));
  EXPECT_TRUE(list.front().isExit);
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "entry"));
  // Two of three members are gone, yet the group stays; it leaves the list together with its last
  // member.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "later"));
  EXPECT_TRUE(list.empty());
  // Removing a name that is no longer there returns false, even on an empty list, and does no harm
  // to the caller.
  EXPECT_FALSE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "later"));
  const std::string text = log.text();
  // The count in the record is taken after the removal: three members less the exit fence gives 2.
  EXPECT_THAT(text, HasSubstr("Fence: remove com.example.app/exit from entry, remaining fences, 2"));
  EXPECT_THAT(text, HasSubstr("Fence: kill combinedFence, later, remaining fences, 0"));
}

// Bundle identifier and name both match here, but the fence was set on behalf of another bundle.
// That alone makes the removal return false and leaves the member in its group.
TEST(GXWifiFenceCalculatorCombine, AFenceOnBehalfOfAnotherBundleIsNotRemovedByName) {
  CombinedFencesList list;
  Fence proxied = fence("home", 100);
  proxied.onBehalfBundleId = "com.example.proxy";
  GXWifiFenceCalculator::addFenceToCombinedList(list, proxied, false);
  EXPECT_FALSE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "home"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().fences.size(), 1u);
}

// A plain mean of 179.9 and -179.9 would be 0, on the far side of the globe. The centre has to
// come out at 180, with a positive sign, whichever of the two longitudes is added first.
TEST(GXWifiFenceCalculatorFinalize, CentresAreTheMeanAcrossTheMeridian) {
  struct Case {
    double longitude1, longitude2, centre;
  };
  for (const Case& c : {Case{179.9, -179.9, 180.0}, Case{10.0, 10.2, 10.1}, Case{-10.0, -10.2, -10.1},
                        Case{-179.0, 179.0, 180.0}, Case{-170.0, 170.0, 180.0}}) {
    // The group is filled directly rather than through addFenceToCombinedList, because fences 0.2
    // degrees apart would not be put into one group there.
    CombinedFencesList list(1);
    Fence a("com.example.app", "a", 10, c.longitude1, 150, 0);
    Fence b("com.example.app", "b", 10.2, c.longitude2, 300, 0);
    list.front().addFence(a);
    list.front().addFence(b);
    EXPECT_TRUE(GXWifiFenceCalculator::finalizeCombinedFencesList(list));
    EXPECT_NEAR(list.front().longitude, c.centre, 1e-9) << c.longitude1 << " " << c.longitude2;
    EXPECT_NEAR(list.front().latitude, 10.1, 1e-9);
    // The group's distance is the larger of its members' radii, 300 out of 150 and 300, not their
    // mean.
    EXPECT_EQ(list.front().distance, 300);
    EXPECT_EQ(list.front().effectiveDistance, 300);
  }
}

// Finishing runs from front to back and stops at the first group without members. The call still
// returns true, so a caller can't tell from the result that later groups kept their old centres.
TEST(GXWifiFenceCalculatorFinalize, AGroupWithoutMembersStopsTheList) {
  CombinedFencesList list(3);
  auto it = list.begin();
  it->addFence(fence("first", 100));
  (++it)->latitude = 5;  // no members
  (++it)->addFence(fence("third", 200));
  // The marker values 5 and -1 differ from any centre that finishing would compute here, so an
  // untouched group can be recognised.
  it->latitude = -1;
  GXLogCapture log;
  EXPECT_TRUE(GXWifiFenceCalculator::finalizeCombinedFencesList(list));
  EXPECT_THAT(log.text(), HasSubstr("FenceCal: No fences"));
  EXPECT_DOUBLE_EQ(list.front().latitude, kLatitude);
  EXPECT_EQ(std::next(list.begin())->latitude, 5);
  EXPECT_EQ(list.back().latitude, -1);  // left as it was
}

// The logger writing to a file of the test's own and to the system log,
// both at every level, for the life of the object.
class FileAndSystemLog {
 public:
  // The process number in the file name keeps test processes that run side by side from sharing a
  // file. A leftover file is removed first, because fileText returns the whole content and old
  // records could satisfy a check.
  FileAndSystemLog()
      : path_(std::filesystem::temp_directory_path() / ("fence-records-" + std::to_string(getpid()) + ".log")) {
    std::filesystem::remove(path_);
    GXLog::instance()->resetForTesting();
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    settings->defaults().set("LogFileLevel", kGXLogVerbose);
    settings->defaults().set("LogConsoleLevel", kGXLogVerbose);
    settings->defaults().set("LogFile", path_.string());
    GXLog::instance()->setSettings(settings);
  }
  // The logger is reset before its file is deleted, so the settings made by the constructor do not
  // outlive the path they name.
  ~FileAndSystemLog() {
    GXLog::instance()->resetForTesting();
    std::filesystem::remove(path_);
  }
  // The flush comes first so that records still held by the logger are in the file when it is
  // read. If the file can't be opened, the result is an empty string.
  std::string fileText() const {
    GXLog::instance()->flush();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// Each call below is there to produce one kind of record that carries coordinates. Those records
// must be found in the file and must not show up in the system log, although both sinks accept
// every level.
TEST(GXWifiFenceCalculatorLogs, RecordsWithCoordinatesGoToTheLogFileOnly) {
  FileAndSystemLog log;
  plat::syslog::SyslogCapture system;
  CombinedFencesList list;
  // The name is far longer than a record should carry. The file must show its beginning but not
  // all 1000 characters, so the name has to be cut.
  const std::string longName(1000, 'x');
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence(longName, 100), false);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("b", 100, 10), false);
  GXWifiFenceCalculator::finalizeCombinedFencesList(list);
  // A default group has no members, and asking it for a distance is what yields the "why is this
  // used?" record.
  CombinedFence().distanceTo(kLatitude, kLongitude);
  GXFenceMonitorLogic::MonitoredFences table{{fence("c", 100), {}}};
  // The location gets a coordinate and nothing else, which leads to the "why are you unknown?"
  // record.
  GXTypeLocation unknown;
  unknown.coordinate = {kLatitude, kLongitude};
  GXFenceMonitorLogic().getStatusFromLocation(unknown, table.begin(), 0, false);
  system.stop();

  const std::string text = log.fileText();
  // Fence b lies 10 m north: 10 / 111320 is 0.0000898 degrees, and added to 37.3318 this gives
  // 37.3318898.
  EXPECT_THAT(text, HasSubstr("FenceCal: combining fence, Fence, []/com.example.app/b, latitude,   37.3318898"));
  EXPECT_THAT(text, HasSubstr("FenceCal: creating a new combined fence for, Fence, []/com.example.app/xxx"));
  EXPECT_THAT(text, HasSubstr("FenceCal: adding to, Fence, []/CombinedFence/xxx"));
  EXPECT_THAT(text, HasSubstr("FenceCal: finalizedCombinedFence, Fence, []/CombinedFence/xxx"));
  EXPECT_THAT(text, HasSubstr("Fence: why is this used?, Fence, []/CombinedFence/"));
  EXPECT_THAT(text, HasSubstr("Fence: location, why are you unknown?, GXTypeLocation"));
  EXPECT_THAT(text, Not(HasSubstr(longName)));

  // With an empty system log the loop below would pass without checking a line. This flag makes
  // the test fail in that case.
  bool heardFenceRecords = false;
  for (const auto& [priority, line] : system.lines()) {
    EXPECT_THAT(line, Not(HasSubstr("37.33"))) << line;
    EXPECT_THAT(line, Not(HasSubstr("122.03"))) << line;
    EXPECT_THAT(line, Not(HasSubstr(longName)));
    heardFenceRecords = heardFenceRecords || line.find("FenceCal: combine fine fence") != std::string::npos;
  }
  // The records without coordinates do reach it.
  EXPECT_TRUE(heardFenceRecords);
}

// ---- one fence ----

GXWifiAccessPointLocationService cacheService() {
  // The service is built over the shared instances, so every call gives a new service over the
  // same stored rows, including those written with storeAp.
  return GXWifiAccessPointLocationService(GXWifiAccessPointLocationRepository::instance(),
                                          GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
}

// The longitude is the same at both ends, so the result is the pure north-south distance; applied
// to fNorth it gives the working radius.
double metresNorthOfCentre(const GXWifiFenceCalculator& c, double latitude) {
  return GXWifiFenceCalculator::distanceBetween(c.fLatitude, c.fLongitude, latitude, c.fLongitude);
}

TEST(GXWifiFenceCalculatorSweeps, WorkingRadiusGridSweepsChannelsAndScores) {
  auto service = cacheService();
  struct RadiusCase {
    double radius;
    bool exit;
    double working;
  };
  // At 100 m an exit fence works with a wider circle (125 m) and an entry fence with a narrower
  // one (75 m). The 99 m entry fence keeps its radius. Neither 200 m for entry nor 130 m for exit
  // goes beyond 150 m.
  const RadiusCase radii[] = {{100, true, 125}, {100, false, 75}, {99, false, 99}, {200, false, 150}, {130, true, 150}};
  for (const RadiusCase& r : radii) {
    // Each case gets its own calculator, because expected access points are kept from one
    // calculate to the next and would not be fetched again.
    GXWifiFenceCalculator c(0, -1);
    Fence f = fence("empty", r.radius);
    f.effectiveDistance = r.radius;
    ASSERT_TRUE(c.calculate(service, f, r.exit, false));
    EXPECT_NEAR(metresNorthOfCentre(c, c.fNorth), r.working, 0.01) << r.radius << " exit " << r.exit;
    // No access points around: nothing chosen, nothing scored.
    EXPECT_TRUE(c.fExpectedAPs.empty());
    EXPECT_TRUE(c.fChosenAPs.empty());
    EXPECT_TRUE(c.fChosenAPsScores.empty());
    ASSERT_EQ(c.fTiles.size(), 25u);
    // The first sweep's limits: centre 4, beside it 2, diagonal 1, outer ring 0.
    const uint32_t limits[25] = {0, 0, 0, 0, 0, 0, 1, 2, 1, 0, 0, 2, 4, 2, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 25; ++k) EXPECT_EQ(c.fTiles[k].maxAPs, limits[k]) << "tile " << k;
  }

  // 200 access points at the centre, 5 more on channels 36, 14, 1 and 0.
  for (uint64_t m = 1; m <= 200; ++m)
    ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0x001b63000000 + m, 0.5, 0.5, 6, 30, 80}));
  // Of these four, those on channels 14 and 1 are kept and those on 36 and 0 are dropped, despite
  // their score being the highest in the cache.
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0x001b63100001, 1, 1, 36, 10, 99}));
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0x001b63100002, 1, 1, 14, 10, 99}));
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0x001b63100003, 1, 1, 1, 10, 99}));
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0x001b63100004, 1, 1, 0, 10, 99}));
  // A new calculator is needed after the storing, since it has no expected access points yet and
  // so asks the cache.
  GXWifiFenceCalculator c(0, -1);
  ASSERT_TRUE(c.calculate(service, fence("centre", 100), false, false));
  for (const GXWifiAPLocation& ap : c.fExpectedAPs) EXPECT_TRUE(ap.channel == 6 || ap.channel == 1 || ap.channel == 14);
  // 200 on channel 6 plus one each on channels 1 and 14.
  EXPECT_EQ(c.fExpectedAPs.size(), 202u);  // the query's best 400 rows hold them all
  // The centre tile takes 4, then its limit grows by one per sweep up to
  // sweep 9 and by the sweep number from sweep 10 on, until 180 are chosen.
  const uint64_t counts[] = {4,  5,  6,  7,  8,   9,   10,  11,  12,  13,  23,
                             34, 46, 59, 73, 88, 104, 121, 139, 158, 178, 180};
  ASSERT_EQ(c.fChosenAPsScores.size(), std::size(counts));
  // There is one score per sweep, holding the running total after it, so the last entry equals the
  // number of chosen access points.
  for (size_t k = 0; k < std::size(counts); ++k) EXPECT_EQ(c.fChosenAPsScores[k].numOfAps, counts[k]) << k;
  EXPECT_EQ(c.fChosenAPs.size(), 180u);
}

TEST(GXWifiFenceCalculatorSweeps, WeightsOrderTheExpectedAccessPoints) {
  struct Case {
    float uncertainty, score, weight;
  };
  // The weight is the full score at an uncertainty of 30 m and a tenth of it from 570 m on.
  // Halfway, at 300 m, the factor is 0.55: 80 * 0.55 = 44. An uncertainty of zero or below, or a
  // negative score, gives -1 instead of a weight.
  const Case cases[] = {{30, 80, 80}, {300, 80, 44}, {600, 80, 8}, {570, 80, 8}, {0, 80, -1}, {-1, 80, -1},
                        {20, -1, -1}};
  for (const Case& k : cases)
    EXPECT_NEAR(calculateWeightedScore(k.uncertainty, k.score), k.weight, 1e-3) << k.uncertainty;

  auto service = cacheService();
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0xA1, 5, 5, 6, 600, 90}));   // 9
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0xA2, 5, 5, 6, 300, 90}));   // 49.5
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {0xA3, 5, 5, 6, 30, 60}));    // 60
  GXWifiFenceCalculator c(0, -1);
  ASSERT_TRUE(c.calculate(service, fence("weights", 100), false, false));
  ASSERT_EQ(c.fExpectedAPs.size(), 3u);
  // The heaviest comes first. The order is the reverse of storing, and the winner has the lowest
  // raw score, so neither insertion order nor score alone would pass. The count of 3 presumes a
  // cache without other tests' rows at this centre.
  EXPECT_EQ(c.fExpectedAPs[0].mac.value(), 0xA3u);
  EXPECT_EQ(c.fExpectedAPs[1].mac.value(), 0xA2u);
  EXPECT_EQ(c.fExpectedAPs[2].mac.value(), 0xA1u);
}

// Coverage of each tile against P(|Z| >= d / 25 m) worked out with erfc: the
// table reads x at steps of 0.02, so each probability may lie up to one
// step's fall of the curve (under 0.02) above the exact value.
TEST(GXWifiFenceCalculatorSweeps, CoverageFollowsTheSightingModel) {
  auto service = cacheService();
  GXWifiFenceCalculator c(0, -1);
  // The cache holds nothing here, so this call serves to lay the grid; the chosen access points
  // are then put in by hand.
  ASSERT_TRUE(c.calculate(service, fence("cover", 100), false, false));
  ASSERT_EQ(c.fTiles.size(), 25u);
  // The expected values below use the distance alone, so the uncertainty, score and channel given
  // here are mere filler for the coverage check.
  auto apAt = [](uint64_t mac, double latitude, double longitude) {
    return GXWifiAPLocation(transit::GXMacAddress(mac), latitude, longitude, 0, 30, -1, 100, 6, 0, 0, 80);
  };

  // One access point exactly at tile 12's centre: coverage 1 there.
  c.fChosenAPs = {apAt(1, c.fTiles[12].centerLatitude, c.fTiles[12].centerLongitude)};
  GXWifiFenceCalculator::Score s;
  // numOfAps is an input to calculateScore, which fills in the other fields from that many leading
  // entries of fChosenAPs.
  s.numOfAps = 1;
  ASSERT_TRUE(c.calculateScore(s));
  EXPECT_EQ(s.max, 1.0);
  GXDistanceCalc calc;
  double sum = 0, low = 1;
  for (const auto& t : c.fTiles) {
    const double d = calc.calculateHorizontalDistance(t.centerLatitude, t.centerLongitude, c.fTiles[12].centerLatitude,
                                                      c.fTiles[12].centerLongitude, 0);
    // For a normal variable, P(|Z| >= x) equals erfc(x / sqrt(2)). A tile 25 m away gives x = 1
    // and a probability of about 0.317; at distance 0 it is exactly 1.
    const double p = std::erfc(d / 25.0 / std::sqrt(2.0));
    sum += p;
    low = std::min(low, p);
  }
  EXPECT_NEAR(s.avg, sum / 25, 0.02);
  EXPECT_NEAR(s.min, low, 0.02);
  // The table may err upwards only, so the mean is also held to a lower bound, with room for
  // rounding alone.
  EXPECT_GE(s.avg, sum / 25 - 1e-9);
  // The score is the mean of the worst tile and the average tile, so one uncovered tile pulls it
  // down even when the others are well covered.
  EXPECT_NEAR(s.score, (s.min + s.avg) / 2, 1e-12);

  // Two access points: the tiles' misses multiply.
  double lat2 = 0, lon2 = 0;
  offsetBy(c.fTiles[12].centerLatitude, c.fTiles[12].centerLongitude, 0, 30, lat2, lon2);
  c.fChosenAPs.push_back(apAt(2, lat2, lon2));
  s.numOfAps = 2;
  c.calculateScore(s);
  sum = 0;
  for (const auto& t : c.fTiles) {
    const double d1 = calc.calculateHorizontalDistance(t.centerLatitude, t.centerLongitude,
                                                       c.fTiles[12].centerLatitude, c.fTiles[12].centerLongitude, 0);
    const double d2 = calc.calculateHorizontalDistance(t.centerLatitude, t.centerLongitude, lat2, lon2, 0);
    // A tile is covered unless both access points are missed. With both 25 m away the misses are
    // 0.683 each, and 1 - 0.683 * 0.683 gives about 0.53.
    sum += 1 - (1 - std::erfc(d1 / 25.0 / std::sqrt(2.0))) * (1 - std::erfc(d2 / 25.0 / std::sqrt(2.0)));
  }
  // The tolerance is twice that of a single access point, as each of the two table readings can be
  // up to one step too high.
  EXPECT_NEAR(s.avg, sum / 25, 0.04);
  // Only the first numOfAps count.
  s.numOfAps = 1;
  c.calculateScore(s);
  EXPECT_EQ(s.max, 1.0);

  // Everything chosen more than 125 m (5 standard deviations) from every tile.
  double farLat = 0, farLon = 0;
  // The grid of a 100 m entry fence reaches 75 m from the centre, so 300 m leaves at least 225 m
  // to the nearest tile centre, well past the 125 m cut-off.
  offsetBy(kLatitude, kLongitude, 300, 0, farLat, farLon);
  c.fChosenAPs = {apAt(3, farLat, farLon)};
  s.numOfAps = 1;
  c.calculateScore(s);
  EXPECT_EQ(s.max, 0.0);
  EXPECT_EQ(s.min, 0.0);
  EXPECT_EQ(s.avg, 0.0);
}

// One access point that fits no tile ends the sweeps at once. The second one lies right at the
// centre and would be chosen, yet nothing is chosen or scored, while calculate still returns true.
TEST(GXWifiFenceCalculatorSweeps, AnAccessPointOutsideTheGridEndsTheSweeps) {
  auto service = cacheService();
  GXWifiFenceCalculator c(0, -1);
  double farLat = 0, farLon = 0;
  offsetBy(kLatitude, kLongitude, -400, 0, farLat, farLon);
  // Kept expected access points are not fetched again: the stray one first.
  c.fExpectedAPs = {GXWifiAPLocation(transit::GXMacAddress(9), farLat, farLon, 0, 30, -1, 100, 6, 0, 0, 80),
                    GXWifiAPLocation(transit::GXMacAddress(10), kLatitude, kLongitude, 0, 30, -1, 100, 6, 0, 0, 80)};
  GXLogCapture log;
  EXPECT_TRUE(c.calculate(service, fence("stray", 100), false, false));
  EXPECT_THAT(log.text(), HasSubstr("FenceCal: Where did you come from : 0:0:0:0:0:9"));
  EXPECT_TRUE(c.fChosenAPs.empty());
  EXPECT_TRUE(c.fChosenAPsScores.empty());

  // A centre that is not a number lays no grid: refused.
  GXLogCapture refusal;
  // The NaN offset passes through the fence helper into the latitude, and the tile size computed
  // from it can't be used.
  EXPECT_FALSE(c.calculate(service, fence("nan", 100, std::nan("")), false, false));
  EXPECT_THAT(refusal.text(), HasSubstr("FenceCal: bad tile size"));
  // No radius at all (the default fence's -1): refused as well.
  GXLogCapture bad;
  EXPECT_FALSE(GXWifiFenceCalculator(0, -1).calculate(service, Fence(), false, false));
  EXPECT_THAT(bad.text(), HasSubstr("FenceCal: really bad fence"));
}

// ---- the group step ----

GXWifiAPLocation groupAp(uint64_t mac, int32_t channel = 1) {
  // All these access points share one position, so geography plays no part in the group tests;
  // they differ by address and, where given, by channel.
  return GXWifiAPLocation(transit::GXMacAddress(mac), kLatitude, kLongitude, 0, 30, -1, 100, channel, 0, 0, 80);
}

// A calculator as calculate leaves it: its access points and their scores.
GXWifiFenceCalculator scored(const std::string& name, uint64_t firstMac, std::vector<std::pair<uint64_t, double>> scores,
                             bool exit = false) {
  // The calculator is filled by hand, without the cache, so that a test can dictate the exact
  // scores the group step chooses from.
  GXWifiFenceCalculator c(0, -1);
  c.fFence = fence(name, 100);
  c.fLatitude = c.fFence.latitude;
  c.fLongitude = c.fFence.longitude;
  c.fIsMonitorForExit = exit;
  c.fGroupWeight = exit ? 4 : 1;
  // The last score must name the largest number of access points, since it decides how many are
  // created. An empty list gives a calculator with neither scores nor access points.
  const uint64_t most = scores.empty() ? 0 : scores.back().first;
  // Addresses run on from firstMac, so tests can name the expected ones; ranges of two fences must
  // not overlap, or the output maps would merge them.
  for (uint64_t m = 0; m < most; ++m) c.fChosenAPs.push_back(groupAp(firstMac + m));
  c.fExpectedAPs = c.fChosenAPs;
  // All four values of a score are set alike, so it does not matter here which of them the group
  // step looks at.
  for (auto [n, score] : scores) c.fChosenAPsScores.push_back({n, score, score, score, score});
  return c;
}

// The budget is checked before an upgrade, not after it. A starts at 0 and takes 6, B starts at 6,
// still below 10, and brings the total to 12, and C finds the budget used up. The overshoot is cut
// later, when access points go to the output.
TEST(GXWifiFenceCalculatorGroup, ABudgetOfTenAmongThreeFences) {
  auto service = cacheService();
  GXWifiFenceCalculator::Group group{scored("A", 0x100, {{6, 0.5}}), scored("B", 0x200, {{6, 0.5}}),
                                     scored("C", 0x300, {{6, 0.5}})};
  GXWifiFenceCalculator::APLocationMap entry, exit;
  GXTypeLocation nowhere;
  GXLogCapture log;
  EXPECT_FALSE(GXWifiFenceCalculator(0, -1).calculateGroup(service, group, 10, {}, std::nullopt, entry, exit,
                                                           nowhere, 0.97));
  const std::string text = log.text();
  EXPECT_EQ(group[0].fChosenScoreIndex, 0);
  EXPECT_EQ(group[1].fChosenScoreIndex, 0);
  // An index of -1 means that no score was chosen for the fence, so it contributes no access
  // points.
  EXPECT_EQ(group[2].fChosenScoreIndex, -1);
  EXPECT_THAT(text, HasSubstr("FenceCal: fence, com.example.app/A, group pass,   0, currentWeight,   0,   1, upgrading "
                              "score from, 0.0000, to, 0.5000, from,    0, to,    6, APs, index,  0, totalChosenAps, 0, "
                              "apsBudget, 10\n"));
  EXPECT_THAT(text, HasSubstr("FenceCal: fence, com.example.app/B, group pass,   0, currentWeight,   0,   1, upgrading "
                              "score from, 0.0000, to, 0.5000, from,    0, to,    6, APs, index,  0, totalChosenAps, 6, "
                              "apsBudget, 10\n"));
  EXPECT_THAT(text, Not(HasSubstr("com.example.app/C, group pass")));
  EXPECT_THAT(text, HasSubstr("FenceCal: passNum, 0, commitedAPs, 0, totalChosenAps, 12, numOfAps, 3\n"));
  EXPECT_THAT(text, HasSubstr("FenceCal: passNum, 1, commitedAPs, 0, totalChosenAps, 12, numOfAps, 3\n"));
  // A's 6 and B's first 4; B's last two meet the budget line.
  ASSERT_EQ(entry.size(), 10u);
  EXPECT_TRUE(exit.empty());
  for (uint64_t m = 0; m < 6; ++m) EXPECT_EQ(entry.count(transit::GXMacAddress(0x100 + m).toCompactString()), 1u);
  for (uint64_t m = 0; m < 4; ++m) EXPECT_EQ(entry.count(transit::GXMacAddress(0x200 + m).toCompactString()), 1u);
  EXPECT_THAT(text, HasSubstr("FenceCal: reason, B, no budget / channel for, currentCount, 10, apsBudget, 10, "
                              "channelFilter, 0x0000"));
  // B has 6 chosen access points and 4 fit, which leaves 2 refusals. C adds none, as it has no
  // score to fill the output from.
  size_t refusals = 0;
  for (size_t at = text.find("FenceCal: reason, B, no budget"); at != std::string::npos;
       at = text.find("FenceCal: reason, B, no budget", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 2u);
  EXPECT_THAT(text, HasSubstr("FenceCal: no score for, com.example.app/C, fChosenAps,    6\n"));
  EXPECT_THAT(text, HasSubstr("isOK, 0, numOfFences, 3, numOfExitFences, 0"));

  // An empty group is monitorable and leaves the maps empty.
  GXWifiFenceCalculator::Group none;
  GXWifiFenceCalculator::APLocationMap e2, x2;
  // With no fences there is none that could fail, so the result is true.
  EXPECT_TRUE(GXWifiFenceCalculator(0, -1).calculateGroup(service, none, 10, {}, std::nullopt, e2, x2, nowhere, 0.97));
  EXPECT_TRUE(e2.empty() && x2.empty());
}

// Fence one goes from 2 access points straight to 4, because the step to 3 gains just 0.004. Fence
// two stops at once, as 0.99 is above the 0.97 passed in, and moves on only when leftover budget
// is used for topping up.
TEST(GXWifiFenceCalculatorGroup, ScoresRiseByStepsAndExitFencesCount) {
  auto service = cacheService();
  GXTypeLocation nowhere;
  // Entry fence 1 climbs while each gain is significant; a gain of 0.004 is
  // skipped by looking two scores ahead. Entry fence 2 is raised to its first
  // score only (0.99 is enough); topping up then raises both as far as their
  // scores go, which makes both monitorable in the group.
  GXWifiFenceCalculator::Group group{scored("one", 0x100, {{1, 0.5}, {2, 0.6}, {3, 0.604}, {4, 0.7}, {5, 0.98}}),
                                     scored("two", 0x200, {{2, 0.99}, {3, 0.995}})};
  GXWifiFenceCalculator::APLocationMap entry, exit;
  GXLogCapture log;
  EXPECT_TRUE(GXWifiFenceCalculator(0, -1).calculateGroup(service, group, 100, {}, std::nullopt, entry, exit,
                                                          nowhere, 0.97));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("FenceCal: fence, com.example.app/one, score too close, currentScore, 0.600000, "
                              "newScore, 0.604000"));
  EXPECT_THAT(text, HasSubstr("upgrading score from, 0.6000, to, 0.7000, from,    2, to,    4"));
  EXPECT_THAT(text, HasSubstr("FenceCal: Topping, com.example.app/two, fChosenScoreIndex, 1"));
  EXPECT_EQ(group[0].fChosenScoreIndex, 4);
  EXPECT_EQ(group[1].fChosenScoreIndex, 1);
  // Fence one ends with 5 access points and fence two with 3; their addresses do not overlap,
  // which makes 8 entries.
  EXPECT_EQ(entry.size(), 8u);

  // With its first score as the only one an entry fence is not monitorable
  // in the group; an exit fence is.
  for (bool isExit : {false, true}) {
    GXWifiFenceCalculator::Group one{scored("x", 0x300, {{2, 0.99}}, isExit)};
    GXWifiFenceCalculator::APLocationMap e2, x2;
    EXPECT_EQ(GXWifiFenceCalculator(0, -1).calculateGroup(service, one, 100, {}, std::nullopt, e2, x2, nowhere, 0.97),
              isExit);
    // The fence's kind decides the map: exit fences fill the exit map and entry fences the entry
    // map.
    EXPECT_EQ((isExit ? x2 : e2).size(), 2u);
  }
}

TEST(GXWifiFenceCalculatorGroup, ChannelFilters) {
  GXWifiFenceCalculator::ChannelHistogram histogram;
  GXWifiFenceCalculator::Group group{scored("empty", 0, {})};
  uint32_t filter = GXWifiFenceCalculator::calculateChannelHistogram(group, histogram);
  // The histogram has 166 entries even for a group without access points, in line with channel 166
  // being refused by addAPToOutput.
  EXPECT_EQ(histogram.size(), 166u);
  EXPECT_EQ(GXCommonCountBits(filter), 4);
  // Bit n of the filter stands for channel n, so 0x7FFE covers bits 1 to 14.
  EXPECT_EQ(filter & ~0x7FFEu, 0u);  // channels 1 ... 14 only

  GXWifiFenceCalculator c = scored("three", 0, {});
  // The growing list size goes into the address, so access points on the same channel still get
  // different ones.
  for (int32_t ch : {1, 1, 6, 11, 11, 11}) c.fExpectedAPs.push_back(groupAp(static_cast<uint64_t>(ch) * 100 + c.fExpectedAPs.size(), ch));
  GXWifiFenceCalculator::Group three{c};
  filter = GXWifiFenceCalculator::calculateChannelHistogram(three, histogram);
  EXPECT_EQ(GXCommonCountBits(filter), 4);
  // 0x842 is 2 + 64 + 2048, the bits for channels 1, 6 and 11. The filter is filled up to four
  // channels even when fewer are in use.
  EXPECT_EQ(filter & 0x842u, 0x842u);  // 1, 6 and 11, and one channel without access points
  // The histogram is sorted by weight, heaviest first. Channel 11 has 3 of the 6 access points,
  // hence 0.5.
  EXPECT_EQ(histogram.front().channel, 11u);
  EXPECT_FLOAT_EQ(histogram.front().weight, 0.5f);
}

// The associated access point is on channel 36, which the filter of channels 1 to 14 can't
// contain, so it enters the output by a path of its own. It does so only when the group has an
// exit fence.
TEST(GXWifiFenceCalculatorGroup, TheAssociatedAccessPointWatchesOnlyForExit) {
  auto service = cacheService();
  GXWifiService_Type::AccessPoint associated;
  // The address is written in the compact form without leading zeros, the same form that serves as
  // key in the output maps.
  associated.mac = "0:1b:63:0:0:24";
  associated.channel = 36;
  GXTypeLocation nowhere;
  for (bool exitFence : {true, false}) {
    GXWifiFenceCalculator::Group group{scored("f", 0x100, {{1, 0.99}}, exitFence)};
    GXWifiFenceCalculator::APLocationMap entry, exit;
    GXLogCapture log;
    GXWifiFenceCalculator(0, -1).calculateGroup(service, group, 10, {}, associated, entry, exit, nowhere, 0.97);
    const std::string text = log.text();
    EXPECT_EQ(exit.count("0:1b:63:0:0:24"), exitFence ? 1u : 0u);
    EXPECT_EQ(entry.count("0:1b:63:0:0:24"), 0u);
    if (exitFence) {
      EXPECT_EQ(exit.at("0:1b:63:0:0:24").channel, 36);
      EXPECT_THAT(text, HasSubstr("FenceCal: adding non-2GHz, reason: associated"));
    }
  }
}

// An access point is in one map at most. Adding it for exit moves it out of the entry map, and a
// later entry request for it is refused. The order of the three calls matters here.
TEST(GXWifiFenceCalculatorGroup, ExitWinsOverEntry) {
  GXWifiFenceCalculator::APLocationMap entry, exit;
  const GXWifiAPLocation ap = groupAp(0x42, 6);
  EXPECT_TRUE(GXWifiFenceCalculator::addAPToOutput(ap, false, entry, exit, 10, 0xFFFFFFFFu, "e"));
  EXPECT_TRUE(GXWifiFenceCalculator::addAPToOutput(ap, true, entry, exit, 10, 0xFFFFFFFFu, "x"));
  EXPECT_FALSE(GXWifiFenceCalculator::addAPToOutput(ap, false, entry, exit, 10, 0xFFFFFFFFu, "e"));
  EXPECT_TRUE(entry.empty());
  EXPECT_EQ(exit.size(), 1u);
  GXWifiAPLocation moving = groupAp(0x43, 6);
  moving.infoMask = 1;
  // The budget of 10 is far from reached in these last three calls, so each refusal has its own
  // cause: a set infoMask, a channel missing from the filter (0x2 admits channel 1 alone), and a
  // channel number beyond the range.
  EXPECT_FALSE(GXWifiFenceCalculator::addAPToOutput(moving, true, entry, exit, 10, 0xFFFFFFFFu, "x"));
  EXPECT_FALSE(GXWifiFenceCalculator::addAPToOutput(groupAp(0x44, 6), false, entry, exit, 10, 0x2u, "filtered"));
  EXPECT_FALSE(GXWifiFenceCalculator::addAPToOutput(groupAp(0x45, 166), true, entry, exit, 10, 0xFFFFFFFFu, "x"));
}

// Both access points are reported as seen from the current position. One is stored 1000 m away,
// which the 50 m accuracy can't explain, so its score drops from 80 to 40. The other is stored 40
// m away and keeps its 80.
TEST(GXWifiFenceCalculatorGroup, AContradictedAccessPointHasItsStoredScoreHalved) {
  auto service = cacheService();
  constexpr uint64_t kFar = 0x001b63aa0001, kNear = 0x001b63aa0002;
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {kFar, 1000, 0, 6, 100, 80}));
  ASSERT_TRUE(storeAp(kLatitude, kLongitude, {kNear, 40, 0, 6, 100, 80}));
  GXTypeLocation here;
  here.coordinate = {kLatitude, kLongitude};
  here.rawCoordinate = here.coordinate;
  here.horizontalAccuracy = 50;
  std::vector<GXWifiService_Type::AccessPoint> seen(2);
  seen[0].mac = transit::GXMacAddress(kFar).toCompactString();
  seen[0].channel = 6;
  seen[1].mac = transit::GXMacAddress(kNear).toCompactString();
  seen[1].channel = 6;
  // The group stays empty: the check of seen access points against the location does not depend on
  // any fence.
  GXWifiFenceCalculator::Group group;
  GXWifiFenceCalculator::APLocationMap entry, exit;
  GXWifiFenceCalculator(0, -1).calculateGroup(service, group, 10, seen, std::nullopt, entry, exit, here, 0.97);
  const std::string file = wifiCacheFile();
  // The rows are read from the database file rather than through the service, so the lowered score
  // must have been written out and not just changed in memory.
  EXPECT_EQ(GXSqliteCli(file, "SELECT Score FROM WifiLocation WHERE MAC = " + std::to_string(kFar)), "40\n");
  EXPECT_EQ(GXSqliteCli(file, "SELECT Score FROM WifiLocation WHERE MAC = " + std::to_string(kNear)), "80\n");
}

}  // namespace
