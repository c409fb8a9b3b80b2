/*
 * Turns the located access points of one scan into a single position, with two independent entry
 * points. Both first copy the input into working samples, so the caller's collection stays
 * untouched. The ordinary position filters by hint, ranks by signal, prunes far samples until the
 * set is narrow enough and then hands it to the weighted centroid. The altitude variant re-sorts
 * by distance around a moving centre, trims the tail, and averages the altitudes that pass a range
 * and an outlier test. Both detect a set astride the 180th meridian from raw longitudes, work on
 * in 0..360 and bring the resulting longitude back at the end.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXLocationCalculator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

namespace {

// 20 times the square root of 2: the accuracy and reach below which an
// access point's weight no longer grows.
const double kWeightFloor = 20.0 * std::sqrt(2.0);

// The radii cache of the centroid's distances. One per thread: the cache is
// rewritten by every call.
GXDistanceCalc& distanceCalc() {
  thread_local GXDistanceCalc calc;
  return calc;
}

// Degrees. Both extremes must lie within 0.1 degree of the meridian before a set counts as
// straddling it, so a set that merely spans both hemispheres is not wrapped.
constexpr double kWrapLimit = 179.9;

bool straddlesAntimeridian(double minLongitude, double maxLongitude) {
  return minLongitude < -kWrapLimit && maxLongitude > kWrapLimit;
}

// Adding 360 first keeps the fmod argument non-negative, since fmod takes the sign of its first
// operand. For example -179.9998 becomes 180.0002, while 179.9996 stays as it is.
double wrapTo360(double longitude) { return std::fmod(longitude + 360.0, 360.0); }

// Sums and bounding box of a sample set, taken in one go. The means divide by n, so an instance
// may be asked for them only when it was built from at least one sample; the caller's loop
// guarantees two.
struct Extent {
  double latitudeSum = 0;
  double longitudeSum = 0;
  double altitudeSum = 0;
  // The starting bounds lie outside the valid coordinate range, so the first sample replaces them.
  double minLatitude = 360;
  double maxLatitude = -360;
  double minLongitude = 360;
  double maxLongitude = -360;
  size_t n = 0;

  explicit Extent(const std::vector<GXLocationCalculator::ApSample>& samples) {
    for (const auto& s : samples) {
      latitudeSum += s.latitude;
      longitudeSum += s.longitude;
      altitudeSum += s.altitude;
      minLatitude = std::min(minLatitude, s.latitude);
      maxLatitude = std::max(maxLatitude, s.latitude);
      minLongitude = std::min(minLongitude, s.longitude);
      maxLongitude = std::max(maxLongitude, s.longitude);
    }
    n = samples.size();
  }
  double meanLatitude() const { return latitudeSum / static_cast<double>(n); }
  double meanLongitude() const { return longitudeSum / static_cast<double>(n); }
  double meanAltitude() const { return altitudeSum / static_cast<double>(n); }
};

// Fills in both weights of each sample, then writes the weighted mean and the accuracies to
// location. Two loops are needed because the spread is measured from the finished mean. Two
// equally weighted access points 100 m apart without altitudes are 50 m from the mean each, giving
// 0.75 * 0.5 * 50 = 18.75 m. If both also had altitudes, vertical weights equal to the horizontal
// ones and 30 m horizontal accuracy, another 0.75 * 0.5 * 30 = 11.25 m would be added.
void centroid(std::vector<GXLocationCalculator::ApSample>& samples, double now, GXTypeLocation& location) {
  double t = 0, latSum = 0, lonSum = 0;
  double v = 0, altSum = 0, vaccSum = 0, haccSum = 0;
  for (auto& s : samples) {
    // Negative when the scan is stamped later than now; apWeight treats that as a fresh scan.
    const double age = now - s.scanTimestamp;
    // The mean takes the horizontal weight at full precision; the spread
    // below takes it as stored. The vertical weight is single precision
    // throughout.
    const double hw = GXLocationCalculator::apWeight(s.rssi, s.reach, s.horizontalAccuracy, age);
    s.horizontalWeight = static_cast<float>(hw);
    // A negative vertical accuracy means there is no altitude. The zero weight keeps both the
    // altitude and the negative accuracy out of the sums below.
    s.verticalWeight = s.verticalAccuracy >= 0 ? static_cast<float>(GXLocationCalculator::apWeight(
                                                     s.rssi, s.reach, s.verticalAccuracy, age))
                                               : 0.0f;
    const double vw = s.verticalWeight;
    t += hw;
    latSum += hw * s.latitude;
    lonSum += hw * s.longitude;
    v += vw;
    altSum += vw * s.altitude;
    vaccSum += vw * s.verticalAccuracy;
    haccSum += vw * s.horizontalAccuracy;
  }
  // t is 0 when each scan is 5 s old or older. The guards avoid 0/0; the coordinate then becomes
  // (0, 0) and the accuracy of -1 below tells callers that it is no position.
  const double latitude = t > 0 ? latSum / t : 0;
  const double longitude = t > 0 ? lonSum / t : 0;
  const double altitude = v > 0 ? altSum / v : 0;
  double d = 0, a = 0;
  GXDistanceCalc& calc = distanceCalc();
  for (const auto& s : samples) {
    const double dist = calc.calculateHorizontalDistance(latitude, longitude, s.latitude, s.longitude, altitude);
    d += static_cast<double>(s.horizontalWeight) * dist;
    a += static_cast<double>(s.verticalWeight) * std::fabs(altitude - s.altitude);
  }
  location.coordinate = {latitude, longitude};
  location.altitude = altitude;
  // The second term weighs horizontal accuracies by the vertical weights: an
  // access point without altitude adds nothing to it.
  location.horizontalAccuracy = t > 0 ? 0.75 * (0.5 * d / t + 0.5 * haccSum / t) : -1;
  // Same form as the horizontal accuracy, with both terms divided by the vertical weight sum: half
  // the mean altitude deviation plus half the mean vertical accuracy, scaled by 0.75.
  location.verticalAccuracy = v > 0 ? 0.75 * (0.5 * a / v + 0.5 * vaccSum / v) : -1;
  location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
}

}  // namespace

// Copies what the calculations need. A missing score becomes -1, which ranks behind any
// non-negative score in the signal sort. The two weights stay 0 until the centroid fills them in.
GXLocationCalculator::ApSample GXLocationCalculator::ApSample::from(const GXWifiAPLocation& ap) {
  ApSample s;
  s.latitude = ap.latitude;
  s.longitude = ap.longitude;
  s.altitude = ap.altitude;
  s.score = ap.hasScore() ? ap.score() : -1;
  s.horizontalAccuracy = ap.horizontalAccuracy;
  s.verticalAccuracy = ap.verticalAccuracy;
  s.channel = ap.channel;
  s.reach = ap.reach;
  s.rssi = ap.rssi;
  s.scanTimestamp = ap.scanTimestamp;
  return s;
}

// Blends two factors by signal strength. At -50 dBm or stronger exp(e) is 1, g cancels out and the
// weight is the accuracy factor alone, so reach does not matter. At -95 dBm or weaker exp(-3),
// about 0.05, leaves little more than g, the accuracy factor times the reach factor.
double GXLocationCalculator::apWeight(double rssi, double reach, double accuracy, double age) {
  if (age < 0) age = 0;
  // Too old to count. The decay below has reached about exp(-0.8) = 0.45 just before this limit,
  // so the weight drops to 0 in one step here.
  if (age >= 5.0) return 0;
  const double accuracyFactor = std::exp(-(std::max(accuracy, kWeightFloor) - kWeightFloor) / 100.0);
  // Reach is raised to 300 m before the subtraction, so this factor is at most exp(-271.7 / 500),
  // about 0.58.
  const double reachFactor = std::exp(-(std::max(reach, 300.0) - kWeightFloor) / 500.0);
  const double r = std::min(rssi, -50.0);
  // The slope ends at exactly -3 for -95 dBm, so the constant used for weaker signals joins it
  // without a jump. For example -80 dBm gives -2.
  const double e = r >= -95.0 ? (r + 50.0) / 15.0 : -3.0;
  const double g = accuracyFactor * reachFactor;
  double w = g + (accuracyFactor - g) * std::exp(e);
  // Scans younger than 1 s keep their full weight; the exponent starts at 0 there, so the decay
  // sets in smoothly.
  if (age >= 1.0) w *= std::exp(-(age - 1.0) / 5.0);
  return w;
}

// Runs the stages in a fixed order: hint filter, signal sort, cut to the strongest, pruning
// passes, centroid, fallback. The sort has to come before the cut, which keeps the front of the
// list. The outputs are reset first, so nothing the caller left in them survives.
void GXLocationCalculator::calculateWifiCentroidRssiMaxreach(const std::vector<GXWifiAPLocation>& apCollection,
                                                             uint32_t, uint32_t, uint32_t, double, uint32_t& pass,
                                                             uint32_t& numAps, const GXTypeLocation& hint,
                                                             GXTypeLocation& location, double now,
                                                             double maxDiameter) {
  location = GXTypeLocation{};
  // Remains the altitude when no position is produced. The altitude calculation below rejects the
  // same value as invalid.
  location.altitude = -500;
  pass = std::numeric_limits<uint32_t>::max();
  numAps = std::numeric_limits<uint32_t>::max();
  if (apCollection.empty()) return;

  GXDistanceCalc& calc = distanceCalc();
  double hintAccuracy = hint.horizontalAccuracy;
  // A negative accuracy marks an unusable hint and must stay negative, because the next condition
  // tests for it. Other values are raised to 35 km, so the hint can only reject access points that
  // are far away.
  if (hintAccuracy >= 0 && hintAccuracy < kHintMinimumAccuracy) hintAccuracy = kHintMinimumAccuracy;
  const bool useHint = apCollection.size() <= kHintMaximumAps && hintAccuracy >= 0 &&
                       now - hint.timestamp <= kHintMaximumAge &&
                       (hint.type != kGXLocationTypeWiFi || hint.confidence > kHintMinimumWifiConfidence);

  std::vector<ApSample> samples;
  samples.reserve(apCollection.size());
  for (const auto& ap : apCollection) {
    if (useHint) {
      const double d =
          calc.calculateHorizontalDistance(hint.coordinate.latitude, hint.coordinate.longitude, ap.latitude,
                                           ap.longitude, 0);
      // Kept while the circles around the hint and the access point can still touch. With a reach
      // of 100 m, an accuracy of 30 m and a hint of 50 m raised to 35000 m, the limit is 35100 m.
      if (d - std::max(static_cast<double>(ap.reach), ap.horizontalAccuracy) - hintAccuracy > 0) {
        if (GXLogIsEnabled("Generic", kGXLogWarning))
          GXLOG("Generic", kGXLogWarning, "WIFI_LOC: filtered by location hint, ap, %s, hint, %s\n",
                ap.toString(now).c_str(), GXTypeLocationDescription(hint).c_str());
        continue;
      }
    }
    samples.push_back(ApSample::from(ap));
  }
  // A hint that rejects the whole set is itself taken as wrong and ignored. A partial rejection
  // stands, even if it leaves a single sample and therefore no position. A lone rejected access
  // point is not restored here, since the fallback below reads apCollection directly.
  if (useHint && samples.empty() && apCollection.size() >= 2) {
    GXLOG("Generic", kGXLogWarning, "WIFI_LOC: revert hint, %lu, %lu\n",
          static_cast<unsigned long>(apCollection.size()), 0ul);
    for (const auto& ap : apCollection) samples.push_back(ApSample::from(ap));
  }

  // Strongest signal first, the higher score deciding between equal signals. Being stable, the
  // sort leaves full ties in input order, so the cut below is reproducible.
  std::stable_sort(samples.begin(), samples.end(), [](const ApSample& a, const ApSample& b) {
    if (a.rssi != b.rssi) return a.rssi > b.rssi;
    return a.score > b.score;
  });
  if (samples.size() > kMaxSamples) samples.resize(kMaxSamples);

  bool wrapped = false;
  bool produced = false;
  // Each pass either accepts the set and leaves the loop or removes one sample. It ends without a
  // position once fewer than two samples remain or after kMaxPasses removals; what is left after
  // the last removal is not measured again.
  for (uint32_t i = 1; samples.size() >= 2; ++i) {
    Extent extent(samples);
    if (straddlesAntimeridian(extent.minLongitude, extent.maxLongitude)) {
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: apply b360repr, min, %.1lf, max, %.1lf\n", extent.minLongitude,
            extent.maxLongitude);
      // The samples themselves are changed, so later passes keep working in 0..360. The extent
      // must be rebuilt at once: with the raw values the box would span almost the whole globe.
      for (auto& s : samples) s.longitude = wrapTo360(s.longitude);
      wrapped = true;
      extent = Extent(samples);
    }
    const double meanAltitude = extent.meanAltitude();
    // The diagonal of the bounding box, not the largest distance between two access points. It can
    // therefore exceed the widest pair and prune a set whose members are all within maxDiameter of
    // each other.
    const double diameter = calc.calculateHorizontalDistance(extent.minLatitude, extent.minLongitude,
                                                             extent.maxLatitude, extent.maxLongitude, meanAltitude);
    if (diameter <= maxDiameter) {
      centroid(samples, now, location);
      numAps = static_cast<uint32_t>(samples.size());
      pass = i;
      produced = true;
      break;
    }
    const double meanLatitude = extent.meanLatitude();
    const double meanLongitude = extent.meanLongitude();
    size_t farthest = 0;
    // Starting below zero lets a distance of 0 qualify. The strict comparison picks the first of
    // equally distant samples, which is the one ranked higher by signal.
    double farthestDistance = -1;
    for (size_t k = 0; k < samples.size(); ++k) {
      const double d = calc.calculateHorizontalDistance(meanLatitude, meanLongitude, samples[k].latitude,
                                                        samples[k].longitude, meanAltitude);
      if (d > farthestDistance) {
        farthestDistance = d;
        farthest = k;
      }
    }
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(farthest));
    if (i == kMaxPasses) break;
  }

  if (!produced) {
    // Asks for the size of the input, not of samples, so a single access point is answered even if
    // the hint rejected it.
    if (apCollection.size() == 1) {
      const GXWifiAPLocation& ap = apCollection.front();
      location.coordinate = {ap.latitude, ap.longitude};
      location.altitude = ap.altitude;
      location.verticalAccuracy = ap.verticalAccuracy;
      // An accuracy of 30 m is reported as 165 m, one of 200 m stays, and a negative one also
      // becomes 165 m.
      location.horizontalAccuracy = std::max(ap.horizontalAccuracy, kSingleApMinimumAccuracy);
      location.referenceFrame = kGXClientLocationReferenceFrameWGS84;
      pass = 1;
      numAps = 1;
    } else {
      pass = 0;
      numAps = 0;
    }
  }

  // A wrapped mean of 180.0003 becomes -179.9997. Exactly 180 is left alone by the loop.
  if (wrapped && location.coordinate.longitude >= 180.0) {
    while (location.coordinate.longitude > 180.0) location.coordinate.longitude -= 360.0;
    GXLOG("Generic", kGXLogStatus, "WIFI_LOC: apply b360repr, %14.8lf, %14.8lf\n", location.coordinate.latitude,
          location.coordinate.longitude);
  }
}

namespace {

// Recomputes the distances from a new centre and sorts nearest first. Callers rely on that order:
// the first m entries are the m nearest, and back() is the farthest. Equal distances keep their
// previous order.
void measureFrom(double latitude, double longitude, std::vector<GXLocationCalculator::ApDistance>& entries) {
  for (auto& e : entries) {
    e.distance = GXDistanceCalc::distanceBetween(latitude, longitude, e.sample.latitude, e.sample.longitude);
    e.valid = false;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.distance < b.distance; });
}

// Unweighted mean of the first count entries, so the result depends on the current sort order.
// count must not be 0.
void meanOf(const std::vector<GXLocationCalculator::ApDistance>& entries, size_t count, double& latitude,
            double& longitude) {
  double lat = 0, lon = 0;
  for (size_t i = 0; i < count; ++i) {
    lat += entries[i].sample.latitude;
    lon += entries[i].sample.longitude;
  }
  latitude = lat / static_cast<double>(count);
  longitude = lon / static_cast<double>(count);
}

// Rounds down: 90 percent of 10, 9, 8 and 7 gives 9, 8, 7 and 6, and 90 percent of 1 gives 0.
uint32_t percentOf(uint32_t count, uint32_t percent) {
  return static_cast<uint32_t>(static_cast<double>(count) * percent / 100.0);
}

constexpr const char* kAltitudeCentroid = "CentroidAMPAlt";

}  // namespace

// First moves the centre in trimming passes, then takes the altitude from the points used for the
// last centre. With 10 points in a wide line, 90 percent, 4 passes and a minimum of 4, the passes
// use 9, 8 and 7 points; pass ends at 4, numPointsForAltitudeCentroid at 6, and 7 points supply
// the altitude.
void GXLocationCalculator::calculateWifiCentroidAltitude(const std::vector<GXWifiAPLocation>& apCollection,
                                                         uint32_t percent, uint32_t numPasses,
                                                         uint32_t minNumPoints, double maxSpread, uint32_t& pass,
                                                         uint32_t& numPointsForAltitudeCentroid,
                                                         GXTypeLocation& location) {
  pass = 1;
  location.coordinate = {0, 0};
  GXASSERT(apCollection.size() > 0);
  // The division by n and entries.back() below need at least one point.
  if (apCollection.empty()) return;
  const size_t n = apCollection.size();

  std::vector<ApDistance> entries;
  entries.reserve(n);
  double minLongitude = 1000, maxLongitude = -1000;
  const bool logStatus = GXLogIsEnabled("Generic", kGXLogStatus);
  // Used for the log text alone, so the clock is not read when status logging is off.
  const double now = logStatus ? gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count() : 0;
  for (size_t i = 0; i < n; ++i) {
    if (logStatus)
      GXLOG("Generic", kGXLogStatus, "WIFI_ALT: apCollection,%u,%zu,%s\n", static_cast<unsigned>(i), n,
            apCollection[i].toString(now).c_str());
    ApDistance e;
    e.sample = ApSample::from(apCollection[i]);
    entries.push_back(e);
    minLongitude = std::min(minLongitude, e.sample.longitude);
    maxLongitude = std::max(maxLongitude, e.sample.longitude);
  }
  double latitude = 0, longitude = 0;
  meanOf(entries, n, latitude, longitude);
  measureFrom(latitude, longitude, entries);
  double spread = entries.back().distance;
  numPointsForAltitudeCentroid = percentOf(static_cast<uint32_t>(n), percent);
  GXLOG("Generic", kGXLogStatus, "init numPointsForAltitudeCentroid   = %d\n",
        static_cast<int>(numPointsForAltitudeCentroid));
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,CurrentPass,1,TotalPasses,%d,CurrentPoint,%d,TotalPoints,%lu,\n",
        kAltitudeCentroid, 1, latitude, longitude, spread, static_cast<int>(numPasses),
        static_cast<int>(numPointsForAltitudeCentroid + 1), static_cast<unsigned long>(n));

  bool wrapped = false;
  if (straddlesAntimeridian(minLongitude, maxLongitude)) {
    for (auto& e : entries) e.sample.longitude = wrapTo360(e.sample.longitude);
    wrapped = true;
    // The mean and the distances of the wrapped set, not of the raw one.
    meanOf(entries, n, latitude, longitude);
    measureFrom(latitude, longitude, entries);
    spread = entries.back().distance;
  }

  pass = 1;
  // The number of points behind the current centre, whereas numPointsForAltitudeCentroid already
  // holds the size of the next trim. If no pass runs, it is the first trimmed count, for example 8
  // of 9 points.
  uint32_t lastM = numPointsForAltitudeCentroid;
  while (pass < numPasses) {
    const uint32_t m = numPointsForAltitudeCentroid;
    // Besides the caller's minimum, this stops at 0 points, which meanOf would divide by.
    if (m < minNumPoints || m == 0) break;
    // Another pass runs if maxSpread is -1 (no limit), the spread is negative, or its whole metres
    // exceed the limit; 100.9 m counts as 100 and does not exceed 100. The sign test must come
    // before the cast, since converting a negative double to an unsigned type is undefined.
    if (!(maxSpread == -1 || spread < 0 || static_cast<double>(static_cast<uint32_t>(spread)) > maxSpread)) break;
    // The order matters: the mean needs the nearest m of the previous centre, the resize then
    // drops the rest, and only afterwards may the new centre re-sort the entries.
    meanOf(entries, m, latitude, longitude);
    entries.resize(m);
    measureFrom(latitude, longitude, entries);
    GXLOG("Generic", kGXLogStatus, "update numPointsForAltitudeCentroid   = %d\n", static_cast<int>(m));
    numPointsForAltitudeCentroid = percentOf(m, percent);
    // The distance of the first point the next trim would leave out. The index is held to the last
    // entry for when percent trims nothing.
    spread = entries[std::min<size_t>(numPointsForAltitudeCentroid, entries.size() - 1)].distance;
    GXLOG("LOCATION", kGXLogStatus,
          "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,CurrentPass,%d,TotalPasses,%d,CurrentPoint,%d,TotalPoints,%lu,"
          "\n",
          kAltitudeCentroid, 1, latitude, longitude, spread, static_cast<int>(pass + 1), static_cast<int>(numPasses),
          static_cast<int>(numPointsForAltitudeCentroid + 1), static_cast<unsigned long>(m));
    lastM = m;
    ++pass;
  }

  location.coordinate = {latitude, longitude};
  location.horizontalAccuracy = spread;
  // Wrapped longitudes are below 360, so one subtraction is enough.
  if (wrapped && location.coordinate.longitude > 180.0) location.coordinate.longitude -= 360.0;

  // Keeps the index within entries when a percent above 100 makes lastM larger than the set.
  const size_t count = std::min<size_t>(lastM, entries.size());
  GXLOG("Generic", kGXLogStatus, "numPointsForAltitudeCentroid   = %d\n", static_cast<int>(lastM));
  int k = 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    ApDistance& e = entries[i];
    GXLOG("Generic", kGXLogStatus, "verticalAccuracy %.2lf, altitude %.2lf\n", e.sample.verticalAccuracy,
          e.sample.altitude);
    // Both altitude bounds are exclusive, so -500 and 8848 themselves are rejected.
    e.valid = e.sample.verticalAccuracy >= 0 && e.sample.altitude > -500 && e.sample.altitude < 8848;
    if (e.valid) {
      ++k;
      sum += e.sample.altitude;
    }
  }
  double mean = 0, squares = 0;
  bool removed = true;
  // Removes at most one outlier per step and then takes the mean again, because an outlier shifts
  // the mean it is judged by. Seven altitudes of 100 and one of 300 average 125; 300 is off by 175
  // and goes, and the next mean is 100. A single remaining altitude deviates by 0, so k cannot
  // fall to 0 here.
  for (int step = 0; step < 10 && k > 0 && removed; ++step) {
    removed = false;
    mean = sum / k;
    squares = 0;
    ApDistance* worst = nullptr;
    double worstDeviation = -1;
    for (size_t i = 0; i < count; ++i) {
      if (!entries[i].valid) continue;
      const double deviation = std::fabs(entries[i].sample.altitude - mean);
      squares += deviation * deviation;
      if (deviation > worstDeviation) {
        worstDeviation = deviation;
        worst = &entries[i];
      }
    }
    if (worst && worstDeviation > 60.0) {
      worst->valid = false;
      sum -= worst->sample.altitude;
      --k;
      removed = true;
      GXLOG("Generic", kGXLogStatus, "uiValidDataPts = %d\n", k);
    }
  }
  GXLOG("Generic", kGXLogStatus, "uiValidDataPts = %d\n", k);
  const char* grade = "UNKNOWN";
  if (k > 0) {
    location.altitude = mean;
    // The standard deviation of the surviving altitudes, then raised to a floor that depends on
    // their number: 3 m for six or more, 15 m for one to five.
    location.verticalAccuracy = std::sqrt(squares / k);
    if (k > 5) {
      grade = k > 7 ? "HIG" : "MED";
      location.verticalAccuracy = std::max(location.verticalAccuracy, 3.0);
    } else {
      grade = "LOW";
      location.verticalAccuracy = std::max(location.verticalAccuracy, 15.0);
    }
  } else {
    // No usable altitude. The accuracy of -1 is what tells this 0 from a real altitude at sea
    // level.
    location.altitude = 0;
    location.verticalAccuracy = -1;
  }
  GXLOG("Generic", kGXLogStatus, "WIFI_ALT: ALT CONFIDENCE: %s\n", grade);
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,altitude, %.2lf, verticalAccuracy, %.2lf\n", kAltitudeCentroid,
        1, location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
        location.altitude, location.verticalAccuracy);
}
