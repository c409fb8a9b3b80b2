// GXDigitalElevationModel: terrain elevation from the GXDEM payloads of the
// elevation tiles. For now the payload reader and the in-memory grid: a
// 100-byte big-endian header (found within the first 256 bytes of the file),
// one height code per cell stored raw or run-length coded, a CRC-32 (zlib's)
// over header and data with the CRC's own bytes as zero; the cut of the grid
// to a 42 x 42 window around a point; tile addressing and longitude
// normalisation.
//
// Every size comes from the file and is checked before use: payloads are at
// most 4194304 bytes with their header, and a grid of more than 4194304
// cells is refused before anything is allocated. Failures are false results
// with a WARNING or ERROR record ("DEM,..."); deleteOnFailure tells whether
// the file is damaged (and should be fetched again) or merely not ours.
//
// Threading: the static functions keep no state; the model's grid belongs to
// the model's owner.
//
//   GXDigitalElevationModel::GXDEMTile grid;
//   bool deleteOnFailure = false;
//   if (GXDigitalElevationModel::readGXDEMTileFromFile(grid, path, deleteOnFailure)) use(grid.data);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geofixd/Shared/GXDistanceCalc.h"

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

  // Cuts the model's grid to the window around the point.
  bool loadPartialTile(double latitude, double longitude);
  static void getPartialTileRange(int64_t centre, int64_t size, int64_t limit, int64_t& start, int64_t& end);

  static bool getTileYX(double latitude, double longitude, int32_t& y, int32_t& x, int32_t n, double delta);
  static bool getTileRelativePath(std::string& path, int32_t n, double latitude, double longitude, double delta);
  static bool normalizeLongitude(double& longitude);
  static bool normalizeLongitude360(double& longitude);
  static bool fileExists(const std::string& path);

  GXDEMTile fTile;
};
