// Reads one tile file with both readers of the container for the
// process-level tests, and prints what each saw on standard output:
//
//   gx_tile_tool <path>
//   stream ok=1 corrupt=0 sections=1,2,3 version=381 x=3456789 y=1234567 expirationAge=3600
//   mapped corrupt=0 sections=1,2,3
#include <cstdio>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"

namespace {

class ToolTile : public GXTileFileWithTraversal {
 public:
  ToolTile() : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypeWifi, tileMutex(), nullptr) {}
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXWifiTileFile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 0; }
  void onTraversingSection(FILE* file, const GXTilesManager_Type::SectionHeader& section, const void* raw,
                           const TraverseDetails& d) override {
    sections.push_back(section.sectionId);
    GXTileFileWithTraversal::onTraversingSection(file, section, raw, d);
  }
  std::vector<uint16_t> sections;
};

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: gx_tile_tool <path>\n");
    return 2;
  }
  const std::string path = argv[1];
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

  ToolTile walked;
  walked.setLocalfilename(path);
  std::vector<uint16_t> ids;
  GXTileFileWithTraversal::GXMappedFile mapped;
  if (walked.openMappedFile(mapped)) {
    GXTilesManager_Type::SectionHeader section;
    while (walked.fileGetNextSection(mapped, section)) ids.push_back(section.sectionId);
    walked.closeMappedFile(mapped);
  }
  std::printf("mapped corrupt=%d sections=%s\n", walked.isCorrupted(), join(ids).c_str());
  return 0;
}
