#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

const std::vector<std::string>& BWEpisodeLockup::dependentPropertyKeys() {
  static const std::vector<std::string>& keys = *new std::vector<std::string>{
      "uuid", "guid", "title", "cleanedTitle", "itemDescription", "enclosureURL", "feedDeleted", "assetURL",
      "downloadManagerPath", "suppressAutoDownload", "pubDate", "duration", "audio", "video", "externalType", "uti",
      "explicit", "saved", "fromVendora", "playState", "playStateManuallySet", "backCatalog"};
  return keys;
}
