// Tile files for the process-level tests, printing what it saw on standard
// output. Reads one file with both readers of the container:
//
//   gx_tile_tool <path>
//   stream ok=1 corrupt=0 sections=1,2,3 version=381 x=3456789 y=1234567 expirationAge=3600
//   mapped corrupt=0 sections=1,2,3
//
// Or works on a cell tile (minimum version 350) of the set in <dir>:
//
//   gx_tile_tool download <server-url> <dir> <x> <y>   fetch, unpack, check, put in place
//   download ok=1 file=t00000000 version=381 x=.. y=.. class=3
//   gx_tile_tool load <dir> <file>                      a tile found on disk
//   load ok=1 version=381 x=.. y=.. class=3 atime=..
//   gx_tile_tool protect <dir> <file> <class>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestCellTile.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"

namespace {

// A minimal concrete tile that notes the section ids the streaming reader passes, in file order,
// while leaving the real handling to the base class.
class ToolTile : public GXTileFileWithTraversal {
 public:
  ToolTile() : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypeWifi, tileMutex(), nullptr) {}
  // Static, so the constructor can call it before the object exists. The local static is created
  // on first use and shared by all ToolTile objects.
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXWifiTileFile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 0; }
  void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section, const void* raw,
                           const TraverseDetails& d) override {
    // Noted before the base class runs, so a section whose handling fails is still listed.
    sections.push_back(section.sectionId);
    GXTileFileWithTraversal::onTraversingSection(file, section, raw, d);
  }
  std::vector<uint16_t> sections;
};

using CellTile = GXTestCellTile;

// The initializer runs once per process, so the first directory given is the one that counts.
// Later calls return the same set and ignore dir.
GXTilesSet& cellSet(const std::string& dir) {
  static GXTilesSet* set = [&] {
    auto* made = new GXTilesSet(GXTilesManager_Type::kTileTypeGsm, dir, "");
    GXTilesSet::registerTilesSet(made);
    return made;
  }();
  return *set;
}

// Runs the whole download path in sequence: start, wait, decompress, complete, stamp. Each step is
// tried only if the ones before it succeeded, except the completion call, which is told of failure
// too.
int download(const std::string& server, const std::string& dir, int x, int y) {
  cellSet(dir);
  CellTile tile;
  tile.tileId.tileX = x;
  tile.tileId.tileY = y;
  tile.generateUniqueFileName("t");
  auto silo = GXDispatchSilo::create("GXTileToolSilo");
  std::promise<bool> done;
  GXFileDownloadHttp* request = nullptr;
  // The request is created, started and deleted on its silo. The callback receives done as a bare
  // pointer, so done must outlive the request, and the callback may set it only once.
  silo->sync([&] {
    request = new GXFileDownloadHttp(
        silo, [](GXFileDownload*, bool ok, void* p) { static_cast<std::promise<bool>*>(p)->set_value(ok); }, &done,
        true);
  });
  bool started = false;
  silo->sync([&] { started = tile.startDownloading(60, server, request); });
  // If the start failed, the wait is skipped, as it would block for a result that may never come.
  // Waiting here, outside sync, leaves the silo free while the transfer runs.
  bool ok = started && done.get_future().get();
  const double now = GXCommonGetCurrentReferenceTime();
  uint32_t size = 0;
  if (ok) ok = tile.decompress(size);
  // The call stands left of && so that it runs even when ok is already false. Swapping the
  // operands would skip it after a failed download or unpacking.
  ok = tile.onDownloadCompleted(ok, false, now) && ok;
  if (ok) tile.updateAccessTimestampAndPersist(now);
  silo->sync([&] { delete request; });
  std::printf("download ok=%d file=%s version=%d x=%d y=%d class=%d\n", ok, tile.getLocalFilename().c_str(),
              tile.version, tile.tileId.tileX, tile.tileId.tileY, tile.protectionClass);
  return ok ? 0 : 1;
}

// Takes the expected type from the new tile itself, so the file is loaded as the type CellTile
// sets. Fields are printed even on failure; the exit status tells the two apart.
int load(const std::string& dir, const std::string& file) {
  cellSet(dir);
  CellTile tile;
  const bool ok = tile.extractTileIdFromFile(dir, file, tile.tileId.tileType, true, GXCommonGetCurrentReferenceTime());
  std::printf("load ok=%d version=%d x=%d y=%d class=%d atime=%.1f\n", ok, tile.version, tile.tileId.tileX,
              tile.tileId.tileY, tile.protectionClass, tile.accessTimestamp);
  return ok ? 0 : 1;
}

// Gives "1,2,3" for three ids and an empty string for none, so a file without sections prints
// "sections=" with nothing after it.
std::string join(const std::vector<uint16_t>& ids) {
  std::string out;
  for (uint16_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "download" && argc == 6) return download(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (command == "load" && argc == 4) return load(argv[2], argv[3]);
  if (command == "protect" && argc == 5) {
    // Works on the path alone, so no tile set is registered for this command.
    const bool ok = GXTileFile::setProtectionClass(std::string(argv[2]) + "/" + argv[3], std::atoi(argv[4]));
    std::printf("protect ok=%d\n", ok);
    return ok ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: gx_tile_tool <path> | download <server-url> <dir> <x> <y> | load <dir> <file> |\n"
                 "                    protect <dir> <file> <class>\n");
    return 2;
  }
  const std::string path = argv[1];
  // Only the address of this local is registered. It is declared before both tiles and so
  // destroyed after them, which keeps the pointer valid for as long as they exist.
  GXTilesSet wifi(GXTilesManager_Type::kTileTypeWifi, path.substr(0, path.rfind('/')), "");
  wifi.deltaLat = wifi.deltaLon = 0.05;
  wifi.subGridHeight = wifi.subGridWidth = 4096;
  GXTilesSet::registerTilesSet(&wifi);

  ToolTile streamed;
  GXTileFile::TraverseDetails details;
  details.message = "gx_tile_tool";
  const bool ok = streamed.readTileFileByFileName(path.c_str(), details);
  std::printf("stream ok=%d corrupt=%d sections=%s version=%d x=%d y=%d expirationAge=%d\n", ok,
              streamed.isCorrupted(), join(streamed.sections).c_str(), streamed.version, streamed.tileId.tileX,
              streamed.tileId.tileY, streamed.expirationAge);

  // A second object, so that the corrupt flag printed for the mapped walk owes nothing to the
  // streamed read.
  ToolTile walked;
  walked.setLocalfilename(path);
  std::vector<uint16_t> ids;
  GXTileFileWithTraversal::GXMappedFile mapped;
  // If mapping fails, ids stays empty and the mapped line is still printed. The exit status is 0
  // either way, so a caller has to read the two lines to judge the file.
  if (walked.openMappedFile(mapped)) {
    GXTilesManager_Type::SectionHeader section;
    while (walked.fileGetNextSection(mapped, section)) ids.push_back(section.sectionId);
    walked.closeMappedFile(mapped);
  }
  std::printf("mapped corrupt=%d sections=%s\n", walked.isCorrupted(), join(ids).c_str());
  return 0;
}
