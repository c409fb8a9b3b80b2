/*
 * Finds the terrain height under a location from 0.1-degree tiles kept on disk. getAltitude
 * answers from a window of one tile held in fTile; off that window it looks the square up in the
 * availability file and then has loadTile read, check and cut the tile. What is absent is only
 * noted in fAvlNeeded and fTileNeeded, and downloadIfNeeded later turns these notes into requests.
 * Heights pass through the altitude filter while it is enabled. The shared state is guarded by
 * fLock, which methods take again while already holding it, so it must be recursive.
 */
#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXBigEndian.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

using namespace GXBigEndian;
// Joins the halves as bits and copies them into a double, since a numeric conversion would give
// another value: 0x3FF00000 and 0 make 1.0.
double doubleOf(uint32_t upper, uint32_t lower) {
  const uint64_t bits = uint64_t{upper} << 32 | lower;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

#define DEM_WARNING(...) GXLOG("Generic", kGXLogWarning, __VA_ARGS__)

// Clears the caller's pointer too, so a second call does nothing. readGXDEMTileHeader relies on
// this when its helper has already closed the file.
void closeFile(FILE*& file) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

// Fills the header from the 100 bytes starting at the magic.
void fillHeader(GXDigitalElevationModel::GXDEMTileFileHeader& h, const uint8_t* p) {
  // The caller must have all 100 bytes in place, as nothing is checked here. Multi-byte fields are
  // big-endian and read from fixed offsets, so the struct's own layout and padding do not matter.
  std::memcpy(h.headerString, p, 14);
  h.version = p[14];
  h.headerLength = p[15];
  h.noData = p[16];
  h.byte17 = p[17];
  h.byte18 = p[18];
  std::memcpy(h.bytes19, p + 19, 5);
  std::memcpy(h.bytes24, p + 24, 2);
  h.byte26 = p[26];
  h.byte27 = p[27];
  h.word28 = be32(p + 28);
  h.word32 = be64(p + 32);
  h.heightAccuracy = beFloat(p + 40);
  h.nrows = be16(p + 44);
  h.ncols = be16(p + 46);
  h.dataSizeBytes = be32(p + 48);
  h.crc = be32(p + 52);
  // The corner's halves are interleaved: W0 and W3 are the latitude's upper
  // and lower words, W2 and W1 the longitude's.
  h.minLatitude = doubleOf(be32(p + 56), be32(p + 68));
  h.minLongitude = doubleOf(be32(p + 64), be32(p + 60));
  const uint64_t cell = be64(p + 72);
  std::memcpy(&h.cellsize, &cell, sizeof h.cellsize);
  h.maxHeight = beFloat(p + 80);
  h.minHeight = beFloat(p + 84);
  h.float88 = beFloat(p + 88);
  h.heightScale = beFloat(p + 92);
  h.undulation = beFloat(p + 96);
}

enum class MagicSearch { kFound, kNotFound, kSeekFailed };

// Looks for the five-byte magic from the file's current position (its start),
// one byte a try: at most `maxTries` bytes may come before it. On success the
// magic is in buffer[0..5) and the file stands right after it.
MagicSearch findMagic(FILE* file, const char* magic, int maxTries, uint8_t* buffer, size_t& skipped) {
  skipped = 0;
  for (int tries = 0; tries < maxTries; ++tries) {
    const int c = std::fgetc(file);
    if (c == EOF) return MagicSearch::kNotFound;
    if (c == magic[0]) {
      buffer[0] = static_cast<uint8_t>(c);
      if (std::fread(buffer + 1, 1, 4, file) == 4 && std::memcmp(buffer, magic, 5) == 0) return MagicSearch::kFound;
      // After a false start the search resumes one byte further on, so a magic that overlaps it is
      // not lost: in GGXDEM the first G fails, the file returns to offset 1 and the magic is found
      // there with skipped = 1. The offset counts from the start of the file, which is why the
      // search must begin there.
      if (std::fseek(file, static_cast<long>(skipped + 1), SEEK_SET) != 0) {
        GXLOG_ERROR("DEM,fseek returned non-zero\n");
        return MagicSearch::kSeekFailed;
      }
    }
    ++skipped;
  }
  return MagicSearch::kNotFound;
}

// The reader answers only for the one 0.1-degree tile a payload is filed
// under: numbers that are not finite, or a grid reaching past that square,
// would give heights of NaN or claim ground of other tiles.
bool describesOneTile(const GXDigitalElevationModel::GXDEMTileFileHeader& h) {
  for (const double v : {h.minLatitude, h.minLongitude, h.cellsize, double{h.minHeight}, double{h.maxHeight},
                         double{h.heightScale}, double{h.heightAccuracy}, double{h.undulation}}) {
    if (!std::isfinite(v)) return false;
  }
  if (!(h.cellsize > 0)) return false;
  // Corners and edges are decimal fractions, so allow a rounding's worth.
  constexpr double kTile = 0.1, kTolerance = 1e-6;
  // The tolerance keeps a corner on an edge in its own square: 0.3 / 0.1 gives 2.9999999999999996
  // with a floor of 2, while 0.300001 / 0.1 has a floor of 3. With a corner at 37.2 and cells of
  // 0.001, 100 rows end at 37.3 and pass, 101 rows end at 37.301 and fail.
  const double south = std::floor((h.minLatitude + kTolerance) / kTile) * kTile;
  const double west = std::floor((h.minLongitude + kTolerance) / kTile) * kTile;
  return h.minLatitude + h.cellsize * h.nrows <= south + kTile + kTolerance &&
         h.minLongitude + h.cellsize * h.ncols <= west + kTile + kTolerance;
}

// Keeps an uncertainty between 1.5 and kNoUncertainty. NaN needs its own test, because std::clamp
// would hand it back unchanged; it becomes kNoUncertainty, which getAltitude refuses.
double clampUncertainty(double u) {
  if (std::isnan(u)) return GXDigitalElevationModel::kNoUncertainty;
  return std::clamp(u, 1.5, GXDigitalElevationModel::kNoUncertainty);
}

}  // namespace

// Closes the file on every failure and sets the caller's pointer to null; on success the file
// stays open at the first data byte. bytesSkipped counts the bytes before the magic, so the data
// starts at bytesSkipped + kHeaderLength.
bool GXDigitalElevationModel::readGXDEMTileHeaderHelper(FILE*& file, GXDEMTileFileHeader& header, uint8_t* buffer,
                                                        size_t bufferSize, size_t& bytesRead, bool& isCompressed,
                                                        size_t& indexCrcInBuffer, size_t& bytesSkipped) {
  bytesRead = 0;
  bytesSkipped = 0;
  isCompressed = false;
  if (file == nullptr || std::feof(file) || buffer == nullptr || bufferSize < kHeaderLength) {
    closeFile(file);
    return false;
  }
  const MagicSearch search = findMagic(file, "GXDEM", 256, buffer, bytesSkipped);
  if (search != MagicSearch::kFound) {
    closeFile(file);
    return false;
  }
  if (std::fread(buffer + 5, 1, 9, file) != 9) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - header string\n");
    closeFile(file);
    return false;
  }
  if (std::fread(buffer + 14, 1, 1, file) != 1) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - version\n");
    closeFile(file);
    return false;
  }
  if (std::fread(buffer + 15, 1, 1, file) != 1 || buffer[15] != kHeaderLength ||
      std::fread(buffer + 16, 1, kHeaderLength - 16, file) != kHeaderLength - 16) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - headerLength\n");
    closeFile(file);
    return false;
  }
  fillHeader(header, buffer);
  bytesRead = kHeaderLength;
  indexCrcInBuffer = kIndexCrcInBuffer;
  // The data size tells the form: none for a tile of one height, one byte a cell for plain data,
  // fewer for run-length data. For 100 by 100 cells, 0, 10000 and 2500 bytes are these three, and
  // 10001 is refused below. The product is taken in 64 bits because two 16-bit counts can overflow
  // an int.
  const uint64_t cells = uint64_t{header.nrows} * header.ncols;
  isCompressed = header.dataSizeBytes != 0 && header.dataSizeBytes != cells;
  if (header.dataSizeBytes > cells) {
    DEM_WARNING("DEM,tile.header.dataSizeBytes > tile.header.nrows*tile.header.ncols\n");
    closeFile(file);
    return false;
  }
  return true;
}

bool GXDigitalElevationModel::readGXDEMTileHeader(GXDEMTileFileHeader& header, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    DEM_WARNING("DEM,Unable to load %s\n", path.c_str());
    return false;
  }
  uint8_t buffer[kHeaderBufferSize];
  size_t bytesRead = 0, index = 0, skipped = 0;
  bool isCompressed = false;
  const bool ok = readGXDEMTileHeaderHelper(file, header, buffer, sizeof buffer, bytesRead, isCompressed, index,
                                            skipped);
  closeFile(file);
  return ok;
}

