/*
 * Projects the observed cells onto a local plane, narrows the area to a box, and searches that box
 * for the point whose modelled powers best match the measured ones. GXTaEstimatePosition drives
 * this: it picks the reference, has the cells filtered and merged into entries, takes a box from
 * one of three sources, and converts the chosen point back to geodetic coordinates. Plane
 * coordinates hold only for the reference of the current call, so the caller's state keeps a
 * geodetic position instead. The remaining model and distance functions work on their arguments
 * alone.
 */
#include "geofixd/Daemon/Providers/Location/GXTaEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The running minimum of timing advances starts here.
constexpr int32_t kNoTimingAdvance = 10000;
constexpr double kFallbackRadius = 2000;  // m, about the reference
// Time units per unit of the configured timing-advance memory.
constexpr double kTimingAdvanceMemoryUnits = 100;
// More grid points than this fall back to the centroid.
constexpr double kMaxGridPoints = 1e6;

double distance(GXTaPoint a, GXTaPoint b) { return std::hypot(b.east - a.east, b.north - a.north); }

// Decibels to linear power: -90 gives 1e-9 and -80 gives 1e-8, so 10 dB more is ten times the
// weight.
double linearPower(double dbm) { return std::pow(10.0, dbm / 10.0); }

GXTaSearchBox boxAbout(GXTaPoint centre, double radius) {
  return {centre.east - radius, centre.east + radius, centre.north - radius, centre.north + radius};
}

// Index of the entry with the smallest timing advance >= 0, the first of
// equals; -1 when none has one.
int32_t smallestTimingAdvance(std::span<const GXTaEntry> entries, int32_t& timingAdvance) {
  bool any = false;
  int32_t best = 0;
  timingAdvance = kNoTimingAdvance;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Only negatives are passed over; 0 is a measured value and can be the minimum.
    if (entries[i].timingAdvance < 0) continue;
    any = true;
    if (entries[i].timingAdvance < timingAdvance) {
      timingAdvance = entries[i].timingAdvance;
      best = static_cast<int32_t>(i);
    }
  }
  return any ? best : -1;
}

double distance3d(const GXVector3d<double>& a, const GXVector3d<double>& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Cells in the plane about the reference; a cell replaces an earlier entry at
// the same spot only when stronger and without a worse timing advance.
std::vector<GXTaEntry> collectEntries(const GXTaObservationSet& set, const GXGeodeticPoint& reference,
                                      const GXTaEstimatorConfig& config) {
  std::vector<GXTaEntry> entries;
  for (int32_t c = 0; c < set.count; ++c) {
    const GXTaCellObservation& cell = set.cells[static_cast<size_t>(c)];
    const GXVector3d<double> position = GXGeodesyLlaToEnu(cell.position, reference);
    const GXVector3d<double> check = GXGeodesyLlaToEnu(cell.checkPosition, reference);
    // The spread includes height, although the entries keep only east and north. Written as a
    // negated comparison so that a distance that is not a number is rejected too, as is one
    // exactly at the limit.
    if (!(distance3d(position, check) < config.maxPositionSpread)) continue;
    const GXTaEntry candidate{position.x,           position.y,        cell.signalStrength,   cell.timingAdvance,
                              cell.pathLossExponent, cell.powerCoefficient, cell.thirdCoefficient, c};
    // The timing advance must be strictly smaller when the earlier entry has a measured one. With
    // an entry of -80 dBm and TA 3, a candidate of -70 dBm replaces it at TA 2, but at TA 3 or -1
    // it is appended and both count. An entry with TA -1 gives way to any stronger candidate at
    // its spot.
    auto replaces = [&](const GXTaEntry& e) {
      if (e.east != candidate.east || e.north != candidate.north) return false;
      if (!(candidate.signalStrength > e.signalStrength)) return false;
      return e.timingAdvance == -1 ||
             (e.timingAdvance >= 0 && candidate.timingAdvance >= 0 && candidate.timingAdvance < e.timingAdvance);
    };
    auto it = std::find_if(entries.begin(), entries.end(), replaces);
    if (it != entries.end()) {
      *it = candidate;
    } else {
      entries.push_back(candidate);
    }
  }
  return entries;
}

// Power weights favour the strong cells; amplitude weights are their square roots and pull less.
// For two cells 20 dB apart the weights are 100 to 1 by power and 10 to 1 by amplitude. Needs at
// least one entry, since an empty span divides 0 by 0; both callers return earlier in that case.
GXTaPoint weightedCentroid(std::span<const GXTaEntry> entries, bool amplitudes) {
  double sumWeights = 0, east = 0, north = 0;
  for (const GXTaEntry& e : entries) {
    const double power = linearPower(e.signalStrength);
    const double w = amplitudes ? std::sqrt(power) : power;
    sumWeights += w;
    east += w * e.east;
    north += w * e.north;
  }
  return {east / sumWeights, north / sumWeights};
}

// The first grid point of the smallest cost; false when the grid cannot be
// searched (an empty or oversized grid, a step of 0 or less).
bool searchGrid(std::span<const GXTaEntry> entries, const GXTaSearchBox& box, const GXTaEstimatorConfig& config,
                GXTaPoint& point, double& cost) {
  double columns = 0, rows = 0;
  GXTaGridDimensions(box, config, columns, rows);
  // Must come before the casts, because converting an infinite or huge double to an integer is
  // undefined. The negated forms also catch values that are not a number. With the default 100 m
  // step and 550 m per TA, a box about the origin passes at TA 90 (990 x 990 points) and fails at
  // TA 91 (1001 x 1001).
  if (!(config.gridStep > 0) || !(columns >= 1) || !(rows >= 1) || !(columns * rows <= kMaxGridPoints)) return false;
  const int64_t nx = static_cast<int64_t>(columns), ny = static_cast<int64_t>(rows);
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  for (int64_t i = 0; i < nx; ++i) {
    for (int64_t j = 0; j < ny; ++j) {
      // Points start at the lower corner, and the upper edge is left out when the side is a
      // multiple of the step: a box from -550 to 550 with step 100 is sampled from -550 to 450.
      // Multiplying by the index keeps rounding errors from adding up.
      const double east = box.eastMin + config.gridStep * static_cast<double>(i);
      const double north = box.northMin + config.gridStep * static_cast<double>(j);
      const double c = GXTaPowerLawGridCost(entries, config, east, north);
      // A cost that is infinite or not a number never passes this test, so a grid of such costs
      // leaves found false and the caller's point and cost untouched.
      if (c < best) {
        best = c;
        point = {east, north};
        found = true;
      }
    }
  }
  if (found) cost = best;
  return found;
}

}  // namespace

