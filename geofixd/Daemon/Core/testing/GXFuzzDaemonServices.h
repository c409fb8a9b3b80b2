// For fuzz targets whose inputs reach services the daemon vends: the
// daemon's service classes, on a temporary root of the process's own
// (PLATFORM_ROOT), set up once per process and removed at exit. Services
// still running at exit may write into the root after it was removed, so
// each process first removes the roots of processes that are gone.
//
//   GXFuzzUseDaemonServices("gx_port_server_fuzz.");
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonServices.h"

inline void GXFuzzUseDaemonServices(const char* rootPrefix) {
  static const std::string* root = [rootPrefix] {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(rootPrefix, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + std::strlen(rootPrefix), nullptr, 10);
      if (pid <= 0 || pid == getpid()) continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
    auto* made = new std::string((fs::temp_directory_path() / (rootPrefix + std::to_string(getpid()))).string());
    fs::remove_all(*made, error);
    if (!fs::create_directory(*made)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*root, ignored);
    });
    setenv("PLATFORM_ROOT", made->c_str(), 1);
    GXDaemonServices::registerClasses();
    return made;
  }();
  (void)root;
}
