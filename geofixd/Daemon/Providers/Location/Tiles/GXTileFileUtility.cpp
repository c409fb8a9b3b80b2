#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXTileFileUtility::initTileIdWithLatitudeAndLongitude(TileId& tile, double latitude, double longitude,
                                                           double deltaLat, double deltaLon, sec_key_t key) {
  int32_t latUnits = static_cast<int32_t>(deltaLat * 10000);
  int32_t lonUnits = static_cast<int32_t>(deltaLon * 10000);
  if (latUnits == 0 || lonUnits == 0) {
    GXLOG_ERROR("TILE: Delta lat/lon zero, %d, %d\n", latUnits, lonUnits);
    latUnits = 10000;
    lonUnits = 10000;
  }
  tile.secondaryKey = key;
  // NaN, an infinity or a position off the globe lies in no tile (and would
  // not fit the 32-bit units): the id is left invalid, which callers check.
  if (!GXCommonIsValidLatLon(latitude, longitude)) {
    GXLOG_ERROR("TILE: invalid latitude/longitude, %lf, %lf\n", latitude, longitude);
    tile.tileY = -1;
    tile.tileX = -1;
    return;
  }
  int32_t y = static_cast<int32_t>((latitude + 90) * 10000);
  int32_t x = static_cast<int32_t>((longitude + 180) * 10000);
  // The grid has no row north of the pole and no column east of +180: the
  // pole lies on the last row's tiles, and +180 is the meridian of -180.
  if (y >= TileId::kLatitudeUnits) y = TileId::kLatitudeUnits - 1;
  if (x >= TileId::kLongitudeUnits) x -= TileId::kLongitudeUnits;
  tile.tileY = y / latUnits * latUnits;
  tile.tileX = x / lonUnits * lonUnits;
}

TileId GXTileFileUtility::wifiTileIdForCoordinate(double latitude, double longitude) {
  TileId tile(GXTilesManager_Type::kTileTypeWifi);
  initTileIdWithLatitudeAndLongitude(tile, latitude, longitude, kWifiTileSpan, kWifiTileSpan, TileId::kNoKey);
  return tile;
}

bool GXTileFileUtility::forEachEntry(const std::string& directory,
                                     const std::function<void(const std::string&, unsigned char, int)>& visit) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Names first, visits after: unlinking while reading may skip entries.
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.emplace_back(entry->d_name, entry->d_type);
  }
  for (const auto& [name, type] : entries) visit(name, type, fd);
  ::closedir(dir);
  return true;
}

int GXTileFileUtility::removeFilesInDirectory(const std::string& directory) {
  int removed = 0;
  const bool opened = forEachEntry(directory, [&](const std::string& name, unsigned char, int fd) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return;
    if (::unlinkat(fd, name.c_str(), 0) == 0) {
      ++removed;
    } else {
      GXLOG("Generic", kGXLogStatus, "TILE: removeFiles, unlink failed, %s, errno, %d\n", name.c_str(), errno);
    }
  });
  if (!opened) {
    GXLOG("Generic", kGXLogStatus, "TILE: removeFiles, cannot open, %s, errno, %d\n", directory.c_str(), errno);
    return -1;
  }
  return removed;
}