GXTaEstimatorConfig& GXTaEstimatorConfigInitDefaults(GXTaEstimatorConfig& config) {
  config = GXTaEstimatorConfig{};
  return config;
}

// Without an estimate only time, cost and uncertainty are written; the other result fields keep
// their earlier values. Mode 0 likewise leaves the timing-advance fields alone and reports cost
// and uncertainty 0.
double GXTaEstimatePosition(const GXTaObservationSet& set, GXTaEstimate& result, GXTaEstimatorState& state,
                            const GXTaEstimatorConfig& config) {
  result.time = set.time;
  auto noEstimate = [&] {
    result.cost = -1;
    result.uncertainty = -1;
    return result.cost;
  };
  // Has to precede the first access to cells, since count bounds the loops over that fixed array.
  if (set.count < 1 || set.count > kGXTaMaxCells) return noEstimate();

  // Chosen before the spread check, so a cell that collectEntries drops can still be the origin of
  // the plane. The first of equals wins.
  int32_t strongest = 0;
  for (int32_t c = 1; c < set.count; ++c) {
    if (set.cells[static_cast<size_t>(c)].signalStrength > set.cells[static_cast<size_t>(strongest)].signalStrength) {
      strongest = c;
    }
  }
  const GXGeodeticPoint reference = set.cells[static_cast<size_t>(strongest)].position;
  const std::vector<GXTaEntry> entries = collectEntries(set, reference, config);
  if (entries.empty()) return noEstimate();

  const GXTaPoint centroid = weightedCentroid(entries, false);
  GXTaPoint point = centroid;
  double cost = 0;
  double uncertainty = 0;
  if (config.mode == 0) {
    result.usedCentroid = 1;
  } else {
    result.usedCentroid = 0;
    GXTaSearchBox box;
    double radius = 0;
    int32_t timingAdvance = kNoTimingAdvance;
    const int32_t measured = smallestTimingAdvance(entries, timingAdvance);
    if (measured >= 0) {
      radius = GXTaSearchBoxFromTimingAdvance(entries, config, box);
      result.timingAdvanceRadius = radius;
      result.timingAdvanceUsed = timingAdvance;
      state.timingAdvance = timingAdvance;
      state.time = set.time;
      // The entry's cell index leads back to the observation, because merging and dropping make
      // entry indexes differ from cell indexes.
      state.position = set.cells[static_cast<size_t>(entries[static_cast<size_t>(measured)].cell)].position;
    } else if (static_cast<double>(set.time - state.time) <= kTimingAdvanceMemoryUnits * config.timingAdvanceMemory) {
      // The reference may have changed since the value was stored, so the position is projected
      // anew. The box function reads only east, north and the timing advance, which is why the
      // entry's other fields can stay 0.
      const GXVector3d<double> remembered = GXGeodesyLlaToEnu(state.position, reference);
      GXTaEntry entry;
      entry.east = remembered.x;
      entry.north = remembered.y;
      entry.timingAdvance = state.timingAdvance;
      radius = GXTaSearchBoxFromTimingAdvance(std::span<const GXTaEntry>(&entry, 1), config, box);
      result.timingAdvanceRadius = radius;
      result.timingAdvanceUsed = state.timingAdvance;
    } else {
      radius = GXTaSearchBoxFromSignalStrength(entries, config, box);
      result.timingAdvanceRadius = -1;
      result.timingAdvanceUsed = -1;
    }
    result.reserved = -1;
    // Follows the box rather than the search, so it also stands when the centroid is used. A TA of
    // 2 gives a radius of 1100 m and an uncertainty of 1650 m with the defaults.
    uncertainty = radius * config.uncertaintyScale;

    // The search is last in the condition so that it runs only for two or more entries in mode 1.
    // On success it has already filled point and cost.
    if (entries.size() < 2 || config.mode != 1 || !searchGrid(entries, box, config, point, cost)) {
      point = centroid;
      cost = 0;
      result.usedCentroid = 1;
    } else if (distance(point, centroid) > config.maxDistanceFromCentroid) {
      point = centroid;
      result.usedCentroid = 1;
    }
  }

  const GXGeodeticPoint position = GXGeodesyEnuToLla({point.east, point.north, 0}, reference);
  result.latitude = position.latitude;
  result.longitude = position.longitude;
  result.altitude = position.altitude;
  result.cost = cost;
  result.uncertainty = uncertainty;
  return cost;
}

