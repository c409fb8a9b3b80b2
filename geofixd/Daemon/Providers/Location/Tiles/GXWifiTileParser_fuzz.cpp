// Arbitrary bytes as a Wi-Fi tile through the parser over a mapping: the walk
// ends (true or false), reads nothing outside the mapping, hands the header
// over at most once and never more access points than the file can hold.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTileFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = GXTileFuzzFile(data, size);
  std::unique_ptr<GXWifiTileParser::MemoryMappedFileHandle> handle;
  try {
    handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
  } catch (const GXMemoryMappedFileError&) {
    if (size != 0) __builtin_trap();
    return 0;
  }
  int headers = 0;
  size_t aps = 0;
  try {
    GXWifiTileParser::parseWifiTile(
        *handle, [&](const GXTilesManager_Type::TileHeader&, int) { ++headers; },
        [&](const GXTilesManager_Type::AccessPointEntry&) { ++aps; });
  } catch (const GXTileParsingError&) {
  }
  if (headers > 1 || aps > size / GXTilesManager_Type::AccessPointEntry::kRecordSize) __builtin_trap();
  return 0;
}
