// Combined fence lists: which fences share a combined fence, the sticky exit
// flag, removal of members and groups, and finishing a list's centres.
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/syslog/testing/SyslogCapture.h"

using namespace GXFenceManager_Type;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;
// Metres per degree of latitude there are about 110990: an offset made with
// this value lies a little short of its nominal distance.
constexpr double kMetresPerDegree = 111320.0;

Fence fence(const std::string& name, double radius, double metresNorth = 0, int32_t frame = 0) {
  Fence f("com.example.app", name, kLatitude + metresNorth / kMetresPerDegree, kLongitude, radius, 0);
  f.referenceFrame = frame;
  return f;
}

TEST(GXWifiFenceCalculatorCombine, WhichFencesShareAGroup) {
  struct Case {
    const char* what;
    double radius1;
    int32_t frame1;
    double radius2, apart;
    int32_t frame2;
    size_t groups;
  };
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
    size_t members = 0;
    for (const CombinedFence& g : list) members += g.fences.size();
    EXPECT_EQ(members, 2u);
  }
}

TEST(GXWifiFenceCalculatorCombine, AFenceJoinsTheFirstGroupThatTakesIt) {
  CombinedFencesList list;
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("south", 100, 0), false);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("north", 100, 50), false);
  ASSERT_EQ(list.size(), 2u);
  // 25 m from both: the older group takes it.
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("middle", 100, 25), false);
  EXPECT_EQ(list.front().fences.size(), 2u);
  EXPECT_EQ(list.back().fences.size(), 1u);
  EXPECT_EQ(list.front().name, "south");
}

TEST(GXWifiFenceCalculatorCombine, ExitIsStickyAndRemovalEmptiesGroups) {
  CombinedFencesList list;
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("entry", 100), false);
  EXPECT_FALSE(list.front().isExit);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("exit", 100, 10), true);
  EXPECT_TRUE(list.front().isExit);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("later", 100, 5), false);
  EXPECT_TRUE(list.front().isExit);

  GXLogCapture log;
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "exit"));
  EXPECT_TRUE(list.front().isExit);
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "entry"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "later"));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "later"));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Fence: remove com.example.app/exit from entry, remaining fences, 2"));
  EXPECT_THAT(text, HasSubstr("Fence: kill combinedFence, later, remaining fences, 0"));
}

TEST(GXWifiFenceCalculatorCombine, AFenceOnBehalfOfAnotherBundleIsNotRemovedByName) {
  CombinedFencesList list;
  Fence proxied = fence("home", 100);
  proxied.onBehalfBundleId = "com.example.proxy";
  GXWifiFenceCalculator::addFenceToCombinedList(list, proxied, false);
  EXPECT_FALSE(GXWifiFenceCalculator::removeFenceFromCombinedList(list, "com.example.app", "home"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().fences.size(), 1u);
}

TEST(GXWifiFenceCalculatorFinalize, CentresAreTheMeanAcrossTheMeridian) {
  struct Case {
    double longitude1, longitude2, centre;
  };
  for (const Case& c : {Case{179.9, -179.9, 180.0}, Case{10.0, 10.2, 10.1}, Case{-10.0, -10.2, -10.1},
                        Case{-179.0, 179.0, 180.0}, Case{-170.0, 170.0, 180.0}}) {
    CombinedFencesList list(1);
    Fence a("com.example.app", "a", 10, c.longitude1, 150, 0);
    Fence b("com.example.app", "b", 10.2, c.longitude2, 300, 0);
    list.front().addFence(a);
    list.front().addFence(b);
    EXPECT_TRUE(GXWifiFenceCalculator::finalizeCombinedFencesList(list));
    EXPECT_NEAR(list.front().longitude, c.centre, 1e-9) << c.longitude1 << " " << c.longitude2;
    EXPECT_NEAR(list.front().latitude, 10.1, 1e-9);
    EXPECT_EQ(list.front().distance, 300);
    EXPECT_EQ(list.front().effectiveDistance, 300);
  }
}

TEST(GXWifiFenceCalculatorFinalize, AGroupWithoutMembersStopsTheList) {
  CombinedFencesList list(3);
  auto it = list.begin();
  it->addFence(fence("first", 100));
  (++it)->latitude = 5;  // no members
  (++it)->addFence(fence("third", 200));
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
  ~FileAndSystemLog() {
    GXLog::instance()->resetForTesting();
    std::filesystem::remove(path_);
  }
  std::string fileText() const {
    GXLog::instance()->flush();
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

TEST(GXWifiFenceCalculatorLogs, RecordsWithCoordinatesGoToTheLogFileOnly) {
  FileAndSystemLog log;
  plat::syslog::SyslogCapture system;
  CombinedFencesList list;
  const std::string longName(1000, 'x');
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence(longName, 100), false);
  GXWifiFenceCalculator::addFenceToCombinedList(list, fence("b", 100, 10), false);
  GXWifiFenceCalculator::finalizeCombinedFencesList(list);
  CombinedFence().distanceTo(kLatitude, kLongitude);
  GXFenceMonitorLogic::MonitoredFences table{{fence("c", 100), {}}};
  GXTypeLocation unknown;
  unknown.coordinate = {kLatitude, kLongitude};
  GXFenceMonitorLogic().getStatusFromLocation(unknown, table.begin(), 0, false);
  system.stop();

  const std::string text = log.fileText();
  EXPECT_THAT(text, HasSubstr("FenceCal: combining fence, Fence, []/com.example.app/b, latitude,   37.3318898"));
  EXPECT_THAT(text, HasSubstr("FenceCal: creating a new combined fence for, Fence, []/com.example.app/xxx"));
  EXPECT_THAT(text, HasSubstr("FenceCal: adding to, Fence, []/CombinedFence/xxx"));
  EXPECT_THAT(text, HasSubstr("FenceCal: finalizedCombinedFence, Fence, []/CombinedFence/xxx"));
  EXPECT_THAT(text, HasSubstr("Fence: why is this used?, Fence, []/CombinedFence/"));
  EXPECT_THAT(text, HasSubstr("Fence: location, why are you unknown?, GXTypeLocation"));
  EXPECT_THAT(text, Not(HasSubstr(longName)));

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

}  // namespace
