// One root folder (PLATFORM_ROOT) for the whole process, for fuzz targets:
// made at the first call as <TMPDIR>/<prefix><pid>, removed at exit. Work
// still running at exit may write into it after it was removed, so the first
// call also removes the roots of processes that are gone. Its path stays the
// same for the process: setenv keeps every value it was ever given, so a new
// root per input would grow the heap at each input, which libFuzzer takes for
// a leak and checks with a full scan of the heap.
//
//   const std::string& root = plat::testing::useProcessPlatformRoot("gx_port_server_fuzz.");
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing/TempPattern.h"

namespace plat::testing {

inline const std::string& useProcessPlatformRoot(const char* prefix) {
  static const std::string* root = [prefix] {
    namespace fs = std::filesystem;
    std::error_code error;
    removeFoldersOfEndedProcesses(fs::temp_directory_path(), prefix);
    auto* made = new std::string((fs::temp_directory_path() / (prefix + std::to_string(getpid()))).string());
    fs::remove_all(*made, error);
    if (!fs::create_directory(*made)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*root, ignored);
    });
    setenv("PLATFORM_ROOT", made->c_str(), 1);
    return made;
  }();
  return *root;
}

}  // namespace plat::testing
