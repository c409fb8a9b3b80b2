// Tile file base speed, each beside its floor in the same run:
// - a headers-only walk of 200 tiles beside reading their first 204 bytes
//   (the header section) with pread;
// - a 10 MB gzip tile from a loopback HTTPS server into its set (download,
//   gunzip, header and version check, rename) beside
//   `curl -s URL | gzip -dc > file`.
// Fixture tiles come from the project's independent writer (tests/tile_container.py).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestCellTile.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;

using CellTile = GXTestCellTile;

// The fixed seed makes the same body on every run, and random bytes hardly compress, so a gzip
// tile stays about as large as bodyBytes. With bodyBytes 0 the file is the header alone. The
// script sits inside double quotes on the command line and therefore uses only single quotes
// itself.
void writeTile(const std::string& path, size_t bodyBytes, bool gzip) {
  const std::string script = "import random, gzip, sys; sys.path.insert(0, '" + plat::testing::sourceDir() +
                             "/tests'); import tile_container as tc; body = random.Random(7).randbytes(" +
                             std::to_string(bodyBytes) + "); data = tc.tile_header() + (tc.section(3, 0, len(body))"
                             " + body if body else b''); open('" + path + "', 'wb').write(gzip.compress(data, 6) if " +
                             (gzip ? "True" : "False") + " else data)";
  plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
}

// Member order matters: dir is built from root and set from dir.
struct Setup {
  plat::testing::ScopedPlatformRoot root;
  std::string dir = root.root() + "/tiles_cell";
  GXTilesSet set{GXTilesManager_Type::kTileTypeGsm, dir, ""};
  Setup() {
    fs::create_directories(dir);
    GXTilesSet::registerTilesSet(&set);
  }
};

// Created on first call and never deleted, so the registered set outlives the tiles and the
// cleanup that runs at exit.
Setup& setup() {
  static Setup* s = new Setup();
  return *s;
}

// Python runs once for the first tile; the other 199 are plain copies with the same content. The
// list is built on the first call and shared by both header benchmarks.
std::vector<std::string> headerTiles() {
  static std::vector<std::string> paths = [] {
    std::vector<std::string> made;
    const std::string first = setup().dir + "/w00000000";
    writeTile(first, 4096, false);
    made.push_back(first);
    for (int i = 1; i < 200; ++i) {
      // Adding 10000000 and dropping the leading 1 pads with zeros: i = 7 gives w0000007.
      made.push_back(setup().dir + "/w" + std::to_string(10000000 + i).substr(1));
      fs::copy_file(first, made.back(), fs::copy_options::overwrite_existing);
    }
    return made;
  }();
  return paths;
}

// Opens and closes each file as the walk must, so the difference between the two is the cost of
// parsing. A short read counts as a failure.
void BM_Pread204Of200Tiles(benchmark::State& state) {
  const std::vector<std::string> paths = headerTiles();
  char buffer[204];
  for (auto _ : state) {
    for (const std::string& p : paths) {
      int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::pread(fd, buffer, sizeof buffer, 0) != static_cast<ssize_t>(sizeof buffer)) {
        state.SkipWithError("pread failed");
      }
      ::close(fd);
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_Pread204Of200Tiles);

// A new tile for each file keeps state from carrying over, and puts its construction inside the
// measured time.
void BM_HeadersOnlyWalkOf200Tiles(benchmark::State& state) {
  const std::vector<std::string> paths = headerTiles();
  GXTileFile::TraverseDetails details;
  details.message = "benchmark";
  details.isHeadersOnly = true;
  for (auto _ : state) {
    for (const std::string& p : paths) {
      CellTile tile;
      if (!tile.readTileFileByFileName(p.c_str(), details)) state.SkipWithError("walk failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_HeadersOnlyWalkOf200Tiles);

// The tile must be written before the server starts, since the server is given its path. It lies
// one level above the set's directory, outside the set. The server is declared last and so is
// destroyed before the certificates.
struct Download {
  plat::testing::TestCertificates certs;
  std::string gz = setup().dir + "/../big.gz";
  std::unique_ptr<plat::testing::HttpsTestServer> server;
  Download() {
    writeTile(gz, 10u * 1000 * 1000, true);
    const char* bin = std::getenv("GX_BINARY_DIR");
    // Without the variable, the build directory is taken to be two levels above the running
    // program: /b/bench/x gives /b.
    fs::path tool = bin != nullptr ? fs::path(bin) / "tests/tools/gx_https_bench_server"
                                   : fs::read_symlink("/proc/self/exe").parent_path().parent_path() /
                                         "tests/tools/gx_https_bench_server";
    server = std::make_unique<plat::testing::HttpsTestServer>(
        certs.server("IP:127.0.0.1"), "", std::vector<std::string>{"--file", gz}, tool.string());
    // The download request has to accept the test server's certificate; curl is given the same
    // authority on its command line.
    plat::testing::installTrustAnchors(certs.ca());
  }
};

// The exit handler calls this function again and gets the pointer already made, as a plain pointer
// is still readable at exit.
Download& download() {
  static Download* d = [] {
    auto* made = new Download();
    std::atexit([] { delete &download(); });  // stops the server process
    return made;
  }();
  return *d;
}

// The shell reports the status of gzip, the last command in the pipe. Bytes are counted at
// compressed size here and in the download benchmark, so the two rates compare directly.
void BM_CurlPipeGunzip10MB(benchmark::State& state) {
  Download& d = download();
  const std::string out = setup().dir + "/piped";
  const std::string command = "curl -s --cacert '" + d.certs.ca() + "' '" + d.server->url("/tile.gz") +
                              "' | gzip -dc > '" + out + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl | gzip failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(d.gz)));
  fs::remove(out);
}
// The work is done in child processes, which this process's CPU time would miss, so wall time is
// used.
BENCHMARK(BM_CurlPipeGunzip10MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// One request serves all iterations, while each iteration has its own tile and promise. The
// request is created, started and destroyed inside the silo.
void BM_TileDownload10MBIntoItsSet(benchmark::State& state) {
  Download& d = download();
  auto silo = GXDispatchSilo::create("GXTileBenchmarkSilo");
  // The callback receives the address of this pointer, not of a promise, so each iteration can aim
  // the same request at its own promise. It must be set before the download starts.
  std::promise<bool>* done = nullptr;
  std::unique_ptr<GXFileDownloadHttp> request;
  silo->sync([&] {
    request = std::make_unique<GXFileDownloadHttp>(
        silo, [](GXFileDownload*, bool ok, void* p) { (*static_cast<std::promise<bool>**>(p))->set_value(ok); },
        &done, true);
  });
  const std::string serverUrl = d.server->url("");
  for (auto _ : state) {
    CellTile tile;
    // The id has to match the header in the served file, because a download carrying another
    // tile's header is refused.
    tile.tileId.tileX = 3456789;
    tile.tileId.tileY = 1234567;
    tile.setLocalfilename("t00000000");
    std::promise<bool> finished;
    done = &finished;
    bool started = false;
    silo->sync([&] { started = tile.startDownloading(60, serverUrl, request.get()); });
    // The wait is skipped when the start failed, as no callback would then fulfil the promise. It
    // also happens outside sync, leaving the silo free meanwhile.
    bool ok = started && finished.get_future().get();
    uint32_t size = 0;
    ok = ok && tile.decompress(size);
    // Called first in the condition so that it runs for failed downloads too and can finish the
    // attempt.
    if (!tile.onDownloadCompleted(ok, false, 1e6) || !ok) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(d.gz)));
  silo->sync([&] { request.reset(); });
}
BENCHMARK(BM_TileDownload10MBIntoItsSet)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
