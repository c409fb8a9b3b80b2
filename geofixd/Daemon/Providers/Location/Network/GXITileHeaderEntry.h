// GXITileHeaderEntry: the header of one stored Wi-Fi tile as the header table
// and the tile parser see it.
//
//   bool saveWifiTileHeader(const GXITileHeaderEntry& header);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

// An abstract, read-only view: the getters are const and return by value, so code that takes a
// header depends on no particular storage for it.
class GXITileHeaderEntry {
 public:
  using time_point = gx::chrono::ZFAbsoluteTimeClock::time_point;

  // Virtual, so that deleting an implementation through a pointer to this interface runs its own
  // destructor.
  virtual ~GXITileHeaderEntry() = default;
  virtual int32_t getX() const = 0;
  virtual int32_t getY() const = 0;
  virtual double getSouthwestLatitude() const = 0;
  virtual double getSouthwestLongitude() const = 0;
  virtual double getDeltaLatitude() const = 0;
  virtual double getDeltaLongitude() const = 0;
  virtual double getAltitude() const = 0;
  virtual double getMinimumAltitude() const = 0;
  virtual double getMaximumAltitude() const = 0;
  virtual time_point getGenerationTimestamp() const = 0;
  // A plain integer, unlike the time_point getters, so the type carries no unit; implementations
  // and callers have to agree on one.
  virtual int64_t getExpirationAge() const = 0;
  virtual int32_t getVersion() const = 0;
  virtual uint64_t getFlags() const = 0;
  virtual int32_t getNumberOfIndexEntries() const = 0;
  virtual time_point getAccessTimestamp() const = 0;
  virtual time_point getTrinketSyncTimestamp() const = 0;
  virtual TileId getTileId() const = 0;
};
