// plat::apps registry: our stand-in for the platform's application registry
// and home screen queries.
//
// Linux has no application registry, so installed applications are bundle
// folders under the root:
//   <root>/Applications/<any>.app/Info.plist            an application
//   <root>/Applications/<any>.app/PlugIns/<any>.appex/Info.plist   its extensions
//   <root>/System/Library/LocationBundles/<any>.bundle/Info.plist  location bundles
// Info.plist keys of ours: "BundleIdentifier" (string, required for
// applications and extensions), "ApplicationType" ("System", "User",
// "Internal"), "DisplayName" (string), "PluginProtocol" (string, extensions).
// An extension's identifier lies under its application's
// ("<application id>.<name>"); an extension declaring another is no extension.
// Every query scans the folders anew (installs and removals are seen at
// once); unreadable Info.plist files are skipped, and
// checkApplicationInstalled tells when that leaves an answer unknown.
// Thread-safe: no state.
//
// Application state (which application runs in the foreground) is what the
// last state event said (AppEvents.h): the file <root>/run/apps/state.plist,
// { bundle identifier: { "State": raw state, "ProcessID": the event's pid } },
// kept by postEvent.
//
//   if (auto app = plat::apps::findApplication("com.example.maps")) open(app->bundlePath);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::apps {

inline constexpr const char* kApplicationsPath = "/Applications";
inline constexpr const char* kLocationBundlesPath = "/System/Library/LocationBundles";

// Raw application states, as the home screen reports them.
enum RawState : int {
  kRawStateUnknown = 0,
  kRawStateTerminated = 1,
  kRawStateBackgroundTaskSuspended = 2,
  kRawStateBackgroundRunning = 4,
  kRawStateForegroundRunning = 8,
  kRawStateProcessServer = 16,
  kRawStateForegroundRunningObscured = 32,
};
// The state's name ("BackgroundTaskSuspended"), or its number when it is none
// of the above.
std::string describeRawState(int state);

struct ApplicationRecord {
  std::string bundleId;
  std::string bundlePath;   // the .app folder
  std::string type;         // "ApplicationType", may be empty
  std::string displayName;  // "DisplayName", may be empty
};

struct PluginRecord {
  std::string identifier;
  std::string bundlePath;          // the .appex folder
  std::string containingBundleId;  // the application holding it
  std::string protocol;            // "PluginProtocol", may be empty
};

std::optional<ApplicationRecord> findApplication(std::string_view bundleId);
bool isApplicationInstalled(std::string_view bundleId);
// The same, when it can be told: nullopt when the application was not found
// and the applications folder, or a bundle's Info.plist, is there but could
// not be read (no descriptor left, an I/O error), so it may be installed.
std::optional<bool> checkApplicationInstalled(std::string_view bundleId);
std::optional<PluginRecord> findPlugin(std::string_view identifier);
// The extension whose folder is `folder` (trailing slashes ignored).
std::optional<PluginRecord> findPluginAtPath(std::string_view folder);
// The folders of <root>/System/Library/LocationBundles, sorted.
std::vector<std::string> locationBundlePaths();
inline constexpr const char* kRecordedStateKey = "State";
inline constexpr const char* kRecordedProcessIdKey = "ProcessID";

// The raw state the last state event recorded for the application; nullopt
// when none was recorded.
std::optional<int> recordedState(std::string_view bundleId);
// The same, only when that event was about process `pid`: another process of
// the application (a second instance, one of its extensions) is not in the
// state its application was last reported in.
std::optional<int> recordedStateOfProcess(std::string_view bundleId, int pid);

}  // namespace plat::apps