// Runs zlib's CRC-32 over header and data with the four CRC bytes set to zero, since the stored
// value cannot cover itself, and then puts them back. The buffer changes meanwhile, so nothing
// else may read it during the call. The index counts from the magic, so bytes skipped in the file
// are not part of it.
bool GXDigitalElevationModel::calculateGXDEM_CRC(uint8_t* buffer, size_t bufferSize, size_t indexCrcInBuffer,
                                                 uint32_t& crc) {
  if (buffer == nullptr) return false;
  // The size is tested first, because bufferSize - 4 would wrap round to a huge number for a
  // smaller buffer.
  if (bufferSize < 4 || indexCrcInBuffer >= bufferSize - 4) {
    GXLOG_ERROR("DEM,indexCrcInBuffer >= bufferSize-4\n");
    return false;
  }
  uint8_t saved[4];
  std::memcpy(saved, buffer + indexCrcInBuffer, 4);
  std::memset(buffer + indexCrcInBuffer, 0, 4);
  uLong value = ::crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; payloads are far smaller.
  value = ::crc32(value, buffer, static_cast<uInt>(bufferSize));
  std::memcpy(buffer + indexCrcInBuffer, saved, 4);
  crc = static_cast<uint32_t>(value);
  return true;
}

// The same three conditions stand in readGXDEMTileFromFile, which tests them one by one to set
// deleteOnFailure, so a change here belongs there too.
bool GXDigitalElevationModel::isHeaderSupported(const GXDEMTileFileHeader& h) {
  return h.byte27 <= 1 && h.byte26 == 0 && h.version == 2;
}

// Both sides are raw cell codes from 0 to 255, before scaling; a height in metres must not be
// passed.
bool GXDigitalElevationModel::isNoData(const GXDEMTile& grid, double value) {
  return std::fabs(value - grid.header.noData) < 1e-12;
}

bool GXDigitalElevationModel::CheckIndexIntoGXDEM_Tile(const GXDEMTile& grid, int64_t index) {
  if (index < 0) {
    GXLOG_ERROR("DEM,Index into the DEM cannot be negative.\n");
    return false;
  }
  return CheckIndexIntoGXDEM_Tile(grid, static_cast<uint64_t>(index));
}

bool GXDigitalElevationModel::CheckIndexIntoGXDEM_Tile(const GXDEMTile& grid, uint64_t index) {
  if (index >= uint64_t{grid.header.nrows} * grid.header.ncols) {
    GXLOG_ERROR("DEM,Index exceeds the DEM size.\n");
    return false;
  }
  return true;
}

// Expands grid.compressed into grid.data, which the caller must already have sized to nrows *
// ncols, as runs are written straight into it. A run is a count byte and a code; a count of 0
// announces a 16-bit count, low byte first. The bytes 3 7 0 44 1 9 mean three cells of 7 and then
// 300 cells of 9, since 44 + 1 * 256 = 300.
bool GXDigitalElevationModel::expandRunLength(GXDEMTile& grid) {
  const uint64_t n = uint64_t{grid.header.nrows} * grid.header.ncols;
  const std::vector<uint8_t>& in = grid.compressed;
  const size_t s = in.size();
  uint64_t p = 0;
  size_t i = 0;
  while (p < n && i < s && s - i >= 2) {
    uint64_t run = in[i];
    uint8_t code = 0;
    if (run == 0) {
      if (s - i < 4) break;  // a long form cut off
      run = uint64_t{in[i + 1]} | uint64_t{in[i + 2]} << 8;
      if (run < 255) {
        GXLOG_ERROR("DEM,expected the 16 bit count to exceed 255\n");
        return false;
      }
      code = in[i + 3];
      i += 4;
    } else {
      code = in[i + 1];
      i += 2;
    }
    if (p + run > n) {
      GXLOG_ERROR("DEM,expansion of the compressed data has exceeded the expected tile size\n");
      return false;
    }
    std::memset(grid.data.data() + p, code, static_cast<size_t>(run));
    p += run;
  }
  // Grid and input must end together. Leftover input, even one odd byte, fails here; input that is
  // too short or cut off inside a run fails in the next test.
  if (p == n && i < s) {
    GXLOG_ERROR("DEM,bad index into the compressed data\n");
    return false;
  }
  if (p != n) {
    GXLOG_ERROR("DEM,The uncompressed data does not have the expected number of elements\n");
    return false;
  }
  return true;
}

// Loads a whole tile and sets grid.valid only after every check has passed. grid.header is filled
// early, so after a failure it may hold the refused file's numbers and must not be used.
bool GXDigitalElevationModel::readGXDEMTileFromFile(GXDEMTile& grid, const std::string& path, bool& deleteOnFailure) {
  grid.valid = false;
  deleteOnFailure = false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    DEM_WARNING("DEM,Unable to load %s\n", path.c_str());
    return false;
  }
  const long start = std::ftell(file);
  uint8_t headerBuffer[kHeaderBufferSize];
  size_t bytesRead = 0, indexCrc = 0, skipped = 0;
  bool isCompressed = false;
  if (!readGXDEMTileHeaderHelper(file, grid.header, headerBuffer, sizeof headerBuffer, bytesRead, isCompressed,
                                 indexCrc, skipped))
    return false;  // the helper closed the file
  const GXDEMTileFileHeader& h = grid.header;
  const auto fail = [&] {
    closeFile(file);
    return false;
  };
  if (h.byte27 > 1 || h.byte26 != 0) return fail();
  // From here on a failure with version 2 means a damaged file of the known layout, which loadTile
  // deletes and asks for again. A file that cannot be opened, or whose header, flags or version
  // are refused, leaves this false and stays on disk.
  deleteOnFailure = h.version == 2;
  if (h.version != 2) return fail();
  if (std::fseek(file, 0, SEEK_END) != 0) {
    GXLOG_ERROR("DEM,fseek returned non-zero\n");
    return fail();
  }
  const long end = std::ftell(file);
  // The size must match exactly, so a file cut short and one with trailing bytes both fail. With 3
  // skipped bytes, a header of 100 and 10000 data bytes it is 10103.
  const uint64_t expected = uint64_t{skipped} + h.headerLength + h.dataSizeBytes;
  if (end < start || static_cast<uint64_t>(end - start) != expected) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - file size does not match headerLength+dataSizeBytes\n");
    return fail();
  }
  if (std::fseek(file, static_cast<long>(skipped + h.headerLength), SEEK_SET) != 0) {
    GXLOG_ERROR("DEM,fseek returned non-zero\n");
    return fail();
  }
  const uint64_t total = uint64_t{h.headerLength} + h.dataSizeBytes;
  if (total > kMaxTileBytes) {
    GXLOG_ERROR("DEM,tile is larger than the allowed maximum\n");
    return fail();
  }
  const uint64_t cells = uint64_t{h.nrows} * h.ncols;
  // Plain data has one byte a cell and is already bounded by kMaxTileBytes. Run-length data is
  // not, as two bytes can stand for 255 cells, so the expanded size needs its own limit before the
  // allocation.
  if (isCompressed && cells > kMaxCells) {
    GXLOG_ERROR("DEM,tile grid is larger than the allowed maximum, cells, %llu\n",
                static_cast<unsigned long long>(cells));
    return fail();
  }
  std::unique_ptr<uint8_t[]> allocated;
  uint8_t* buffer = headerBuffer;
  if (total > kHeaderBufferSize) {
    allocated.reset(new uint8_t[total]);
    buffer = allocated.get();
    // The CRC runs over header and data in one block, so the header moves along when the stack
    // buffer is too small for both.
    std::memcpy(buffer, headerBuffer, h.headerLength);
  }
  const size_t got = std::fread(buffer + h.headerLength, 1, h.dataSizeBytes, file);
  if (got < h.dataSizeBytes) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - did not read all of dataSizeBytes of data\n");
    return fail();
  }
  if (h.headerLength + got != total) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - count of bytes stored does not match the expect size based on the "
                "header\n");
    return fail();
  }
  uint32_t crc = 0;
  if (!calculateGXDEM_CRC(buffer, static_cast<size_t>(total), indexCrc, crc)) {
    DEM_WARNING("DEM,calculateGXDEM_CRC returned false unexpectedly.\n");
    return fail();
  }
  if (crc != h.crc) {
    DEM_WARNING("DEM,Invalid GXDEM tile file - crc check failed,calculated,%X,received,%X\n", crc, h.crc);
    return fail();
  }
  // A matching CRC shows only that the bytes are as they were written, not that the numbers make
  // sense, so the header is tested before lookups rely on it.
  if (!describesOneTile(h)) {
    GXLOG_ERROR("DEM,Invalid GXDEM tile file - header does not describe a grid within one tile,minLat,%.9lf,minLon,"
                "%.9lf,cellsize,%.9lf,minHeight,%.2f,maxHeight,%.2f\n",
                h.minLatitude, h.minLongitude, h.cellsize, static_cast<double>(h.minHeight),
                static_cast<double>(h.maxHeight));
    return fail();
  }
  const uint8_t* data = buffer + h.headerLength;
  // Such a tile has no cells in memory; getAltitude answers it from minHeight alone, provided
  // minHeight equals maxHeight.
  if (h.dataSizeBytes == 0) {
    grid.isCompressed = false;
    grid.data.clear();
    grid.compressed.clear();
  } else if (!isCompressed) {
    grid.data.assign(data, data + h.dataSizeBytes);
    grid.isCompressed = false;
  } else {
    grid.compressed.assign(data, data + h.dataSizeBytes);
    grid.data.assign(static_cast<size_t>(cells), 0);
    grid.isCompressed = true;
    const bool expanded = expandRunLength(grid);
    grid.compressed.clear();
    grid.isCompressed = false;
    if (!expanded) {
      grid.data.clear();
      return fail();
    }
  }
  closeFile(file);
  grid.valid = true;
  grid.filename = path;
  return true;
}

