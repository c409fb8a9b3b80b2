#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"

namespace GXTilesManager_Type {

const char* tileTypeName(uint32_t type) {
  static const char* const kNames[kNumTileSets] = {"wifi", "dem",         "gsm",        "lte", "cdma",
                                                   "coarse-gsm", "coarse-cdma", "coarse-lte", "app", "preload manifest"};
  return type < kNumTileSets ? kNames[type] : "?";
}

}  // namespace GXTilesManager_Type

void GXJsonWriter::writeTileType(GX::Log::JSON::value_ostream& slot, uint32_t type) {
  static const char* const kNames[] = {"Wifi",     "DEM",      "GSM",     "LTE",
                                       "CDMA",     "LAC_GSM",  "LAC_CDMA", "LAC_LTE",
                                       "AppRecommendation", "PreloadManifest", "Last", "Transit",
                                       "TransitManifest"};
  if (type < sizeof kNames / sizeof kNames[0])
    slot.write(kNames[type]);
  else
    slot.write(type);
}
