#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

const GXTilesSet& setOf(const TileId& tile) {
  const GXTilesSet* set = GXTilesSet::getTilesSet(tile.tileType);
  GXASSERT(set != nullptr);
  return *set;
}

}  // namespace

GXTileFile::GXTileFile(uint32_t tileType, BasicMutex& mutex_, GXTileDownloadPolicy* downloadPolicy_)
    : mutex(mutex_), tileId(tileType), downloadPolicy(downloadPolicy_) {}

GXTileFile::~GXTileFile() = default;

std::string GXTileFile::toString() const {
  return "GXTileFile(tileId=" + tileId.toString() + ", localFilename=" + localFilename +
         ", tempFilename=" + tempFilename + ")";
}

bool GXTileFile::TEST_testBinarySearch(const char*) {
  GXLOG("Generic", kGXLogStatus, "This instance has no : TEST_testBinarySearch\n");
  return false;
}

void GXTileFile::clear() {
  GXMutexGuard guard(mutex);
  lastDownloadAttemptSuccess = false;
  lastDownloadAttemptTimestamp = 0;
  accessTimestamp = 0;
  tileDoesNotExistOnTheServer = false;
  lastMTimeTouch = 0;
}

void GXTileFile::setLocalfilename(const std::string& name) {
  localFilename = name;
  tempFilename = name + ".download";
  GXLOG("Generic", kGXLogStatus, "TILE: setLocalfilename, localFilename, %s, tempFilename, %s\n",
        localFilename.c_str(), tempFilename.c_str());
}

std::string GXTileFile::getLocalFilePath() const { return tileId.getAbsoluteLocalFilename(localFilename); }

bool GXTileFile::readTileFileByFileName(const char* path, const TraverseDetails& details) {
  FILE* file = std::fopen(path, "rb");
  const bool ok = traverseTileFile(file, details);
  if (file != nullptr) std::fclose(file);
  return ok;
}

void GXTileFile::markCorrupted() {
  GXMutexGuard guard(mutex);
  corrupted = true;
}

bool GXTileFile::isCorrupted() const {
  GXMutexGuard guard(mutex);
  return corrupted;
}

double GXTileFile::getDeltaLat() const { return setOf(tileId).deltaLat; }
double GXTileFile::getDeltaLon() const { return setOf(tileId).deltaLon; }
uint32_t GXTileFile::getSubGridWidth() const { return setOf(tileId).subGridWidth; }
uint32_t GXTileFile::getSubGridHeight() const { return setOf(tileId).subGridHeight; }