// Gives the half-open range [start, end) around centre, pushed back inside [0, limit) at an edge
// instead of cut short. With size 10 and limit 100, centre 50 gives 45 to 55, centre 3 gives -2 to
// 8 and then 0 to 10, and centre 98 gives 93 to 103 and then 90 to 100. If limit is smaller than
// size, all of it is returned.
void GXDigitalElevationModel::getPartialTileRange(int64_t centre, int64_t size, int64_t limit, int64_t& start,
                                                  int64_t& end) {
  const int64_t half = size / 2;
  start = centre - half;
  end = centre + half;
  if (start < 0) {
    end -= start;
    start = 0;
  }
  if (end > limit) {
    start = std::max<int64_t>(start - (end - limit), 0);
    end = limit;
  }
}

// Cuts the tile down to the cells around the position and rewrites the header to match, so the
// lookup works on the window as on a whole tile. A position outside, a tile without cells or a
// grid of the wrong size is refused before anything changes.
bool GXDigitalElevationModel::loadPartialTile(GXDEMTile& fTile, double latitude, double longitude) {
  GXDEMTileFileHeader& h = fTile.header;
  if (h.cellsize == 0) return false;
  const double colValue = std::floor((longitude - h.minLongitude) / h.cellsize);
  const double rowValue = std::floor((latitude - h.minLatitude) / h.cellsize);
  // The negated form refuses NaN too, which must not reach the integer casts below.
  if (!(colValue >= 0)) {
    GXLOG_ERROR("DEM,longitude %.9lf is not contained in the DEM. Min longitude = %.9lf\n", longitude, h.minLongitude);
    return false;
  }
  if (!(rowValue >= 0)) {
    GXLOG_ERROR("DEM,latitude %.9lf is not contained in the DEM. Min latitude = %.9lf\n", latitude, h.minLatitude);
    return false;
  }
  if (colValue >= h.ncols) {
    GXLOG_ERROR("DEM,longitude %.9lf is not contained in the DEM. Max longitude = %.9lf\n", longitude,
                h.minLongitude + h.cellsize * h.ncols);
    return false;
  }
  if (rowValue >= h.nrows) {
    GXLOG_ERROR("DEM,latitude %.9lf is not contained in the DEM. Max latitude = %.9lf\n", latitude,
                h.minLatitude + h.cellsize * h.nrows);
    return false;
  }
  if (h.dataSizeBytes == 0) {
    GXLOG_ERROR("DEM,cannot load a partial tile for a tile with all the same values (empty data)\n");
    return false;
  }
  if (fTile.data.size() != uint64_t{h.nrows} * h.ncols) return false;
  int64_t colStart = 0, colEnd = 0, rowStart = 0, rowEnd = 0;
  getPartialTileRange(static_cast<int64_t>(colValue), kPartialTileSize, h.ncols, colStart, colEnd);
  getPartialTileRange(static_cast<int64_t>(rowValue), kPartialTileSize, h.nrows, rowStart, rowEnd);
  // compressed is free after loading and serves as scratch space: the chosen rows gather there and
  // are then swapped into data.
  fTile.compressed.clear();
  for (int64_t row = rowStart; row < rowEnd; ++row) {
    const uint8_t* line = fTile.data.data() + row * h.ncols;
    fTile.compressed.insert(fTile.compressed.end(), line + colStart, line + colEnd);
  }
  fTile.data.swap(fTile.compressed);
  fTile.compressed.clear();
  // The corner moves by whole cells. loadTile works out the window's place in the file from this
  // difference, so the corner must not be shifted in any other way.
  h.minLongitude += static_cast<double>(colStart) * h.cellsize;
  h.minLatitude += static_cast<double>(rowStart) * h.cellsize;
  h.nrows = static_cast<uint16_t>(rowEnd - rowStart);
  h.ncols = static_cast<uint16_t>(colEnd - colStart);
  h.dataSizeBytes = uint32_t{h.nrows} * h.ncols;
  return true;
}

// Brings a longitude into one turn by at most four steps of 360 each way: 190 becomes -170 and
// -200 becomes 160. The limit ends the loops for infinite or absurd values, which then fail the
// range test, as NaN does. The argument may be changed even when the result is false.
bool GXDigitalElevationModel::normalizeLongitude(double& longitude) {
  for (int k = 0; k < 4 && longitude <= -180; ++k) longitude += 360;
  for (int k = 0; k < 4 && longitude > 180; ++k) longitude -= 360;
  if (longitude >= -180 && longitude < 180) return true;
  GXLOG_ERROR("DEM,Invalid longitude input,%.8lf\n", longitude);
  return false;
}

bool GXDigitalElevationModel::normalizeLongitude360(double& longitude) {
  const bool ok = normalizeLongitude(longitude);
  if (longitude < 0) longitude += 360;
  return ok;
}

// Names a square by its south-west corner in units of 0.0001 degree, counted from 90 south and 180
// west. Latitude 37.25 gives 372 * 1000 + 900000 = 1272000, and longitude -122.05 gives -1221 *
// 1000 + 1800000 = 579000. floor is needed because a cast alone would round -1220.5 towards zero,
// into the square to the east.
bool GXDigitalElevationModel::getTileYX(double latitude, double longitude, int32_t& y, int32_t& x, int32_t n,
                                        double delta) {
  if (!(latitude >= -90 && latitude <= 90)) return false;
  if (!normalizeLongitude(longitude)) return false;
  if (n > 0) {
    latitude += (n + 0.1) * delta;
    longitude += (n + 0.1) * delta;
  }
  x = 1000 * static_cast<int32_t>(std::floor(longitude / 0.1)) + 1800000;
  y = 1000 * static_cast<int32_t>(std::floor(latitude / 0.1)) + 900000;
  if (x < 0 || y < 0) {
    GXLOG_ERROR("DEM,bad x or y,lat,%.7lf,lon%.7lf,x,%d,y,%d\n", latitude, longitude, x, y);
    return false;
  }
  return true;
}

// Builds directories and a file name from the two numbers: y = 1272000 and x = 579000 give
// 127/57/1272000_0579000, one directory step being one degree. path is emptied first and stays
// empty when the position is refused.
bool GXDigitalElevationModel::getTileRelativePath(std::string& path, int32_t n, double latitude, double longitude,
                                                  double delta) {
  path.clear();
  int32_t y = 0, x = 0;
  if (!getTileYX(latitude, longitude, y, x, n, delta)) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%07d_%07d", y / 10000, x / 10000, y, x);
  path = text;
  return true;
}

bool GXDigitalElevationModel::fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// ---- grid lookup ----

