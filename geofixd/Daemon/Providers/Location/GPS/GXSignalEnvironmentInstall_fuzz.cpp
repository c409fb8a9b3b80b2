// Arbitrary bytes as a downloaded grid, behind its gunzip: the unpacking
// stops at the largest grid a header can describe, a grid whose size or CRC
// does not match is not installed, and an installed one answers lookups.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"
#include "platform/testing/TempPattern.h"

namespace {
std::string tempPath(const char* name) {
  std::string templ = plat::testing::tempPattern("gx_sef_install_fuzz_XXXXXX");
  const int fd = ::mkstemp(templ.data());
  if (fd >= 0) ::close(fd);
  ::unlink(templ.c_str());
  return templ + name;
}
void removeFiles();
const std::string& downloaded() {
  static const std::string& path = *new std::string(tempPath(".gz"));  // outlives the exit handler
  return path;
}
const std::string& target() {
  static const std::string& path = *[] {
    auto* p = new std::string(tempPath(".bin"));  // outlives the exit handler
    std::atexit(removeFiles);
    return p;
  }();
  return path;
}
void removeFiles() {
  std::remove(downloaded().c_str());
  std::remove(target().c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using DM = GXSignalEnvironmentDataManager;
  const std::string& downloaded = ::downloaded();
  const std::string& target = ::target();
  if (FILE* out = std::fopen(downloaded.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  std::remove(target.c_str());
  const bool installed = DM::installGrid(downloaded, target);
  if (installed != (::access(target.c_str(), F_OK) == 0)) __builtin_trap();
  if (::access((target + ".unzip").c_str(), F_OK) == 0) __builtin_trap();
  if (!installed) return 0;
  if (!DM::checkGrid(target)) __builtin_trap();
  bool needsDownload = false;
  const int type = DM::GetSignalEnvironment(40.5, 5, target, needsDownload, 0);
  if (type < 0 || type > 3) __builtin_trap();
  return 0;
}
