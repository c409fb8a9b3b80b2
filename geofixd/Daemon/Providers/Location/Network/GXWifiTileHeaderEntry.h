// GXWifiTileHeaderEntry: one row of the Wi-Fi tile header table: where the
// tile lies and how large it is, its altitudes, generation time, expiration
// age, version, flags, number of access points, and when it was last used
// and last sent to the paired watch. A plain copyable value.
//
//   GXWifiTileHeaderEntry header(x, y, swLat, swLon, 0.05, 0.05, alt, minAlt, maxAlt, generated,
//                                604800, 3, 0, count, accessed, synced);
//   header.getTileId();   // the Wi-Fi TileId of (x, y), no key
#pragma once

#include "geofixd/Daemon/Providers/Location/Network/GXITileHeaderEntry.h"
#include "geofixd/Shared/GXJsonLogWriter.h"

class GXWifiTileHeaderEntry : public GXITileHeaderEntry {
 public:
  GXWifiTileHeaderEntry(int32_t x, int32_t y, double southwestLatitude, double southwestLongitude,
                        double deltaLatitude, double deltaLongitude, double altitude, double minimumAltitude,
                        double maximumAltitude, time_point generationTimestamp, int64_t expirationAge, int32_t version,
                        uint64_t flags, int32_t numberOfIndexEntries, time_point accessTimestamp,
                        time_point trinketSyncTimestamp)
      : fX(x),
        fY(y),
        fSouthwestLatitude(southwestLatitude),
        fSouthwestLongitude(southwestLongitude),
        fDeltaLatitude(deltaLatitude),
        fDeltaLongitude(deltaLongitude),
        fAltitude(altitude),
        fMinimumAltitude(minimumAltitude),
        fMaximumAltitude(maximumAltitude),
        fGenerationTimestamp(generationTimestamp),
        fExpirationAge(expirationAge),
        fVersion(version),
        fFlags(flags),
        fNumberOfIndexEntries(numberOfIndexEntries),
        fAccessTimestamp(accessTimestamp),
        fTrinketSyncTimestamp(trinketSyncTimestamp) {}

  int32_t getX() const override { return fX; }
  int32_t getY() const override { return fY; }
  double getSouthwestLatitude() const override { return fSouthwestLatitude; }
  double getSouthwestLongitude() const override { return fSouthwestLongitude; }
  double getDeltaLatitude() const override { return fDeltaLatitude; }
  double getDeltaLongitude() const override { return fDeltaLongitude; }
  double getAltitude() const override { return fAltitude; }
  double getMinimumAltitude() const override { return fMinimumAltitude; }
  double getMaximumAltitude() const override { return fMaximumAltitude; }
  time_point getGenerationTimestamp() const override { return fGenerationTimestamp; }
  int64_t getExpirationAge() const override { return fExpirationAge; }
  int32_t getVersion() const override { return fVersion; }
  uint64_t getFlags() const override { return fFlags; }
  int32_t getNumberOfIndexEntries() const override { return fNumberOfIndexEntries; }
  time_point getAccessTimestamp() const override { return fAccessTimestamp; }
  time_point getTrinketSyncTimestamp() const override { return fTrinketSyncTimestamp; }
  TileId getTileId() const override { return TileId(GXTilesManager_Type::kTileTypeWifi, fX, fY); }

  void writeJson(GX::Log::JSON::value_ostream& slot) const;

 private:
  int32_t fX;
  int32_t fY;
  double fSouthwestLatitude;
  double fSouthwestLongitude;
  double fDeltaLatitude;
  double fDeltaLongitude;
  double fAltitude;
  double fMinimumAltitude;
  double fMaximumAltitude;
  time_point fGenerationTimestamp;
  int64_t fExpirationAge;
  int32_t fVersion;
  uint64_t fFlags;
  int32_t fNumberOfIndexEntries;
  time_point fAccessTimestamp;
  time_point fTrinketSyncTimestamp;
};

inline void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiTileHeaderEntry& entry) {
  entry.writeJson(slot);
}
