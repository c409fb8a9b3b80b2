// GXTileFile: the base of every tile file: the tile's identity, its local
// file name in its tile set's directory, its data version, age and expiry,
// its download state and the decision when to (re)download, and its corrupt
// mark. The download and expiry settings are read once per process. The tile kinds derive from it (most through
// GXTileFileWithTraversal) and read their file with traverseTileFile.
//
// Threading: `mutex` is the tile kind's process-wide recursive mutex, shared
// by every tile file of that kind and not owned; the locked operations take
// it, the fields are otherwise read on the tiles manager's silo.
//
//   MyTile tile(GXTilesManager_Type::kTileTypeGsm, gCellMutex, nullptr);
//   tile.setLocalfilename("t00000000");
//   tile.readTileFileByFileName(tile.getLocalFilePath().c_str(), details);
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

struct GXClientLocation;
class GXFileDownload;
class GXTileDownloadPolicy;
class GXITileHeaderEntry;

class GXTileFile {
 public:
  // What a caller asks of one traversal.
  struct TraverseDetails {
    std::string message;
    bool isHeadersOnly = false;
    bool isBinarySearch = false;
    uint64_t macAddressToSearch = 0;
  };

  GXTileFile(uint32_t tileType, BasicMutex& mutex, GXTileDownloadPolicy* downloadPolicy);
  virtual ~GXTileFile();
  GXTileFile(const GXTileFile&) = delete;
  GXTileFile& operator=(const GXTileFile&) = delete;

  virtual std::string toString() const;
  virtual double getAccessTimestamp() const { return accessTimestamp; }
  virtual double getSyncTimestamp() const { return syncTimestamp; }
  // Turns the downloaded temporary file into the tile's data (gunzip when
  // compressed); `size` receives the downloaded size.
  virtual bool decompress(uint32_t& size);
  // The most a download may inflate to. A tile kind reads at most four
  // container sections (an application tile's header, index, entries and
  // regional entries) and refuses any from kMaxSectionAllocationSize on, so
  // no real tile comes near it; it also keeps the logged sizes in 32 bits.
  static constexpr uint64_t kMaxDecompressedBytes = 4 * GXTilesManager_Type::kMaxSectionAllocationSize;
  virtual int32_t getMinVersion() const = 0;
  // Reads the file's content into the tile.
  virtual bool traverseTileFile(FILE* file, const TraverseDetails& details) = 0;
  virtual bool TEST_testBinarySearch(const char* path);
  virtual void clear();
  // Drops a mapping of the local file kept between lookups: called whenever
  // the file is replaced, deleted, renamed or changes protection class, so
  // no lookup reads a stale file or one the keybag would now refuse.
  virtual void releaseKeptMapping() {}

  // The download and expiry settings, read once per process.
  struct Settings {
    double coolOffPeriod = 600;           // "TileDownloadCoolOffPeriod"
    double extendedCoolOffPeriod = 3600;  // "TileDownloadExtendedCoolOffPeriod"
    double forceExpirationPeriod = -1;    // "TileForceExpirationPeriod", off below 0
    double minExpirationPeriod = 43200;   // "TileMinExpirationPeriod"
  };
  static const Settings& initStaticGlobals();
  // The settings as they stand now (logged); initStaticGlobals keeps the first.
  static Settings readSettings();
  static void TEST_setSettings(const Settings& settings);

  const TileId& getTileId() const { return tileId; }
  // Under the mutex: clear(), then the new identity.
  void setTileId(const TileId& other);
  void copyDataAgeFrom(const GXTileFile& other);

  // Takes names prefix + 8 digits from a process-wide counter (wrapping after
  // 9999999) until one is free in the tile set's directory.
  bool generateUniqueFileName(const std::string& prefix);

  // Attaches `download` and starts it into the temporary file.
  bool startDownloading(double timeout, const std::string& serverUrl, GXFileDownload* download);
  // Detaches the download; on success checks the version and moves the
  // temporary file into place. True when new tile data is in place.
  bool onDownloadCompleted(bool success, bool tileDoesNotExist, double now);
  std::string getTempFilePath() const;
  void deleteFile();
  void deleteTempFile();

