/*
 * Moves the tile files of one directory into the Wi-Fi database and reports which ones went in.
 * Each listed name passes the download check, the file name rule and the unprotect step before its
 * save; a name that fails one is skipped and the loop goes on. A saved tile is also registered
 * with the manager's tile set and, if watch sync is on, announced there. The files stay on disk
 * until the caller hands the returned map to deleteImportedWifiTileFiles.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTilesImport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;
using JsonRecord = GX::Log::JSON::object_ostream;

GXWifiTilesImport::Imported GXWifiTilesImport::addWifiTilesInDirectoryToDatabase(const std::string& directory,
                                                                                 double now) {
  GXMutexGuard guard(fManager.fMutex);
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  Imported imported;
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that is missing or cannot be opened gives an empty map, the same as one without
  // tiles.
  if (dirFd < 0) return imported;
  GXTilesSet& set = fManager.getTilesSet(kTileTypeWifi);
  // Downloads write their temporary files in this folder too: the file of a
  // running one is no leftover, and deleting it failed that download.
  std::set<std::string> downloading;
  for (const auto& [id, tile] : fManager.fTilesToDownload)
    if (tile && tile->fDownloadRequest != nullptr) downloading.insert(tile->getTempFilePath());
  for (const std::string& name : GXTilesManagerLogic::listFilesInDirectory(directory)) {
    const std::string path = directory + "/" + name;
    // Whole path strings are compared, so a running download is recognised only if its temporary
    // path is spelt exactly as directory, one slash and name.
    if (downloading.count(path) != 0) continue;
    // This check can delete the file it rejects, so it has to come after the download check.
    if (!GXTilesManagerService::isValidTileFilenameWithPossibleDeletion(dirFd, name, directory)) continue;
    if (!GXTileFile::unprotectFile(path)) {
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Failed to unlock wifi tile.",
                           [&](JsonRecord& r) { r.write("filepath", path); });
      continue;
    }
    const auto header = fManager.fWifiAccessPointLocationService.saveWifiTileAccessPointEntries(
        path, GXWifiAccessPointLocationService::time_point(GXWifiAccessPointLocationService::time_point::duration(now)));
    // The file was unprotected for the save; a failed save puts the protection back.
    if (!header) {
      GXTileFile::protectFile(path);
      GX::Log::writeRecord("TILES_MANAGER", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                           "Failed to save wifi tile in to database.", [&](JsonRecord& r) { r.write("filename", name); });
      continue;
    }
    fManager.fLogic.createTileFileObject(kTileTypeWifi, *header, now);
    imported.emplace(path, *header);
    const TileId id = header->getTileId();
    // The lookup can come back empty, so the log falls back to the header's id and the watch sync
    // is skipped.
    GXTileFile* tile = set.tiles.get(id);
    if (set.unknownCache) set.unknownCache->clear();
    GXLOG("Generic", kGXLogStatus, "TILE: addWifiTilesInDirectoryToDatabase, added, tileid, %s, tilesMap.size, %lu",
          (tile ? tile->getTileId() : id).toString().c_str(), static_cast<unsigned long>(set.tiles.size()));
    if (tile && fManager.fIsWatchTileSyncEnabled && id.isWifi()) {
      GXLOG("Generic", kGXLogStatus, "GtsCont, download, llsw, %.2lf, %.2lf, %s\n", id.getSouthwestLatitude(),
            id.getSouthwestLongitude(), tile->getLocalFilename().c_str());
      if (!fManager.fIsManifestMode) fManager.fWatchSync->addTileSync(*tile);
      fManager.fWatchSync->sendCompanionManifest("FromDisk", true, {id});
    }
  }
  ::close(dirFd);
  return imported;
}

void GXWifiTilesImport::deleteImportedWifiTileFiles(const Imported& imported) {
  for (const auto& [path, header] : imported) {
    // A failed removal is only logged; the property file and the remaining paths are still dealt
    // with.
    if (std::remove(path.c_str()) != 0)
      GXLOG("Generic", kGXLogStatus, "TILE: deleteImportedWifiTileFiles, could not delete, %s, errno, %d\n",
            path.c_str(), errno);
    const std::string plist = path + ".plist";
    if (::access(plist.c_str(), F_OK) == 0) std::remove(plist.c_str());
  }
}
