// GXTilesManagerService: the vended "GXTilesManager" itself. It reads the
// tiles settings (each logged), owns and configures the ten tile sets and
// registers them process-wide, and with "IsUseTileManager" false keeps no
// tiles at all: every set is emptied with its files and requests do nothing.
// The download slots and schedule (GXTileDownloadScheduler), ageing
// (GXTileAgeing) and lock protection (GXTileProtection) work on its list and
// sets; queries build on it. On a watch companion GXTilesWatchSync copies its
// Wi-Fi tiles to the paired watch; elsewhere it only logs that it is off.
//
// Threading: made, used and destroyed in its silo ("GXTilesManagerSilo"
// when vended); every operation holds the notifier's recursive mutex.
//
//   GXTilesManagerService manager(silo, std::move(external), nullptr, nullptr, nullptr, now);  // in `silo`
//   manager.getTilesSet(GXTilesManager_Type::kTileTypeGsm).serverUrl;   // cell server + "/3/v1"
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXITilesManagerExternal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileAgeing.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadScheduler.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileProtection.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileRawAccess.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesAreaQueries.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesLocationRelevancy.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTilesImport.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerLogic.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesWatchSync.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

class GXWifiAccessPointLocationRepository;
class GXWifiTileHeaderDatabase;
class GXWifiTileRepository;