  // The property file (every type but Wi-Fi): local path + ".plist" with
  // "atime" (accessTimestamp) and "stime" (syncTimestamp).
  void loadPersistentPropertiesFromFile(const std::string& path);
  void savePersistentPropertiesToFile();
  void touchMTime(double now, double minInterval, bool& touched);
  void updateAccessTimestampAndPersist(double now);

  // The platform file protection class of the local file (1 complete, 2
  // complete unless open, 3 until first unlock, 4 none; 0 not read yet).
  // Every read of the tile's files opens through plat::FileProtection.
  int32_t getProtectionClass();
  bool setProtectionClass(int32_t protectionClass);
  static bool setProtectionClass(const std::string& path, int32_t protectionClass);
  bool unprotect() { return setProtectionClass(3); }
  bool protect(bool isDeviceLocked);
  static bool protectFile(const std::string& path);
  static bool unprotectFile(const std::string& path);

  bool shouldBeDownloaded(bool isLargeConnectivity, double now) const;
  bool hasDataExpired(double now, bool isLargeConnectivity) const;
  double getAccessAge(double now) const;
  double getDataAge(double now) const;
  bool existsOnServer() const;
  // existsOnServer(), and with requireReadableWhileLocked a class above 2.
  bool isAccessible(bool requireReadableWhileLocked) const;
  double getLastMTimeTouch() const { return lastMTimeTouch; }
  // Not locked: for a tile not yet shared.
  void initAccessTimestamp(double t) {
    accessTimestamp = t;
    lastMTimeTouch = t;
  }
  void serializeJson(GX::Log::JSON::value_ostream& slot) const;
  void setLocalfilename(const std::string& name);
  std::string getLocalFilename() const { return localFilename; }
  std::string getLocalFilePath() const;
  // A name is set and a file has it.
  bool localFileExists() const;

  // Opens `path` ("-": standard input) and traverses it.
  bool readTileFileByFileName(const char* path, const TraverseDetails& details);
  // Loads a tile file found on disk (directory + "/" + filename, or filename
  // itself when that names a file): its header (or all of it), the version
  // and identity checks, its property file; false leaves the identity reset.
  bool extractTileIdFromFile(const std::string& directory, const std::string& filename, uint32_t tileType,
                             bool isHeadersOnly, double now);
  // Fills a Wi-Fi tile from its row in the Wi-Fi tile header database.
  void extractPropertiesFromTileHeader(uint32_t tileType, const GXITileHeaderEntry& header, double t);

  void markCorrupted();
  bool isCorrupted() const;

  // Whether the location's uncertainty circle (at least minRadius metres)
  // reaches the tile; never for a location without a valid accuracy.
  bool doesLocationIntersectWithTile(const GXClientLocation& location, double minRadius) const;

  // The extent and sub-grid of the tile set of this tile's type.
  double getDeltaLat() const;
  double getDeltaLon() const;
  uint32_t getSubGridWidth() const;
  uint32_t getSubGridHeight() const;

  // After every read of a tile's data: the generation time is at least `t`,
  // a missing age becomes 14 days, and a forced period replaces it.
  void finishDataRead(double t);

  static void TEST_setUniqueNameCounter(uint32_t value);

  BasicMutex& mutex;
  TileId tileId;
  GXTileDownloadPolicy* downloadPolicy;
  GXFileDownload* fDownloadRequest = nullptr;
  // The download details ("details" of the design; the traversal has its own).
  GXTileFileDownloadDetails downloadDetails;
  double lastDownloadAttemptTimestamp = 0;
  bool lastDownloadAttemptSuccess = false;
  bool tileDoesNotExistOnTheServer = false;
  double generationTime = 0;
  int32_t version = 0;
  double lastMTimeTouch = 0;
  int32_t expirationAge = -1;
  std::string localFilename;
  std::string tempFilename;
  double accessTimestamp = 0;
  double syncTimestamp = 0;
  bool corrupted = false;
  bool synced = false;
  int32_t protectionClass = 0;
};
