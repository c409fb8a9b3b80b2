// Grid lookups per second as the provider makes them, one per fix (open,
// the 132-byte header, one byte, close), beside their floor in the same run:
// a bare loop of the same system calls (open, fstat, one read of the header
// region, one pread, close). A lookup in the grid mapped once (mmap) is the
// ceiling that a lookup keeping the file open could reach. STATUS records
// are off, as in a daemon logging at its default level.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentDataManager.h"
#include "geofixd/Daemon/Providers/Location/GPS/testing/GXSignalEnvironmentGrids.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "platform/testing/TempPattern.h"

namespace {

using DM = GXSignalEnvironmentDataManager;

struct Grid {
  Grid() {
    std::string pattern = plat::testing::tempPattern("gx_sef_bench_XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    path = dir + "/gxsef.bin";
    gx::testing::writeGrid(path, "g.sef_file([(45.0, 5.0, 2)], min_lat=-60, max_lat=85)");
    GXLog::instance()->resetForTesting();
    auto s = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    s->defaults().set("LogFileLevel", 1);
    s->defaults().set("LogBufferLevel", -1);
    s->defaults().set("LogConsoleLevel", -1);
    s->defaults().set("LogFile", dir + "/bench.log");
    GXLog::instance()->setSettings(s);
  }
  ~Grid() { std::filesystem::remove_all(dir); }
  std::string dir, path;
};

Grid& grid() {
  static Grid g;
  return g;
}

// The byte of (45, 5) in the grid above: header at 0, cell index / 2 after it.
off_t cellByte() {
  int64_t index = 0;
  DM::cellIndex(45.0, 5.0, -60, 85, index);
  return static_cast<off_t>(DM::kHeaderLength + index / 2);
}

void BM_GridLookup(benchmark::State& state) {
  const std::string& path = grid().path;
  for (auto _ : state) {
    bool needsDownload = true;
    benchmark::DoNotOptimize(DM::GetSignalEnvironment(45.0, 5.0, path, needsDownload, 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridLookup);

void BM_GridLookupFloorSyscalls(benchmark::State& state) {
  const std::string& path = grid().path;
  const off_t at = cellByte();
  uint8_t header[DM::kMagicSearchLength - 1 + DM::kHeaderLength];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    benchmark::DoNotOptimize(::read(fd, header, sizeof header));
    uint8_t byte = 0;
    benchmark::DoNotOptimize(::pread(fd, &byte, 1, at));
    ::close(fd);
    benchmark::DoNotOptimize(byte);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridLookupFloorSyscalls);

void BM_GridLookupMappedCeiling(benchmark::State& state) {
  const std::string& path = grid().path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  ::fstat(fd, &info);
  void* map = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  const auto* bytes = static_cast<const uint8_t*>(map);
  for (auto _ : state) {
    int64_t index = 0;
    DM::cellIndex(45.0, 5.0, -60, 85, index);
    const uint8_t byte = bytes[DM::kHeaderLength + static_cast<size_t>(index / 2)];
    benchmark::DoNotOptimize(index % 2 == 0 ? byte & 0x0F : byte >> 4);
  }
  ::munmap(map, static_cast<size_t>(info.st_size));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GridLookupMappedCeiling);

}  // namespace
