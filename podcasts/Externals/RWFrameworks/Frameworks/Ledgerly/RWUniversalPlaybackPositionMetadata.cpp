#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

RWUniversalPlaybackPositionMetadata RWUniversalPlaybackPositionMetadata::metadataWithValuesFromDataSourceItem(
    const RWUPPDataSourceItem& item) {
  RWUniversalPlaybackPositionMetadata m;
  m.itemIdentifier = item.itemIdentifier;
  m.timestamp = item.timestamp;
  m.bookmarkTime = item.bookmarkTime;
  m.playCount = item.playCount;
  m.hasBeenPlayed = item.hasBeenPlayed;
  return m;
}
