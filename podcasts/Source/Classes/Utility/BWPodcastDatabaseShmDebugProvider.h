// BWPodcastDatabaseShmDebugProvider: the library's "-shm" file as debug data.
#pragma once

#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"

class BWPodcastDatabaseShmDebugProvider : public BWPodcastDatabaseDebugProvider {
 public:
  std::string debugDataFileName() const override { return BWPodcastDatabaseDebugProvider::debugDataFileName() + "-shm"; }
};
