// Arbitrary bytes as the signal environment grid: every lookup answers a
// known type or 0, whatever the header says, and reads inside the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"
#include "platform/testing/TempPattern.h"

namespace {
void removeFile();
const std::string& grid() {
  static const std::string& path = *[] {
    std::string templ = plat::testing::tempPattern("gx_sef_fuzz_XXXXXX");
    const int fd = ::mkstemp(templ.data());
    if (fd >= 0) ::close(fd);
    auto* p = new std::string(templ);  // outlives the exit handler
    std::atexit(removeFile);
    return p;
  }();
  return path;
}
void removeFile() { std::remove(grid().c_str()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = grid();
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  const double points[][2] = {{40.5, 5}, {40.0, 0}, {40.95, -0.05}, {-60, 180}, {0, 1619.9}, {89.99, -1620}};
  for (const auto& p : points) {
    bool needsDownload = false;
    const int type = GXSignalEnvironmentDataManager::GetSignalEnvironment(p[0], p[1], path, needsDownload, 0);
    if (type < 0 || type > 3) __builtin_trap();
  }
  return 0;
}
