#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"

#include <fstream>
#include <iterator>

#include "podcasts/Source/BWConstants.h"

std::optional<std::string> BWPodcastDatabaseDebugProvider::debugData() const {
  auto dir = BWConstants::sharedDocumentsDirectory();
  if (!dir) return std::nullopt;
  std::ifstream in(*dir + debugDataFileName(), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}
