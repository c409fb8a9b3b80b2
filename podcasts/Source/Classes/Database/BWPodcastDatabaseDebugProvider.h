// The library's database files as debug data: "BWLibrary.sqlite" and, in the
// subclasses, its "-wal" and "-shm" files, read whole from the shared
// documents folder (through the open library's connection, BWDB::copyLibraryFile).
#pragma once

#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"

class BWPodcastDatabaseDebugProvider : public RWDebugDataProvider {
 public:
  std::optional<std::string> debugData() const override;
  std::string debugDataFileName() const override { return "BWLibrary.sqlite"; }
};

class BWPodcastDatabaseWalDebugProvider : public BWPodcastDatabaseDebugProvider {
 public:
  std::string debugDataFileName() const override { return BWPodcastDatabaseDebugProvider::debugDataFileName() + "-wal"; }
};
