// Feeds arbitrary bytes as a tile file to both readers of the container: the
// stream traversal and the mapped section walk. Neither may read out of
// bounds or crash; a walk that fails must leave the tile marked corrupted, and
// every section the mapped walk returns lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "platform/testing/TempPattern.h"

namespace {

class FuzzTile : public GXTileFileWithTraversal {
 public:
  FuzzTile() : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypeGsm, tileMutex(), nullptr) {}
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXFuzzTile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 0; }
};

const std::string& scratchPath() {
  static const std::string path = [] {
    std::string templ = plat::testing::scratchFileRemovedAtExit("gx_tile_fuzz_XXXXXX");
    static GXTilesSet set(GXTilesManager_Type::kTileTypeGsm, "/tmp", "");
    set.deltaLat = set.deltaLon = 0.05;
    GXTilesSet::registerTilesSet(&set);
    return templ;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

  FuzzTile streamed;
  GXTileFile::TraverseDetails details;
  const bool ok = streamed.readTileFileByFileName(path.c_str(), details);
  if (!ok && size > 0 && !streamed.isCorrupted()) __builtin_trap();
  if (streamed.isTraversing) __builtin_trap();

  FuzzTile walked;
  walked.setLocalfilename(path);
  GXTileFileWithTraversal::GXMappedFile mapped;
  if (walked.openMappedFile(mapped)) {
    GXTilesManager_Type::SectionHeader section;
    while (walked.fileGetNextSection(mapped, section))
      if (mapped.readPos > mapped.size) __builtin_trap();
    walked.closeMappedFile(mapped);
  }
  return 0;
}
