/*
 * Exercises the event spool, the recorded application states and the registry lookups against real
 * files under a platform root held by the fixture. The event tests post through postEvent or place
 * files in the spool by hand, then drain or inspect the folders. The registry tests lay out bundle
 * folders with writeInfo and query them. Since the spool and state paths are fixed below the root,
 * the tests rely on each having a root of its own.
 */
#include "platform/apps/AppEvents.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/apps/AppRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Value;
using plat::ValueRef;

// Makes the folder with its parents and writes the dictionary as an XML Info.plist. A failed
// encode marks the test as failed but returns from this helper only; the calling test goes on.
void writeInfo(const std::string& folder, ValueRef info) {
  std::filesystem::create_directories(folder);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Xml, bytes));
  std::ofstream(folder + "/Info.plist", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

class AppsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this member is set up before the test body
  // and torn down after it.
  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(AppsTest, EventsDrainInOrderAndBadFilesAreReported) {
  for (int i = 0; i < 3; ++i) {
    ValueRef ids = Value::array();
    ids->append(Value::string("com.example." + std::to_string(i)));
    ASSERT_TRUE(plat::apps::postEvent(plat::apps::kApplicationRegistered,
                                      Value::dictionary({{plat::apps::kBundleIdsKey, ids}})).ok());
  }
  // One notification per event: the count rises with each post, although no drain has run in
  // between.
  EXPECT_EQ(plat::SystemNotificationCenter::shared().record(plat::apps::kApplicationRegistered)->postCount, 3u);
  // A foreign file in the spool: reported and removed, the rest still flows.
  std::string folder = root_.path("/run/apps/spool/") +
                       plat::SystemNotificationCenter::fileNameFor(plat::apps::kApplicationRegistered);
  // The all-zero stamp sorts ahead of the three real events, so they can arrive only if the drain
  // carries on past a bad file.
  std::ofstream(folder + "/00000000000000000000-1-0.plist") << "garbage";

  std::vector<std::string> seen;
  std::vector<std::string> errors;
  size_t n = plat::apps::drainEvents(
      plat::apps::kApplicationRegistered,
      [&](const ValueRef& d) { seen.push_back(d->entry("bundleIDs")->elements()[0]->str()); },
      [&](const std::string& e) { errors.push_back(e); });
  // Four files were read but three held a dictionary, and the count covers payloads handed on, not
  // files removed.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"com.example.0", "com.example.1", "com.example.2"}));
  EXPECT_EQ(errors.size(), 1u);
  // Nothing is left, so the garbage file was removed as well. Null handlers are allowed.
  EXPECT_EQ(plat::apps::drainEvents(plat::apps::kApplicationRegistered, nullptr, nullptr), 0u);
  // An array is a valid property-list value but not a dictionary, so the post is refused before
  // anything is written.
  EXPECT_FALSE(plat::apps::postEvent(plat::apps::kApplicationRegistered, Value::array()).ok());
}

// An event posted before the clock was set back an hour still waits in the spool, its name an hour ahead of now:
// the removal posted after it drains after it.
TEST_F(AppsTest, AnEventPostedAfterTheClockWentBackDrainsAfterThoseWaiting) {
  auto registered = [](const char* id) {
    ValueRef ids = Value::array();
    ids->append(Value::string(id));
    return Value::dictionary({{plat::apps::kBundleIdsKey, ids}});
  };
  // Made by hand because the waiting file must be in place before the first postEvent, which would
  // otherwise create the folder.
  const std::string folder = *plat::apps::makeSpoolFolder(plat::apps::kApplicationRegistered);
  const auto ahead = std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1);
  char name[64];
  // The name follows postEvent's pattern, with the time padded to 20 digits; with fewer digits
  // postingStamp would pass over it.
  std::snprintf(name, sizeof name, "/%020lld-1-0.plist",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(ahead).count()));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*registered("com.example.installed"), plat::plist::Format::Binary, bytes));
  std::ofstream(folder + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The clock is about an hour below the waiting stamp, so this event is named with that stamp
  // plus one nanosecond.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kApplicationRegistered, registered("com.example.removed")).ok());
  std::vector<std::string> seen;
  // With no error handler, an unreadable file would show up as an entry missing from the list.
  plat::apps::drainEvents(
      plat::apps::kApplicationRegistered,
      [&](const ValueRef& d) { seen.push_back(d->entry("bundleIDs")->elements()[0]->str()); }, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"com.example.installed", "com.example.removed"}));
}

