// Arbitrary bytes as an elevation tile file: the GXDEM reader, the run-length
// expansion and the window cut may not read out of bounds, allocate beyond
// the payload limits or crash; a grid that reads is complete, and lookups
// on it stay inside it with an uncertainty within 1.5 to 9999 m.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"
#include "platform/testing/TempPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = plat::testing::scratchFileRemovedAtExit("gx_dem_fuzz_XXXXXX");
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  GXDigitalElevationModel::GXDEMTile grid;
  bool deleteOnFailure = false;
  if (!GXDigitalElevationModel::readGXDEMTileFromFile(grid, path, deleteOnFailure)) return 0;
  const auto& h = grid.header;
  if (h.dataSizeBytes != 0 && grid.data.size() != uint64_t{h.nrows} * h.ncols) __builtin_trap();
  const double latitude = h.minLatitude + h.cellsize * h.nrows / 2, longitude = h.minLongitude + h.cellsize * h.ncols / 2;
  double altitude = 0, uncertainty = 0;
  // The lookup on the whole grid and on the window may not read outside it.
  GXDigitalElevationModel::getAltitude(grid, latitude, longitude, altitude, uncertainty);
  GXDigitalElevationModel::loadPartialTile(grid, latitude, longitude);
  if (grid.header.dataSizeBytes != 0 && grid.data.size() != grid.header.dataSizeBytes) __builtin_trap();
  GXDigitalElevationModel::getAltitude(grid, latitude, longitude, altitude, uncertainty);
  if (!(uncertainty >= 1.5 && uncertainty <= 9999)) __builtin_trap();
  return 0;
}
