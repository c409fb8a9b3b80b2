// tempPattern: a mkdtemp/mkstemp pattern in the temporary folder (TMPDIR when
// set), so that a test run which points TMPDIR at a folder of its own finds
// everything its programs leave behind there, crashed ones' included.
//
//   std::string dir = plat::testing::tempPattern("gx_cache_bench_XXXXXX");
//   if (mkdtemp(dir.data()) == nullptr) ...
//
// scratchFileRemovedAtExit: a new empty file of that pattern, removed when the
// process exits normally (a fuzz target's one file for every input).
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

inline std::string scratchFileRemovedAtExit(std::string_view pattern) {
  struct Files {
    std::mutex mutex;
    std::vector<std::string> paths;
  };
  // Never destroyed: the exit handler may run after static destructors.
  static Files* files = [] {
    auto* f = new Files;
    std::atexit([] {
      std::lock_guard<std::mutex> lock(files->mutex);
      for (const std::string& p : files->paths) std::remove(p.c_str());
    });
    return f;
  }();
  std::string path = tempPattern(pattern);
  const int fd = ::mkstemp(path.data());
  if (fd >= 0) ::close(fd);
  std::lock_guard<std::mutex> lock(files->mutex);
  files->paths.push_back(path);
  return path;
}

}  // namespace plat::testing
