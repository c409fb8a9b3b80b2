/*
 * Starts an installed bundle's program, follows the child until it exits and keeps the process
 * assertion records. launchApplication checks the bundle, spawns, enters the pid in a table, posts
 * the running event and only then arms the exit watch. The exit leads to reap(), through that
 * watch or a waiting thread, which takes the entry out and posts the terminated event. The lookups
 * by bundle or pid read the same table, so they know a child only while its entry is there.
 */
#include "platform/apps/AppLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/apps/Spawn.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/json/Json.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/syslog/Syslog.h"

namespace plat::apps {
namespace {

// One launched child from spawn to reap. The entry owns pidfd, which reap() closes; -1 means none
// was opened.
struct Running {
  std::string bundleId;
  std::shared_ptr<RunLoopFdWatch> watch;
  int pidfd = -1;
};

// Guards both maps and the counter below. It is not held while events are posted or a watch is
// invalidated.
std::mutex gMutex;
std::map<int, Running> gRunning;
std::map<uint64_t, ProcessAssertion> gAssertions;
// Starts at 1 because acquireProcessAssertion returns 0 for a refusal.
uint64_t gNextAssertion = 1;

// Regular, not a symlink, owned by root or us, not group- or world-writable.
bool isTrusted(const std::string& path, bool directory) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  // Either write bit refuses: 0755 & 0022 is 0 and passes, 0775 & 0022 leaves 0020 and fails.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void postState(int state, int pid, const std::string& bundleId) {
  const Status posted =
      postEvent(kStateChangedNotification,
                Value::dictionary({{kStateKey, Value::int32(state)}, {kProcessIdKey, Value::int32(pid)},
                                   {kDisplayIdKey, Value::string(bundleId)}}));
  if (!posted.ok()) syslog::write(syslog::kError, "apps: state of " + bundleId + " not reported: " + posted.toString() + "\n");
}

// The first call for a pid removes its entry and a later one finds nothing and returns, so the
// wait, the close and the event happen once per launch.
void reap(int pid) {
  Running running;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    auto it = gRunning.find(pid);
    if (it == gRunning.end()) return;
    running = std::move(it->second);
    gRunning.erase(it);
  }
  if (running.watch) running.watch->invalidate();
  int status = 0;
  // The exit was seen before this call, so WNOHANG collects the child without holding up the main
  // loop.
  waitpid(pid, &status, WNOHANG);
  if (running.pidfd >= 0) close(running.pidfd);
  postState(kRawStateTerminated, pid, running.bundleId);
}

// Without a pidfd on the main loop (none could be opened or the loop could
// not copy it: out of descriptors, or a kernel without pidfd_open) a thread
// waits for the exit instead. It leaves the child unreaped, so the pid
// stays this child's until reap() takes it on the main thread.
void reapWithoutPidfd(int pid) {
  try {
    std::thread([pid] {
      siginfo_t info{};
      while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      SerialQueue::main()->async([pid] { reap(pid); });
    }).detach();
  } catch (const std::system_error&) {
    syslog::write(syslog::kError, "apps: process " + std::to_string(pid) + " cannot be waited for\n");
  }
}

}  // namespace

int launchApplication(std::string_view bundleId, const ValueRef& options) {
  std::optional<ApplicationRecord> app = findApplication(bundleId);
  if (!app) return kLaunchNotInstalled;
  ValueRef info = plist::readFile(app->bundlePath + "/Info.plist");
  ValueRef name = info ? info->entry(kExecutableKey) : nullptr;
  if (!name || !name->is(Kind::String)) return kLaunchNoExecutable;
  const std::string& file = name->str();
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) return kLaunchNoExecutable;
  std::string program = app->bundlePath + "/" + file;
  if (!isTrusted(app->bundlePath, true) || !isTrusted(program, false) || access(program.c_str(), X_OK) != 0) {
    return kLaunchUnsafe;
  }

  std::string optionsText = "{}";
  if (options) json::write(*options, optionsText);
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "PLATFORM_ROOT=" + paths::root(),
                                          std::string(kLaunchOptionsVariable) + "=" + optionsText};
  std::vector<char*> envp;
  // envp points into these strings, so environment must not grow or change until the spawn has
  // returned.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {program.data(), nullptr};

  pid_t pid = -1;
  int error = spawnProgram(pid, argv, envp.data(), {.quietStreams = true, .newSession = true});
  if (error != 0) return kLaunchFailed;

  // A pidfd turns readable when its process exits, even if that happened before the watch was
  // armed. On failure this is -1 and the entry gets no watch.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  {
    std::lock_guard<std::mutex> guard(gMutex);
    Running& running = gRunning[pid];
    running.bundleId = app->bundleId;
    running.pidfd = pidfd;
    if (pidfd >= 0) {
      running.watch = RunLoopFdWatch::create(pidfd, RunLoopFdWatch::kRead, [pid] { reap(pid); });
    }
  }
  postState(kRawStateBackgroundRunning, pid, app->bundleId);
  // The watch joins the loop only after the running event is posted; armed earlier, a program that
  // exits at once could be reported terminated first.
  std::shared_ptr<RunLoopFdWatch> watch;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    auto it = gRunning.find(pid);
    if (it != gRunning.end()) watch = it->second.watch;
  }
  if (!watch || !RunLoop::main().addFdWatch(watch)) reapWithoutPidfd(pid);
  return kLaunchAccepted;
}

std::optional<int> processIdentifierForApplication(std::string_view bundleId) {
  std::lock_guard<std::mutex> guard(gMutex);
  // The map is ordered by pid, so with two instances, say 410 and 902, the result is 410.
  for (const auto& [pid, running] : gRunning) {
    if (running.bundleId == bundleId) return pid;
  }
  return std::nullopt;
}

std::vector<std::string> displayIdentifiersForProcess(int pid) {
  std::lock_guard<std::mutex> guard(gMutex);
  auto it = gRunning.find(pid);
  if (it == gRunning.end()) return {};
  return {it->second.bundleId};
}

uint64_t acquireProcessAssertion(int pid, uint32_t flags, uint32_t reason, std::string name) {
  // Signal 0 delivers nothing and only probes the pid; a process we have no right to signal is
  // refused too. Zero and negative values would address process groups.
  if (pid <= 0 || kill(pid, 0) != 0) return 0;
  std::lock_guard<std::mutex> guard(gMutex);
  uint64_t id = gNextAssertion++;
  gAssertions[id] = ProcessAssertion{id, pid, flags, reason, std::move(name)};
  return id;
}

void releaseProcessAssertion(uint64_t id) {
  std::lock_guard<std::mutex> guard(gMutex);
  // An unknown or already released id erases nothing. reap() leaves these records alone, so they
  // last until released here.
  gAssertions.erase(id);
}

std::vector<ProcessAssertion> processAssertions() {
  std::lock_guard<std::mutex> guard(gMutex);
  std::vector<ProcessAssertion> out;
  for (const auto& [id, assertion] : gAssertions) out.push_back(assertion);
  return out;
}

}  // namespace plat::apps
