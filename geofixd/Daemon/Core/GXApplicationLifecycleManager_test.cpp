// The lifecycle manager launching a real bundle program under a temporary
// root, with a clock the test moves and the assertion release run by the test.
#include "geofixd/Daemon/Core/GXApplicationLifecycleManager.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "platform/apps/AppEvents.h"
#include "platform/apps/AppLauncher.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::Value;

// Nothing reads the pointer; the initializer runs for its effect.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// A bundle whose program leaves a marker with its launch options, then waits.
std::string makeApp(const std::string& bundleId, const std::string& executable = "Run") {
  std::string bundle = plat::paths::map("/Applications") + "/" + bundleId + ".app";
  std::filesystem::create_directories(bundle);
  // create_directories is subject to the umask: with 002 the directory would be 0775, the very
  // mode that the bad5 case expects to be refused.
  chmod(bundle.c_str(), 0755);
  std::vector<uint8_t> bytes;
  plat::plist::encode(*Value::dictionary({{"BundleIdentifier", Value::string(bundleId)},
                                          {"Executable", Value::string(executable)}}),
                      plat::plist::Format::Xml, bytes);
  // The temporary stream closes at the end of the statement, so the plist is completely written
  // before anything launches the bundle.
  std::ofstream(bundle + "/Info.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
  // The file is named Run whatever the executable parameter says, so passing another value changes
  // only what the plist points to.
  std::string program = bundle + "/Run";
  // exec replaces the shell with sleep under the same pid, so the pid seen at launch remains the
  // one to report and to kill.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$PLATFORM_LAUNCH_OPTIONS\" > \"$PLATFORM_ROOT/" << bundleId
                         << ".launched\"\nexec sleep 60\n";
  chmod(program.c_str(), 0755);
  return bundle;
}

std::string marker(const std::string& bundleId) { return plat::paths::map("/" + bundleId + ".launched"); }

// Filtering by pid keeps assertions held for other processes out of the counts.
std::vector<plat::apps::ProcessAssertion> assertionsOf(int pid) {
  std::vector<plat::apps::ProcessAssertion> out;
  for (const auto& a : plat::apps::processAssertions()) {
    if (a.pid == pid) out.push_back(a);
  }
  return out;
}

// Runs a manager in a silo of its own with the Environment hooks replaced: time is now_, scheduled
// blocks are collected instead of run, and wake-ups are recorded. With subscriptions off, unlock
// and report play the part of the two notification sources.
class LifecycleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXApplicationLifecycleManager::Environment environment;
    environment.now = [this] { return now_; };
    environment.schedule = [this](double seconds, std::function<void()> block) {
      scheduled_.push_back({seconds, std::move(block)});
    };
    environment.wakeLaunchOnDemandClient = [this](const std::string& name) { woken_.push_back(name); };
    environment.subscribe = false;
    silo_->sync([&] { manager_ = std::make_unique<GXApplicationLifecycleManager>(silo_, environment); });
  }
  void TearDown() override {
    // The manager goes inside its silo, like every other use of it, and before the members that
    // its hooks write to.
    silo_->sync([&] { manager_.reset(); });
    for (const std::string& id : launched_) {
      if (auto pid = plat::apps::processIdentifierForApplication(id)) {
        // The programs sleep for 60 seconds, so they are killed here; waitpid then collects the
        // exit status so that no zombie is left.
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
  }
  // The notification handlers assert that they run inside the silo, so calls go through sync.
  // Because sync waits for the block, the callers' lambdas can capture locals by reference.
  template <class F>
  void in(F f) {
    silo_->sync([&] { f(*manager_); });
  }
  void unlock() {
    GXDataProtectionManager_Type::NotificationData data;
    data.unlockedSinceBoot = true;
    in([&](GXApplicationLifecycleManager& m) {
      m.onDataProtectionManagerNotification(GXDataProtectionManager_Type::kNotificationUnlockedSinceBoot, data);
    });
  }
  int launch(const std::string& id) {
    // Recorded before the launch, so TearDown also cleans up when an assertion ends the test
    // early.
    launched_.push_back(id);
    in([&](GXApplicationLifecycleManager& m) { m.launchApplication(id); });
    auto pid = plat::apps::processIdentifierForApplication(id);
    return pid ? *pid : -1;
  }
  // The manager identifies the application from the pid, so id only reaches its log.
  void report(int pid, const std::string& id, int32_t notification = GXAppMonitor_Type::kNotificationBackgroundRunning) {
    GXAppMonitor_Type::NotificationData data;
    data.pid = pid;
    data.bundleId = id;
    in([&](GXApplicationLifecycleManager& m) { m.onAppMonitorNotification(notification, data); });
  }
  size_t pending() {
    size_t n = 0;
    in([&](GXApplicationLifecycleManager& m) { n = m.pendingLaunches().size(); });
    return n;
  }

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("LifecycleManagerTestSilo");
  std::unique_ptr<GXApplicationLifecycleManager> manager_;
  double now_ = 5000;
  // Pairs of delay and block; a block runs only when a test calls it, which stands for the delay
  // having passed.
  std::vector<std::pair<double, std::function<void()>>> scheduled_;
  std::vector<std::string> woken_;
  std::vector<std::string> launched_;
};

TEST_F(LifecycleManagerTest, LaunchReportedWithinTheWindowHoldsTheAssertionForTenSeconds) {
  makeApp("com.example.fence1");
  unlock();
  int pid = launch("com.example.fence1");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(pending(), 1u);
  ASSERT_TRUE(plat::testing::eventually([&] { return std::filesystem::exists(marker("com.example.fence1")); }));
  // The shell creates the marker on redirection before printf fills it, so existence alone could
  // yield an empty read. The order of the two waits matters as well: file_size throws while the
  // file is missing.
  ASSERT_TRUE(plat::testing::eventually([&] { return std::filesystem::file_size(marker("com.example.fence1")) > 0; }));
  std::ifstream in(marker("com.example.fence1"));
  std::string options((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(options.find("\"GXLaunchOptionsLocation\""), std::string::npos) << options;
  EXPECT_NE(options.find("true"), std::string::npos) << options;

  // The report comes at 5002, inside the window that ends at 5005.
  now_ += 2;
  report(pid, "com.example.fence1");
  auto held = assertionsOf(pid);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "geofixd.fence");
  EXPECT_EQ(held[0].flags, 1u);
  EXPECT_EQ(held[0].reason, 2u);
  EXPECT_EQ(pending(), 0u);
  ASSERT_EQ(scheduled_.size(), 1u);
  EXPECT_EQ(scheduled_[0].first, 10.0);
  // Calling the collected block plays the end of the ten seconds.
  scheduled_[0].second();
  EXPECT_TRUE(assertionsOf(pid).empty());
}

// The launch at 5000 expires after 5005 and the report comes at 5006, so the handler erases the
// entry through its expiry branch and takes no assertion.
TEST_F(LifecycleManagerTest, FirstReportAfterSixSecondsTakesNone) {
  makeApp("com.example.fence2");
  unlock();
  int pid = launch("com.example.fence2");
  ASSERT_GT(pid, 0);
  now_ += 6;
  report(pid, "com.example.fence2");
  EXPECT_TRUE(assertionsOf(pid).empty());
  EXPECT_EQ(pending(), 0u);
}

TEST_F(LifecycleManagerTest, RunningApplicationGetsTheAssertionAtOnce) {
  makeApp("com.example.fence3");
  unlock();
  int pid = launch("com.example.fence3");
  ASSERT_GT(pid, 0);
  // Records a state other than background running for the process. The clock has not moved and the
  // first entry is still live, so this state alone makes the next launch take the assertion
  // instead of waiting.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification,
                                    Value::dictionary({{plat::apps::kStateKey, Value::int32(8)},
                                                       {plat::apps::kProcessIdKey, Value::int32(pid)},
                                                       {plat::apps::kDisplayIdKey, Value::string("com.example.fence3")}}))
                  .ok());
  in([](GXApplicationLifecycleManager& m) { m.launchApplication("com.example.fence3"); });
  EXPECT_EQ(assertionsOf(pid).size(), 1u);
  EXPECT_EQ(pending(), 1u);  // only the first launch's entry
}