class GXTilesManagerService
    : public GXNotifier<GXTilesManager_Type::Notification, GXTilesManager_Type::NotificationData, char, char>,
      public GXTilesManager {
 public:
  static constexpr const char* kServiceName = "GXTilesManager";
  static constexpr double kDefaultDownloadTimeout = 60.0;

  // The running service's manager (its adapter owns it), or null while the
  // service is not running.
  static GXTilesManagerService* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs `block` with the vended manager (null without one) in its silo and
  // waits; false (block not run) when the vendor has no such service. Never
  // from inside the manager's silo.
  static bool doSync(const std::function<void(GXTilesManagerService*)>& block);
  // "IsUseTileManager", defaulting to the hardware generation.
  static bool isUseTileManager();

  // The process-wide repositories and hooks, now.
  explicit GXTilesManagerService(std::shared_ptr<GXSilo> silo);
  GXTilesManagerService(std::shared_ptr<GXSilo> silo, std::unique_ptr<GXITilesManagerExternal> external,
                        GXWifiAccessPointLocationRepository* repository, GXWifiTileHeaderDatabase* headers,
                        GXWifiTileRepository* tiles, double now);
  ~GXTilesManagerService() override;

  void shutdown() override;

  GXTilesSet& getTilesSet(uint32_t tileType);
  void traverseAllTilesSets(const char* action, const std::function<void(GXTilesSet&)>& block);
  void removeAllTiles(bool deleteFiles, uint32_t tileType);
  void enableAppTilesDownload(bool enable);

  // Queues the tile of `tileType` covering the position (or named by
  // `path`) and its rings of neighbours; false when the request cannot be
  // taken (before the first listing, or a keyed type without a key).
  bool requestDownload(uint32_t tileType, double latitude, double longitude, uint64_t secKey,
                       const std::string& path, GXTileFileDownloadDetails details, double now);
  const std::map<TileId, std::unique_ptr<GXTileFile>>& downloadList() const { return fTilesToDownload; }

  // Listing: the first one while unlocked indexes every set, once.
  bool listAvailableFilesAllTypes(double now);
  bool listAvailableFiles(const std::string& rootDirectory, uint32_t tileType, double now);
  bool listAvailableFilesByLister(const char* reason, GXTilesSet& set,
                                  const std::function<bool(const std::string&, uint32_t, bool)>& lister);
  bool indexedAvailableFiles() const { return fIndexedAvailableFiles; }

  // The location of `cell` from the cell tiles (hint's tile first, then its
  // two rings, then the rest), the coarse tile or the caches: type 6 from a
  // cell tile, 7 from the coarse one. False also for a cached absence.
  bool getLocationByCell(const GXCell& cell, const GXTypeLocation& hint, GXTypeLocation& location);
  bool getLocationByCellFromTile(GXTileFile& tile, const GXCell& cell, GXTypeLocation& location);

  // The tile counters of the network-queries metric; both download counters
  // of every set start again from 0.
  void getTileStats(GXDaemonStats_Type::LocationNetworkQueries& record);

  // The area, manifest and coarse cell questions (GXTilesAreaQueries).
  using AppAvailability = GXTilesAreaQueries::AppAvailability;
  bool getAppAvailabilityForArea(double latitude, double longitude, float radius, std::vector<AppAvailability>& out,
                                 bool includeRegionalEntries) {
    return GXTilesAreaQueries(*this).getAppAvailabilityForArea(latitude, longitude, radius, out,
                                                               includeRegionalEntries);
  }
  bool getRegionPreloadManifest(std::vector<GXMarketRegion>* regions) {
    return GXTilesAreaQueries(*this).getRegionPreloadManifest(regions);
  }
  bool getCoarseCellLocationByCell(const GXCell& cell, const GXTypeLocation& hint, GXTypeLocation& location) {
    return GXTilesAreaQueries(*this).getCoarseCellLocationByCell(cell, hint, location);
  }
  // Wi-Fi tile files into the Wi-Fi databases (GXWifiTilesImport).
  GXWifiTilesImport::Imported addWifiTilesInDirectoryToDatabase(const std::string& directory, double now) {
    return GXWifiTilesImport(*this).addWifiTilesInDirectoryToDatabase(directory, now);
  }
  void deleteImportedWifiTileFiles(const GXWifiTilesImport::Imported& imported) {
    GXWifiTilesImport(*this).deleteImportedWifiTileFiles(imported);
  }
  // Following the position, the network and the storefront.
  GXTilesLocationRelevancy& relevancy() { return fRelevancy; }
  GXTilesManagerLogic& logic() { return fLogic; }
  GXWifiAccessPointLocationService& wifiAccessPoints() { return fWifiAccessPointLocationService; }
  BasicMutex& managerMutex() { return fMutex; }

  enum class FilenameKind { kTile, kKeep, kDelete };
  // "t" and eight digits is a tile; ".ignore" and ".plist" are kept; the
  // rest is to be deleted.
  static FilenameKind isValidTileFilename(const std::string& fileName);
  // "t" and eight digits: the name of a tile file.
  static bool isTileFilename(const std::string& fileName);
  // Deletes a name that is to be deleted (regular files and links only,
  // through the open directory `dirFd`); true for a tile file.
  static bool isValidTileFilenameWithPossibleDeletion(int dirFd, const std::string& fileName,
                                                      const std::string& rootDirectory);

  // The app set's server: the base URL with the storefront's path.
  std::string composeFullAppTilesServerUrl();

  // GXTilesManager
  std::shared_ptr<GXSilo> getSilo() const override { return fSilo; }
  void storeFrontDidChange() override { fRelevancy.storeFrontDidChange(); }
  void onClientNotification(int32_t notification, const GXClientManager_Type::NotificationData& data) override;
  void onDataProtectionNotification(int32_t notification,
                                    const GXDataProtectionManager_Type::NotificationData& data) override;
  void onStatusNotification(int32_t n, const GXDaemonStatus_Type::NotificationData& d) override {
    fRelevancy.onStatusNotification(n, d);
  }
  void onLocationNotification(int32_t n, const GXLocationProvider_Type::NotificationData& d) override {
    fRelevancy.onLocationNotification(n, d);
  }
  void onCleanupAgedTiles() override;

  // The download slots and schedule, ageing, and the lock protection.
  GXTileDownloadScheduler& downloads() { return *fDownloads; }
  GXTileAgeing& ageing() { return *fAgeing; }
  GXTileProtection& protection() { return *fProtection; }
  GXTileRawAccess& rawAccess() { return *fRawAccess; }
  // The paired-watch tile sync (does nothing unless companion or watch).
  GXTilesWatchSync& watchSync() { return *fWatchSync; }
  bool isWatchTileSyncEnabled() const { return fIsWatchTileSyncEnabled; }
  // Tests: manifest mode is off in this system; a test turns it on to cover it.
  void TEST_setManifestMode(bool on) { fIsManifestMode = on; }
  const GXTileDownloadPolicy& downloadPolicy() const { return fDownloadPolicy; }

  bool isUseTileManagerAtStart() const { return fIsUseTileManager; }
  double minEncryptionGracePeriod() const { return fMinEncryptionGracePeriod; }
  bool dataProtectionEnabled() const { return fDataProtectionEnabled; }
  bool appTilesEnabled() const { return fAppTilesEnabled; }
  uint32_t reachability() const { return fReachability; }
  // Tests: the state the location and daemon status notifications carry.
  void TEST_setLastLocation(const GXClientLocation& location) { fLastLocation = location; }
  void TEST_setReachability(uint32_t reachability) { fReachability = reachability; }

 protected:
  std::string notificationName(const GXTilesManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXTilesManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXTilesManager_Type::Notification&) override { return true; }

 private:
  friend class GXTilesLocationRelevancy;
  friend class GXWifiTilesImport;
  friend class GXTileDownloadScheduler;
  friend class GXTileAgeing;
  friend class GXTileProtection;
  friend class GXTileRawAccess;
  friend class GXTilesWatchSync;

  void readSettings();
  void addToDownloadList(const TileId& tileId, std::unique_ptr<GXTileFile> tile,
                         const GXTileFileDownloadDetails& details);

  void createTilesSets();

  std::shared_ptr<GXSilo> fSilo;
  std::map<TileId, std::unique_ptr<GXTileFile>> fTilesToDownload;
  double fDefaultDownloadTimeout = kDefaultDownloadTimeout;
  bool fDataProtectionEnabled = false;
  bool fIndexedAvailableFiles = false;
  double fDefaultMaxTileAge = 604800;
  double fDefaultMaxTileDataAge = 8035200;
  bool fIsUseBTA = true;
  bool fIsKeepServerFilename = false;
  double fDefaultEncryptionGracePeriod = 10800;
  double fMinEncryptionGracePeriod = 0;
  GXClientLocation fLastLocation;
  uint32_t fReachability = 0;
  int32_t fMaxNumOfTiles = 200;
  int32_t fDefaultMaxDownloadListSize = 400;
  bool fDefaultDisableTilesWhileLocked = false;
  bool fAppTilesEnabled = true;
  bool fIsWatchTileSyncEnabled = false;
  bool fIsManifestMode = false;
  double fManifestRate = 43200;
  double fLastManifestTimestamp = 0;
  bool fIsUseTileManager = false;
  bool fCellTilesActive = false;
  bool fAppTilesActive = false;
  bool fTilePreloadManifestTilesActive = true;

  std::string fDefaultWifiTilesServerUrl;
  std::string fDefaultWifiTilesRootDirectory;
  std::string fDefaultDEMTilesServerUrl;
  std::string fDefaultDEMTilesRootDirectory;
  std::string fDefaultCellTilesServerUrl;
  std::string fDefaultCellTilesRootDirectory;
  std::string fDefaultAppTilesServerUrl;
  std::string fDefaultAppTilesRootDirectory;
  std::string fDefaultTilePreloadManifestServerUrl;
  std::string fDefaultTilePreloadManifestRootDirectory;

  std::unique_ptr<GXITilesManagerExternal> fExternal;
  GXTileDownloadPolicy fDownloadPolicy;
  GXWifiAccessPointLocationService fWifiAccessPointLocationService;
  GXTilesManagerLogic fLogic;
  std::array<std::unique_ptr<GXTilesSet>, GXTilesManager_Type::kNumTileSets> fTilesSets;
  // Posted blocks run only while this lives (invalidated by the destructor
  // before the parts below go).
  GXWeakFactory<GXTilesManagerService> fWeak{this, fSilo};
  std::unique_ptr<GXTileDownloadScheduler> fDownloads;
  std::unique_ptr<GXTileAgeing> fAgeing;
  std::unique_ptr<GXTileProtection> fProtection;
  std::unique_ptr<GXTileRawAccess> fRawAccess;
  std::unique_ptr<GXTilesWatchSync> fWatchSync;
  GXTilesLocationRelevancy fRelevancy{*this};
};
