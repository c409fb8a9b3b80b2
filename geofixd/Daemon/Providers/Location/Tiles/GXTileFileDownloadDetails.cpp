/*
 * Renders one tile's download request as a single line of text, reading no clock itself.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"

#include <sstream>

// The printed age is `now` minus `timestamp`, not the `age` flag, which is left out; an unset
// `timestamp` of 0 prints `now` itself.
std::string GXTileFileDownloadDetails::toString(double now) const {
  std::ostringstream out;
  out << "GXTileFileDownloadDetails(cellIfCurrent=" << cellIfCurrent << ", cellIfNotCurrent=" << cellIfNotCurrent
      << ", redownload=" << redownload << ", timeout=" << timeout << ", numNeighbors=" << numNeighbors
      << ", timestamp=" << timestamp << ", age=, " << (now - timestamp) << ", decompress=" << decompress << ")";
  return out.str();
}
