// GXTileRawAccess: the tiles manager's tile files for other services: the
// file of the tile of a type holding a position (with whether it may be read
// under the current lock state and whether the server lacks it), and the
// deletion of a tile by its local path (its data and its map entry). Nothing
// is answered before the first listing after an unlock.
//
// Threading: the manager's silo, under the manager's mutex, then the Wi-Fi
// database mutex.
//
//   GXTileRawAccess access(manager);
//   std::string path; bool readable = false, missing = false;
//   if (GXTileFile* tile = access.getRawTileFile(kTileTypeDem, 37.3, -122.0, path, readable, missing)) { ... }
#pragma once

#include <cstdint>
#include <string>

class GXTileFile;
class GXTilesManagerService;

class GXTileRawAccess {
 public:
  explicit GXTileRawAccess(GXTilesManagerService& manager);
  GXTileRawAccess(const GXTileRawAccess&) = delete;
  GXTileRawAccess& operator=(const GXTileRawAccess&) = delete;

  // Null when the set holds no such tile (or before the first listing);
  // `isMissingOnServer` says the listed download found the tile absent.
  GXTileFile* getRawTileFile(uint32_t tileType, double latitude, double longitude, std::string& path,
                             bool& isFileAccessible, bool& isMissingOnServer);
  bool getRawTileFile(uint32_t tileType, double latitude, double longitude, std::string& path,
                      bool& isFileAccessible);
  bool deleteTileFile(uint32_t tileType, const std::string& localPath);

 private:
  GXTilesManagerService& fManager;
};