// Every drainer takes what the spool holds as the daemon's own events (an
// application installed, removed, quit): a poster's umask opens none of the
// folders to other users' files.
TEST_F(AppsTest, TheSpoolIsMadeClosedToOtherUsersWhateverTheUmask) {
  // A umask of 0 takes no bits away, so any looser mode asked for at creation would show. It
  // applies to the whole process and is therefore put back before the first assertion can leave
  // the test.
  const mode_t old = ::umask(0);
  // The payload has no state, so nothing is recorded and the post comes down to the folders and
  // the spool file.
  const plat::Status posted =
      plat::apps::postEvent(plat::apps::kStateChangedNotification,
                            Value::dictionary({{plat::apps::kDisplayIdKey, Value::string("a")}}));
  ::umask(old);
  ASSERT_TRUE(posted.ok()) << posted.toString();
  const std::string apps = root_.path("/run/apps");
  for (const std::string& folder :
       {apps, apps + "/spool",
        apps + "/spool/" + plat::SystemNotificationCenter::fileNameFor(plat::apps::kStateChangedNotification)}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask 07777 also covers the set-user, set-group and sticky bits, so a stray one of those
    // fails the test too.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
  }
}

// Whoever made the run folder's apps folder first owns it, and a poster
// running as root must not make a file wherever a link there points.
TEST_F(AppsTest, TheStateLockIsNeverOpenedThroughALink) {
  // The apps folder has to exist before the link can be put in it.
  ASSERT_TRUE(plat::apps::makeSpoolFolder(plat::apps::kStateChangedNotification).ok());
  // Left uncreated on purpose: opening the link with O_CREAT and following it would bring this
  // file into being.
  const std::string target = root_.path("/elsewhere");
  std::filesystem::create_symlink(target, root_.path("/run/apps/state.lock"));
  // Both the state and the display identifier are needed, or postEvent would skip the record and
  // never reach the lock.
  const plat::Status posted =
      plat::apps::postEvent(plat::apps::kStateChangedNotification,
                            Value::dictionary({{plat::apps::kStateKey, Value::int32(plat::apps::kRawStateForegroundRunning)},
                                               {plat::apps::kDisplayIdKey, Value::string("a")}}));
  EXPECT_FALSE(posted.ok());
  // symlink_status looks at the name itself without following it, so anything at all created there
  // is noticed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
}

TEST_F(AppsTest, StateEventsAreRecorded) {
  // Before any event the state is absent, which differs from a recorded state of some value.
  EXPECT_FALSE(plat::apps::recordedState("com.example.maps"));
  ValueRef event = Value::dictionary({{plat::apps::kStateKey, Value::int32(plat::apps::kRawStateBackgroundRunning)},
                                      {plat::apps::kProcessIdKey, Value::int32(77)},
                                      {plat::apps::kDisplayIdKey, Value::string("com.example.maps")}});
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification, event).ok());
  EXPECT_EQ(plat::apps::recordedState("com.example.maps"), plat::apps::kRawStateBackgroundRunning);
  // Asked for a process, the state holds for the process the event named only.
  EXPECT_EQ(plat::apps::recordedStateOfProcess("com.example.maps", 77), plat::apps::kRawStateBackgroundRunning);
  // The bundle matches but process 78 is not the one recorded, so there is no answer.
  EXPECT_FALSE(plat::apps::recordedStateOfProcess("com.example.maps", 78));
  // An event without a process records the application's state for no process.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification,
                                    Value::dictionary({{plat::apps::kStateKey, Value::int32(plat::apps::kRawStateForegroundRunning)},
                                                       {plat::apps::kDisplayIdKey, Value::string("com.example.maps")}}))
                  .ok());
  EXPECT_EQ(plat::apps::recordedState("com.example.maps"), plat::apps::kRawStateForegroundRunning);
  // The second event replaced the whole record, so process 77 from the first one is gone rather
  // than paired with the new state.
  EXPECT_FALSE(plat::apps::recordedStateOfProcess("com.example.maps", 77));
}

