// GXWifiAccessPointLocationService: the one gate to where Wi-Fi access points
// stand: the stored Wi-Fi tiles (a header row and one access point table per
// tile) and the location caches of server answers
// (GXWifiAccessPointLocationRepository).
//
// Lookups search the tiles around the last location in the order
// GXWifiTileQueryLogic plans (centre, neighbours, then the remaining tiles
// only when no neighbour held any address), then ask the caches (the
// protected cache, then the factory copy) for what no opened tile holds. A
// lookup rewrites a searched tile's access timestamp once it is 3 hours
// away from now. A scan's malformed MAC text skips that access point with a
// WARNING record; the rest of the scan is looked up.
//
// Threading: every operation but dropTablesFromClassADatabase (and
// connectTileDatabases, which the tiles manager calls under the mutex) holds
// the one process-wide recursive mutex "GXWifiAccessPointLocationService"
// for its whole run and releases it on every way out, errors included;
// beginTransaction keeps it until endTransaction on the same thread. Each
// host keeps an object of its own (its own complete-miss count) over the
// three process-wide databases. An object built without databases (null
// pointers) answers every lookup empty.
//
//   GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
//                                            GXWifiTileHeaderDatabase::instance(),
//                                            GXWifiTileRepository::instance());
//   auto found = service.findLocationsOfAccessPoints(scan, lastLocation, now);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXIWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileAccessPointEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiTileQueryLogic.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

class BasicMutex;
class GXWifiAccessPointLocationRepository;
class GXWifiTileHeaderDatabase;
class GXWifiTileRepository;

class GXWifiAccessPointLocationService {
 public:
  using time_point = gx::chrono::ZFAbsoluteTimeClock::time_point;
  using MacLocationMap = std::map<transit::GXMacAddress, GXWifiAPLocation>;

  static constexpr int64_t kAccessTimestampInterval = 10800;  // seconds

  GXWifiAccessPointLocationService(GXWifiAccessPointLocationRepository& repository,
                                   GXWifiTileHeaderDatabase& tileHeaderDatabase, GXWifiTileRepository& tileRepository);
  // Null databases: nothing stored, every lookup empty.
  GXWifiAccessPointLocationService(GXWifiAccessPointLocationRepository* repository,
                                   GXWifiTileHeaderDatabase* tileHeaderDatabase, GXWifiTileRepository* tileRepository);
  virtual ~GXWifiAccessPointLocationService() = default;

  static BasicMutex& getDatabaseMutex();

  // ---- tile store ----
  bool deleteByTileId(const TileId& tile);
  bool tileIsAvailable(const TileId& tile);
  bool updateAccessTimestampForTile(const TileId& tile, time_point time);
  bool updateAccessTimestampIfNecessary(const TileId& tile, time_point now, int64_t minimumInterval);
  std::vector<GXWifiTileHeaderEntry> updateNeighborTilesAccessTimestampsIfNecessary(const GXTypeLocation& location,
                                                                                     time_point now,
                                                                                     int64_t minimumInterval);
  bool updateTrinketSyncTimestampForTile(const TileId& tile, time_point time);
  bool updateTileGenerationTimestampForTile(const TileId& tile, time_point time);
  std::optional<GXWifiTileHeaderEntry> selectTileHeader(const TileId& tile);
  virtual std::vector<GXWifiTileHeaderEntry> selectAllTileHeaders();
  bool saveWifiTileHeader(const GXWifiTileHeaderEntry& header);
  // Stores the Wi-Fi tile file at `path` (its header row, access time
  // `now`, and its access point table, replacing any stored copy) in one
  // transaction; the stored header, or none with nothing changed (rolled
  // back, one ERROR record) when the file does not parse to its end, its
  // header is repeated or off the grid, or any write fails.
  std::optional<GXWifiTileHeaderEntry> saveWifiTileAccessPointEntries(const std::string& path, time_point now);
  // The stored tile written back as a tile file; none when it is not stored
  // or its table has no rows (a corruption record).
  std::optional<std::string> getTileForTileId(const TileId& tile);
  std::optional<time_point> selectAccessTimestamp(const TileId& tile);
  std::optional<time_point> selectTrinketSyncTimestamp(const TileId& tile);
  void resetCompleteMiss();
  int32_t getCompleteMissCount();
  // Connects the header table and then the tile tables, each when needed.
  void connectTileDatabases();
  // (tile headers, tile tables, location cache rows) found and deleted;
  // (0, 0, 0) after any failure (rolled back).
  std::tuple<int32_t, int32_t, int32_t> errorOnRemainingAndDelete();

  // ---- lookups ----
  MacLocationMap findLocationsOfMacAddresses(const std::vector<transit::GXMacAddress>& macs,
                                             const std::optional<GXTypeLocation>& location, time_point now);
  GXWifiAccessPointLocationMap findLocationsOfAccessPoints(const std::vector<GXWifiAccessPoint>& aps,
                                                           const std::optional<GXTypeLocation>& location,
                                                           time_point now);
  GXWifiAccessPointLocationMap findCachedLocationsOfAccessPoints(const std::vector<GXWifiAccessPoint>& aps);
  // Rows of the Wi-Fi tile under the coordinate; 0 when it is not stored.
  virtual int countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate& coordinate);
  static GXWifiAPLocation locationFromTileEntry(const GXWifiTileHeaderEntry& header,
                                                const GXWifiTileAccessPointEntry& row);
  static GXWifiAPLocation locationFromDatabaseEntry(const GXIWifiVodeduzuZatabaseEntry& row);

  // ---- location cache, passed through under the mutex ----
  std::vector<GXWifiAPLocation> getNearbyWifisCoarse(double latitude, double longitude, double radius,
                                                     int32_t minimumScore, bool acceptAnyChannel,
                                                     double maximumAccuracy);
  bool save(const GXIWifiVodeduzuZatabaseEntry& entry);
  bool blacklistAPByScore(transit::GXMacAddress mac);
  void copyVodeduzuZataToLockedCache(const GXTypeLocation& location,
                                     const std::optional<std::string>& filename = std::nullopt);
  bool resetBoundingBoxes();
  void setLastLocation(const GXTypeLocation& location);
  void setCacheEnabled(bool enabled);
  void clearLocations();
  void clearLocationsByAge(double age);
  // Takes the mutex and keeps it until endTransaction on the same thread.
  void beginTransaction();
  void endTransaction();
  void dropTablesFromClassADatabase();

 private:
  bool _deleteByTileIdNoTransaction(const TileId& tile);
  // `accessed`: the tile's stored access timestamp (none: no such tile).
  bool updateAccessTimestampIfNecessary(const TileId& tile, std::optional<time_point> accessed, time_point now,
                                        int64_t minimumInterval, const char* function);
  struct Parsed {
    std::vector<transit::GXMacAddress> macs;
    std::map<transit::GXMacAddress, GXWifiAccessPoint> byMac;
  };
  static Parsed parseMacs(const std::vector<GXWifiAccessPoint>& aps, const char* function);
  MacLocationMap findInCaches(const std::vector<transit::GXMacAddress>& macs, bool log);

  GXWifiTileQueryLogic queryLogic;
  GXWifiAccessPointLocationRepository* repository;
  GXWifiTileHeaderDatabase* tileHeaderDatabase;
  GXWifiTileRepository* tileRepository;
};