bool GXDigitalElevationModel::getAltitude(const GXDEMTile& grid, double latitude, double longitude, double& altitude,
                                          double& uncertainty) {
  // Both results start as the marks for no value, so a caller that ignores a false return does not
  // go on with an old height.
  altitude = kNoAltitude;
  uncertainty = kNoUncertainty;
  if (!grid.valid) {
    DEM_WARNING("DEM,current tile is not valid\n");
    return false;
  }
  const GXDEMTileFileHeader& h = grid.header;
  if (h.cellsize == 0) {
    GXLOG_ERROR("DEM,cellsize == 0\n");
    return false;
  }
  if (!(latitude >= -90 && latitude <= 90)) {
    GXLOG_ERROR("DEM,latitude,%.9lf,out of range\n", latitude);
    return false;
  }
  double lon = longitude;
  if (!normalizeLongitude(lon)) {
    GXLOG_ERROR("DEM,longitude,%.8lf,out of bounds\n", longitude);
    return false;
  }
  const double maxLatitude = h.minLatitude + h.cellsize * h.nrows;
  const double maxLongitude = h.minLongitude + h.cellsize * h.ncols;
  if (latitude < h.minLatitude) {
    GXLOG_ERROR("DEM,latitude,%.9lf,lessThanMin,%.9lf\n", latitude, h.minLatitude);
    return false;
  }
  // A position exactly on the north or east edge passes here. A tile of one height answers it; in
  // a grid it has no cell and is refused further down.
  if (latitude > maxLatitude) {
    GXLOG_ERROR("DEM,latitude,%.9lf,exceedsMax,%.9lf\n", latitude, maxLatitude);
    return false;
  }
  if (lon < h.minLongitude) {
    GXLOG_ERROR("DEM,longitude,%.9lf,lessThanMin,%.9lf\n", lon, h.minLongitude);
    return false;
  }
  if (lon > maxLongitude) {
    GXLOG_ERROR("DEM,longitude,%.9lf,exceedsMax,%.9lf\n", lon, maxLongitude);
    return false;
  }
  double u = static_cast<double>(std::max(h.heightScale, h.heightAccuracy));
  if (h.minHeight == h.maxHeight) {
    altitude = h.minHeight;
    // The bounds every answer keeps, on a flat tile too.
    uncertainty = clampUncertainty(u);
    return true;
  }
  if (grid.data.size() != uint64_t{h.nrows} * h.ncols) {
    GXLOG_ERROR("DEM,dem.data.size() != dem.header.nrows*dem.header.ncols\n");
    return false;
  }
  // Position in cells from the south-west corner: the whole part picks the cell, the fraction the
  // place inside it. With a corner at 37.2 and cells of 0.001, latitude 37.2125 is 12.5, halfway
  // between rows 12 and 13.
  const double fx = (lon - h.minLongitude) / h.cellsize;
  const double fy = (latitude - h.minLatitude) / h.cellsize;
  const double colValue = std::floor(fx);
  const double rowValue = std::floor(fy);
  if (!(colValue >= 0)) {
    GXLOG_ERROR("DEM,longitude,%.9lf,invalid,minLongitude,%.9lf\n", lon, h.minLongitude);
    return false;
  }
  if (!(rowValue >= 0)) {
    GXLOG_ERROR("DEM,latitude,%.9lf,invalid,minLatitude,%.9lf\n", latitude, h.minLatitude);
    return false;
  }
  if (colValue >= h.ncols) {
    GXLOG_ERROR("DEM,longitude,%.9lf,invalid,maxLongitude,%.9lf\n", lon, maxLongitude);
    return false;
  }
  if (rowValue >= h.nrows) {
    GXLOG_ERROR("DEM,latitude,%.9lf,invalid,maxLatitude,%.9lf\n", latitude, maxLatitude);
    return false;
  }
  const int64_t col = static_cast<int64_t>(colValue);
  const int64_t row = static_cast<int64_t>(rowValue);
  updateUncertaintyFromNeighbourhood(grid, col, row, u);

  const int64_t ncols = h.ncols;
  const auto code = [&](int64_t r, int64_t c, double& out) {
    const int64_t index = r * ncols + c;
    if (!CheckIndexIntoGXDEM_Tile(grid, index)) return false;
    out = grid.data[static_cast<size_t>(index)];
    return true;
  };
  // Codes around the position, named by lower or upper row and left or right column. The last
  // column and row have no neighbour beyond them, so the edge value is repeated and the height
  // stays constant out to the edge.
  double ll = 0, lr = 0, ul = 0, ur = 0;
  if (!code(row, col, ll)) return false;
  if (col + 1 == ncols) {
    lr = ll;
    if (row + 1 == h.nrows) {
      ul = ll;
    } else if (!code(row + 1, col, ul)) {
      return false;
    }
    ur = ul;
  } else if (row + 1 == h.nrows) {
    if (!code(row, col + 1, lr)) return false;
    ul = ll;
    ur = lr;
  } else if (!code(row, col + 1, lr) || !code(row + 1, col, ul) || !code(row + 1, col + 1, ur)) {
    return false;
  }
  // One bit for each corner that has a height: 1 lower left, 2 lower right, 4 upper left, 8 upper
  // right.
  const int mask = (isNoData(grid, ll) ? 0 : 1) | (isNoData(grid, lr) ? 0 : 2) | (isNoData(grid, ul) ? 0 : 4) |
                   (isNoData(grid, ur) ? 0 : 8);
  const auto single = [&](double c) {
    altitude = static_cast<float>(c) * h.heightScale + h.minHeight;
    uncertainty = u;
    return true;
  };
  double a = ll, b = lr, c = ul, d = ur;
  // Each missing corner takes the code of one that has a height, so the no-data code never enters
  // the average. Mask 3 has only the lower two, which are copied upwards; mask 6 has lower right
  // and upper left, so lower left takes the upper left code and upper right the lower right one. A
  // single corner leaves nothing to mix and gives its own height.
  switch (mask) {
    case 0:
      // No corner has a height: a failure, not a success without a value.
      DEM_WARNING("DEM,no valid corner\n");
      return false;
    case 1: return single(ll);
    case 2: return single(lr);
    case 4: return single(ul);
    case 8: return single(ur);
    case 3: c = ll; d = lr; break;
    case 5: b = ll; d = ul; break;
    case 6: a = ul; d = lr; break;
    case 9: b = ll; c = ur; break;
    case 10: a = lr; c = ur; break;
    case 12: a = ul; b = ur; break;
    case 7: d = ul; break;
    case 11: c = ll; break;
    case 13: b = ll; break;
    case 14: a = lr; break;
    default: break;
  }
  if (isNoData(grid, a) || isNoData(grid, b) || isNoData(grid, c) || isNoData(grid, d)) {
    GXLOG_ERROR("DEM,unexpected noData\n");
    return false;
  }
  const double x0 = static_cast<double>(col), x1 = x0 + 1, y0 = static_cast<double>(row), y1 = y0 + 1;
  // Weights each corner by the area opposite to it. At fx = 2.25 and fy = 3.5 the weights are
  // 0.375, 0.125, 0.375 and 0.125; codes 10, 20, 30 and 40 give 22.5, which with a scale of 2 and
  // a minimum of 100 is 145 m.
  const double v = ((x1 - fx) * (y1 - fy) * a + (fx - x0) * (y1 - fy) * b + (x1 - fx) * (fy - y0) * c +
                    (fx - x0) * (fy - y0) * d) /
                   ((x1 - x0) * (y1 - y0));
  altitude = v * h.heightScale + h.minHeight;
  uncertainty = u;
  return true;
}

// Raises the uncertainty on uneven ground and where cells are missing. It looks at 4 by 4 cells,
// the four corners of the interpolation and the ring around them. Heights from 100 to 140 m over
// all 16 give 40 * 0.25 = 10 m, which replaces a smaller value.
void GXDigitalElevationModel::updateUncertaintyFromNeighbourhood(const GXDEMTile& grid, int64_t col, int64_t row,
                                                                 double& uncertainty) {
  const GXDEMTileFileHeader& h = grid.header;
  int count = 0;
  float minimum = 9999, maximum = -9999;
  for (int64_t r = row - 1; r <= row + 2; ++r) {
    for (int64_t c = col - 1; c <= col + 2; ++c) {
      if (r < 0 || c < 0 || r >= h.nrows || c >= h.ncols) continue;
      const int64_t index = r * h.ncols + c;
      if (!CheckIndexIntoGXDEM_Tile(grid, index) || static_cast<uint64_t>(index) >= grid.data.size()) continue;
      const uint8_t code = grid.data[static_cast<size_t>(index)];
      if (isNoData(grid, code)) continue;
      const float height = static_cast<float>(code) * h.heightScale + h.minHeight;
      ++count;
      minimum = std::min(minimum, height);
      maximum = std::max(maximum, height);
    }
  }
  double spread = 0;
  // With fewer than 12 cells the base is doubled and half the spread counts. The cell at row 0 and
  // column 0 sees 9 at most, so heights 40 m apart give 20 m there. With no cells the spread is
  // (-9999 - 9999) / 2, a negative number that never wins.
  if (count < 12) {
    uncertainty *= 2;
    spread = (static_cast<double>(maximum) - minimum) * 0.5;
  } else {
    spread = (static_cast<double>(maximum) - minimum) * 0.25;
  }
  if (spread > uncertainty) uncertainty = spread;
  uncertainty = clampUncertainty(uncertainty);
}

// ---- availability ----

namespace {

using UniqueFile = std::unique_ptr<FILE, int (*)(FILE*)>;

UniqueFile openAvl(const std::string& path) {
  GXLOG("Generic", kGXLogStatus, "DEM,Reading,%s\n", path.c_str());
  UniqueFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) DEM_WARNING("DEM,could not open,%s\n", path.c_str());
  return file;
}

}  // namespace

// Reads the magic, the text and then the binary fields, 132 bytes in all, each to its own offset
// in buffer so that checkAvlCRC can run over the same bytes. The file is left at the first data
// byte, from where readAvailabilityBit seeks. Unlike the tile header helper, it never closes the
// file.
bool GXDigitalElevationModel::readAvlHelper(FILE* file, uint8_t* buffer, GXDEMTileAvailability& header,
                                            size_t& bytesRead, size_t& indexCrc) {
  bytesRead = 0;
  if (file == nullptr || buffer == nullptr || std::feof(file)) return false;
  size_t skipped = 0;
  if (findMagic(file, "GXAVL", 512, buffer, skipped) != MagicSearch::kFound) return false;
  if (std::fread(buffer + 5, 1, 99, file) != 99) {
    DEM_WARNING("DEM,Invalid GXDEM availability file - header string\n");
    return false;
  }
  if (std::memcmp(buffer, "GXAVL", 5) != 0) {
    DEM_WARNING("DEM,Invalid GXDEM availability file - invalid header string\n");
    return false;
  }
  std::memcpy(header.headerString, buffer, sizeof header.headerString);
  struct Field {
    size_t offset, width;
    const char* name;
  };
  const auto read = [&](const Field& f) {
    if (std::fread(buffer + f.offset, 1, f.width, file) == f.width) return true;
    DEM_WARNING("DEM,Invalid GXDEM availability file - %s\n", f.name);
    return false;
  };
  if (!read({104, 1, "version"}) || !read({105, 1, "headerLength"}) || !read({106, 1, "minLat"}) ||
      !read({107, 1, "maxLat"}) || !read({108, 4, "binsize"}))
    return false;
  header.version = buffer[104];
  header.headerLength = buffer[105];
  header.minLat = static_cast<int8_t>(buffer[106]);
  header.maxLat = static_cast<int8_t>(buffer[107]);
  header.binsize = beFloat(buffer + 108);
  // The bit lookup is built on squares of 0.1 degree, so no other spacing can be used. NaN needs
  // its own test because every comparison with it is false.
  if (std::fabs(header.binsize - 0.1f) > 0.0001f || std::isnan(header.binsize)) {
    DEM_WARNING("DEM,coarse avl file is not 0.1 deg by 0.1 deg,spacing unexpected,%.1f,re-download needed\n",
                static_cast<double>(header.binsize));
    return false;
  }
  if (!read({112, 8, "timestamp"}) || !read({120, 4, "expiration age"}) || !read({124, 4, "data size"}))
    return false;
  const uint64_t stamp = be64(buffer + 112);
  std::memcpy(&header.timestamp, &stamp, sizeof header.timestamp);
  header.expirationAge = be32(buffer + 120);
  header.dataSize = be32(buffer + 124);
  indexCrc = kAvlIndexCrc;
  if (!read({128, 4, "crc"})) return false;
  header.crc = be32(buffer + 128);
  bytesRead = kAvlHeaderLength;
  return true;
}

