// Arbitrary bytes as a downloaded availability file, behind its gunzip: the
// unpacking stops at 2 MiB, a file whose CRC does not match is not kept, and
// the lookup of a kept file reads inside it, whatever its header says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"
#include "platform/testing/TempPattern.h"

namespace {
// A name of this process's own beside an unused temporary file.
std::string tempPath(const char* name) {
  std::string templ = plat::testing::tempPattern("gx_avl_fuzz_XXXXXX");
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
    auto* p = new std::string(tempPath(".avl"));  // outlives the exit handler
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
  const std::string& downloaded = ::downloaded();
  const std::string& target = ::target();
  if (FILE* out = std::fopen(downloaded.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  std::remove(target.c_str());
  using DEM = GXDigitalElevationModel;
  const bool kept = DEM::unpackAvailabilityFile(downloaded, target);
  if (kept != DEM::fileExists(target)) __builtin_trap();
  if (!kept) return 0;
  if (!DEM::checkAvlCRC(target)) __builtin_trap();
  const double points[][2] = {{37.26, -122.04}, {-89.95, 179.95}, {0, 0}, {89.99, -0.01}, {45, 540}};
  for (const auto& p : points) {
    bool needsDownload = false;
    DEM::readAvailabilityBit(target, p[0], p[1], 0, needsDownload);
  }
  return 0;
}
