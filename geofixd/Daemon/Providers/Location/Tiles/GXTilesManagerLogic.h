// GXTilesManagerLogic: the tiles manager's decisions about single tile files:
// the class of each tile type, creating a tile file object from a Wi-Fi
// header row or from a file on disk and entering it into its set's map
// (replacing an older object of the same id), the side effects of every
// creation (timestamps, the unknown cache), the data-protection class, the
// access-time refresh, the directory listing and the rediscovery of the Wi-Fi
// tiles recorded in the tile database.
//
// Holds only references into the manager (the last fix, the locked flag,
// "DisableTilesWhileLocked", the access point service, the download policy).
//
// Threading: the tiles manager's silo. The set's recursive mutex is held
// from allocation to the end of the side effects, so a new object enters the
// map with its timestamps and cache invalidation as one step.
//
//   GXTilesManagerLogic logic(lastLocation, isLocked, disableWhileLocked, service, policy);
//   auto [ok, tile] = logic.createTileFileObject(kTileTypeGsm, dir, "t00000001", now);
//   if (ok) logic.lockTileIfNeeded(*tile, GXTilesManagerLogic::getTilesSet(kTileTypeGsm), now);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXITileHeaderEntry;
class GXTileDownloadPolicy;
class GXWifiAccessPointLocationService;

class GXTilesManagerLogic {
 public:
  static constexpr double kTouchInterval = 10800;
  static constexpr double kUnlockRadius = 30000;

  GXTilesManagerLogic(const GXClientLocation& lastLocation, const bool& isLocked, const bool& disableTilesWhileLocked,
                      GXWifiAccessPointLocationService& accessPointService, GXTileDownloadPolicy& downloadPolicy);
  ~GXTilesManagerLogic();

  // A type without a set is a broken invariant: ERROR, then the assertion.
  static GXTilesSet& getTilesSet(uint32_t tileType);
  // None (and two ERROR records) for a type above 9.
  static std::unique_ptr<GXTileFile> allocateTile(uint32_t tileType, GXTileDownloadPolicy* downloadPolicy);

  // Wi-Fi only: any other type is a std::logic_error.
  std::pair<bool, GXTileFile*> createTileFileObject(uint32_t tileType, const GXITileHeaderEntry& header, double now);
  std::pair<bool, GXTileFile*> createTileFileObject(uint32_t tileType, const std::string& directory,
                                                    const std::string& filename, double now);
  bool addDownloadedWifiTile(std::unique_ptr<GXTileFile> tile, const GXITileHeaderEntry& header, double now);
  void createTileFileObjectSideEffects(GXTileFile* tile, double now);
  void lockTileIfNeeded(GXTileFile& tile, GXTilesSet& set, double now);
  void touchTile(GXTileFile& tile, bool& updated, double now);
  // With two rows of one tile: the object the set keeps.
  std::map<TileId, GXTileFile*> discoverWifiTilesAvailable(double now);
  static std::vector<std::string> listFilesInDirectory(const std::string& directory);

 private:
  // Stores `tile` under its id (destroying an older object) and runs the side
  // effects; the caller holds the set's mutex.
  GXTileFile* store(GXTilesSet& set, std::unique_ptr<GXTileFile> tile, double now);
  void protect(GXTileFile& tile, bool isDeviceLocked);

  const GXClientLocation& lastLocation;
  const bool& isLocked;
  const bool& disableTilesWhileLocked;
  GXTileDownloadPolicy& downloadPolicy;
  GXWifiAccessPointLocationService& accessPointService;
};