bool GXDigitalElevationModel::isTileAvailableBasedOnAvlFile(const std::string& path, double latitude, double longitude,
                                                            bool& needsDownload) {
  // The random term spreads the renewals of many devices over a day.
  return readAvailabilityBit(path, latitude, longitude, static_cast<double>(fRandom() % 86400), needsDownload);
}

// Looks up one bit of the file. needsDownload starts as true, so each failure up to the read of
// the byte asks for a new file; after that only age and version count. An expired file still
// answers, so the result can be true together with needsDownload.
bool GXDigitalElevationModel::readAvailabilityBit(const std::string& path, double latitude, double longitude,
                                                  double spread, bool& needsDownload) {
  needsDownload = true;
  if (!fileExists(path)) return false;
  const UniqueFile file = openAvl(path);
  uint8_t buffer[kAvlHeaderLength];
  GXDEMTileAvailability header;
  size_t bytesRead = 0, indexCrc = 0;
  if (!file || !readAvlHelper(file.get(), buffer, header, bytesRead, indexCrc)) return false;
  if (!(latitude >= header.minLat && latitude < header.maxLat)) return false;
  double lon = longitude;
  if (!normalizeLongitude360(lon)) {
    GXLOG_ERROR("DEM,longitude,%.8lf,out of bounds\n", longitude);
    return false;
  }
  // Bits run eastwards from Greenwich, 3600 to a row, and rows northwards from minLat. For 37.26,
  // -122.04 and a minLat of -90 the column is 2379 and the row 372 + 900 = 1272, so v = 1272 *
  // 3600 + 2379 = 4581579: byte 572697, bit 3 counted from the lowest.
  const int64_t v = static_cast<int64_t>(std::floor(lon * 10)) +
                    3600 * (static_cast<int64_t>(std::floor(latitude * 10)) - 10 * int64_t{header.minLat});
  const int64_t byte = v / 8;
  if (byte < 0 || byte >= int64_t{header.dataSize}) {
    DEM_WARNING("DEM,avl byte index,%d,is larger than the data available in the availabilty file\n",
                static_cast<int>(byte));
    return false;
  }
  uint8_t value = 0;
  if (std::fseek(file.get(), static_cast<long>(byte), SEEK_CUR) != 0 || std::fread(&value, 1, 1, file.get()) != 1) {
    DEM_WARNING("DEM,Invalid GXDEM availability file - unable to get data byte\n");
    return false;
  }
  const int64_t bit = v - 8 * (v / 8);
  if (bit < 0 || bit > 7) {
    GXLOG_ERROR("DEM,Unexpected case\n");
    return false;
  }
  const bool available = (value >> bit & 1) != 0;
  needsDownload = false;
  if (GXCommonGetCurrentReferenceTime() > header.timestamp + header.expirationAge + spread) {
    GXLOG("Generic", kGXLogStatus, "DEM,availability file has expired - redownload\n");
    needsDownload = true;
  }
  // Another version switches the request off again, even for an expired file, and the tile counts
  // as not available.
  if (header.version != 1) {
    GXLOG("Generic", kGXLogStatus, "DEM,availability file version does not match expected\n");
    needsDownload = false;
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "DEM,finished\n");
  return available;
}

// Covers the header with its CRC bytes set to zero, then as many data bytes as the header states;
// bytes after these are not looked at. The stated header length must equal the length read, as the
// CRC covers just that many header bytes.
bool GXDigitalElevationModel::checkAvlCRC(const std::string& path) {
  if (!fileExists(path)) {
    DEM_WARNING("DEM,could not find,%s\n", path.c_str());
    return false;
  }
  const UniqueFile file = openAvl(path);
  if (!file) return false;
  uint8_t buffer[kAvlHeaderLength];
  GXDEMTileAvailability header;
  size_t bytesRead = 0, indexCrc = 0;
  if (!readAvlHelper(file.get(), buffer, header, bytesRead, indexCrc) || bytesRead != header.headerLength) {
    DEM_WARNING("DEM,header length does not match\n");
    return false;
  }
  std::memset(buffer + indexCrc, 0, 4);
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32(crc, buffer, static_cast<uInt>(bytesRead));
  uint8_t chunk[16384];
  // Works in pieces, so memory use does not grow with dataSize: 40000 bytes are taken as 16384,
  // 16384 and 7232. A file that ends early fails at the read.
  for (uint64_t left = header.dataSize; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
    if (std::fread(chunk, 1, want, file.get()) != want) return false;
    crc = ::crc32(crc, chunk, static_cast<uInt>(want));
    left -= want;
  }
  if (static_cast<uint32_t>(crc) != header.crc) {
    DEM_WARNING("DEM,availability file CRC fail\n");
    return false;
  }
  return true;
}

bool GXDigitalElevationModel::unpackAvailabilityFile(const std::string& downloaded, const std::string& target) {
  // Unpacked beside the file and checked before it replaces it: a lookup
  // never reads a half-written or damaged file.
  const std::string temp = target + ".unzip";
  // The size limit keeps a small download from unpacking into a huge file. When unpacking or the
  // check fails, target is not touched and the downloaded file stays where it is.
  if (!GXCommonGzipDecompressFile(downloaded.c_str(), temp.c_str(), kMaxAvlFileBytes) || !checkAvlCRC(temp)) {
    GXLOG_ERROR("DEM,availability file rejected,%s\n", downloaded.c_str());
    GXCommonDeleteFileIfExists(temp.c_str());
    return false;
  }
  if (!GXCommonRenameFile(temp.c_str(), target.c_str())) {
    GXCommonDeleteFileIfExists(temp.c_str());
    return false;
  }
  return true;
}

// Packs a square into one number: the longitude index times 100000 plus the latitude index, which
// runs from 0 to 1800 and so cannot reach into the other part. For 37.26, -122.04 that is -1221 *
// 100000 + 1272 = -122098728.
int32_t GXDigitalElevationModel::availabilityKey(double latitude, double longitude) {
  const double lonPart = std::floor(longitude * 10) * 100000;
  const double latPart = std::floor((latitude + 90) * 10);
  // Positions that no square holds share one key that no square has.
  if (!(std::fabs(lonPart) < 2e9 && std::fabs(latPart) < 1e8)) return INT32_MIN;
  return static_cast<int32_t>(static_cast<int64_t>(lonPart) + static_cast<int64_t>(latPart));
}

// Answers from two memories before it opens the file: the last square with its yes or no, and a
// list of squares known to be available. A hit in either leaves needsDownload false, as the age of
// the file is not looked at.
void GXDigitalElevationModel::isTileAvailable(double latitude, double longitude, bool& available,
                                              bool& needsDownload) {
  GXMutexGuard guard(fLock);
  available = false;
  needsDownload = false;
  const int32_t key = availabilityKey(latitude, longitude);
  if (fLastAvailability.valid && fLastAvailability.key == key) {
    available = fLastAvailability.available;
    return;
  }
  if (std::find(fAvailableKeys.begin(), fAvailableKeys.end(), key) != fAvailableKeys.end()) {
    available = true;
    return;
  }
  fLastAvailability.valid = false;
  available = isTileAvailableBasedOnAvlFile(fAvlDirectory + kAvlFileName, latitude, longitude, needsDownload);
  if (available) fAvailableKeys.push_back(key);
  // An answer that came with a wish for a new file is not kept as the last one, so a no from an
  // absent file is looked up again next time. A yes goes into the list either way.
  if (!needsDownload) fLastAvailability = {true, key, available};
}

// ---- the model ----

