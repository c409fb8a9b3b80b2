// GXDigitalElevationModel: terrain altitude under a location, from the
// elevation tiles the tiles manager downloads and the availability file that
// says which 0.1-degree squares have one.
//
// The payload reader and the grid: a 100-byte big-endian GXDEM header (found
// within the first 256 bytes of the file), one height code per cell stored
// raw or run-length coded, a CRC-32 (zlib's) over header and data with the
// CRC's own bytes as zero; the cut of the grid to a 42 x 42 window; tile
// addressing and longitude normalisation. Every size comes from the file and
// is checked before use: payloads are at most 4194304 bytes with their
// header, and a grid of more than 4194304 cells is refused before anything
// is allocated. deleteOnFailure tells whether a file is damaged (fetch it
// again) or merely not ours.
//
// The availability file ("gxdavl.avl" in the daemon cache directory): a
// 132-byte header with its own expiry, then one bit per square. It arrives
// gzip-compressed through a periodic file update; the gunzip stops at 2 MiB
// of output and the result is kept only when its CRC matches. Answers are
// cached (the last one, and every square found available).
//
// The model: an owner in a silo reports motion (updateMotion), asks
// getAltitude / getAltitude1sAhead (the height + 1.3 m and its uncertainty
// into the location, with a reliability of 4, 3, or 2 while the terrain
// filter holds), then downloadIfNeeded with the same location: the
// availability file at most every retryMultiplier x 21 s, tiles at most every
// 31 s and only up to 15 m/s. No part of the daemon owns a model yet.
//
// Failures are false results with a WARNING or ERROR record ("DEM,...").
//
// Threading: the static functions keep no state. The model is made, used
// and destroyed in its owner's silo; every entry point takes its recursive
// lock. The tiles manager and the Wi-Fi service are called synchronously in
// their silos: they must not call the model back synchronously.
//
//   GXDigitalElevationModel model(silo);           // in `silo`
//   model.updateMotion(5, 2);                      // driving
//   int32_t reliability = 0; double undulation = 0;
//   if (model.getAltitude(location, reliability, undulation)) use(location.altitude);
//   model.downloadIfNeeded(location, gnssGood, cellularAllowed);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXFileUpdate.h"

class GXFileDownloadHttp;
class GXNotifierClientBase;
class GXSilo;
class GXTilesManagerService;

class GXDigitalElevationModel {
 public:
  static constexpr size_t kHeaderLength = 100;
  static constexpr size_t kHeaderBufferSize = 256;
  static constexpr size_t kIndexCrcInBuffer = 52;
  static constexpr uint64_t kMaxTileBytes = 4194304;
  static constexpr uint64_t kMaxCells = 4194304;
  static constexpr int kPartialTileSize = 42;
  // The pair that means no value.
  static constexpr double kNoAltitude = -9999;
  static constexpr double kNoUncertainty = 9999;

  struct GXDEMTileFileHeader {
    uint8_t headerString[14] = {};  // "GXDEM" and nine bytes kept as they are
    uint8_t version = 0;
    uint8_t headerLength = 0;
    uint8_t noData = 0;
    uint8_t byte17 = 0;
    uint8_t byte18 = 0;
    uint8_t bytes19[5] = {};
    uint8_t bytes24[2] = {};  // file byte order
    uint8_t byte26 = 0;
    uint8_t byte27 = 0;
    uint32_t word28 = 0;
    uint64_t word32 = 0;
    float heightAccuracy = 0;
    uint16_t nrows = 0;
    uint16_t ncols = 0;
    uint32_t dataSizeBytes = 0;
    uint32_t crc = 0;
    double minLatitude = 0;
    double minLongitude = 0;
    double cellsize = 0;
    float maxHeight = 0;
    float minHeight = 0;
    float float88 = 0;
    float heightScale = 0;
    float undulation = 0;
  };

