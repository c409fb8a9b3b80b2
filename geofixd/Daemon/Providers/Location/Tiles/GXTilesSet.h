// GXTilesSet: everything geofixd knows about one tile type: where its files
// live, which server offers them, its grid and sub-grid, its age, count,
// download and protection rules, and its live state (byte counters, entry
// caches, the lock that guards them).
//
// One set per tile type 0 to 9. The tiles manager constructs and configures
// them and registers each with registerTilesSet; from then on getTilesSet
// finds a set by type (tile identifiers use it for their directories). The
// registry holds plain pointers; the manager owns the sets. Construction
// makes the set's directory (one level, 0700); failure is only logged.
//
// Threading: the registry is made once (thread-safe) and filled on the tiles
// manager's silo; `mutex` is recursive and guards the caches and files.
//
//   GXTilesSet wifi(GXTilesManager_Type::kTileTypeWifi, GXTilesSet::defaultRootDirectory("tiles"), url);
//   GXTilesSet::registerTilesSet(&wifi);
//   GXTilesSet::getTilesSet(0)->directory;
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCacheBase.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesMap.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Shared/GXDebugBytes.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

class GXTilesSet {
 public:
  GXTilesSet(uint32_t type, const std::string& directory, const std::string& serverUrl);
  virtual ~GXTilesSet();
  GXTilesSet(const GXTilesSet&) = delete;
  GXTilesSet& operator=(const GXTilesSet&) = delete;

  // The daemon cache folder followed by `leaf` ("tiles", "adsf",
  // "tiles_cell", "tiles_app_v2", "tiles_preload_manifest"): where the
  // default tile directories live.
  static std::string defaultRootDirectory(const std::string& leaf);

  static void initialize();
  // A set of a type outside 0 to 9 is not stored; a later set of a type
  // replaces the earlier one.
  static void registerTilesSet(GXTilesSet* set);
  // Null (and an ERROR) for an unknown type or an empty slot.
  static GXTilesSet* getTilesSet(uint32_t type);

  void serializeJson(GX::Log::JSON::value_ostream& slot) const;

  bool isActive = false;
  uint32_t type;
  std::string name;
  std::string directory;
  std::string serverUrl;
  double maxTileAge = 604800;
  double maxTileDataAge = 8035200;
  float largeConnectivityExpirationFactor = 0.5f;
  int32_t maxNumOfTiles = 100;
  bool disableWhileLocked = false;
  double encryptionGracePeriod = 10800;
  float unlockRadius = 15000;
  int32_t numNeighbors = 0;
  double deltaLat = 0;
  double deltaLon = 0;
  uint32_t subGridHeight = 256;
  uint32_t subGridWidth = 256;
  bool isKeyed = false;
  bool downloadCurrentTileOverCell = true;
  bool isProtected = true;
  GXTilesMap tiles;
  GXDebugBytes bytes;
  int32_t numberOfDownloadedTile = 0;
  // Of those, the ones that came over the cellular link.
  int32_t numberOfDownloadedTileOverCellular = 0;
  std::unique_ptr<GXEntryCacheBase> knownCache;
  std::unique_ptr<GXEntryCacheBase> unknownCache;
  BasicMutex mutex;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const GXTilesSet& set) { set.serializeJson(slot); }