namespace {

constexpr double kAvlRetryInterval = 21;      // s, times the retry multiplier
constexpr double kAvlDownloadTimeout = 20;    // s
constexpr double kAvlUpdateRate = 3628800;    // 42 days
constexpr double kTileRetryInterval = 31;     // s
constexpr double kMaxTileRequestSpeed = 15;   // m/s
constexpr double kFastSpeed = 22;             // m/s
constexpr double kReportedHeightOffset = 1.3; // m
constexpr double kHoldUncertainty = 40;       // m

double now() { return GXCommonGetCurrentReferenceTime(); }

}  // namespace

// Members are initialised in the order of their declaration, not of this list. fDownload has to
// come before fFileUpdate, which takes its pointer, and fSilo after both, because the move leaves
// silo empty. Callbacks get this as their context, so the object must stay at its address.
GXDigitalElevationModel::GXDigitalElevationModel(std::shared_ptr<GXSilo> silo, GXTilesManagerService* tiles,
                                                 uint32_t randomSeed)
    : fDownload(std::make_unique<GXFileDownloadHttp>(silo, nullptr, nullptr, true)),
      fFileUpdate(std::make_unique<GXFileUpdate>(silo, &GXDigitalElevationModel::onAvlFileUpdated, this,
                                                 fDownload.get())),
      fSilo(std::move(silo)),
      fTiles(tiles),
      fTilesSilo(tiles != nullptr ? tiles->getSilo() : GXTilesManagerAdapter::getSilo()),
      fAvlDirectory(GXDaemonCache::getCacheDirectory()),
      fRandom(randomSeed) {
  auto client = std::make_unique<GXClientManagerSubscriber>(GXClientManagerSubscriber::kService, fSilo,
                                                            &GXDigitalElevationModel::onManagerNotification, this);
  client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  fClientManagerClient = std::move(client);
}

GXDigitalElevationModel::~GXDigitalElevationModel() { reset(); }

// Also runs from the destructor. The registered flag keeps a second call from unregistering the
// tiles client twice.
void GXDigitalElevationModel::reset() {
  GXMutexGuard guard(fLock);
  fTile = GXDEMTile();
  fAltitudeFilter.init();
  fFilterEnabled = false;
  fTileNeeded = {};
  fAvailableKeys.clear();
  fFileUpdate->stop();
  if (fTilesClientRegistered) {
    static_cast<GXTilesManagerService::Client*>(fTilesClient.get())
        ->unregisterForNotification(GXTilesManager_Type::kNotificationTileWasDownloaded);
    fTilesClientRegistered = false;
  }
}

void GXDigitalElevationModel::setFilterEnabled(bool enabled) {
  GXMutexGuard guard(fLock);
  fFilterEnabled = enabled;
}

void GXDigitalElevationModel::setHighReliability(bool high) {
  GXMutexGuard guard(fLock);
  fHighReliability = high;
}

// Fills altitude and verticalAccuracy only when it returns true, but may wrap the longitude in
// location either way. False is a normal answer while data is missing: the need is noted, and a
// later call finds the tile.
bool GXDigitalElevationModel::getAltitude(GXTypeLocation& location, int32_t& reliability, double& undulation) {
  GXMutexGuard guard(fLock);
  const double latitude = location.coordinate.latitude;
  bool onGrid = false;
  if (fTile.valid) {
    const GXDEMTileFileHeader& h = fTile.header;
    const double minLatitude = h.minLatitude, maxLatitude = h.minLatitude + h.cellsize * h.nrows;
    // The bounds stay as the grid has them: wrapped, a grid ending at 180
    // would end at -180 and one starting at -180 would start at 180 (an
    // invalid longitude), and no position would lie on either.
    const double minLongitude = h.minLongitude, maxLongitude = h.minLongitude + h.cellsize * h.ncols;
    normalizeLongitude(location.coordinate.longitude);
    const double longitude = location.coordinate.longitude;
    onGrid = minLatitude <= latitude && latitude < maxLatitude && minLongitude <= longitude && longitude < maxLongitude;
    if (onGrid) {
      // Being on the window is not enough: near a cut edge the neighbourhood would lack cells that
      // the file has. fInterior leaves those rows and columns out, and a position there has the
      // tile loaded again with a window around it.
      const double row = std::floor((latitude - minLatitude) / h.cellsize);
      const double col = std::floor((longitude - minLongitude) / h.cellsize);
      onGrid = row >= static_cast<double>(fInterior.firstRow) && row < static_cast<double>(fInterior.endRow) &&
               col >= static_cast<double>(fInterior.firstCol) && col < static_cast<double>(fInterior.endCol);
    }
    if (onGrid) {
      fSkipCount = 0;
      GXLOG("Generic", kGXLogStatus, "DEM,good to go!\n");
    } else {
      GXLOG("Generic", kGXLogStatus,
            "DEM,not on the current in-memory tile,lat,%.7lf,lon,%.7lf,minLat,%.7lf,maxLat,%.7lf,minLon,%.7lf,"
            "maxLon,%.7lf\n",
            latitude, longitude, minLatitude, maxLatitude, minLongitude, maxLongitude);
    }
  }
  const double longitude = location.coordinate.longitude;
  if (!onGrid) {
    bool available = false, needsDownload = false;
    isTileAvailable(latitude, longitude, available, needsDownload);
    fAvlNeeded = needsDownload;
    if (!available) {
      GXLOG("Generic", kGXLogStatus, "DEM,tile not available\n");
      fTileNeeded = {};
      return false;
    }
    GXLOG("Generic", kGXLogStatus, "DEM,Need to load tile\n");
    // While off the window, one call in eight goes to the disk: count 0 loads, 1 to 7 return at
    // once, 8 loads again. A position on the window sets the count back to 0, so the next step off
    // it loads without delay.
    if (fSkipCount % 8 != 0) {
      GXLOG("Generic", kGXLogStatus, "DEM,skipping loadTile query,skipCount,%d\n", fSkipCount);
      ++fSkipCount;
      return false;
    }
    ++fSkipCount;
    bool downloadNeeded = false;
    if (!loadTile(latitude, longitude, downloadNeeded)) {
      if (downloadNeeded) {
        GXLOG("Generic", kGXLogStatus, "DEM,tile download needed\n");
        fTileNeeded = {true, latitude, longitude};
      } else {
        GXLOG("Generic", kGXLogStatus, "DEM,Tile not loaded yet\n");
      }
      return false;
    }
    GXLOG("Generic", kGXLogStatus, "DEM,good to go!\n");
  }
  fTileNeeded.needed = false;
  double h = 0, u = 0;
  if (!getAltitude(fTile, latitude, longitude, h, u)) return false;
  // No terrain on Earth lies outside these bounds, and an uncertainty that has reached
  // kNoUncertainty counts as no answer.
  if (!std::isfinite(h) || u >= kNoUncertainty || h > 8850 || h == kNoAltitude || h < -450) return false;
  undulation = fTile.header.undulation;
  // Widened before the filter runs, so the larger value also raises its measurement noise: above
  // 22 m/s, 4 becomes 10.
  if (location.speed > kFastSpeed) u *= 2.5;
  double reported = h;
  double filtered = h, filterVariance = fAltitudeFilter.P;
  const bool isFiltered = fFilterEnabled;
  if (fFilterEnabled) {
    if (fAltitudeFilter.update(h, u, latitude, longitude, location.timestamp, filtered, filterVariance))
      reported = filtered;
  } else {
    // While the filter is off it is put back at every call, so switching it on later starts from
    // the first new height and not from an old track.
    fAltitudeFilter.init();
    filterVariance = fAltitudeFilter.P;
  }
  reported += kReportedHeightOffset;
  reliability = fHighReliability ? kReliabilityHigh : kReliabilityNormal;
  // During a hold the height stays near the start of the hold while the terrain departs from it,
  // so at least 40 m of uncertainty is reported and the reliability set above is replaced.
  if (fAltitudeFilter.descentHold || fAltitudeFilter.ascentHold) {
    u = std::max(u, kHoldUncertainty);
    reliability = kReliabilityHold;
  }
  GXLOG("Generic", kGXLogStatus,
        "DEM,Alt(m),%.2lf,AltUnc(m),%.2lf,filterAlt(m),%.2lf,filterAltUnc(m),%.2lf,IsFiltered,%d,RawDemAlt(m),%.2lf,"
        "undulation,%.3lf\n",
        reported, u, filtered + kReportedHeightOffset, filterVariance, isFiltered ? 1 : 0, h, undulation);
  location.altitude = reported;
  location.verticalAccuracy = u;
  return true;
}

// Asks for the height where the location will be in one second. Without speed, with a negative
// course or at a pole the position stays and only the time goes on. If the lookup fails, out keeps
// the input's altitude, and undulation is 0 unless the lookup got far enough to set it.
bool GXDigitalElevationModel::getAltitude1sAhead(const GXTypeLocation& location, GXTypeLocation& out,
                                                 int32_t& reliability, double& undulation) {
  GXMutexGuard guard(fLock);
  out = location;
  undulation = 0;
  const bool propagate = location.speed > 0 && location.coordinate.latitude > -90 &&
                         location.coordinate.latitude < 90 && location.course >= 0;
  if (propagate) {
    fDistanceCalc.projectAlongCourse(out.coordinate.latitude, out.coordinate.longitude, location.coordinate.latitude,
                                     location.coordinate.longitude, location.altitude, 1.0, location.speed,
                                     location.course);
  }
  out.timestamp += 1;
  GXLOG("Generic", kGXLogStatus,
        "DEM,input,isPropagated,%d,timestamp,%.1lf,lat,%.8lf,lon,%.8lf,refAlt,%.3lf,hunc,%.1lf,speed,%.3lf,"
        "course,%.1lf\n",
        propagate ? 1 : 0, out.timestamp, out.coordinate.latitude, out.coordinate.longitude, out.altitude,
        out.horizontalAccuracy, out.speed, out.course);
  return getAltitude(out, reliability, undulation);
}