double GXTaSearchBoxFromTimingAdvance(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                      GXTaSearchBox& box) {
  int32_t timingAdvance = kNoTimingAdvance;
  const int32_t index = smallestTimingAdvance(entries, timingAdvance);
  if (index < 0) {
    std::printf("You should not be here with zero TAs!\n");
    std::fflush(stdout);
    box = boxAbout({0, 0}, kFallbackRadius);
    return kFallbackRadius;
  }
  // A TA of 0 would give a box without area and hence no grid; counted as 1 it gives 550 m with
  // the defaults.
  const double steps = timingAdvance == 0 ? 1 : timingAdvance;
  const double radius = steps * config.metersPerTimingAdvance * config.timingAdvanceRadiusScale;
  const GXTaEntry& e = entries[static_cast<size_t>(index)];
  box = boxAbout({e.east, e.north}, radius);
  return radius;
}

double GXTaSearchBoxFromSignalStrength(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                       GXTaSearchBox& box) {
  if (entries.empty()) {
    box = boxAbout({0, 0}, 0);
    return 0;
  }
  if (entries.size() < 2) {
    const double radius = config.signalRadiusScale * GXTaQuadraticModelDistance(config, entries[0].signalStrength);
    box = boxAbout({entries[0].east, entries[0].north}, radius);
    return radius;
  }
  // On the falling side of the quadratic model the weakest signal maps to the longest distance, so
  // it sets the radius.
  double weakest = entries[0].signalStrength;
  for (const GXTaEntry& e : entries) weakest = std::min(weakest, e.signalStrength);
  const double radius = config.signalRadiusScale * GXTaQuadraticModelDistance(config, weakest);
  box = boxAbout(weightedCentroid(entries, true), radius);
  return radius;
}

void GXTaGridDimensions(const GXTaSearchBox& box, const GXTaEstimatorConfig& config, double& columns, double& rows) {
  columns = std::ceil((box.eastMax - box.eastMin) / config.gridStep);
  rows = std::ceil((box.northMax - box.northMin) / config.gridStep);
}

// Residuals are in linear power, so strong cells dominate: an error the size of a -60 dBm signal
// adds 1e-12, one of -90 dBm only 1e-18. The offset keeps the model finite where a grid point
// falls on a cell. Needs at least one entry.
double GXTaPowerLawGridCost(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config, double east,
                            double north) {
  double sum = 0;
  for (const GXTaEntry& e : entries) {
    const double d = distance({east, north}, {e.east, e.north});
    const double modelled = e.powerCoefficient / std::pow(d + config.distanceOffset, e.pathLossExponent);
    const double residual = linearPower(e.signalStrength) - modelled;
    sum += residual * residual;
  }
  return sum / static_cast<double>(entries.size());
}