  // Smooths the terrain heights looked up along a track: one state (height
  // and variance) whose variance grows with time, measurements weighted
  // less on steep terrain, and holds that keep the height from before a
  // long steep rise or fall until the terrain comes back near it. Arguments
  // out of range are refused (false, nothing changed).
  class GXDEMAltitudeFilter {
   public:
    struct Measurement {
      double latitude = 0;
      double longitude = 0;
      double height = -9999;
      double variance = 9999;
      double time = 0;
    };
    struct HoldStart {
      double latitude = 0;
      double longitude = 0;
      double height = 0;
      double time = 0;
    };
    static constexpr double kNotStarted = -9999;

    GXDEMAltitudeFilter() = default;
    virtual ~GXDEMAltitudeFilter() = default;

    bool update(double heightDEM, double heightVariance, double latitude_degs, double longitude, double time,
                double& height, double& variance);
    void init();
    void reset(double height, double variance, double& outHeight, double& outVariance);

    GXDistanceCalc distanceCalc;
    double P = 3000;
    double R = 6.25;
    double Q = 0;
    double kept = 0;
    HoldStart holdStart;
    Measurement previous;
    Measurement current;
    double x = kNotStarted;
    double xPrevious = kNotStarted;
    double xSaved = kNotStarted;
    double distance = 0;
    double cleared = 0;
    bool descentHold = false;
    bool ascentHold = false;
    double negativeSlopeScore = 0;
    double positiveSlopeScore = 0;

   private:
    void restart(double heightDEM, double heightVariance, double& height, double& variance);
  };

  // The in-memory grid of one payload (after a cut: of its window).
  struct GXDEMTile {
    std::vector<uint8_t> data;
    std::vector<uint8_t> compressed;
    bool isCompressed = false;
    bool valid = false;
    std::string filename;
    GXDEMTileFileHeader header;
  };

  static bool readGXDEMTileFromFile(GXDEMTile& grid, const std::string& path, bool& deleteOnFailure);
  static bool readGXDEMTileHeader(GXDEMTileFileHeader& header, const std::string& path);
  // On failure the file is closed.
  static bool readGXDEMTileHeaderHelper(FILE*& file, GXDEMTileFileHeader& header, uint8_t* buffer, size_t bufferSize,
                                        size_t& bytesRead, bool& isCompressed, size_t& indexCrcInBuffer,
                                        size_t& bytesSkipped);
  static bool calculateGXDEM_CRC(uint8_t* buffer, size_t bufferSize, size_t indexCrcInBuffer, uint32_t& crc);
  static bool isHeaderSupported(const GXDEMTileFileHeader& header);
  static bool isNoData(const GXDEMTile& grid, double value);
  static bool CheckIndexIntoGXDEM_Tile(const GXDEMTile& grid, int64_t index);
  static bool CheckIndexIntoGXDEM_Tile(const GXDEMTile& grid, uint64_t index);
  // Expands the run-length data of `grid.compressed` into `grid.data`.
  static bool expandRunLength(GXDEMTile& grid);

  // Terrain height and uncertainty (within 1.5 to 9999 m) at a point of the
  // grid, bilinear between the four codes around it, missing corners
  // replaced by their neighbours; false (outputs no value) off the grid, on
  // its northern or eastern edge, or where no corner has a height.
  static bool getAltitude(const GXDEMTile& grid, double latitude, double longitude, double& altitude,
                          double& uncertainty);
  // Widens the uncertainty by the spread of heights in the 4 x 4 cells
  // around (row, col), doubled first when fewer than 12 of them have one.
  static void updateUncertaintyFromNeighbourhood(const GXDEMTile& grid, int64_t col, int64_t row,
                                                 double& uncertainty);

  // Cuts the model's grid (or `grid`) to the window around the point.
  bool loadPartialTile(double latitude, double longitude) { return loadPartialTile(fTile, latitude, longitude); }
  static bool loadPartialTile(GXDEMTile& grid, double latitude, double longitude);
  static void getPartialTileRange(int64_t centre, int64_t size, int64_t limit, int64_t& start, int64_t& end);

