#include "platform/apps/AppLauncher.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

TEST(AppLauncherTest, LaunchIsReportedRunningThenReapedAndReportedTerminated) {
  plat::testing::ScopedPlatformRoot root;
  std::string bundle = plat::paths::map("/Applications/Quick.app");
  std::filesystem::create_directories(bundle);
  chmod(bundle.c_str(), 0755);
  std::vector<uint8_t> bytes;
  plat::plist::encode(*plat::Value::dictionary({{"BundleIdentifier", plat::Value::string("com.example.quick")},
                                                {"Executable", plat::Value::string("Run")}}),
                      plat::plist::Format::Xml, bytes);
  std::ofstream(bundle + "/Info.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(bundle + "/Run") << "#!/bin/sh\nexit 0\n";
  chmod((bundle + "/Run").c_str(), 0755);

  ASSERT_EQ(plat::apps::launchApplication("com.example.quick", plat::Value::dictionary()), plat::apps::kLaunchAccepted);
  auto pid = plat::apps::processIdentifierForApplication("com.example.quick");
  ASSERT_TRUE(pid);
  EXPECT_EQ(plat::apps::displayIdentifiersForProcess(*pid), std::vector<std::string>{"com.example.quick"});
  ASSERT_TRUE(plat::testing::runMainUntil([] { return !plat::apps::processIdentifierForApplication("com.example.quick"); }));

  std::vector<std::pair<int, int>> states;  // (raw state, pid)
  plat::apps::drainEvents(
      plat::apps::kStateChangedNotification,
      [&](const plat::ValueRef& event) {
        int64_t state = 0, eventPid = 0;
        event->entry(plat::apps::kStateKey)->numberAs(state);
        event->entry(plat::apps::kProcessIdKey)->numberAs(eventPid);
        states.emplace_back(int(state), int(eventPid));
      },
      nullptr);
  EXPECT_EQ(states, (std::vector<std::pair<int, int>>{{plat::apps::kRawStateBackgroundRunning, *pid},
                                                      {plat::apps::kRawStateTerminated, *pid}}));
  EXPECT_EQ(plat::apps::acquireProcessAssertion(*pid, 1, 2, "late"), 0u);  // reaped: no such process
}

}  // namespace
