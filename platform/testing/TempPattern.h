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
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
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

namespace detail {
inline void removeAtExit(std::string path) {
  struct Paths {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  // Never destroyed: the exit handler may run after static destructors.
  static Paths* paths = [] {
    auto* made = new Paths;
    std::atexit([] {
      std::lock_guard<std::mutex> lock(paths->mutex);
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

}  // namespace plat::testing
