// GXLocationCalculator: one position from the access points of a scan whose
// locations are known.
//
// - calculateWifiCentroidRssiMaxreach: the ordinary Wi-Fi position. An
//   optional plausibility filter against a recent hint (at most 4 access
//   points), the 18 strongest access points, then passes that drop the
//   access point farthest from the mean while the set is wider than
//   maxDiameter, and a centroid weighted by RSSI, reach, accuracy and scan
//   age (weights stored in 32-bit floats; the mean takes the horizontal ones
//   at full precision). Results are told by pass and numAps:
//   all ones for an empty collection, 0 for no position, 1 for the
//   single-access-point answer (at least 165 m).
// - calculateWifiCentroidAltitude: a centroid trimmed in passes (each keeps
//   `percent` of the points nearest the previous centre) with an altitude and
//   vertical accuracy from the altitudes that survive a 60 m outlier cut.
//
// Sets that straddle the 180th meridian are worked in 0..360 longitudes;
// the sums, means and distances are taken again after that wrap, so the
// access point dropped and the spread reported are those of the wrapped set.
//
// Stateless and synchronous; the distance cache is per thread.
//
//   uint32_t pass, numAps;
//   GXTypeLocation fix;
//   GXLocationCalculator::calculateWifiCentroidRssiMaxreach(aps, 90, 4, 4, 100.0, pass, numAps, hint, fix, now,
//                                                           1000.0);
#pragma once

#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"

class GXLocationCalculator {
 public:
  // The working copy of one access point.
  struct ApSample {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    int32_t score = -1;
    double horizontalAccuracy = -1;
    double verticalAccuracy = -1;
    int32_t channel = -1;
    int32_t reach = -1;
    int32_t rssi = 0;
    double scanTimestamp = 0;
    float horizontalWeight = 0;
    float verticalWeight = 0;

    static ApSample from(const GXWifiAPLocation& ap);
  };
  struct ApDistance {
    double distance = 0;
    ApSample sample;
    bool valid = false;
  };

  static constexpr uint32_t kMaxSamples = 18;
  static constexpr uint32_t kMaxPasses = 10;
  static constexpr double kSingleApMinimumAccuracy = 165.0;
  static constexpr double kHintMinimumAccuracy = 35000.0;
  static constexpr double kHintMaximumAge = 900.0;
  static constexpr int32_t kHintMinimumWifiConfidence = 65;  // a Wi-Fi hint needs more than this
  static constexpr size_t kHintMaximumAps = 4;

  // The weight of one access point (age in seconds; 0 from 5 s on).
  static double apWeight(double rssi, double reach, double accuracy, double age);

  static void calculateWifiCentroidRssiMaxreach(const std::vector<GXWifiAPLocation>& apCollection, uint32_t percent,
                                                uint32_t numPasses, uint32_t minNumPoints, double maxSpread,
                                                uint32_t& pass, uint32_t& numAps, const GXTypeLocation& hint,
                                                GXTypeLocation& location, double now, double maxDiameter);

  // `apCollection` must not be empty; `location` comes in as the default
  // record.
  static void calculateWifiCentroidAltitude(const std::vector<GXWifiAPLocation>& apCollection, uint32_t percent,
                                            uint32_t numPasses, uint32_t minNumPoints, double maxSpread,
                                            uint32_t& pass, uint32_t& numPointsForAltitudeCentroid,
                                            GXTypeLocation& location);
};