  static bool getTileYX(double latitude, double longitude, int32_t& y, int32_t& x, int32_t n, double delta);
  static bool getTileRelativePath(std::string& path, int32_t n, double latitude, double longitude, double delta);
  static bool normalizeLongitude(double& longitude);
  static bool normalizeLongitude360(double& longitude);
  static bool fileExists(const std::string& path);

  // ---- availability ----

  static constexpr size_t kAvlHeaderLength = 132;
  static constexpr size_t kAvlIndexCrc = 128;
  // The largest valid file is about 1.15 MB.
  static constexpr uint64_t kMaxAvlFileBytes = 2 * 1024 * 1024;
  static constexpr const char* kAvlFileName = "gxdavl.avl";
  static constexpr const char* kAvlDownloadName = "gxdavl.avl.gz";

  struct GXDEMTileAvailability {
    uint8_t headerString[104] = {};  // "GXAVL" and 99 bytes kept as they are
    uint8_t version = 0;
    uint8_t headerLength = 0;
    int8_t minLat = 0;
    int8_t maxLat = 0;
    float binsize = 0;
    double timestamp = 0;  // seconds since 2001-01-01 UTC
    uint32_t expirationAge = 0;
    uint32_t dataSize = 0;
    uint32_t crc = 0;
  };
  struct LastAvailability {
    bool valid = false;
    int32_t key = 0;
    bool available = false;
  };

  // Reads the header from the open file (magic within 512 bytes) into
  // `buffer` (at least 132 bytes) and `header`; leaves the file open.
  static bool readAvlHelper(FILE* file, uint8_t* buffer, GXDEMTileAvailability& header, size_t& bytesRead,
                            size_t& indexCrc);
  // Whether the file has the square's bit; needsDownload when the file is
  // missing, damaged, expired or does not cover the latitude.
  bool isTileAvailableBasedOnAvlFile(const std::string& path, double latitude, double longitude,
                                     bool& needsDownload);
  // The file lookup itself, with the expiry's random spread (0 to 86399 s)
  // given.
  static bool readAvailabilityBit(const std::string& path, double latitude, double longitude, double spread,
                                  bool& needsDownload);
  static bool checkAvlCRC(const std::string& path);
  // A downloaded availability file into `target`: unpacked beside it (at most
  // 2 MiB), kept only when its CRC matches; nothing of it is left otherwise.
  static bool unpackAvailabilityFile(const std::string& downloaded, const std::string& target);
  // The cached check of the file in the daemon cache directory.
  void isTileAvailable(double latitude, double longitude, bool& available, bool& needsDownload);
  static int32_t availabilityKey(double latitude, double longitude);

  // ---- the model ----

  enum ReliabilityIndication : int32_t { kReliabilityHold = 2, kReliabilityNormal = 3, kReliabilityHigh = 4 };
  struct TileNeededInfo {
    bool needed = false;
    double latitude = 0;
    double longitude = 0;
  };

  // `tiles` is the tiles manager to ask (in its own silo); null asks the
  // daemon's vended one. The random engine spreads availability renewals.
  explicit GXDigitalElevationModel(std::shared_ptr<GXSilo> silo, GXTilesManagerService* tiles = nullptr,
                                   uint32_t randomSeed = std::random_device{}());
  virtual ~GXDigitalElevationModel();
  GXDigitalElevationModel(const GXDigitalElevationModel&) = delete;
  GXDigitalElevationModel& operator=(const GXDigitalElevationModel&) = delete;

  bool getAltitude(GXTypeLocation& location, int32_t& reliability, double& undulation);
  bool getAltitude1sAhead(const GXTypeLocation& location, GXTypeLocation& out, int32_t& reliability,
                          double& undulation);
  void downloadIfNeeded(const GXTypeLocation& location, bool isGnssSignalGood, bool isCellularAllowed);
  void updateMotion(int32_t type, int32_t confidence);
  void setFilterEnabled(bool enabled);
  void setHighReliability(bool high);

