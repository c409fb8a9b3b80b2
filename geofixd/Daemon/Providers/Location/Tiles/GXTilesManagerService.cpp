/*
 * Keeps the sets of location tiles on disk, one set per tile type, indexes their files, queues
 * downloads of missing ones and looks cells up in them. Construction reads the settings, builds
 * the sets from a table and starts the listing; while the device is locked the listing waits for
 * an unlock, and until it has run both downloads and cell lookups are turned away. A download
 * request adds tiles to a shared list and then has the schedule checked on the silo, while a cell
 * lookup goes from cache to nearby tiles to the rest to the coarse tile. The service mutex guards
 * the sets and the list and, where both are held, is taken before the access-point database's
 * mutex. Downloading, ageing, protection and watch sync are left to helper objects that work on
 * the same state.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <cctype>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCDMATile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXLTETile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerExternal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kCat = "Generic";
constexpr double kCacheAge = 10800;

// The cell sets' caches are keyed by the cell's text key; Wi-Fi's by MAC.
using CellKeyCache = GXEntryCache<std::string, GXClientLocation>;
using PlainCache = GXEntryCache<uint64_t, GXClientLocation>;

// Where the neighbour search walks from the base tile: the first ring, then
// the second.
constexpr int8_t kNeighbourSteps[24][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {-1, 1}, {0, 1},  {1, 1},  {1, 0},   {-1, 0}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2},
    {2, -2},  {-2, 2}, {-1, 2}, {0, 2},  {1, 2},  {2, 2},  {2, -1},  {2, 0},  {2, 1},   {-2, -1}, {-2, 0}, {-2, 1}};

// Reads the same clock as the constructor that takes just a silo, so times taken during a lookup
// can be compared with the now given at construction.
double nowSeconds() { return gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count(); }

}  // namespace

// The hardware answer is loaded first and stands unless the setting gives another. The constructor
// stores the result in fIsUseTileManager, which requestDownload and getLocationByCell consult, so
// a setting changed later does not reach them.
bool GXTilesManagerService::isUseTileManager() {
  bool use = GXPlatformInfo::instance().isHardwareTypeAbove9();
  GXDaemonSettings::instance()->get("IsUseTileManager", use, -1);
  return use;
}

// Returns null as long as no instance has been made. The assertion catches a caller that asks from
// a silo other than the one the service was built on.
GXTilesManagerService* GXTilesManagerService::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  GXTilesManagerService* instance = GXServiceInstance<GXTilesManagerService>::get();
  GXASSERT(instance == nullptr || instance->fSilo == silo);
  return instance;
}

// Returns false without running the block when the vendor has no proxy for the service. Otherwise
// the block goes through the proxy's synchronous call, so it may capture the caller's locals by
// reference.
bool GXTilesManagerService::doSync(const std::function<void(GXTilesManagerService*)>& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  return proxy->syncget(&GXTilesManagerProtocol::syncgetDoSync, GXTilesManagerProtocol::Block(block));
}

// Passes null for the external, which makes the other constructor create the real one, and
// supplies the process-wide repositories and the current time. The longer constructor takes all of
// these as arguments, so they can be replaced.
GXTilesManagerService::GXTilesManagerService(std::shared_ptr<GXSilo> silo)
    : GXTilesManagerService(silo, nullptr, &GXWifiAccessPointLocationRepository::instance(),
                            &GXWifiTileHeaderDatabase::instance(), &GXWifiTileRepository::instance(),
                            gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count()) {}

// GXNotifier is a base and is initialised before the members, so it gets silo before the pointer
// is moved into fSilo. After that move silo is empty, which is why the initialisers below and the
// body use fSilo.
GXTilesManagerService::GXTilesManagerService(std::shared_ptr<GXSilo> silo,
                                             std::unique_ptr<GXITilesManagerExternal> external,
                                             GXWifiAccessPointLocationRepository* repository,
                                             GXWifiTileHeaderDatabase* headers, GXWifiTileRepository* tiles,
                                             double now)
    : GXNotifier(kServiceName, silo),
      fSilo(std::move(silo)),
      fDefaultWifiTilesRootDirectory(GXTilesSet::defaultRootDirectory("tiles")),
      fExternal(external ? std::move(external) : GXTilesManagerExternal::create(*this, fSilo)),
      fDownloadPolicy(fSilo),
      fWifiAccessPointLocationService(repository, headers, tiles),
      fLogic(fLastLocation, fDataProtectionEnabled, fDefaultDisableTilesWhileLocked, fWifiAccessPointLocationService,
             fDownloadPolicy),
      fDownloads(std::make_unique<GXTileDownloadScheduler>(*this)),
      fAgeing(std::make_unique<GXTileAgeing>(*this)),
      fProtection(std::make_unique<GXTileProtection>(*this)),
      fRawAccess(std::make_unique<GXTileRawAccess>(*this)) {
  // Held to the end of the constructor, while createTilesSets, traverseAllTilesSets and the
  // listing run. Several of those lock fMutex again, so it has to be a mutex that its holder can
  // take a second time.
  GXMutexGuard guard(fMutex);
  // Both hooks capture this and look up fDownloads or fProtection when they are called, not when
  // they are installed. They must therefore not be called once the service is gone.
  fRelevancy.checkDownloadSchedule = [this](double when) { fDownloads->checkDownloadSchedule(when); };
  fRelevancy.updateProtectionClass = [this](const char* reason, const GXClientLocation& location, bool isAboutToLock) {
    fProtection->updateProtectionClass(reason, location, isAboutToLock);
  };
  auto settings = GXDaemonSettings::instance();
  GXPlatformInfo& platform = GXPlatformInfo::instance();

  // These three are starting values: readSettings hands the fields to the settings as defaults, so
  // they have to be filled before it runs. Set afterwards, they would overwrite what the settings
  // say.
  fAppTilesActive = fExternal->isSuggestedActionManagerEnabled();
  fTilePreloadManifestTilesActive = true;
  fCellTilesActive = (platform.getProviders() & GXPlatformInfo::kProviderCell) != 0;

  const bool isCompanion = platform.isWatchCompanion();
  const bool isWatch = platform.isSimulatedHardware();
  // Sync runs on both ends of the pair, the companion and the watch. The manifest rate is read for
  // them alone, and the timestamp set below starts at the construction time.
  fIsWatchTileSyncEnabled = isCompanion || isWatch;
  if (fIsWatchTileSyncEnabled) settings->get("ManifestRate", fManifestRate, -1);
  GXLOG(kCat, kGXLogStatus, "GtsInit, enabled?, %d, comptryx, %d, %d, manifest, %d, manifestRate, %0.0f\n",
        fIsWatchTileSyncEnabled, isCompanion, isWatch, fIsManifestMode, fManifestRate);
  // Made before any tiles are removed or listed: with sync enabled, removeAllTiles calls it for
  // each tile it deletes, and the silo task calls it after the first listing.
  fWatchSync = std::make_unique<GXTilesWatchSync>(*this, isCompanion, isWatch);
  if (fIsWatchTileSyncEnabled) fLastManifestTimestamp = now;

  // Must come before createTilesSets, which copies the directories, server URLs, ages and limits
  // into the sets. A value read later would stay in the service's field and not reach a set.
  readSettings();
  createTilesSets();

  fIsUseTileManager = isUseTileManager();
  if (fIsUseTileManager) {
    // Starts at the default and drops to the smallest period of any set. createTilesSets gives
    // each set that same default, so the minimum equals it until a set is given a shorter one.
    fMinEncryptionGracePeriod = fDefaultEncryptionGracePeriod;
    traverseAllTilesSets("initialize", [this](GXTilesSet& set) {
      if (set.encryptionGracePeriod < fMinEncryptionGracePeriod) fMinEncryptionGracePeriod = set.encryptionGracePeriod;
      GXLOG(kCat, kGXLogStatus, "TILE: registered, tilesSet, %s\n", set.name.c_str());
    });
    GXLOG(kCat, kGXLogStatus, "TmmMgr, ctor\n");
    GXLOG(kCat, kGXLogStatus, "TILE: fMinEncryptionGracePeriod, %.2lf\n", fMinEncryptionGracePeriod);
    // Has to be known before the listing below, which refuses to start while the data is
    // protected. With a stale false here, it would try to open files that are still locked.
    fDataProtectionEnabled = fExternal->isEncryptedDataUnavailable();
    fProtection->createTimer();
    // Changes the files' protection classes now but leaves the indexing to a task on the silo.
    // Until that task has run, requestDownload and getLocationByCell answer false.
    listAvailableFilesAllTypes(now);
    fDownloads->createDownloads();
    fReachability = fExternal->getReachability();
  } else {
    GXLOG(kCat, kGXLogWarning, "TILE: TilesManager in not available on this platform\n");
    // Without a tile manager nothing may stay on disk. removeAllTiles drops the maps and the files
    // it recognises as tiles, and the directory sweep after it takes the remaining files of each
    // set.
    for (uint32_t type = 0; type < kNumTileSets; ++type) {
      removeAllTiles(true, type);
      // Nothing was listed: the files of earlier runs go as well.
      GXTileFileUtility::removeFilesInDirectory(getTilesSet(type).directory);
    }
  }
  // The sets exist now: the store's first callbacks may need them.
  if (fIsWatchTileSyncEnabled) fWatchSync->setUp();
}

// Shutdown comes first, while the helpers still exist. Invalidating fWeak then makes tasks still
// waiting on the silo return without touching this object, and fExternal, which was created with a
// reference to the service, is released before the other members go.
GXTilesManagerService::~GXTilesManagerService() {
  shutdown();
  fWeak.invalidate();
  fExternal.reset();
}

// Each field already holds its default when it is passed to the settings, and a key that is not
// set leaves it alone. The Wi-Fi directory got its default in the constructor's initialisers; the
// other directories get theirs here, ahead of the reads.
void GXTilesManagerService::readSettings() {
  auto settings = GXDaemonSettings::instance();
  // The third argument is used as the log format, so each line passed in must contain exactly one
  // %s for the value.
  auto readString = [&](const char* key, std::string& value, const char* line) {
    settings->get(key, value, -1);
    GXLOG(kCat, kGXLogStatus, line, value.c_str());
  };
  fDefaultDEMTilesRootDirectory = GXTilesSet::defaultRootDirectory("adsf");
  fDefaultCellTilesRootDirectory = GXTilesSet::defaultRootDirectory("tiles_cell");
  fDefaultAppTilesRootDirectory = GXTilesSet::defaultRootDirectory("tiles_app_v2");
  fDefaultTilePreloadManifestRootDirectory = GXTilesSet::defaultRootDirectory("tiles_preload_manifest");
  // The servers are deployment values: empty here, so nothing downloads.
  readString("WifiTilesServerUrl", fDefaultWifiTilesServerUrl, "TILE: fDefaultWifiTilesServerUrl, %s\n");
  readString("WifiTilesRootDirectory", fDefaultWifiTilesRootDirectory, "TILE: fDefaultWifiTilesRootDirectory, %s\n");
  readString("DEMTilesServerUrl", fDefaultDEMTilesServerUrl, "TILE: fDefaultDEMTilesServerUrl, %s\n");
  readString("DEMTilesRootDirectory", fDefaultDEMTilesRootDirectory, "TILE: fDefaultDEMTilesRootDirectory, %s\n");
  readString("CellTilesServerUrl", fDefaultCellTilesServerUrl, "TILE: fDefaultCellTilesServerUrl, %s\n");
  readString("CellTilesRootDirectory", fDefaultCellTilesRootDirectory, "TILE: fDefaultCellTilesRootDirectory, %s\n");
  readString("AppTilesServerUrl", fDefaultAppTilesServerUrl, "TILE: fDefaultAppTilesServerUrl, %s\n");
  readString("AppTilesRootDirectory", fDefaultAppTilesRootDirectory, "TILE: fDefaultAppTilesRootDirectory, %s\n");
  readString("TilePreloadManifestServerUrl", fDefaultTilePreloadManifestServerUrl,
             "TILE: fDefaultTilePreloadManifestServerUrl, %s\n");
  readString("TilePreloadManifestRootDirectory", fDefaultTilePreloadManifestRootDirectory,
             "TILE: fDefaultTilePreloadManifestRootDirectory, %s\n");
  settings->get("MaxTileAge", fDefaultMaxTileAge, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fDefaultMaxTileAge, %.1lf\n", fDefaultMaxTileAge);
  settings->get("AncientTilesThreshold", fDefaultMaxTileDataAge, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fDefaultMaxTileDataAge, %.1lf\n", fDefaultMaxTileDataAge);
  settings->get("IsUseBTA", fIsUseBTA, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fIsUseBTA, %d\n", fIsUseBTA);
  settings->get("IsKeepServerFilename", fIsKeepServerFilename, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fIsKeepServerFilename, %d\n", fIsKeepServerFilename);
  settings->get("EncryptionGracePeriod", fDefaultEncryptionGracePeriod, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fDefaultEncryptionGracePeriod, %.1lf\n", fDefaultEncryptionGracePeriod);
  settings->get("MaxNumOfTiles", fMaxNumOfTiles, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fMaxNumOfTiles, %d\n", fMaxNumOfTiles);
  settings->get("MaxDownloadListSize", fDefaultMaxDownloadListSize, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: fDefaultMaxDownloadListSize, %d\n", fDefaultMaxDownloadListSize);
  // The result of get matters here because the fallback is a platform answer rather than the
  // field's own default: it is asked for when the key is absent, and a configured false is kept.
  if (!settings->get("DisableTilesWhileLocked", fDefaultDisableTilesWhileLocked, -1)) {
    fDefaultDisableTilesWhileLocked = GXPlatformInfo::instance().isDisableTilesWhileLocked();
  }
  GXLOG(kCat, kGXLogStatus, "TILE: fDefaultDisableTilesWhileLocked, %d\n", fDefaultDisableTilesWhileLocked);
  settings->get("CellTilesActive", fCellTilesActive, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: isCellTilesActive, %d\n", fCellTilesActive);
  settings->get("AppTilesActive", fAppTilesActive, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: isAppTilesActive, %d\n", fAppTilesActive);
  settings->get("TilePreloadManifestTilesActive", fTilePreloadManifestTilesActive, -1);
  GXLOG(kCat, kGXLogStatus, "TILE: isTilePreloadManifestActive, %d\n", fTilePreloadManifestTilesActive);
}

// Each row of the table becomes one set, stored under its own type, so the order of the rows does
// not matter. The table must have a row for each type below kNumTileSets, because getTilesSet
// treats an empty slot as an invalid type.
void GXTilesManagerService::createTilesSets() {
  struct Config {
    uint32_t type;
    bool isActive;
    std::string directory;
    std::string serverUrl;
    double span[2];
    uint32_t grid;
    int32_t circles;
    int32_t maxTiles;
    bool key;
    bool currentOverCell;
    bool protectionClass;
    const char* cachePrefix;
    uint64_t cacheSize;
  };
  const std::string& cellRoot = fDefaultCellTilesRootDirectory;
  const std::string& cell = fDefaultCellTilesServerUrl;
  // The cell root holds the cell sets' folders: made before them.
  const int ret = ::mkdir(cellRoot.c_str(), 0700);
  // mkdir also returns -1 when the folder is there from an earlier run, so the result is logged
  // and not treated as a failure.
  GXLOG(kCat, kGXLogStatus, "TILE: mkdir, %s, ret, %d", cellRoot.c_str(), ret);
  // Span divided by grid gives the sub-cell size: an app tile of 0.5 degrees over 1000 steps has
  // sub-cells of 0.0005 degrees, a GSM tile of 2.0 degrees over 65536 steps has about 0.00003. A
  // span of 180 by 360 covers the globe with a single tile. The numbers after the grid are the
  // neighbour rings and the tile limit; the three flags are keyed, current tile over cell, and
  // protected.
  const Config configs[kNumTileSets] = {
      {kTileTypeWifi, true, fDefaultWifiTilesRootDirectory, fDefaultWifiTilesServerUrl, {0.05, 0.05}, 4096, 3,
       fMaxNumOfTiles, false, false, true, "wifi", 300},
      {kTileTypeDem, true, fDefaultDEMTilesRootDirectory, fDefaultDEMTilesServerUrl, {0.1, 0.1}, 256, -1,
       fMaxNumOfTiles, false, false, true, nullptr, 0},
      {kTileTypeGsm, fCellTilesActive, cellRoot + "/gsm", cell + "/3/v1", {2.0, 2.0}, 65536, 1, 50, true, true, true,
       "gsm", 20},
      {kTileTypeLte, fCellTilesActive, cellRoot + "/lte", cell + "/4/v1", {2.0, 2.0}, 65536, 1, 50, true, true, true,
       "lte", 20},
      {kTileTypeCdma, fCellTilesActive, cellRoot + "/cdma", cell + "/5/v1", {2.0, 2.0}, 65536, 1, 50, true, true,
       true, "cdma", 20},
      {kTileTypeCoarseGsm, fCellTilesActive, cellRoot + "/coarse-gsm", cell + "/6/v1", {180.0, 360.0}, 65536, 0,
       fMaxNumOfTiles, false, false, false, nullptr, 0},
      {kTileTypeCoarseCdma, fCellTilesActive, cellRoot + "/coarse-cdma", cell + "/8/v1", {180.0, 360.0}, 65536, 0,
       fMaxNumOfTiles, false, false, false, nullptr, 0},
      {kTileTypeCoarseLte, fCellTilesActive, cellRoot + "/coarse-lte", cell + "/7/v1", {180.0, 360.0}, 65536, 0,
       fMaxNumOfTiles, false, false, false, nullptr, 0},
      {kTileTypeApp, fAppTilesActive, fDefaultAppTilesRootDirectory, composeFullAppTilesServerUrl(), {0.5, 0.5}, 1000,
       1, 100, false, true, true, nullptr, 0},
      {kTileTypePreloadManifest, fTilePreloadManifestTilesActive, fDefaultTilePreloadManifestRootDirectory,
       fDefaultTilePreloadManifestServerUrl, {180.0, 360.0}, 256, -1, 1, false, true, false, nullptr, 0},
  };
  for (const Config& c : configs) {
    auto set = std::make_unique<GXTilesSet>(c.type, c.directory, c.serverUrl);
    set->isActive = c.isActive;
    set->maxTileAge = fDefaultMaxTileAge;
    set->maxTileDataAge = fDefaultMaxTileDataAge;
    set->disableWhileLocked = fDefaultDisableTilesWhileLocked;
    set->encryptionGracePeriod = fDefaultEncryptionGracePeriod;
    set->deltaLat = c.span[0];
    set->deltaLon = c.span[1];
    set->subGridHeight = c.grid;
    set->subGridWidth = c.grid;
    set->numNeighbors = c.circles;
    set->maxNumOfTiles = c.maxTiles;
    set->isKeyed = c.key;
    set->downloadCurrentTileOverCell = c.currentOverCell;
    set->isProtected = c.protectionClass;
    // Sets without a prefix get no caches, so their knownCache and unknownCache stay null and
    // users have to check for that.
    if (c.cachePrefix) {
      const std::string prefix = c.cachePrefix;
      // The cache class must match what its readers cast to. getLocationByCell looks for
      // CellKeyCache with dynamic_cast; a cell set holding the other class would give null there,
      // and the cache would be passed over without an error.
      if (c.type == kTileTypeWifi) {
        set->knownCache = std::make_unique<PlainCache>(prefix + "-known", c.cacheSize, kCacheAge, true);
      } else {
        set->knownCache = std::make_unique<CellKeyCache>(prefix + "-known", c.cacheSize, kCacheAge, true);
      }
      if (c.type == kTileTypeWifi) {
        set->unknownCache = std::make_unique<PlainCache>(prefix + "-unknown", c.cacheSize, kCacheAge, true);
      } else {
        set->unknownCache = std::make_unique<CellKeyCache>(prefix + "-unknown", c.cacheSize, kCacheAge, true);
      }
    }
    // Registers the raw pointer and then moves the owner into fTilesSets. The move leaves the set
    // at the same address, so the registered pointer stays good for as long as the service keeps
    // the set.
    GXTilesSet::registerTilesSet(set.get());
    fTilesSets[c.type] = std::move(set);
  }
}

// Builds server, device class, storefront and version into one path. From a storefront identifier
// only the leading digits are taken, so "143465-19,32" gives "143465"; on a device that is not
// tablet class the URL then ends in "/1/143465/v1".
std::string GXTilesManagerService::composeFullAppTilesServerUrl() {
  std::string storeFront;
  if (fExternal) {
    if (std::optional<std::string> identifier = fExternal->getStoreFrontIdentifier()) {
      for (char c : *identifier) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        storeFront += c;
      }
    }
  }
  // Reached with no external, with no identifier, and with an identifier that does not begin with
  // a digit, so the storefront segment of the URL is never empty.
  if (storeFront.empty()) storeFront = "143441";
  const char* device = GXPlatformInfo::instance().isTabletClass() ? "2" : "1";
  const std::string url = fDefaultAppTilesServerUrl + "/" + device + "/" + storeFront + "/v1";
  GXLOG(kCat, kGXLogStatus, "TILE: fullAppTilesServerUrl, %s\n", url.c_str());
  return url;
}

std::string GXTilesManagerService::notificationName(const GXTilesManager_Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

// The type must be below kNumTileSets and its set must exist. requestDownload, which can be handed
// a type from elsewhere, checks the range before calling. The reference stays valid for the life
// of the service, since the sets are not replaced.
GXTilesSet& GXTilesManagerService::getTilesSet(uint32_t tileType) {
  // No lock: the sets are made once, by the constructor. Taking the
  // service's mutex here inverted the order of callers that hold the
  // access-point database's mutex against the indexing task, which holds
  // the service's and then the database's.
  if (tileType >= kNumTileSets || !fTilesSets[tileType]) {
    GXLOG_ERROR("TILE: invalid tileType, %d\n", tileType);
    GXASSERT(false);
  }
  return *fTilesSets[tileType];
}

// Visits the sets in type order with fMutex held throughout, so a block sees no change made by
// another thread that takes the mutex. Blocks may call methods that lock fMutex again.
void GXTilesManagerService::traverseAllTilesSets(const char* action, const std::function<void(GXTilesSet&)>& block) {
  GXMutexGuard guard(fMutex);
  for (uint32_t type = 0; type < kNumTileSets; ++type) {
    GXTilesSet& set = getTilesSet(type);
    GXLOG(kCat, kGXLogStatus, "TILE: performing, sAction, %s, tilesSet, %s\n", action, set.name.c_str());
    block(set);
  }
}

// Has two uses. With deleteFiles false it only empties the maps, so that a listing can fill them
// again from disk; with true the files go too, along with the watch's copies and, for Wi-Fi, the
// database records.
void GXTilesManagerService::removeAllTiles(bool deleteFiles, uint32_t tileType) {
  GXMutexGuard guard(fMutex);
  GXTilesSet& set = getTilesSet(tileType);
  if (fIsWatchTileSyncEnabled) {
    if (tileType == kTileTypeWifi && set.tiles.size() != 0 && deleteFiles) {
      GXLOG(kCat, kGXLogStatus, "GtsPair, removeAllTiles, size, %lu, downloadSize, %lu\n",
            static_cast<unsigned long>(set.tiles.size()), static_cast<unsigned long>(fTilesToDownload.size()));
    }
    // The listing empties the map too, but what the watch kept for its tiles
    // waits for that listing: only a removal of the files drops it.
    if (deleteFiles) set.tiles.lockedTileSyncClearAll();
  }
  GXLOG(kCat, kGXLogStatus, "TILE: removeAllTiles, cleaning map, %d, %s\n", tileType, set.name.c_str());
  if (deleteFiles) {
    // Runs before the map is cleared, because the file paths and the ids sent to the watch come
    // from the tile objects that the map owns.
    for (auto& entry : set.tiles) {
      if (!entry.second) continue;
      fAgeing->removeTileData(*entry.second);
      if (fIsWatchTileSyncEnabled) {
        GXLOG(kCat, kGXLogStatus, "TILESYNC: delete tile all: %s\n", entry.second->toString().c_str());
        fWatchSync->deleteTileSync(*entry.second);
      }
    }
  }
  set.tiles.clear();
  set.tiles.unprotectedClear();
  // Before the first listing the map holds none of the files on disk: they
  // go by the directory, or that listing would bring them all back.
  if (deleteFiles && !fIndexedAvailableFiles && tileType != kTileTypeWifi) {
    GXTileFileUtility::forEachEntry(set.directory, [](const std::string& name, unsigned char, int dirFd) {
      if (!isTileFilename(name)) return;
      // A tile such as t00000001 can have a companion t00000001.plist, and both go together. A
      // companion that does not exist fails the stat and is passed over.
      for (const std::string& file : {name, name + ".plist"}) {
        struct stat st {};
        if (::fstatat(dirFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
          ::unlinkat(dirFd, file.c_str(), 0);
      }
    });
  }
  // Wi-Fi tiles also have records in the access-point database. Their headers are deleted by tile
  // id along with the files, or a later listing, which reads Wi-Fi tiles from there and not from
  // the directory, would find tiles whose files are gone.
  if (tileType == kTileTypeWifi && deleteFiles) {
    GXTileFileUtility::removeFilesInDirectory(fDefaultWifiTilesRootDirectory);
    for (const GXWifiTileHeaderEntry& header : fWifiAccessPointLocationService.selectAllTileHeaders()) {
      fWifiAccessPointLocationService.deleteByTileId(header.getTileId());
    }
  }
  GXLOG(kCat, kGXLogStatus, "TILE: removeAllTiles, end, name, %s, size, %lu, unprot size, %lu, downloadSize, %lu\n",
        set.name.c_str(), static_cast<unsigned long>(set.tiles.size()),
        static_cast<unsigned long>(set.tiles.unprotectedSize()), static_cast<unsigned long>(fTilesToDownload.size()));
}

// Turning app tiles on restores one neighbour ring, the current tile over cell and a limit of 100,
// the same values as the app row in createTilesSets; a change there has to be made here as well.
// Turning them off sets the rings to -1 and the limit to 0. A call that changes nothing returns
// early.
void GXTilesManagerService::enableAppTilesDownload(bool enable) {
  GXMutexGuard guard(fMutex);
  if (enable == fAppTilesEnabled) return;
  GXLOG(kCat, kGXLogStatus, "TILE: shouldEnableAppTiles, %d, fAppTilesEnabled, %d\n", enable, fAppTilesEnabled);
  GXTilesSet& set = getTilesSet(kTileTypeApp);
  set.numNeighbors = enable ? 1 : -1;
  set.downloadCurrentTileOverCell = enable;
  set.maxNumOfTiles = enable ? 100 : 0;
  fAppTilesEnabled = enable;
}

// Stops the timer first, then clears the location information and the downloads, and ends with the
// notifier. The destructor calls it again after an explicit shutdown, so each step has to tolerate
// a second run.
void GXTilesManagerService::shutdown() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: GXTilesManager::shutdown\n");
  fProtection->deleteTimer();
  fAgeing->clearLocationInformation(false, true);
  fDownloads->deleteDownloads();
  if (fIsWatchTileSyncEnabled && fWatchSync) fWatchSync->shutdown();
  GXNotifier::shutdown();
}

// Finds the tile for the place, decides whether it needs fetching, then queues its missing
// neighbours. False means the request could not be handled: a bad type or path, no tile at the
// place, no index yet, or a keyed set without a key. True does not promise a download; an inactive
// set or a tile that is already up to date also gives true.
bool GXTilesManagerService::requestDownload(uint32_t tileType, double latitude, double longitude, uint64_t secKey,
                                            const std::string& path, GXTileFileDownloadDetails details, double now) {
  GXMutexGuard guard(fMutex);
  if (!fIsUseTileManager) return true;
  if (GXPlatformInfo::instance().isSimulatedHardware()) {
    GXLOG(kCat, kGXLogStatus, "TILESYNC: No TILES request\n");
    return true;
  }
  if (tileType >= kNumTileSets) {
    GXLOG_ERROR("TILE: invalid tileType, %d\n", tileType);
    return false;
  }
  // The path becomes part of the server URL and may come from another
  // process: only plain segments are taken.
  if (!path.empty() && !TileId::isAcceptablePath(path)) {
    GXLOG(kCat, kGXLogWarning, "TILE: requestDownload, refusing path, type, %d, length, %zu\n", tileType,
          path.size());
    return false;
  }
  TileId tileId(tileType);
  tileId.path = path;
  GXTilesSet& set = getTilesSet(tileType);
  if (!set.isActive) {
    GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, type, %d, %s, not active\n", tileType, set.name.c_str());
    return true;
  }
  // Negative counts and timeouts mean that the caller set none. No neighbours makes the loop at
  // the end visit just the tile itself, and the timeout becomes the service's default.
  if (details.numNeighbors < 0) details.numNeighbors = 0;
  if (details.timeout < 0) details.timeout = fDefaultDownloadTimeout;
  // The set's span decides the tile. With the app set's 0.5 degrees, the place (12.25, 20.25) lies
  // in the tile whose southwest corner is (12.0, 20.0), and all places in that tile lead to the
  // same id and so to one download.
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tileId, latitude, longitude, set.deltaLat, set.deltaLon,
                                                        secKey);
  GXLOG(kCat, kGXLogStatus,
        "TILE: requestDownload, type, %d, %s, location, %14.8lf, %14.8lf, id, %s, reachbility, %d, details, %s\n",
        tileType, set.name.c_str(), latitude, longitude, tileId.toString().c_str(), fReachability,
        details.toString(now).c_str());
  if (!tileId.isValid()) {
    GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, ignoring request, no tile at the location\n");
    return false;
  }
  // Before the listing the map knows none of the files on disk. Going on would make each tile look
  // missing and fetch it again.
  if (!fIndexedAvailableFiles) {
    GXLOG(kCat, kGXLogStatus,
          "TILE: requestDownload, index is not available until first unlock, fDataProtectionEnabled, %d\n",
          fDataProtectionEnabled);
    return false;
  }
  // In a keyed set the key is part of the tile id, so without it the id names no tile that the
  // server or the map could hold.
  if (secKey == TileId::kNoKey && set.isKeyed) {
    GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, ignoring request, no sec_key\n");
    return false;
  }
  auto queued = fTilesToDownload.find(tileId);
  const bool isBeingDownloaded = queued != fTilesToDownload.end();
  GXTileFile* downloaded = set.tiles.get(tileId);
  const bool isAlreadyDownloaded = downloaded != nullptr;
  // Wi-Fi tiles are never counted as locked here; for the other types a known tile is locked when
  // it cannot be read under the present protection state.
  const bool isLocked = tileType != kTileTypeWifi && isAlreadyDownloaded &&
                        !downloaded->isAccessible(fDataProtectionEnabled);
  GXLOG(kCat, kGXLogStatus,
        "TILE: requestDownload, tileId=%s isAlreadyDownloaded, %d, isBeingDownloaded, %d, "
        "shouldDownloadedBasedOnPermissions, %d, isAlreadyDownloaded, %d",
        tileId.toString().c_str(), isAlreadyDownloaded, isBeingDownloaded, !isLocked, isAlreadyDownloaded);

  // Means that the schedule must be checked again, not just that a tile was added: a queued tile
  // that gains a permitted link sets it as well.
  bool isQueued = false;
  bool addThis = false;
  // The cases are tried in this order: a readable copy exists, the tile is already queued, the
  // copy is locked, the tile is missing. Each path that sets addThis has found the tile absent
  // from the download list, as addToDownloadList requires.
  if (isAlreadyDownloaded && !isLocked) {
    const bool isShouldBeRefreshed = downloaded->shouldBeDownloaded(fReachability > 1, now);
    GXLOG(kCat, kGXLogStatus,
          "TILE: requestDownload, tileid, %s, already available, isUpdateMTimestamp, %d, isShouldBeRefreshed, %d, "
          "isBeingDownloaded, %d\n",
          tileId.toString().c_str(), details.age, isShouldBeRefreshed, isBeingDownloaded);
    // A request that asks for it marks the copy as used, even when no download follows. If the
    // mark changed a Wi-Fi tile and sync is on, the tile's .plist is passed to the watch as well.
    if (details.age) {
      bool updated = false;
      fLogic.touchTile(*downloaded, updated, now);
      if (updated && fIsWatchTileSyncEnabled && tileId.isWifi()) {
        GXLOG(kCat, kGXLogStatus, "GtsTouch, dl, llsw, %.2lf, %.2lf\n", tileId.getSouthwestLatitude(),
              tileId.getSouthwestLongitude());
        fWatchSync->doUpdateTileSync(3, downloaded->getLocalFilePath() + ".plist", *downloaded);
      }
    }
    if (!isBeingDownloaded && isShouldBeRefreshed) {
      GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, refresh download, %s\n", tileId.toString().c_str());
      addThis = true;
    }
  } else if (isBeingDownloaded) {
    GXTileFileDownloadDetails& old = queued->second->downloadDetails;
    GXTileFileDownloadDetails merged = details;
    // The three permissions are joined with or, so a later, narrower request cannot withdraw what
    // an earlier one allowed; the remaining details come from the newer request. For example, old
    // cellIfCurrent true and new false stay true, and as nothing was widened the schedule is not
    // checked.
    merged.cellIfCurrent = old.cellIfCurrent || details.cellIfCurrent;
    merged.cellIfNotCurrent = old.cellIfNotCurrent || details.cellIfNotCurrent;
    merged.redownload = old.redownload || details.redownload;
    // The schedule reads the links a listed tile may use: a request that
    // widens none of them leaves the schedule as the last check found it
    // (the Wi-Fi provider asks again at every fix).
    const bool widened = merged.cellIfCurrent != old.cellIfCurrent || merged.cellIfNotCurrent != old.cellIfNotCurrent;
    old = merged;
    GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, tileid, %s, will be downloaded, details, %s\n",
          tileId.toString().c_str(), merged.toString(now).c_str());
    isQueued = widened;
  } else if (isAlreadyDownloaded && isLocked) {
    if (fDataProtectionEnabled) {
      // With reachability 2 a locked copy is always fetched again, with 1 only when the request
      // sets redownload, and with 0 not at all.
      const bool allowRedownload = fReachability == 2 || (fReachability == 1 && details.redownload);
      GXLOG(kCat, kGXLogStatus,
            "TILE: requestDownload, tileid, %s, is locked will be redownloaded, details, %s, allowRedownload, %d, "
            "isAddToDownloadList, %d\n",
            tileId.toString().c_str(), details.toString(now).c_str(), allowRedownload, allowRedownload);
      addThis = allowRedownload;
    }
  } else {
    GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, tileid, %.8lf, %8lf, will be downloaded, details, %s\n",
          tileId.getSouthwestLatitude(), tileId.getSouthwestLongitude(), details.toString(now).c_str());
    addThis = true;
  }
  if (addThis) {
    // allocateTile may give nothing for a type, in which case nothing is queued and the request
    // still returns true.
    if (std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(tileType, &fDownloadPolicy)) {
      addToDownloadList(tileId, std::move(tile), details);
      isQueued = true;
    }
  }

  // Neighbours are fetched on speculation, so they get the request's details without the
  // permission to use cell links or to fetch a locked copy again.
  GXTileFileDownloadDetails neighbourDetails = details;
  neighbourDetails.cellIfCurrent = false;
  neighbourDetails.cellIfNotCurrent = false;
  neighbourDetails.redownload = false;
  const int32_t n = details.numNeighbors;
  // Walks a square of 2n+1 by 2n+1 tiles around the base and leaves out the centre: n = 1 gives 8
  // neighbours, n = 2 gives 24, n = 0 none.
  for (int32_t y = -n; y <= n; ++y) {
    for (int32_t x = -n; x <= n; ++x) {
      if (x == 0 && y == 0) continue;
      TileId neighbour = tileId;
      // Over the 180th meridian the neighbour is on the other side; beyond a
      // pole there is none.
      if (!neighbour.offsetByTilesOnGlobe(y, x, static_cast<float>(set.deltaLat), static_cast<float>(set.deltaLon))) {
        GXLOG(kCat, kGXLogStatus,
              "TILE: requestDownload, out of boundaries, y, %d, x, %d, tile_y, %d, tile_x, %d, neighbourTileID, %s\n",
              y, x, neighbour.tileY, neighbour.tileX, neighbour.toString().c_str());
        continue;
      }
      GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, y, %d, x, %d, tile_y, %d, tile_x, %d, neighbourTileID, %s\n",
            y, x, neighbour.tileY, neighbour.tileX, neighbour.toString().c_str());
      // A neighbour already queued or on disk is left alone, without the refresh check made for
      // the base tile. While data protection is on, no neighbours are added at all.
      if (fTilesToDownload.count(neighbour) != 0 || fDataProtectionEnabled || set.tiles.contains(neighbour)) continue;
      GXLOG(kCat, kGXLogStatus, "TILE: requestDownload, adding neighbour, %s\n", neighbour.toString().c_str());
      if (std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(tileType, &fDownloadPolicy)) {
        addToDownloadList(neighbour, std::move(tile), neighbourDetails);
        isQueued = true;
      }
    }
  }
  if (isQueued) {
    // The check is posted to the silo instead of being made here under fMutex. The weak handle
    // lets the task notice that the service has ended before its turn came.
    auto alive = fWeak.weak();
    fSilo->async([this, alive, now] {
      if (alive.get()) fDownloads->checkDownloadSchedule(now);
    });
  }
  return true;
}

// Takes ownership of the tile and files it under its id, which must not be in the list yet; both
// calls in requestDownload make sure of that. The file name is generated here, before the download
// can start.
void GXTilesManagerService::addToDownloadList(const TileId& tileId, std::unique_ptr<GXTileFile> tile,
                                              const GXTileFileDownloadDetails& details) {
  GXASSERT(fTilesToDownload.count(tileId) == 0);
  tile->setTileId(tileId);
  tile->downloadDetails = details;
  tile->generateUniqueFileName("t");
  // Logged before the insertion, hence the added one.
  GXLOG(kCat, kGXLogStatus, "TILE: addToDownloadList, added, %s, fTilesToDownload.size, %lu\n",
        tileId.toString().c_str(), static_cast<unsigned long>(fTilesToDownload.size() + 1));
  fTilesToDownload[tileId] = std::move(tile);
}

void GXTilesManagerService::onClientNotification(int32_t notification,
                                                 const GXClientManager_Type::NotificationData& data) {
  fAgeing->onClientNotification(notification, data);
}

void GXTilesManagerService::onDataProtectionNotification(int32_t notification,
                                                         const GXDataProtectionManager_Type::NotificationData& data) {
  fProtection->onDataProtectionNotification(notification, data);
}

void GXTilesManagerService::onCleanupAgedTiles() { fAgeing->onCleanupAgedTiles(); }

// Accepts a t followed by exactly eight digits: "t00000001" passes, while "t1" and
// "t00000001.plist" do not. The size is compared first, so an empty name is never indexed.
bool GXTilesManagerService::isTileFilename(const std::string& fileName) {
  return fileName.size() == 9 && fileName[0] == 't' &&
         std::all_of(fileName.begin() + 1, fileName.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sorts a directory entry into tile, keep or delete. Names ending in .ignore or .plist are kept;
// whatever else is no tile name, such as "t123" or "notes.txt", is marked for deletion. Nothing is
// removed here, that is up to the caller.
GXTilesManagerService::FilenameKind GXTilesManagerService::isValidTileFilename(const std::string& fileName) {
  if (isTileFilename(fileName)) return FilenameKind::kTile;
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The length is compared first: for a name shorter than the suffix, the unsigned subtraction
    // would wrap round to a huge position.
    return fileName.size() >= n && fileName.compare(fileName.size() - n, n, suffix) == 0;
  };
  auto note = [&](int level, const char* message, const char* key) {
    GX::Log::writeRecord("TILES", level, __PRETTY_FUNCTION__, 0, message,
                         [&](GX::Log::JSON::object_ostream& r) { r.write(key, fileName); });
  };
  if (endsWith(".ignore")) {
    note(kGXLogStatus, "Ignoring file- contiains ignore suffix.", "filename");
    return FilenameKind::kKeep;
  }
  if (endsWith(".plist")) {
    note(kGXLogStatus, "Ignoring file- plist.", "filename");
    return FilenameKind::kKeep;
  }
  note(kGXLogWarning, "Invalid file name found in a tiles directory not otherwise specific- deleting.", "fileName");
  return FilenameKind::kDelete;
}

// Answers true for tile names alone, and deletes stray files on the way. A listing that calls it
// therefore also cleans the directory, so it must be given only directories that belong to a tile
// set. The answer is false whether or not the deletion succeeds.
bool GXTilesManagerService::isValidTileFilenameWithPossibleDeletion(int dirFd, const std::string& fileName,
                                                                    const std::string& rootDirectory) {
  switch (isValidTileFilename(fileName)) {
    case FilenameKind::kTile:
      return true;
    case FilenameKind::kKeep:
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Skipping non-tile file.",
                           [&](GX::Log::JSON::object_ostream& o) {
                             o.write("filename", fileName, "rootDirectory", rootDirectory);
                           });
      return false;
    case FilenameKind::kDelete:
      break;
  }
  GX::Log::writeRecord("TILES", kGXLogWarning, __PRETTY_FUNCTION__, 0, "Deleting invalid file found in tiles directory.",
                       [&](GX::Log::JSON::object_ostream& o) {
                         o.write("filename", fileName, "rootDirectory", rootDirectory);
                       });
  // Through the open directory, and only files and links: a link goes as a
  // link, a folder is never entered.
  struct stat st {};
  if (::fstatat(dirFd, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    ::unlinkat(dirFd, fileName.c_str(), 0);
  }
  return false;
}

// Works in two steps: the files' protection classes are set at once, the index is built later on
// the silo. True means that the index exists or has been asked for, not that it is ready. A second
// call before the task has run posts another task, which finds the index done and leaves.
bool GXTilesManagerService::listAvailableFilesAllTypes(double now) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesAllTypes, start\n");
  if (fDataProtectionEnabled) {
    GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesAllTypes, can't list tiles while locked, wait for unlock\n");
    return false;
  }
  if (fIndexedAvailableFiles) return true;
  // Goes over the files before any is opened for the index. Files of protected sets are put in
  // class A (1), those of the others in class C (3), as the log lines say.
  traverseAllTilesSets("listerSetClass", [this](GXTilesSet& set) {
    listAvailableFilesByLister("listerSetClass", set, [](const std::string& path, uint32_t, bool manages) {
      if (manages) {
        GXLOG(kCat, kGXLogStatus, "TILE: convert to class A, first unlock, %s\n", path.c_str());
        GXTileFile::setProtectionClass(path, 1);
      } else {
        GXLOG(kCat, kGXLogStatus, "TILE: convert to class C, first unlock, %s\n", path.c_str());
        GXTileFile::setProtectionClass(path, 3);
      }
      return true;
    });
  });
  // The service may end (the daemon's shutdown) before the silo gets here.
  fSilo->async([this, alive = fWeak.weak(), now] {
    if (!alive.get()) return;
    GXMutexGuard inner(fMutex);
    // Two calls may both have posted a task. The first to run builds the index, and the second
    // must not empty and refill the maps under their users.
    if (fIndexedAvailableFiles) return;
    // Locked again since: the files would not open, and a listing that
    // missed them stood for the whole process. The next unlock lists.
    if (fDataProtectionEnabled) {
      GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesAllTypes, can't list tiles while locked, wait for unlock\n");
      return;
    }
    traverseAllTilesSets("listAvailableFilesAllTypes", [this, now](GXTilesSet& set) {
      // Taken anew for each set, inside fMutex, so that other users of the database can get in
      // between two sets.
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      listAvailableFiles(set.directory, set.type, now);
    });
    // Set once all the sets have been gone through, whatever the single listings returned, so a
    // directory that cannot be opened counts as a set without tiles.
    fIndexedAvailableFiles = true;
    if (fIsWatchTileSyncEnabled) fWatchSync->onFirstUnlock();
  });
  GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesAllTypes, done\n");
  return true;
}

// Rebuilds one set's map from what is stored. The map is emptied first, so tiles whose files have
// gone do not linger. Wi-Fi tiles are discovered through fLogic, the others by reading the
// directory.
bool GXTilesManagerService::listAvailableFiles(const std::string& rootDirectory, uint32_t tileType, double now) {
  GXMutexGuard guard(fMutex);
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Listing available wifi tiles.",
                       [&](GX::Log::JSON::object_ostream& o) { o.write("tileType", tileType); });
  removeAllTiles(false, tileType);
  if (tileType == kTileTypeWifi) {
    const size_t count = fLogic.discoverWifiTilesAvailable(now).size();
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Done listing wifi tiles.",
                         [&](GX::Log::JSON::object_ostream& o) { o.write("numberOfTilesInMap", count); });
    return true;
  }
  GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFiles, start\n");
  GXTilesSet& set = getTilesSet(tileType);
  uint32_t filesNum = 0;
  const bool opened = GXTileFileUtility::forEachEntry(rootDirectory, [&](const std::string& name, unsigned char type, int dirFd) {
    ++filesNum;
    const std::string absolute = rootDirectory + "/" + name;
    GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFiles, found tile file, filesNum, %u, absoluteFilename, '%s', d_type, %d\n",
          filesNum, absolute.c_str(), type);
    // Some file systems report no entry type, so DT_UNKNOWN goes on to the stat below, which
    // settles it. Links pass this point so that badly named ones are deleted; a link with a tile's
    // name is then skipped because it is no regular file.
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return;
    if (!isValidTileFilenameWithPossibleDeletion(dirFd, name, rootDirectory)) return;
    struct stat st {};
    const int ret = ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (ret != 0) {
      GXLOG_ERROR("TILE: listAvailableFiles, failed to stat file, %s, ret, %d\n", absolute.c_str(), ret);
      return;
    }
    if (!S_ISREG(st.st_mode)) return;
    auto [ok, tile] = fLogic.createTileFileObject(tileType, rootDirectory, name, now);
    if (ok && tile) fLogic.lockTileIfNeeded(*tile, set, now);
  });
  if (!opened) {
    GXLOG_ERROR("TILE: listAvailableFiles, can't open dir, %s\n", rootDirectory.c_str());
    return false;
  }
  GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFiles, end\n");
  return true;
}

// Hands the full path of each regular file with a tile's name to the lister, with a running count
// and the set's protection flag. The count includes regular files that are then rejected by name.
// An empty directory gives true, one that cannot be opened gives false, and otherwise the last
// lister call decides.
bool GXTilesManagerService::listAvailableFilesByLister(
    const char* reason, GXTilesSet& set, const std::function<bool(const std::string&, uint32_t, bool)>& lister) {
  GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesByLister, reason, %s, rootDirectory, %s, name, %s\n", reason,
        set.directory.c_str(), set.name.c_str());
  bool answer = true;
  uint32_t filesNum = 0;
  uint32_t regular = 0;
  bool started = false;
  const bool opened = GXTileFileUtility::forEachEntry(set.directory, [&](const std::string& name, unsigned char type, int dirFd) {
    if (!started) {
      GXLOG(kCat, kGXLogStatus, "TILE: listAvailableFilesByLister, start\n");
      started = true;
    }
    ++filesNum;
    const std::string absolute = set.directory + "/" + name;
    GXLOG(kCat, kGXLogStatus,
          "TILE: listAvailableFilesByLister, found tile file, filesNum, %u, absoluteFilename, '%s', d_type, %d\n",
          filesNum, absolute.c_str(), type);
    if (type != DT_REG) return;
    ++regular;
    if (!isValidTileFilenameWithPossibleDeletion(dirFd, name, set.directory)) return;
    answer = lister(absolute, regular, set.isProtected);
  });
  if (!opened) {
    GXLOG_ERROR("TILE: listAvailableFilesByLister, reason, %s, can't open dir, %s\n", reason,
                set.directory.c_str());
    return false;
  }
  return answer;
}

// Tries the caches, then the tile under the hint, up to 24 tiles around it, the remaining tiles of
// the set, and last the coarse tile. The location is reset first, so after a false from one of the
// early checks it holds no old values.
bool GXTilesManagerService::getLocationByCell(const GXCell& cell, const GXTypeLocation& hint, GXTypeLocation& location) {
  using namespace GXTelephonyService_Type;
  location = GXTypeLocation();
  if (!fIsUseTileManager) return false;
  {
    // Held for this check alone and released before the database mutex is taken below. The
    // indexing task takes fMutex first and then the database's, so holding them here in the
    // opposite order could block both threads for good.
    GXMutexGuard guard(fMutex);
    if (!fIndexedAvailableFiles) {
      GXLOG(kCat, kGXLogStatus,
            "TILE: getLocationByCell, index is not available, can't search tiles (geofixd launched when device was "
            "locked?), fDataProtectionEnabled, %d\n",
            fDataProtectionEnabled);
      return false;
    }
  }
  const uint64_t key = cell.getSecKey();
  uint32_t cellType = 0;
  uint32_t coarseType = 0;
  // Picks the set with exact cells and the coarse set to fall back on. The four GSM and UMTS
  // technologies share the GSM tiles; technologies without tiles end the lookup here.
  switch (cell.getRat()) {
    case kRatGSM:
    case kRatGSMCompact:
    case kRatUTRAN:
    case kRatUMTS:
      cellType = kTileTypeGsm;
      coarseType = kTileTypeCoarseGsm;
      break;
    case kRatLTE:
      cellType = kTileTypeLte;
      coarseType = kTileTypeCoarseLte;
      break;
    case kRatCDMA1x:
      cellType = kTileTypeCdma;
      coarseType = kTileTypeCoarseCdma;
      break;
    case kRatCDMAEVDO:
    case kRatCDMAHybrid:
      return false;
    case kRatSCDMA:
      GXLOG(kCat, kGXLogStatus, "TILE: no tiles for, %s\n", cell.toString().c_str());
      return false;
    default:
      GXLOG_ERROR("TILE: getLocationByCell, un-supported cell type, %s\n", cell.toString().c_str());
      return false;
  }
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTilesSet& set = getTilesSet(cellType);
  if (!set.isActive) {
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, tiles, %d, are not active on this device\n", cellType);
    return false;
  }
  const double now = nowSeconds();
  // Both are null when the set has no caches of this kind, and the lookup then goes straight to
  // the tiles.
  auto* known = dynamic_cast<CellKeyCache*>(set.knownCache.get());
  auto* unknown = dynamic_cast<CellKeyCache*>(set.unknownCache.get());
  const std::string textKey = cell.toKeyString();
  if (known && unknown) {
    const bool inKnown = known->getEntry(textKey, location);
    const bool inUnknown = !inKnown && unknown->getEntry(textKey, location);
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, isInKnownCache, %d, isInUnKnownCache, %d\n", inKnown,
          inUnknown);
    if (inKnown || inUnknown) {
      // The cached entry carries the time at which it was stored, so it is stamped anew. A hit in
      // the unknown cache returns false yet spares the search through the tiles.
      location.timestamp = now;
      return inKnown;
    }
  }
  // The searched ids live on the stack: a search of every tile would
  // otherwise allocate a node per tile.
  std::byte searchedBuffer[8192];
  std::pmr::monotonic_buffer_resource searchedMemory(searchedBuffer, sizeof searchedBuffer);
  std::pmr::set<TileId> searched(&searchedMemory);
  bool found = false;
  // Notes each tile it looks at, so the last loop can leave it out, and overwrites found. The
  // loops must therefore stop as soon as found is true.
  auto search = [&](GXTileFile& tile) {
    searched.insert(tile.getTileId());
    found = getLocationByCellFromTile(tile, cell, location);
  };
  TileId base(cellType);
  // The indices start out of range, so without a usable hint base stays invalid and the search
  // near it is skipped.
  base.tileX = -1;
  base.tileY = -1;
  // A hint counts when its accuracy is not negative and its time is at most 1800 seconds from now
  // in either direction. One 1800 seconds old is used, one 1801 seconds old is not.
  if (hint.horizontalAccuracy >= 0 && std::fabs(hint.timestamp - now) <= 1800) {
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, using locationHint, %s\n",
          GXTypeLocationDescription(hint).c_str());
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(base, hint.coordinate.latitude, hint.coordinate.longitude,
                                                          set.deltaLat, set.deltaLon, key);
  }
  const bool baseValid = base.isValid();
  if (baseValid) {
    if (GXTileFile* tile = set.tiles.get(base)) search(*tile);
  }
  // The first 8 steps are the ring next to the base tile, the other 16 the ring beyond it. With
  // tiles of 2 degrees, the base and both rings span 10 by 10 degrees. Tiles not on disk are
  // passed over.
  for (int step = 0; baseValid && !found && step < 24; ++step) {
    const int dy = kNeighbourSteps[step][0];
    const int dx = kNeighbourSteps[step][1];
    TileId moved = base;
    // Over the 180th meridian the neighbour is on the other side; beyond a
    // pole there is none.
    if (!moved.offsetByTilesOnGlobe(dy, dx, static_cast<float>(set.deltaLat), static_cast<float>(set.deltaLon))) {
      GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, out of boundary, %s\n", moved.toString().c_str());
      continue;
    }
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, search neighbor, step, %2d, y, %+2d, x, %+2d\n", step, dy, dx);
    if (GXTileFile* tile = set.tiles.get(moved)) search(*tile);
  }
  // Covers a hint that was missing or far off. The tiles already searched are left out, as they
  // would give the same answer again.
  for (auto it = set.tiles.begin(); !found && it != set.tiles.end(); ++it) {
    if (!it->second || searched.count(it->first) != 0) continue;
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, search remaining tiles, %s\n", it->first.toString().c_str());
    search(*it->second);
  }
  if (!found) {
    GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, search for LAC\n");
    GXTilesSet& coarse = getTilesSet(coarseType);
    if (!coarse.isActive) {
      GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, LAC tiles for, %s, are not active\n", coarse.name.c_str());
    } else if (coarse.tiles.size() != 0 && coarse.tiles.begin()->second) {
      found = getLocationByCellFromTile(*coarse.tiles.begin()->second, cell, location);
      GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCell, search for LAC, isFound, %d\n", found);
    }
  }
  // Only answers from an exact cell tile are cached. A coarse answer has the LAC type and is not
  // kept, so the next lookup searches again and can find an exact tile that has arrived since.
  if (known && unknown && location.type == kGXLocationTypeCell) known->addEntry(textKey, location);
  return found;
}

namespace {

// One lookup for the four tile classes, each with its own entry type. A tile of another class
// gives false instead of being read with the wrong layout, and the outputs are written only when
// the key is found.
template <class Tile, class Entry>
bool lookUp(GXTileFile& file, const Entry& key, uint32_t& subY, uint32_t& subX, uint8_t& hUnc) {
  auto* tile = dynamic_cast<Tile*>(&file);
  if (!tile) return false;
  Entry out;
  if (!tile->getLocationByKey_mmap(key, out)) return false;
  subY = out.subY;
  subX = out.subX;
  hUnc = out.hUnc;
  return true;
}

}  // namespace

// Builds the key that fits the tile and the cell's technology, looks it up and turns the sub-cell
// into coordinates. A tile that cannot be read now gives false before any data is touched, and the
// location is written only on a hit.
bool GXTilesManagerService::getLocationByCellFromTile(GXTileFile& tile, const GXCell& cell, GXTypeLocation& location) {
  using namespace GXTelephonyService_Type;
  const uint64_t key = cell.getSecKey();
  const bool accessible = tile.isAccessible(fDataProtectionEnabled);
  GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCellFromTile, searching, sec_key, %016llX, %s\n",
        static_cast<unsigned long long>(key), cell.toString().c_str());
  GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCellFromTile, in tile, accessible, %d, %s\n", accessible,
        tile.getTileId().toString().c_str());
  if (!accessible) return false;
  const int32_t rat = cell.getRat();
  const bool gsmFamily = rat == kRatGSM || rat == kRatGSMCompact || rat == kRatUTRAN || rat == kRatUMTS;
  const uint32_t type = tile.getTileId().tileType;
  uint32_t subY = 0, subX = 0;
  uint8_t hUnc = 0;
  bool found = false;
  if (tile.getTileId().isCoarseCell()) {
    // The entry has one set of fields for all technologies: mnc and lac hold MNC and LAC for the
    // GSM family, SID and NID for CDMA, MNC and TAC for LTE. The coarse tile files must use the
    // same assignment.
    KeyLatLonEntry_CoarseCell entry;
    entry.mcc = static_cast<uint16_t>(cell.getMCC());
    if (gsmFamily) {
      entry.mnc = static_cast<uint16_t>(cell.gsmCell().MNC);
      entry.lac = static_cast<uint32_t>(cell.gsmCell().LAC);
    } else if (rat == kRatCDMA1x) {
      entry.mnc = static_cast<uint16_t>(cell.cdmaCell().SID);
      entry.lac = static_cast<uint32_t>(cell.cdmaCell().NID);
    } else if (rat == kRatLTE) {
      entry.mnc = static_cast<uint16_t>(cell.lteCell().MNC);
      entry.lac = static_cast<uint32_t>(cell.lteCell().TAC);
    } else {
      GXLOG(kCat, kGXLogStatus, "TILE: no lac tile for, %s\n", cell.toString().c_str());
      return false;
    }
    found = lookUp<GXCoarseCellTile>(tile, entry, subY, subX, hUnc);
  } else {
    // An exact tile belongs to one secondary key, so a tile with another key cannot hold the cell.
    // This quickly rejects most tiles in the search through the whole set. Coarse tiles skip the
    // test, as their entries carry the country code themselves.
    if (tile.getTileId().secondaryKey != key) {
      GXLOG(kCat, kGXLogStatus, "TILE: no cell tiles for, %s\n", cell.toString().c_str());
      return false;
    }
    // Technology and tile type must agree, because the type decides which class lookUp expects.
    // Any other pairing falls through to the last branch and gives false.
    if (gsmFamily && type == kTileTypeGsm) {
      KeyLatLonEntry_GSM entry;
      entry.lac = static_cast<uint32_t>(cell.gsmCell().LAC);
      entry.ci = static_cast<uint32_t>(cell.gsmCell().CI);
      found = lookUp<GXGSMTile>(tile, entry, subY, subX, hUnc);
    } else if (rat == kRatCDMA1x && type == kTileTypeCdma) {
      KeyLatLonEntry_CDMA entry;
      entry.sid = static_cast<uint32_t>(cell.cdmaCell().SID);
      entry.bsid = static_cast<uint32_t>(cell.cdmaCell().BSID);
      found = lookUp<GXCDMATile>(tile, entry, subY, subX, hUnc);
    } else if (rat == kRatLTE && type == kTileTypeLte) {
      KeyLatLonEntry_LTE entry;
      entry.tac = static_cast<uint32_t>(cell.lteCell().TAC);
      entry.ci = static_cast<uint32_t>(cell.lteCell().CI);
      found = lookUp<GXLTETile>(tile, entry, subY, subX, hUnc);
    } else {
      GXLOG(kCat, kGXLogStatus, "TILE: no cell tiles for, %s\n", cell.toString().c_str());
      return false;
    }
  }
  if (found) {
    auto* traversal = dynamic_cast<GXTileFileWithTraversal*>(&tile);
    double latitude = 0, longitude = 0;
    if (traversal) traversal->getSubCellLocation(subY, subX, latitude, longitude);
    location.coordinate = {latitude, longitude};
    // The tile stores the uncertainty as one byte in steps of 1000, so 3 becomes 3000.0 and the
    // largest possible value is 255000.0.
    location.horizontalAccuracy = hUnc * 1000.0;
    location.altitude = 0;
    location.verticalAccuracy = -1;
    location.timestamp = nowSeconds();
    location.lifespan = -1;
    location.type = tile.getTileId().isCoarseCell() ? kGXLocationTypeLAC : kGXLocationTypeCell;
    location.integrity = 50;
    bool updated = false;
    // Marks the tile as used, so that lookups count towards its age just as download requests do.
    // When the mark changed something and sync is on, the tile's .plist goes to the watch.
    fLogic.touchTile(tile, updated, location.timestamp);
    if (updated && fIsWatchTileSyncEnabled) fWatchSync->doUpdateTileSync(6, tile.getLocalFilePath() + ".plist", tile);
  }
  GXLOG(kCat, kGXLogStatus, "TILE: getLocationByCellFromTile, isFound, %d, geofixd, %s\n", found,
        GXTypeLocationDescription(location).c_str());
  return found;
}

// Copies the counters into the record and then sets them back to zero, so each report covers the
// time since the previous one and a second reader would see nothing. The cached counts are the
// present map sizes and are not reset.
void GXTilesManagerService::getTileStats(GXDaemonStats_Type::LocationNetworkQueries& record) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTilesSet& wifi = getTilesSet(kTileTypeWifi);
  record.wifiTilesDownloaded = wifi.numberOfDownloadedTile;
  record.wifiTilesDownloaded3G = wifi.numberOfDownloadedTileOverCellular;
  record.wifiTilesCached = static_cast<int32_t>(wifi.tiles.size());
  record.demTilesDownloaded = getTilesSet(kTileTypeDem).numberOfDownloadedTile;
  record.cellTilesDownloaded = 0;
  record.cellTilesDownloaded3G = 0;
  record.cellTilesCached = 0;
  // Adds up the three sets with exact cells. The coarse cell sets are left out of the cell totals.
  for (uint32_t type : {kTileTypeGsm, kTileTypeCdma, kTileTypeLte}) {
    GXTilesSet& set = getTilesSet(type);
    record.cellTilesDownloaded += set.numberOfDownloadedTile;
    record.cellTilesDownloaded3G += set.numberOfDownloadedTileOverCellular;
    record.cellTilesCached += static_cast<int32_t>(set.tiles.size());
  }
  GXLOG(kCat, kGXLogStatus,
        "TILE: stats: getTileStats, wifiTilesDownloaded, %d, wifiTilesDownloaded3G, %d, demTilesDownloaded, %d, "
        "wifiTilesCached, %d\n",
        record.wifiTilesDownloaded, record.wifiTilesDownloaded3G, record.demTilesDownloaded, record.wifiTilesCached);
  // Runs under the locks taken at the top, so no download counted under fMutex can slip in between
  // the copy and the reset. All sets are cleared, including those that the record does not
  // mention.
  traverseAllTilesSets("resetStats", [](GXTilesSet& set) {
    set.numberOfDownloadedTile = 0;
    set.numberOfDownloadedTileOverCellular = 0;
  });
}