// Waits for the tiles manager's silo, so the references in the block stay valid. Callers hold
// fLock meanwhile, so work in that silo must not wait for fLock, or both would stand still.
// Without a manager the tile counts as not known.
bool GXDigitalElevationModel::getTileFile(double latitude, double longitude, std::string& path,
                                          bool& isFileAccessible) {
  isFileAccessible = false;
  GXTilesManagerService* manager = tilesManager();
  if (manager == nullptr) return false;
  bool known = false;
  fTilesSilo->sync([&] {
    known = manager->rawAccess().getRawTileFile(GXTilesManager_Type::kTileTypeDem, latitude, longitude, path,
                                                isFileAccessible);
  });
  return known;
}

bool GXDigitalElevationModel::deleteTileFile(const std::string& path) {
  GXTilesManagerService* manager = tilesManager();
  if (manager == nullptr) return false;
  bool deleted = false;
  fTilesSilo->sync(
      [&] { deleted = manager->rawAccess().deleteTileFile(GXTilesManager_Type::kTileTypeDem, path); });
  return deleted;
}

// Null is a normal answer while the service is not running, and each caller here tests for it.
GXTilesManagerService* GXDigitalElevationModel::tilesManager() {
  if (fTiles != nullptr) return fTiles;
  // The vended manager, once the vendor has begun it.
  if (!GXServiceVendor::isServiceRunning(GXTilesManagerService::kServiceName)) return nullptr;
  return GXTilesManagerService::instanceForSilo(fTilesSilo);
}

std::string GXDigitalElevationModel::elevationServerUrl() {
  GXTilesManagerService* manager = tilesManager();
  if (manager == nullptr) return std::string();
  std::string url;
  fTilesSilo->sync([&] { url = manager->getTilesSet(GXTilesManager_Type::kTileTypeDem).serverUrl; });
  return url;
}

bool GXDigitalElevationModel::isWifiAssociated() {
  bool associated = false;
  GXWifiService::doSync([&](GXWifiService* service) { associated = service != nullptr && service->isAssociated(); });
  return associated;
}

// The old window is given up as soon as the tile file opens or fails to, even when the read fails.
// downloadNeeded is set if the manager does not have the file, the file is gone, or it was damaged
// and deleted; a file that is refused but kept does not ask for a download.
bool GXDigitalElevationModel::loadTile(double latitude, double longitude, bool& downloadNeeded) {
  GXMutexGuard guard(fLock);
  downloadNeeded = false;
  GXLOG("Generic", kGXLogStatus, "DEM,loadTile,lat,%.7lf,lon,%.7lf\n", latitude, longitude);
  const double start = GXCommonGetMachAbsoluteTimeSeconds();
  std::string path;
  bool accessible = false;
  const bool known = getTileFile(latitude, longitude, path, accessible);
  GXLOG("Generic", kGXLogStatus, "DEM,loadTile,GXTilesManager,getTileFile,took,%.1lf\n",
        GXCommonGetMachAbsoluteTimeSeconds() - start);
  if (!known || !accessible) {
    downloadNeeded = true;
    return false;
  }
  if (!fileExists(path)) {
    DEM_WARNING("Unexpected, this tile should be on disk,%s\n", path.c_str());
    downloadNeeded = true;
    return false;
  }
  bool deleteOnFailure = false;
  if (readGXDEMTileFromFile(fTile, path, deleteOnFailure)) {
    const GXDEMTileFileHeader file = fTile.header;
    // A grid the cut refuses (a flat one) stays whole, and all of it answers.
    fInterior = {0, file.nrows, 0, file.ncols};
    if (!loadPartialTile(latitude, longitude)) return false;
    // The window's place in the file, in whole cells.
    const GXDEMTileFileHeader& window = fTile.header;
    // Rounded because a quotient of decimal fractions seldom comes out whole: (37.25 - 37.2) /
    // 0.001 can fall just short of 50 and must count as 50.
    const int64_t rowStart = std::llround((window.minLatitude - file.minLatitude) / file.cellsize);
    const int64_t colStart = std::llround((window.minLongitude - file.minLongitude) / file.cellsize);
    // A cell's neighbourhood reaches one cell south and west and two north
    // and east of it.
    fInterior.firstRow = rowStart > 0 ? 1 : 0;
    fInterior.firstCol = colStart > 0 ? 1 : 0;
    // A margin is left only on sides where the file goes on. A window of 40 rows that starts at
    // row 50 of 100 has firstRow 1 and endRow 38, so rows 1 to 37 answer. At the file's own edge
    // another window would offer no more cells, so those rows answer too.
    fInterior.endRow = window.nrows - (rowStart + window.nrows < file.nrows ? 2 : 0);
    fInterior.endCol = window.ncols - (colStart + window.ncols < file.ncols ? 2 : 0);
    return true;
  }
  if (deleteOnFailure) {
    deleteTileFile(path);
    downloadNeeded = true;
  }
  return false;
}

// Sorts the motion types into three groups: both settings off, both on, and type 8 with high
// reliability but no filter. An unknown type keeps the settings in force but is still stored.
// downloadIfNeeded reads type and confidence again, and there type 8 can allow cellular use.
void GXDigitalElevationModel::updateMotion(int32_t type, int32_t confidence) {
  GXMutexGuard guard(fLock);
  fLastMotionTime = now();
  fLastMotionType = type;
  fLastMotionConfidence = confidence;
  switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 9: case 41:
      setHighReliability(false);
      setFilterEnabled(false);
      break;
    case 5: case 6: case 10: case 11: case 52: case 56:
      setHighReliability(true);
      setFilterEnabled(true);
      break;
    case 8:
      setHighReliability(true);
      setFilterEnabled(false);
      break;
    default:
      GXLOG_ERROR("Unhandled motion type,%d\n", type);
      break;
  }
}

// Sends one request without waiting for it. The block captures by value because it runs after this
// call may have returned, so a manager handed in must live until then. Without a proxy the request
// is dropped; fTileNeeded stays set, so it can be made again after the retry interval.
void GXDigitalElevationModel::requestTileDownload(const TileNeededInfo& tile, bool allowCell) {
  GXTileFileDownloadDetails details;
  details.cellIfCurrent = allowCell;
  details.cellIfNotCurrent = false;
  details.redownload = false;
  details.timeout = -1;
  details.numNeighbors = 0;
  details.timestamp = now();
  details.decompress = true;
  if (fTiles != nullptr) {
    GXTilesManagerService* manager = fTiles;
    fTilesSilo->async([manager, tile, details] {
      manager->requestDownload(GXTilesManager_Type::kTileTypeDem, tile.latitude, tile.longitude, TileId::kNoKey,
                               std::string(), details, now());
    });
    return;
  }
  if (std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName))
    proxy->async(&GXTilesManagerProtocol::requestTileDownloadByType, uint32_t{GXTilesManager_Type::kTileTypeDem},
                 tile.latitude, tile.longitude, TileId::kNoKey, details);
}