// Lays out an application, an extension inside it, a folder without an Info.plist and two location
// bundles, then checks that each lookup finds its own kind.
TEST_F(AppsTest, RegistryFindsApplicationsExtensionsAndBundles) {
  writeInfo(root_.path("/Applications/Maps.app"),
            Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps")},
                               {"ApplicationType", Value::string("User")}}));
  writeInfo(root_.path("/Applications/Maps.app/PlugIns/Watch.appex"),
            Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps.watch")},
                               {"PluginProtocol", Value::string("com.zarvo.wristkit")}}));
  std::filesystem::create_directories(root_.path("/Applications/Broken.app"));
  // B is made before A, while the result below is expected in name order, so creation order cannot
  // pass for sorting.
  writeInfo(root_.path("/System/Library/LocationBundles/B.bundle"), Value::dictionary());
  writeInfo(root_.path("/System/Library/LocationBundles/A.bundle"), Value::dictionary());

  auto app = plat::apps::findApplication("com.example.maps");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundlePath, root_.path("/Applications/Maps.app"));
  EXPECT_EQ(app->type, "User");
  EXPECT_FALSE(plat::apps::isApplicationInstalled("com.example.gone"));
  auto plugin = plat::apps::findPlugin("com.example.maps.watch");
  ASSERT_TRUE(plugin);
  // The extension's own property list names no container; the identifier has to come from the
  // Maps.app around it.
  EXPECT_EQ(plugin->containingBundleId, "com.example.maps");
  EXPECT_EQ(plugin->protocol, "com.zarvo.wristkit");
  // The trailing slash is deliberate: the same folder must be found with it.
  ASSERT_TRUE(plat::apps::findPluginAtPath(root_.path("/Applications/Maps.app/PlugIns/Watch.appex/")));
  EXPECT_EQ(plat::apps::locationBundlePaths(),
            (std::vector<std::string>{root_.path("/System/Library/LocationBundles/A.bundle"),
                                      root_.path("/System/Library/LocationBundles/B.bundle")}));
}

// The check has three answers: true, false, and no value when the applications could not be read.
// A caller can thus tell a missing application from a failed look.
TEST_F(AppsTest, AnApplicationNotFoundIsUnknownWhileTheApplicationsCannotBeRead) {
  // No folder at all: nothing is installed.
  EXPECT_EQ(plat::apps::checkApplicationInstalled("com.example.maps"), std::optional<bool>(false));
  writeInfo(root_.path("/Applications/Maps.app"),
            Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps")}}));
  // A bundle without a readable property list is no application.
  std::filesystem::create_directories(root_.path("/Applications/Empty.app"));
  std::filesystem::create_directories(root_.path("/Applications/Broken.app"));
  // Two ways to be unreadable: here the file holds text that is no property list, and in Odd.app a
  // folder stands in the file's place.
  std::ofstream(root_.path("/Applications/Broken.app/Info.plist")) << "not a property list";
  std::filesystem::create_directories(root_.path("/Applications/Odd.app/Info.plist"));
  // Nor one whose Info.plist is a link out of it (its maker may point it at a
  // file only the reader may read); that says nothing unknown either.
  std::filesystem::create_directories(root_.path("/Applications/Linked.app"));
  std::filesystem::create_symlink(root_.path("/Applications/Maps.app/Info.plist"),
                                  root_.path("/Applications/Linked.app/Info.plist"));
  EXPECT_EQ(plat::apps::checkApplicationInstalled("com.example.maps"), std::optional<bool>(true));
  // A definite false although four bundles yielded no identifier: damage inside a bundle does not
  // make the answer unknown.
  EXPECT_EQ(plat::apps::checkApplicationInstalled("com.example.gone"), std::optional<bool>(false));
  auto maps = plat::apps::findApplication("com.example.maps");
  ASSERT_TRUE(maps);
  // Linked.app points at the same property list, so a followed link could have given its path
  // instead.
  EXPECT_EQ(maps->bundlePath, root_.path("/Applications/Maps.app"));
  // Out of descriptors, neither the folder nor a bundle can be read.
  std::optional<bool> installed;
  std::optional<bool> gone;
  // The results are carried out through captured variables and checked afterwards, when
  // descriptors are available again.
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] {
    installed = plat::apps::checkApplicationInstalled("com.example.maps");
    gone = plat::apps::checkApplicationInstalled("com.example.gone");
  }));
  // Even the installed application is unknown here, as true also needs its property list to be
  // read.
  EXPECT_EQ(installed, std::nullopt);
  EXPECT_EQ(gone, std::nullopt);
}

}  // namespace
