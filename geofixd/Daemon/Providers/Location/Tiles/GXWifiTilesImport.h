// GXWifiTilesImport: Wi-Fi tile files left in the Wi-Fi tile directory
// (downloaded, or found after an unlock) go into the Wi-Fi databases through
// the access point location service, and then off the disk. Names that are
// not tiles are dealt with by the tile file name rule (bad names deleted,
// ".plist" and ".ignore" kept); a file whose save fails stays on disk,
// protected again, and the import goes on with the next name.
//
// Threading: the manager's silo, under the manager's mutex and then the
// Wi-Fi database mutex.
//
//   auto imported = GXWifiTilesImport(manager).addWifiTilesInDirectoryToDatabase(dir, now);
//   GXWifiTilesImport(manager).deleteImportedWifiTileFiles(imported);
#pragma once

#include <map>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"

class GXTilesManagerService;

class GXWifiTilesImport {
 public:
  using Imported = std::map<std::string, GXWifiTileHeaderEntry>;

  explicit GXWifiTilesImport(GXTilesManagerService& manager) : fManager(manager) {}

  // File path -> the stored header, for each file saved.
  Imported addWifiTilesInDirectoryToDatabase(const std::string& directory, double now);
  // Each file and then its ".plist", in map order.
  void deleteImportedWifiTileFiles(const Imported& imported);

 private:
  GXTilesManagerService& fManager;
};