// Turns the noted needs into requests. The availability file comes first and ends the call, since
// getTilesForDownload lists nothing while it is needed. Times are compared by absolute difference,
// so a clock set far back does not block requests.
void GXDigitalElevationModel::downloadIfNeeded(const GXTypeLocation& location, bool isGnssSignalGood,
                                               bool isCellularAllowed) {
  GXMutexGuard guard(fLock);
  if (!fAvlNeeded && !fTileNeeded.needed) return;
  const double timestamp = location.timestamp;
  if (fAvlNeeded && std::fabs(timestamp - fLastAvlRequestTime) > fRetryMultiplier * kAvlRetryInterval) {
    const std::string url = elevationServerUrl() + "/" + kAvlDownloadName;
    const std::string storeTo = fAvlDirectory + kAvlDownloadName;
    GXLOG("Generic", kGXLogStatus, "DEM,download request,url,%s,storeTo,%s,retryInterval,%.1lf\n", url.c_str(),
          storeTo.c_str(), kAvlRetryInterval);
    fLastAvlRequestTime = timestamp;
    if (!fFileUpdate->setUpdateSource(url.c_str(), storeTo.c_str(), kAvlDownloadTimeout)) {
      GXLOG("Generic", kGXLogStatus, "DEM,could not setUpdateSource AVL file updater\n");
      return;
    }
    if (!fFileUpdate->setUpdateRate(kAvlUpdateRate, kAvlUpdateRate)) {
      GXLOG("Generic", kGXLogStatus, "DEM,could not setUpdateRate AVl file updater\n");
      return;
    }
    fFileUpdate->setNextUpdateTime(timestamp + 20.5);
    return;
  }
  if (location.speed > kMaxTileRequestSpeed) return;
  // A manager handed in (a test's) lives in another silo and is not vended:
  // its notifications only reach listeners in its own silo, so there is no
  // client; they only feed the log.
  if (!fTilesClient && fTiles == nullptr) {
    auto client = std::make_unique<GXTilesManagerService::Client>(
        GXTilesManagerService::kServiceName, fSilo, &GXDigitalElevationModel::onTileWasDownloadedNotification, this);
    client->registerForNotification(GXTilesManager_Type::kNotificationTileWasDownloaded);
    fTilesClient = std::move(client);
    fTilesClientRegistered = true;
  }
  if (!fTileNeeded.needed || std::fabs(timestamp - fLastTileRequestTime) <= kTileRetryInterval) return;
  std::vector<TileNeededInfo> list;
  getTilesForDownload(list);
  fLastTileRequestTime = timestamp;
  for (size_t i = 0; i < list.size(); ++i) {
    GXLOG("Generic", kGXLogStatus, "DEM, requestDownload, Requesting DEM Tile download,%d,lat,%.7lf,lon,%.7lf\n",
          static_cast<int>(i), list[i].latitude, list[i].longitude);
    bool allowCell = false;
    // Cellular use is only for the first entry, the tile under the location; neighbours go out
    // with allowCell false. Where the caller permits it, either a horizontal accuracy worse than
    // 10 m with a poor signal or motion type 8 with a confidence of at least 1 is enough.
    if (i == 0 && isCellularAllowed) {
      if (location.horizontalAccuracy > 10 && !isGnssSignalGood) {
        GXLOG("Generic", kGXLogStatus, "DEM,allowing download request over cell due to poor GNSS signal conditions\n");
        allowCell = true;
      }
      if (fLastMotionType == 8 && fLastMotionConfidence >= 1) {
        GXLOG("Generic", kGXLogStatus, "DEM,allowing download request over cell due to running activity\n");
        allowCell = true;
      }
    }
    requestTileDownload(list[i], allowCell);
  }
}

// Lists the needed tile and, on Wi-Fi, those of the 24 squares around it that are available and
// that the manager does not know yet. If nothing is due, list is left untouched, so callers should
// pass an empty one.
void GXDigitalElevationModel::getTilesForDownload(std::vector<TileNeededInfo>& list) {
  GXMutexGuard guard(fLock);
  if (fAvlNeeded || !fTileNeeded.needed) return;
  list.clear();
  GXLOG("Generic", kGXLogStatus, "DEM,adding to request list,lat,%.7lf,lon,%.7lf\n", fTileNeeded.latitude,
        fTileNeeded.longitude);
  list.push_back(fTileNeeded);
  if (!isWifiAssociated()) return;
  const double lat0 = std::floor(fTileNeeded.latitude * 10) / 10;
  const double lon0 = std::floor(fTileNeeded.longitude * 10) / 10;
  for (int row = -2; row <= 2; ++row) {
    for (int col = -2; col <= 2; ++col) {
      if (row == 0 && col == 0) continue;
      // A point inside the square, not its corner: the sum of a corner and a
      // tenth often falls just short of the square's edge (33.3 - 0.1 is
      // 33.199999...), which would name the square to the south or west.
      const double l = lat0 + 0.1 * row + 0.02;
      // Across the 180th meridian the squares go on from -180 (and 180).
      double c = lon0 + 0.1 * col + 0.02;
      normalizeLongitude(c);
      bool available = false, needsDownload = false;
      isTileAvailable(l, c, available, needsDownload);
      if (needsDownload) {
        DEM_WARNING("DEM,Unexpected need for availability file, not adding to the request list\n");
        return;
      }
      if (!available) continue;
      GXLOG("Generic", kGXLogStatus, "DEM,adding to request list,lat,%.7lf,lon,%.7lf\n", l, c);
      std::string path;
      bool accessible = false;
      if (!getTileFile(l, c, path, accessible)) list.push_back({true, l, c});
    }
  }
}

// context is the model given in the constructor. The call must come in the model's silo, which is
// also where the model is destroyed, so the pointer is still good here.
void GXDigitalElevationModel::onAvlFileUpdated(GXFileUpdate* update, GXFileUpdate::UpdateStatus status,
                                               void* context) {
  auto* model = static_cast<GXDigitalElevationModel*>(context);
  model->fSilo->assertInside();
  (void)update;
  model->onAvlFileUpdatedInSilo(status);
}

// From 1 the values are 2, 3, 4, 5, 15, 25 and so on without an upper limit. The wait for the
// availability file grows from 21 s to 105 s and then by 210 s with each failure.
void GXDigitalElevationModel::raiseRetryMultiplier() { fRetryMultiplier += fRetryMultiplier < 5 ? 1 : 10; }

void GXDigitalElevationModel::onAvlFileUpdatedInSilo(GXFileUpdate::UpdateStatus status) {
  GXMutexGuard guard(fLock);
  switch (status) {
    case GXFileUpdate::kUpdateStatusFailed:
      raiseRetryMultiplier();
      GXLOG("Generic", kGXLogStatus, "DEM,download request failed,%s,retryMultiplier,%d\n",
            fFileUpdate->getUpdatePath().c_str(), fRetryMultiplier);
      break;
    case GXFileUpdate::kUpdateStatusCompleted: {
      // The multiplier waits for the unpack: a file that arrives but cannot
      // be used is a failure, else a damaged file would be fetched again at
      // the shortest interval for ever.
      const std::string downloaded = fFileUpdate->getUpdatePath();
      GXLOG("Generic", kGXLogStatus, "DEM,downloaded,%s\n", downloaded.c_str());
      fLastAvlRequestTime = now();
      const std::string target = fAvlDirectory + kAvlFileName;
      std::shared_ptr<plat::SerialQueue> queue = plat::SerialQueue::create("com.zarvo.geofixd.GXDEMUnzipQueue");
      // The counter lives as long as the model, which is destroyed in its
      // silo: held weakly, it tells there whether the model is still there.
      std::weak_ptr<std::atomic<int32_t>> unpacks = fAvlUnpacks;
      // Unpacking runs on a queue of its own and keeps the silo free. This block may outlive the
      // model, so it calls only a static method on its own copies and hands this on without using
      // it. The copy of fSilo keeps the silo alive for the way back.
      queue->async([downloaded, target, unpacks, silo = fSilo, this] {
        const bool kept = unpackAvailabilityFile(downloaded, target);
        if (kept) GXLOG("Generic", kGXLogStatus, "DEM,decompressed,%s,to,%s\n", downloaded.c_str(), target.c_str());
        silo->async([unpacks, kept, downloaded, this] {
          std::shared_ptr<std::atomic<int32_t>> alive = unpacks.lock();
          if (!alive) return;
          GXMutexGuard guard(fLock);
          if (kept) {
            fRetryMultiplier = 1;
          } else {
            raiseRetryMultiplier();
            GXLOG("Generic", kGXLogStatus, "DEM,unpack failed,%s,retryMultiplier,%d\n", downloaded.c_str(),
                  fRetryMultiplier);
          }
          ++*alive;
        });
      });
      break;
    }
    case GXFileUpdate::kUpdateStatusStarted:
      GXLOG("Generic", kGXLogStatus, "DEM,download status,STARTED\n");
      fLastAvlRequestTime = now();
      break;
    default:
      break;
  }
}

// Only writes to the log. A new tile is picked up without it, when getAltitude next tries
// loadTile.
void GXDigitalElevationModel::onTileWasDownloadedNotification(int32_t, const GXTilesManager_Type::Notification& n,
                                                              const GXTilesManager_Type::NotificationData& data,
                                                              void* context) {
  auto* model = static_cast<GXDigitalElevationModel*>(context);
  model->fSilo->assertInside();
  GXMutexGuard guard(model->fLock);
  if (n != GXTilesManager_Type::kNotificationTileWasDownloaded || data.tileType != GXTilesManager_Type::kTileTypeDem)
    return;
  GXLOG("Generic", kGXLogStatus, "DEM,url,%s,serverFilename,%s,sucess,%d,stored,%s\n", data.serverUrl.c_str(),
        data.serverFilename.c_str(), data.tileHeaderParsed ? 1 : 0, data.absoluteLocalFilename.c_str());
}

// When the location services state is 0, both the unpacked availability file and its download are
// deleted. The next lookup not answered from memory then finds no file and asks for a new one.
void GXDigitalElevationModel::onManagerNotification(int32_t, const GXClientManager_Type::Notification& n,
                                                    const GXClientManager_Type::NotificationData& data,
                                                    void* context) {
  auto* model = static_cast<GXDigitalElevationModel*>(context);
  model->fSilo->assertInside();
  GXMutexGuard guard(model->fLock);
  GXLOG("Generic", kGXLogStatus, "Notification,%d\n", static_cast<int>(n));
  if (n == GXClientManager_Type::kNotificationLocationServicesStatus && data.locationServicesState == 0) {
    GXCommonDeleteFileIfExists((model->fAvlDirectory + kAvlFileName).c_str());
    GXCommonDeleteFileIfExists((model->fAvlDirectory + kAvlDownloadName).c_str());
  }
}