  static void onAvlFileUpdated(GXFileUpdate* update, GXFileUpdate::UpdateStatus status, void* context);
  static void onTileWasDownloadedNotification(int32_t client, const GXTilesManager_Type::Notification& notification,
                                              const GXTilesManager_Type::NotificationData& data, void* context);
  static void onManagerNotification(int32_t client, const GXClientManager_Type::Notification& notification,
                                    const GXClientManager_Type::NotificationData& data, void* context);

  bool loadTile(double latitude, double longitude, bool& downloadNeeded);
  void getTilesForDownload(std::vector<TileNeededInfo>& list);
  void reset();

  // State, for the owner's log and tests.
  bool avlNeeded() const { return fAvlNeeded; }
  const TileNeededInfo& tileNeeded() const { return fTileNeeded; }
  int32_t skipCount() const { return fSkipCount; }
  int32_t retryMultiplier() const { return fRetryMultiplier; }
  double lastAvlRequestTime() const { return fLastAvlRequestTime; }
  double lastTileRequestTime() const { return fLastTileRequestTime; }
  bool filterEnabled() const { return fFilterEnabled; }
  bool highReliability() const { return fHighReliability; }
  const std::vector<int32_t>& availableKeys() const { return fAvailableKeys; }
  GXFileUpdate& fileUpdate() { return *fFileUpdate; }
  // Availability downloads unpacked (kept or rejected) so far, each counted
  // once the retry multiplier has its result.
  int32_t availabilityUnpacks() const { return fAvlUnpacks->load(); }
  // The folder of the availability files (the daemon cache directory).
  std::string avlDirectory() const { return fAvlDirectory; }

  GXDEMTile fTile;
  GXDEMAltitudeFilter fAltitudeFilter;

 private:
  void onAvlFileUpdatedInSilo(GXFileUpdate::UpdateStatus status);
  // After a failed download or unpack: 1, 2, 3, 4, 5, then 15, 25, ...
  void raiseRetryMultiplier();
  GXTilesManagerService* tilesManager();
  bool getTileFile(double latitude, double longitude, std::string& path, bool& isFileAccessible);
  bool deleteTileFile(const std::string& path);
  bool isWifiAssociated();
  void requestTileDownload(const TileNeededInfo& tile, bool allowCell);
  std::string elevationServerUrl();

  BasicMutex fLock{"gxdem", true, true};
  std::unique_ptr<GXFileDownloadHttp> fDownload;
  std::unique_ptr<GXFileUpdate> fFileUpdate;
  std::shared_ptr<GXSilo> fSilo;
  GXTilesManagerService* fTiles;
  std::shared_ptr<GXSilo> fTilesSilo;
  std::string fAvlDirectory;
  bool fAvlNeeded = false;
  LastAvailability fLastAvailability;
  TileNeededInfo fTileNeeded;
  int32_t fSkipCount = 0;
  // The cells of the loaded window (rows and columns, end exclusive) whose
  // lookup finds the whole 4 x 4 neighbourhood that the file has there: a
  // window side inside the file drops the cells next to it, which a lookup
  // in the window's outer cells would read as missing.
  struct WindowInterior {
    int64_t firstRow = 0, endRow = 0, firstCol = 0, endCol = 0;
  } fInterior;
  bool fFilterEnabled = false;
  bool fHighReliability = false;
  double fLastAvlRequestTime = 0;
  double fLastTileRequestTime = 0;
  int32_t fRetryMultiplier = 1;
  std::unique_ptr<GXNotifierClientBase> fTilesClient;
  bool fTilesClientRegistered = false;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  GXDistanceCalc fDistanceCalc;
  double fLastMotionTime = 0;
  int32_t fLastMotionType = 0;
  int32_t fLastMotionConfidence = 0;
  std::vector<int32_t> fAvailableKeys;
  std::mt19937 fRandom;
  std::shared_ptr<std::atomic<int32_t>> fAvlUnpacks = std::make_shared<std::atomic<int32_t>>(0);
};
