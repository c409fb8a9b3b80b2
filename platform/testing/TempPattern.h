// tempPattern: a mkdtemp/mkstemp pattern in the temporary folder (TMPDIR when
// set), so that a test run which points TMPDIR at a folder of its own finds
// everything its programs leave behind there, crashed ones' included.
//
//   std::string dir = plat::testing::tempPattern("gx_cache_bench_XXXXXX");
//   if (mkdtemp(dir.data()) == nullptr) ...
//
// scratchFileRemovedAtExit: a new empty file of that pattern, removed when the
// process exits normally (a fuzz target's one file for every input).
// scratchFolderRemovedAtExit: the same for a new empty folder, removed with
// what it holds; empty when none could be made.
//
// sharedTempPattern: a pattern in the process's one folder under /tmp that
// every user may search but not list (0711), removed with what it holds at
// exit. What a test hands to a process of another user (a root folder, a
// socket, a log folder) goes there: TMPDIR may be private (0700), which keeps
// that user out of everything below it.
//
//   plat::testing::ScopedPlatformRoot root(plat::testing::ScopedPlatformRoot::kReachableByOtherUsers);
//
// removeFoldersOfEndedProcesses: removes what lies in a folder under names
// "<prefix><pid>" or "<prefix><pid>.<anything>" whose process has ended
// (a crashed test's, a death test's child's, one a time-out killed).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat::testing {

inline std::string tempPattern(std::string_view name) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return (folder / name).string();
}

inline void removeFoldersOfEndedProcesses(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || pid == ::getpid() || (*end != '\0' && *end != '.')) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running, or not ours
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

namespace detail {
// Only by the process that made it: a forked child that exits must not take
// its parent's files along.
inline void removeAtExit(std::string path) {
  struct Paths {
    std::mutex mutex;
    std::vector<std::string> paths;
    pid_t owner = ::getpid();
  };
  // Never destroyed: the exit handler may run after static destructors.
  static Paths* paths = [] {
    auto* made = new Paths;
    std::atexit([] {
      std::lock_guard<std::mutex> lock(paths->mutex);
      if (paths->owner != ::getpid()) return;
      for (const std::string& p : paths->paths) {
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
      }
    });
    return made;
  }();
  std::lock_guard<std::mutex> lock(paths->mutex);
  paths->paths.push_back(std::move(path));
}
}  // namespace detail

inline std::string scratchFileRemovedAtExit(std::string_view pattern) {
  std::string path = tempPattern(pattern);
  const int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  detail::removeAtExit(path);
  return path;
}

inline std::string scratchFolderRemovedAtExit(std::string_view pattern) {
  std::string path = tempPattern(pattern);
  if (::mkdtemp(path.data()) == nullptr) return std::string();
  detail::removeAtExit(path);
  return path;
}

inline std::string sharedTempPattern(std::string_view name) {
  static const std::string* folder = [] {
    auto* made = new std::string("/tmp/gx_shared.XXXXXX");
    if (::mkdtemp(made->data()) == nullptr || ::chmod(made->c_str(), 0711) != 0) std::abort();
    detail::removeAtExit(*made);
    return made;
  }();
  return *folder + "/" + std::string(name);
}

}  // namespace plat::testing
