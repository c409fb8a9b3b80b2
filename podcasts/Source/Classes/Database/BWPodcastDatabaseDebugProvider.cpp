#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"

#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"

std::optional<std::string> BWPodcastDatabaseDebugProvider::debugData() const {
  // Through the library, never a descriptor of our own: closing one would
  // drop the locks the open store holds on its files.
  const std::string base = BWConstants::kLibraryFileName;
  const std::string name = debugDataFileName();
  if (name.compare(0, base.size(), base) != 0) return std::nullopt;
  return BWDB::sharedInstance().copyLibraryFile(name.substr(base.size()));
}