TEST_F(LifecycleManagerTest, TwoLaunchesAndOneReportTakeOneAssertion) {
  makeApp("com.example.fence5");
  unlock();
  int pid = launch("com.example.fence5");
  ASSERT_GT(pid, 0);
  now_ += 1;
  // The same pid comes back because the second request finds the process and only adds an entry,
  // here at 5001. Both entries are live when the report arrives at 5002.
  EXPECT_EQ(launch("com.example.fence5"), pid);  // the running launch, not a second process
  EXPECT_TRUE(assertionsOf(pid).empty());
  EXPECT_EQ(pending(), 2u);
  now_ += 1;
  report(pid, "com.example.fence5");
  EXPECT_EQ(assertionsOf(pid).size(), 1u);
  EXPECT_EQ(scheduled_.size(), 1u);
  EXPECT_EQ(pending(), 0u);
  // Reported now, the application gets the next launch's assertion at once.
  in([](GXApplicationLifecycleManager& m) { m.launchApplication("com.example.fence5"); });
  // Two are held because the first release block was collected but not run.
  EXPECT_EQ(assertionsOf(pid).size(), 2u);
}

TEST_F(LifecycleManagerTest, BeforeTheFirstUnlockNothingStartsButClientsAreWoken) {
  makeApp("com.example.fence4");
  // The program is installed and launchable, so -1 shows that the unlock flag alone stopped it.
  EXPECT_EQ(launch("com.example.fence4"), -1);
  EXPECT_EQ(pending(), 0u);
  EXPECT_EQ(woken_, std::vector<std::string>{"com.example.fence4"});
  EXPECT_FALSE(std::filesystem::exists(marker("com.example.fence4")));

  // woken_ accumulates, so it is emptied to let the next comparison see only the bundle key's
  // wake-up.
  woken_.clear();
  unlock();
  // This key yields a bundle path but no bundle ID, so even on an unlocked device it ends after
  // the wake-up.
  const std::string bundleKey = "com.zarvo.geofixd.bundle-/System/Library/LocationBundles/Some.bundle";
  in([&](GXApplicationLifecycleManager& m) { m.launchApplication(bundleKey); });
  EXPECT_EQ(woken_, std::vector<std::string>{"/System/Library/LocationBundles/Some.bundle"});
  EXPECT_EQ(pending(), 0u);
}