// Solves the quadratic for the logarithm of distance and takes the smaller root, the nearer
// distance. By default -90 dBm has roots near 3.04 and 4.85 and gives about 1085 m. Below about
// -104 dBm there is no real root and the configured distance is returned. The quadratic
// coefficient must not be 0, as both roots divide by it.
double GXTaQuadraticModelDistance(const GXTaEstimatorConfig& config, double signalStrength) {
  const double a0 = config.quadraticA0, a1 = config.quadraticA1, a2 = config.quadraticA2;
  const double discriminant = a1 * a1 - 4 * a2 * (a0 - signalStrength);
  if (discriminant < 0) return config.noRootDistance;
  const double root = std::sqrt(discriminant);
  const double r1 = (root - a1) / (2 * a2);
  const double r2 = (-a1 - root) / (2 * a2);
  return std::pow(10.0, std::min(r1, r2));
}

double GXTaQuadraticModelRssi(const GXTaEstimatorConfig& config, double& d, GXTaPoint a, GXTaPoint b) {
  d = distance(a, b);
  // The default clamp of 3.93 (about 8.5 km) lies just before the parabola's lowest point near
  // 3.94; past that, modelled strength would rise with distance.
  const double e = std::min(std::log10(d + config.distanceOffset), config.maxLogDistance);
  return config.quadraticA0 + config.quadraticA1 * e + config.quadraticA2 * e * e;
}

// Inverts the log-distance model. With the default power 0.5 (-3.01 dB) and exponent 3, a strength
// of -93.01 gives -90 / -30 = 3, so 1000 m. The offset is not subtracted.
double GXTaLogDistanceModelDistance(const GXTaEstimatorConfig& config, double signalStrength) {
  return std::pow(10.0, (signalStrength - 10 * std::log10(config.referencePower)) / (-10 * config.pathLossExponent));
}

double GXTaLogDistanceModelRssi(const GXTaEstimatorConfig& config, GXTaPoint a, GXTaPoint b, double exponent,
                                double power) {
  return 10 * std::log10(power) - 10 * exponent * std::log10(distance(a, b) + config.distanceOffset);
}

// Compares in decibels, so a 10 dB miss weighs the same for a weak cell as for a strong one,
// unlike in GXTaPowerLawGridCost. An empty span gives not a number.
double GXTaLogDistanceMeanSquaredError(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                       double east, double north) {
  double sum = 0;
  for (const GXTaEntry& e : entries) {
    const double modelled =
        GXTaLogDistanceModelRssi(config, {east, north}, {e.east, e.north}, e.pathLossExponent, e.powerCoefficient);
    sum += (e.signalStrength - modelled) * (e.signalStrength - modelled);
  }
  return sum / static_cast<double>(entries.size());
}

// Variances pair with entries by index, so both must be in the same order. Each g is a distance
// factor: no variance and no residual give 1, and a residual of 30 dB at exponent 3 gives 10. A
// perfect fit of n entries therefore yields the square root of n, not 0.
double GXTaLogDistanceSpread(GXTaPoint point, std::span<const GXTaEntry> entries, std::span<const double> variances) {
  const size_t n = std::min(entries.size(), variances.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const GXTaEntry& e = entries[i];
    const double modelled =
        10 * std::log10(e.powerCoefficient) - 10 * e.pathLossExponent * std::log10(distance(point, {e.east, e.north}));
    const double residual = e.signalStrength - modelled;
    const double scale = 10 * e.pathLossExponent;
    const double g = std::pow(10.0, std::sqrt((variances[i] + residual * residual) / (scale * scale)));
    sum += g * g;
  }
  return std::sqrt(sum);
}

// Same model as in GXTaPowerLawGridCost, for one pair of points; d receives the plain distance
// without the offset.
double GXTaPowerLawModelPower(const GXTaEstimatorConfig& config, double& d, GXTaPoint a, GXTaPoint b, double exponent,
                              double powerCoefficient) {
  d = distance(a, b);
  return powerCoefficient / std::pow(d + config.distanceOffset, exponent);
}

double GXTaVectorDistance(std::span<const double> a, std::span<const double> b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

double GXTaMeanAbsoluteDifference(std::span<const double> a, std::span<const double> b) {
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::fabs(a[i] - b[i]);
  return sum / static_cast<double>(n);
}
