#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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
  tile.tileY = static_cast<int32_t>((latitude + 90) * 10000) / latUnits * latUnits;
  tile.tileX = static_cast<int32_t>((longitude + 180) * 10000) / lonUnits * lonUnits;
  tile.secondaryKey = key;
}

int GXTileFileUtility::removeFilesInDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    GXLOG("Generic", kGXLogStatus, "TILE: removeFiles, cannot open, %s, errno, %d\n", directory.c_str(), errno);
    return -1;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return -1;
  }
  // Names first, removal after: unlinking while reading may skip entries.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  int removed = 0;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0) {
      ++removed;
    } else {
      GXLOG("Generic", kGXLogStatus, "TILE: removeFiles, unlink failed, %s, errno, %d\n", name.c_str(), errno);
    }
  }
  ::closedir(dir);
  return removed;
}
