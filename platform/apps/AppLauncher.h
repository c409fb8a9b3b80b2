// plat::apps launcher: our stand-in for the home screen's launching of
// applications and its process assertions.
//
// A bundle's Info.plist may name its program under "Executable" (ours): a
// plain file name inside the bundle folder. A launch starts that program as
// this process's own user, never through a shell: the program path as the
// only argument, a new session, standard streams on /dev/null and a fixed
// environment (PATH, PLATFORM_ROOT, and kLaunchOptionsVariable holding the
// launch options as JSON). Applications launched "suspended" still run:
// Linux suspends nothing. The bundle folder and the program must be regular
// (no symlink), owned by root or by this process's user and not group- or
// world-writable; any other bundle is refused and nothing runs.
//
// A launched program is reported as the state event BackgroundRunning (raw
// state 4) with its pid (AppEvents.h), reaped through a pidfd on the main run
// loop (where no pidfd can be had, a thread waits for the exit and hands the
// reaping to the main queue) and then reported Terminated (raw state 1).
// Process assertions are in-process records (pid, flags, reason, name) that
// tests read.
//
//   int result = plat::apps::launchApplication("com.example.maps", options);
//   if (result == plat::apps::kLaunchAccepted) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat::apps {

inline constexpr const char* kExecutableKey = "Executable";
inline constexpr const char* kLaunchOptionsVariable = "PLATFORM_LAUNCH_OPTIONS";

enum LaunchResult : int {
  kLaunchAccepted = 0,
  kLaunchNotInstalled = 1,
  kLaunchNoExecutable = 2,  // no "Executable", or not a plain name
  kLaunchUnsafe = 3,        // a symlink, a missing file, or writable by others
  kLaunchFailed = 4,        // the process could not be started
};

int launchApplication(std::string_view bundleId, const ValueRef& options);

// The pid of a running application this process launched; nullopt when none.
std::optional<int> processIdentifierForApplication(std::string_view bundleId);
// The bundle identifiers of a pid this process launched (empty when none).
std::vector<std::string> displayIdentifiersForProcess(int pid);

struct ProcessAssertion {
  uint64_t id = 0;
  int pid = -1;
  uint32_t flags = 0;
  uint32_t reason = 0;
  std::string name;
};
// 0 when refused (pid not above 0 or no such process).
uint64_t acquireProcessAssertion(int pid, uint32_t flags, uint32_t reason, std::string name);
void releaseProcessAssertion(uint64_t id);
std::vector<ProcessAssertion> processAssertions();

}  // namespace plat::apps
