// The reachable value and the reasons as pure rules, then the one instance in
// a network namespace of the test's own (skipped where none can be made):
// routes, airplane mode, observers and the alerts.
#include "podcasts/Source/Classes/Utility/BWReachability.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"

namespace {

using namespace std::chrono_literals;

TEST(BWReachabilityRules, ReachableAndReasons) {
  struct Case {
    int64_t status;
    bool airplane;
    bool cellular;
    bool deviceCellular;
    bool reachable;
    uint64_t reason;
  } cases[] = {
      {1, false, false, false, true, 0},  // Wi-Fi
      {1, true, false, false, true, 0},
      {2, false, false, true, false, 2},  // cellular denied for the application
      {2, false, true, true, true, 0},
      {0, true, false, false, false, 1},  // airplane mode
      {0, false, false, false, false, 3},  // no cellular radio: no internet
      {0, false, true, true, false, 3},
      {0, false, false, true, false, 2},  // radio, data off
      {7, false, false, false, true, 0},  // an unknown status
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BWReachability::reachableFor(c.status, c.cellular), c.reachable) << c.status;
    EXPECT_EQ(BWReachability::reasonFor(c.status, c.airplane, c.cellular, c.deviceCellular), c.reason) << c.status;
  }
}

class Recorder : public BWReachabilityObserver {
 public:
  void reachabilityChangedFrom(bool from, bool to) override {
    last = {from, to};
    seen.push_back(last);
    ++calls;
  }
  // The first change to reachable after `mark` calls, if any.
  std::optional<std::pair<bool, bool>> firstReachableAfter(size_t mark) const {
    for (size_t i = mark; i < seen.size(); ++i)
      if (seen[i].second) return seen[i];
    return std::nullopt;
  }
  std::pair<bool, bool> last{false, false};
  std::vector<std::pair<bool, bool>> seen;
  std::atomic<int> calls{0};
};

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(BWReachability, RoutesAirplaneModeObserversAndAlerts) {
  rw_testing::useBuildTreeMainBundle();
  plat::testing::ScopedPlatformRoot root;
  // Removed when the test returns, a failed assertion included.
  plat::testing::ScopedNetns netns("podreach");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  const std::string& ns = netns.name();
  const std::string exec = "ip netns exec " + ns + " ";
  setenv("PLATFORM_NETNS", ns.c_str(), 1);
  BWReachability& r = BWReachability::sharedInstance();
  unsetenv("PLATFORM_NETNS");

  auto recorder = std::make_shared<Recorder>();
  r.addObserver(recorder);
  std::atomic<int> airplanePosts{0};
  bool airplaneValue = false;
  const auto token = plat::LocalNotificationCenter::shared().addObserver(
      BWReachability::kAirplaneModeChangedNotification, [&](const std::string&, const plat::ValueRef& v) {
        airplaneValue = v && v->boolValue();
        ++airplanePosts;
      });

  // No route: no internet (the simulated device has no cellular radio).
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return recorder->calls > 0; }, 30s));
  EXPECT_FALSE(r.isReachable());
  EXPECT_EQ(r.reasonForNoInternet(), 3u);
  EXPECT_EQ(r.reasonTextForNoInternet(), "No Internet");
  // An offline episode's long text names the reason.
  EXPECT_EQ(BWEpisodeUnavailableUtil::longStringForUnavailableReason(2, "Morgenpost"),
            BWEpisodeUnavailableUtil::longReasonTextForNoInternet(3));
  EXPECT_FALSE(r.isGlobalCellularEnabled());
  EXPECT_TRUE(r.showInternetUnreachableDialog());
  ASSERT_TRUE(r.lastAlert());
  EXPECT_EQ(r.lastAlert()->entry("title")->str(), "No Internet Connection");
  EXPECT_EQ(r.lastAlert()->entry("buttons")->size(), 1u);  // no settings button
  EXPECT_FALSE(r.lastAlert()->entry("settingsPage"));

  // A default route: reachable through Wi-Fi, no alert. The link and route
  // changes may bring several updates before the wait sees the result.
  const size_t beforeRoute = recorder->seen.size();
  ASSERT_TRUE(sh(exec + "ip link add v0 type veth peer name v1") && sh(exec + "ip link set v1 up") &&
              sh(exec + "ip link set v0 up") && sh(exec + "ip route add default dev v0"));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return r.isReachable(); }, 30s));
  EXPECT_EQ(r.networkStatus(), 1);
  EXPECT_EQ(recorder->firstReachableAfter(beforeRoute), std::make_pair(false, true));
  EXPECT_EQ(r.reasonForNoInternet(), 0u);
  EXPECT_FALSE(r.reasonTextForNoInternet().has_value());
  EXPECT_FALSE(r.showInternetUnreachableDialog());

  // Two updates with the same result both reach the observer.
  const int before = recorder->calls;
  r._updateReachability();
  r._updateReachability();
  EXPECT_EQ(recorder->calls, before + 2);
  EXPECT_EQ(recorder->last, std::make_pair(true, true));

  // Airplane mode, then the route goes: reason 1, an alert with a title only.
  auto& system = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(system.setState(BWReachability::kAirplaneModeStateName, 1));
  ASSERT_TRUE(system.post(BWReachability::kAirplaneModeStateName));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return r.isAirplaneModeEnabled(); }, 30s));
  EXPECT_TRUE(airplaneValue);
  r.airplaneModeChanged();  // the same value again: no second post
  EXPECT_EQ(airplanePosts.load(), 1);
  sh(exec + "ip route del default dev v0");
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return !r.isReachable(); }, 30s));
  EXPECT_EQ(r.reasonForNoInternet(), 1u);
  EXPECT_EQ(r.reasonTextForNoInternet(), "Airplane Mode");
  EXPECT_EQ(BWEpisodeUnavailableUtil::longStringForUnavailableReason(2, "Morgenpost"),
            BWEpisodeUnavailableUtil::longReasonTextForNoInternet(1));
  std::atomic<int> acknowledged{0};
  const size_t pendingBefore = plat::ui::AlertCenter::shared().pendingCount();
  EXPECT_TRUE(r.showInternetUnreachableDialogWithAcknowledmentBlock([&] { ++acknowledged; }));
  EXPECT_EQ(r.lastAlert()->entry("title")->str(), "Turn Off Airplane Mode");
  EXPECT_FALSE(r.lastAlert()->entry("message"));
  EXPECT_EQ(r.lastAlert()->entry("settingsPage")->str(), "airplane-mode");
  // The alert waits in the in-app alert model: "Settings", then "OK"; either answers it.
  ASSERT_EQ(plat::ui::AlertCenter::shared().pendingCount(), pendingBefore + 1);
  const plat::ValueRef listed = plat::ui::AlertCenter::shared().list();
  const plat::ValueRef shown = listed->elements().back();
  EXPECT_EQ(shown->entry("title")->str(), "Turn Off Airplane Mode");
  ASSERT_EQ(shown->entry("actions")->size(), 2u);
  EXPECT_EQ(shown->entry("actions")->elements().front()->entry("title")->str(), "Settings");
  EXPECT_EQ(acknowledged.load(), 0);
  int64_t id = 0;
  ASSERT_TRUE(shown->entry("id")->numberAs(id));
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(static_cast<uint64_t>(id), 0).ok());
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return acknowledged.load() == 1; }));

  // A released observer is no longer called.
  std::weak_ptr<Recorder> gone = recorder;
  recorder.reset();
  r._updateReachability();
  EXPECT_TRUE(gone.expired());

  plat::LocalNotificationCenter::shared().removeObserver(token);
}

}  // namespace
