#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "geofixd/Shared/GXBigEndian.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

using namespace GXBigEndian;
double doubleOf(uint32_t upper, uint32_t lower) {
  const uint64_t bits = uint64_t{upper} << 32 | lower;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

#define DEM_WARNING(...) GXLOG("Generic", kGXLogWarning, __VA_ARGS__)

void closeFile(FILE*& file) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
}

// Fills the header from the 100 bytes starting at the magic.
void fillHeader(GXDigitalElevationModel::GXDEMTileFileHeader& h, const uint8_t* p) {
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

double clampUncertainty(double u) {
  if (std::isnan(u)) return GXDigitalElevationModel::kNoUncertainty;
  return std::clamp(u, 1.5, GXDigitalElevationModel::kNoUncertainty);
}

}  // namespace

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
  bool found = false;
  for (int tries = 0; tries < 256 && !found; ++tries) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == 'G') {
      buffer[0] = 'G';
      if (std::fread(buffer + 1, 1, 4, file) == 4 && std::memcmp(buffer, "GXDEM", 5) == 0) {
        found = true;
        break;
      }
      if (std::fseek(file, static_cast<long>(bytesSkipped + 1), SEEK_SET) != 0) {
        GXLOG_ERROR("DEM,fseek returned non-zero\n");
        closeFile(file);
        return false;
      }
    }
    ++bytesSkipped;
  }
  if (!found) {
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

bool GXDigitalElevationModel::calculateGXDEM_CRC(uint8_t* buffer, size_t bufferSize, size_t indexCrcInBuffer,
                                                 uint32_t& crc) {
  if (buffer == nullptr) return false;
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

bool GXDigitalElevationModel::isHeaderSupported(const GXDEMTileFileHeader& h) {
  return h.byte27 <= 1 && h.byte26 == 0 && h.version == 2;
}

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
  deleteOnFailure = h.version == 2;
  if (h.version != 2) return fail();
  if (std::fseek(file, 0, SEEK_END) != 0) {
    GXLOG_ERROR("DEM,fseek returned non-zero\n");
    return fail();
  }
  const long end = std::ftell(file);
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
  const uint8_t* data = buffer + h.headerLength;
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

bool GXDigitalElevationModel::loadPartialTile(double latitude, double longitude) {
  GXDEMTileFileHeader& h = fTile.header;
  if (h.cellsize == 0) return false;
  const double colValue = std::floor((longitude - h.minLongitude) / h.cellsize);
  const double rowValue = std::floor((latitude - h.minLatitude) / h.cellsize);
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
  fTile.compressed.clear();
  for (int64_t row = rowStart; row < rowEnd; ++row) {
    const uint8_t* line = fTile.data.data() + row * h.ncols;
    fTile.compressed.insert(fTile.compressed.end(), line + colStart, line + colEnd);
  }
  fTile.data.swap(fTile.compressed);
  fTile.compressed.clear();
  h.minLongitude += static_cast<double>(colStart) * h.cellsize;
  h.minLatitude += static_cast<double>(rowStart) * h.cellsize;
  h.nrows = static_cast<uint16_t>(rowEnd - rowStart);
  h.ncols = static_cast<uint16_t>(colEnd - colStart);
  h.dataSizeBytes = uint32_t{h.nrows} * h.ncols;
  return true;
}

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
  const int mask = (isNoData(grid, ll) ? 0 : 1) | (isNoData(grid, lr) ? 0 : 2) | (isNoData(grid, ul) ? 0 : 4) |
                   (isNoData(grid, ur) ? 0 : 8);
  const auto single = [&](double c) {
    altitude = static_cast<float>(c) * h.heightScale + h.minHeight;
    uncertainty = u;
    return true;
  };
  double a = ll, b = lr, c = ul, d = ur;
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
  const double v = ((x1 - fx) * (y1 - fy) * a + (fx - x0) * (y1 - fy) * b + (x1 - fx) * (fy - y0) * c +
                    (fx - x0) * (fy - y0) * d) /
                   ((x1 - x0) * (y1 - y0));
  altitude = v * h.heightScale + h.minHeight;
  uncertainty = u;
  return true;
}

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
  if (count < 12) {
    uncertainty *= 2;
    spread = (static_cast<double>(maximum) - minimum) * 0.5;
  } else {
    spread = (static_cast<double>(maximum) - minimum) * 0.25;
  }
  if (spread > uncertainty) uncertainty = spread;
  uncertainty = clampUncertainty(uncertainty);
}
