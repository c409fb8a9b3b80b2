/*
 * Formats numeric cache keys as zero-padded upper-case hexadecimal: 171 becomes 0000000000AB.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCacheBase.h"

#include <cstdio>

std::string GXEntryCacheBase::keyToString(uint64_t key) const {
  char text[24];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(key));
  return text;
}
