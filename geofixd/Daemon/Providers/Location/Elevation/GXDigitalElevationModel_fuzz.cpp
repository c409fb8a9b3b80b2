// Arbitrary bytes as an elevation tile file: the GXDEM reader, the run-length
// expansion and the window cut may not read out of bounds, allocate beyond
// the payload limits or crash; a grid that reads is complete.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char templ[] = "/tmp/gx_dem_fuzz_XXXXXX";
    const int fd = ::mkstemp(templ);
    if (fd >= 0) ::close(fd);
    return std::string(templ);
  }();
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  GXDigitalElevationModel model;
  bool deleteOnFailure = false;
  if (!GXDigitalElevationModel::readGXDEMTileFromFile(model.fTile, path, deleteOnFailure)) return 0;
  const auto& h = model.fTile.header;
  if (h.dataSizeBytes != 0 && model.fTile.data.size() != uint64_t{h.nrows} * h.ncols) __builtin_trap();
  model.loadPartialTile(h.minLatitude + h.cellsize * h.nrows / 2, h.minLongitude + h.cellsize * h.ncols / 2);
  if (model.fTile.header.dataSizeBytes != 0 && model.fTile.data.size() != model.fTile.header.dataSizeBytes)
    __builtin_trap();
  return 0;
}
