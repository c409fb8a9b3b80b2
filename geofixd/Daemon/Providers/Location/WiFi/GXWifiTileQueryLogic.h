// GXWifiTileQueryLogic: which stored Wi-Fi tiles a lookup opens, and in what
// order: the 0.05-degree tile under a usable last location (accuracy 0 or
// more, under 1800 s old), then its 24 neighbours (8 after too many complete
// misses), then every other stored tile in tile id order. Neighbours enter
// the list only when the centre tile itself is stored; they come round over
// the 180th meridian and stop at the poles.
//
// It keeps the count of consecutive lookups that found nothing in any tile;
// above 25 the search narrows to the nearest ring and the remaining tiles
// are no longer opened; the count wraps to 0 after 254.
//
// No lock of its own: its owner (GXWifiAccessPointLocationService) holds
// the process-wide Wi-Fi database mutex around every call.
//
//   auto [neighbors, remaining, missing] = logic.getTilesToSearch(headers, lastLocation, now);
//   if (nothingFound) logic.recordCompleteMiss();
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

class GXWifiTileQueryLogic {
 public:
  using time_point = gx::chrono::ZFAbsoluteTimeClock::time_point;
  // (neighborTilesToSearch, remainingTilesToSearch, tilesNotAvailable)
  using Plan = std::tuple<std::vector<TileId>, std::vector<TileId>, std::vector<TileId>>;

  static constexpr double kTileSize = GXTileFileUtility::kWifiTileSpan;
  static constexpr double kMaximumLocationAge = 1800;
  static constexpr int32_t kCompleteMissThreshold = 25;
  static constexpr int32_t kCompleteMissWrap = 254;

  Plan getTilesToSearch(const std::vector<GXWifiTileHeaderEntry>& headers, const GXTypeLocation& location,
                        time_point now) const;
  void recordCompleteMiss();
  bool isCompleteMiss() const { return completeMissCount > kCompleteMissThreshold; }
  void resetCompleteMiss() { completeMissCount = 0; }
  int32_t getCompleteMissCount() const { return completeMissCount; }

  // The Wi-Fi tile under a coordinate (no key).
  static TileId tileForCoordinate(double latitude, double longitude);

 private:
  int32_t completeMissCount = 0;
};
