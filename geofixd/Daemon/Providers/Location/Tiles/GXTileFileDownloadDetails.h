// GXTileFileDownloadDetails: what a requester asks of one tile download (the
// cell and neighbour rules, a forced download, the time-out, decompression).
// A plain value: the tiles manager's protocol carries it, and the services
// that ask for downloads name it without the tile files.
#pragma once

#include <cstdint>
#include <string>

// What the tiles manager asked for when it listed the tile for download.
struct GXTileFileDownloadDetails {
  bool cellIfCurrent = false;
  bool cellIfNotCurrent = false;
  bool redownload = false;
  double timeout = -1;
  int32_t numNeighbors = -1;
  double timestamp = 0;
  bool age = false;         // the requester asks that the tile's age be considered
  bool decompress = true;  // the server file is gzip-compressed

  std::string toString(double now) const;
};