// Each case starts from a launchable bundle and spoils one thing, so the refusal can be put down
// to that change.
TEST_F(LifecycleManagerTest, UnsafeBundlesAreRefusedAndNothingRuns) {
  unlock();
  struct Case {
    const char* id;
    std::function<void(const std::string& bundle)> spoil;
    int result;
  };
  // The first two cases name an executable outside the bundle, by a relative and by an absolute
  // path. In the last two, 0775 makes the bundle directory group-writable and 0757 makes the
  // program writable by everyone.
  const std::vector<Case> cases = {
      {"com.example.bad1", [](const std::string& b) { makeApp("com.example.bad1", "../Run"); (void)b; },
       plat::apps::kLaunchNoExecutable},
      {"com.example.bad2", [](const std::string& b) { makeApp("com.example.bad2", "/bin/sh"); (void)b; },
       plat::apps::kLaunchNoExecutable},
      {"com.example.bad3",
       [](const std::string& b) {
         // The link leads to a working shell, so the refusal does not come from a missing program.
         std::filesystem::remove(b + "/Run");
         std::filesystem::create_symlink("/bin/sh", b + "/Run");
       },
       plat::apps::kLaunchUnsafe},
      {"com.example.bad4", [](const std::string& b) { std::filesystem::remove(b + "/Run"); }, plat::apps::kLaunchUnsafe},
      {"com.example.bad5", [](const std::string& b) { chmod(b.c_str(), 0775); }, plat::apps::kLaunchUnsafe},
      {"com.example.bad6", [](const std::string& b) { chmod((b + "/Run").c_str(), 0757); }, plat::apps::kLaunchUnsafe},
  };
  for (const Case& c : cases) {
    std::string bundle = makeApp(c.id);
    c.spoil(bundle);
    // The launcher is called directly first because the manager only logs the result code. The
    // manager then gets the same bundle and must leave no process, marker or pending entry.
    EXPECT_EQ(plat::apps::launchApplication(c.id, Value::dictionary()), c.result) << c.id;
    in([&](GXApplicationLifecycleManager& m) { m.launchApplication(c.id); });
    EXPECT_FALSE(plat::apps::processIdentifierForApplication(c.id)) << c.id;
    EXPECT_FALSE(std::filesystem::exists(marker(c.id))) << c.id;
  }
  EXPECT_EQ(pending(), 0u);
}

}  // namespace
