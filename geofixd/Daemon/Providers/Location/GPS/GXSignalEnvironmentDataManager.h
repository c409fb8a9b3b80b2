// GXSignalEnvironmentDataManager: reads the signal environment grid file
// ("gxsef.bin" in the daemon cache directory) and installs a downloaded one.
//
// The file: a 132-byte big-endian header whose magic "GXSEF" begins within
// the first 512 bytes, then 0.05-degree cells of 4 bits each (7200 to a row
// from longitude 0 eastwards, rows northwards from minLat; an even cell in a
// byte's low nibble). Each lookup opens the file, reads the header, reads one
// byte and closes it: no grid data is held in memory.
//
// A lookup also says whether a new file is needed: when the file is missing,
// its header is bad or short, it is shorter than its grid, or it has expired
// (timestamp + expiration age + the caller's spread of 0 to 86,399 s).
//
// installGrid is the only writer: it unpacks a download beside the grid,
// checks it (header, grid size against the latitudes, CRC-32 of the grid
// data) and renames it over the grid, so a lookup never sees a half-written
// or damaged file.
//
// Stateless; any thread. Failures are logged in "Generic" ("GXSE,...").
//
//   bool needsDownload = false;
//   auto type = GXSignalEnvironmentDataManager::GetSignalEnvironment(lat, lon, path, needsDownload, spread);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider_Type.h"

class GXSignalEnvironmentDataManager {
 public:
  static constexpr size_t kHeaderLength = 132;
  static constexpr size_t kMagicSearchLength = 512;
  static constexpr int64_t kCellsPerRow = 7200;
  static constexpr int64_t kBytesPerDegree = 72000;
  // The largest grid a header can describe (latitudes -90 to 90), with its
  // header at the latest place it may start.
  static constexpr uint64_t kMaxFileBytes = kMagicSearchLength - 1 + kHeaderLength + 180 * kBytesPerDegree;

  struct SignalEnvironment {
    char headerString[104] = {};
    uint8_t version = 0;
    uint8_t headerLength = 0;
    int8_t minLat = 0;
    int8_t maxLat = 0;
    float binsize = 0;
    double timestamp = 0;
    uint32_t expirationAge = 0;
    uint32_t dataSize = 0;
    uint32_t crc = 0;
    int fd = -1;
    // Where the grid data starts in the file, and the file's size.
    int64_t dataOffset = 0;
    int64_t fileSize = 0;
  };

  // The type of the cell holding the position (0 when not known); see above
  // for `needsDownload`. `expirySpread` (s) is added to the expiry.
  static GXSignalEnvironmentProvider_Type::SignalEnvironmentType GetSignalEnvironment(double latitude,
                                                                                      double longitude,
                                                                                      const std::string& path,
                                                                                      bool& needsDownload,
                                                                                      uint32_t expirySpread);
  // With `record.fd` open at the start of the file: finds the magic and reads
  // the header; true when all of it was read and the bin size is 0.05.
  static bool readSignalEnvHelper(SignalEnvironment& record);
  // Folds into (-180, 180]; false (x unchanged) below -1620 or from 1620 up.
  static bool normalizeLongitude(double& longitude);
  // The cell index of a position in a grid starting at minLat; false when the
  // latitude is outside [minLat, maxLat) or the longitude out of bounds.
  static bool cellIndex(double latitude, double longitude, int8_t minLat, int8_t maxLat, int64_t& index);

  // Unpacks the gzip download into `gridPath` through a temporary file in
  // the same folder; true only when the checked grid replaced the old one.
  static bool installGrid(const std::string& downloadPath, const std::string& gridPath);
  // Whether the file is a whole grid whose CRC-32 matches.
  static bool checkGrid(const std::string& path);
};
